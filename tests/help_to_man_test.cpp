// The manual pages' synopsis and options, made from a program's --help text.
#include <gtest/gtest.h>

#include <string>

#include "man/helpToMan.h"

namespace {

// A word that starts with a dash, at the text's start or after a space or bracket, has its dashes
// escaped: `--record-every` becomes `\-\-record\-every`, while `re-run` keeps its plain hyphen.
// This matters because roff may typeset a bare dash as a hyphen, which a shell would not take as
// an option's dash. A backslash becomes `\e`. A leading dot or quote gets `\&` before it, since
// roff would read such a line as a request; inside a line, as in `a.b 'c'`, both stay as they are.
TEST(ManEscape, DashesStartingAWordAreMinusesAndBackslashesAndLeadingDotsAreHarmless) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"--frames N", "\\-\\-frames N"},
        {"comma-separated, button-a", "comma-separated, button-a"},
        {"[--diff FILE]", "[\\-\\-diff FILE]"},
        {"--record-every N, re-run", "\\-\\-record\\-every N, re-run"},
        {"from -1 to 2", "from \\-1 to 2"},
        {"--name=value", "\\-\\-name=value"},
        {"C:\\path", "C:\\epath"},
        {".hidden file", "\\&.hidden file"},
        {"'quoted' first", "\\&'quoted' first"},
        {"a.b 'c'", "a.b 'c'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manEscape(c.text), c.escaped) << c.text;
    }
}

TEST(HelpToMan, UsageAndItsIndentedLinesMakeTheSynopsis) {
    const struct {
        const char* help;
        const char* synopsis;
    } cases[] = {
        {"Usage: prog [ROM]\nPlays it.\n  --help  help\n", ".SY prog\n[ROM]\n.YS\n"},
        {"usage: prog ROM [--frames N]\n          [--expect FILE [--diff FILE]]\n  --frames N  passes\n",
         ".SY prog\nROM [\\-\\-frames\\ N] [\\-\\-expect\\ FILE\\ [\\-\\-diff\\ FILE]]\n.YS\n"},
        {"USAGE: prog\n  --help  help\n", ".SY prog\n.YS\n"},
        {"prog runs things\n  --help  help\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helpToMan(c.help).synopsis, c.synopsis) << c.help;
    }
}

// In a tag, names are bold and the argument is italic. Both tables follow a line ending in a
// colon. In the --until case the first row stands at column 16, so "in hex" at column 24 keeps 8
// spaces, and "else" at column 14, left of the first row, closes the table with .fi. The --input
// rows stand left of their description's column and still form a table.
TEST(HelpToMan, OptionLinesBecomeTaggedParagraphs) {
    const struct {
        const char* name;
        const char* help;
        const char* options;
    } cases[] = {
        {"description beside the tag, continued at its column",
         "usage: p\n  --frames N   passes to run,\n               at most 9\n  --help       this help\n",
         ".TP\n\\fB\\-\\-frames\\fR \\fIN\\fR\npasses to run,\nat most 9\n.TP\n\\fB\\-\\-help\\fR\nthis "
         "help\n"},
        {"a short and a long name", "usage: p\n  -h, --help  this help\n",
         ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nthis help\n"},
        {"a tag alone on its line", "usage: p\n  --record-every N\n        every Nth\n        pass\n",
         ".TP\n\\fB\\-\\-record\\-every\\fR \\fIN\\fR\nevery Nth\npass\n"},
        {"a table kept line by line, its own indents kept beyond its first",
         "usage: p\n  --until C   stop when:\n                A=B   bytes,\n                        in hex\n"
         "                still=N  no change\n              else status 4\n",
         ".TP\n\\fB\\-\\-until\\fR \\fIC\\fR\nstop when:\n.nf\nA=B   bytes,\n        in hex\nstill=N  no "
         "change\n"
         ".fi\nelse status 4\n"},
        {"a table that ends the help", "usage: p\n  --input S  keys:\n      x   A\n      z   B\n",
         ".TP\n\\fB\\-\\-input\\fR \\fIS\\fR\nkeys:\n.nf\nx   A\nz   B\n.fi\n"},
        {"text at the margin: before the options skipped, after them the end",
         "Usage: p [ROM]\nPlays a ROM.\n\n  --help  this help\n\nKeys: X = A\n  F1 load\n",
         ".TP\n\\fB\\-\\-help\\fR\nthis help\n"},
        {"no options at all", "usage: p ROM\nRuns a ROM.\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helpToMan(c.help).options, c.options) << c.name;
    }
}

// Two spaces part a row's tag from its description, so the single spaces in "F11 or Alt+Enter"
// stay in the tag, with "or" left unbolded. "Exit status:" has text after its colon, so it starts
// no table and its indented line is dropped.
TEST(HelpToMan, AHeadingAloneOnItsLineMakesATable) {
    ManSections sections = helpToMan(
        "Usage: p\n  --help  help\n\nKeys:\n  X                 A button\n  F11 or Alt+Enter  fullscreen\n"
        "                    or back\n  F1, F2            budgets\n\nExit status: 0 always\n  ignored  "
        "here\n");
    // The size is checked before the lookup below, because looking up a missing key with [] would
    // add it and make the count right by accident.
    ASSERT_EQ(sections.tables.size(), 1u);
    EXPECT_EQ(sections.tables["Keys"],
              ".TP\n\\fBX\\fR\nA button\n.TP\n\\fBF11\\fR or \\fBAlt+Enter\\fR\nfullscreen\nor back\n"
              ".TP\n\\fBF1\\fR, \\fBF2\\fR\nbudgets\n");
    EXPECT_EQ(sections.options, ".TP\n\\fB\\-\\-help\\fR\nhelp\n");
}

// A list runs across line breaks until a word ending in a semicolon or full stop, and that mark is
// removed from the last word. The earlier "ACTION = KEY" starts nothing, as no colon follows the
// names.
TEST(HelpToMan, ANameInCapitalsWithAColonStartsAListUpToTheWordEndingIt) {
    ManSections sections = helpToMan(
        "Usage: p\n  --help  help\n\nYour keys: lines of ACTION = KEY (# comments). ACTION: a b\n"
        "fast-forward save-state; KEY: x, f6 or pad-0.\nNote: not a list\n");
    EXPECT_EQ(sections.lists["ACTION"], (std::vector<std::string>{"a", "b", "fast-forward", "save-state"}));
    // Only the ending mark is stripped: the comma stays on "x," and "or" counts as a word.
    EXPECT_EQ(sections.lists["KEY"], (std::vector<std::string>{"x,", "f6", "or", "pad-0"}));
    EXPECT_EQ(sections.lists.count("Note"), 0u);
}

// A section brings its own final newline, so its marker line is replaced without leaving an empty
// line. The list is put inside its line, joined by spaces, and even the inner dash of
// `fast-forward` is escaped there, unlike the hyphens manEscape leaves in ordinary words.
TEST(FillManTemplate, SectionsReplaceTheirLinesAndFieldsAreFilledEverywhere) {
    ManSections sections{
        ".SY p\n.YS\n", ".TP\nx\n", {{"Keys", ".TP\nk\n"}}, {{"ACTION", {"a", "fast-forward"}}}};
    std::string page;
    std::string error;
    ASSERT_TRUE(fillManTemplate(
        ".TH P 6 \"@DATE@\" \"P @VERSION@\"\n.SH SYNOPSIS\n@SYNOPSIS@\n.SH OPTIONS\n@OPTIONS@\n"
        "@TABLE Keys@\n@VERSION@ @VERSION@\n.BR \"@LIST ACTION@\" ;\n",
        sections, "1.2", "2026-12-16", page, error))
        << error;
    EXPECT_EQ(
        page,
        ".TH P 6 \"2026-12-16\" \"P 1.2\"\n.SH SYNOPSIS\n.SY p\n.YS\n.SH OPTIONS\n.TP\nx\n.TP\nk\n1.2 1.2\n"
        ".BR \"a fast\\-forward\" ;\n");

    // A table the help does not have is an error, never an empty section.
    EXPECT_FALSE(fillManTemplate("@TABLE Buttons@\n", sections, "1.2", "2026-12-16", page, error));
    EXPECT_EQ(error, "the help has no table under 'Buttons:'");
    EXPECT_FALSE(fillManTemplate("is one of @LIST KEY@\n", sections, "1.2", "2026-12-16", page, error));
    EXPECT_EQ(error, "the help has no list 'KEY:'");
}

}  // namespace
