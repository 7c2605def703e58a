// Turns a program's --help text into the SYNOPSIS and OPTIONS of its manual page, so the pages
// list the options the programs have, not the ones someone remembered to copy.
#pragma once

#include <map>
#include <string>
#include <vector>

// The help text as man(7) markup: "usage:" (any case) and its indented continuation lines become
// the synopsis; each option line ("  -x, --name ARG   what it does") becomes a tagged paragraph.
// Continuation lines at the description's column are filled into it; lines indented otherwise
// (tables of values) are kept as they are, line by line. Lines at the left margin before the
// first option (a description) are left to the page; the first such line after an option ends
// the options (the keys or exit statuses follow there).
// A heading alone at the left margin ("Keys:") over indented "NAME   what it does" lines makes a
// table of tagged paragraphs, found under its heading without the colon.
// A list "NAME: word word ... word;" anywhere in the text (NAME in capitals, the list ending at
// the first word that ends with ";" or "."), as "ACTION: a b select ...;", gives its words.
struct ManSections {
    std::string synopsis;  // ".SY program" ... ".YS", or empty when the help has no usage line
    std::string options;   // ".TP" paragraphs
    std::map<std::string, std::string> tables;              // heading: ".TP" paragraphs
    std::map<std::string, std::vector<std::string>> lists;  // NAME: its words, as written
};
ManSections helpToMan(const std::string& help);

// Text as it may stand in a man page: backslashes written as \e, dashes that start a word (option
// names, negative numbers) as \-, a leading dot or quote made harmless.
std::string manEscape(const std::string& text);

// A page template with @SYNOPSIS@, @OPTIONS@ and @TABLE Heading@ (each alone on a line), @VERSION@,
// @DATE@ and @LIST NAME@ (the list's words, each dash a minus, joined by spaces) filled in. False,
// with the reason in error, when the help has no such table or list.
bool fillManTemplate(const std::string& page, const ManSections& sections, const std::string& version,
                     const std::string& date, std::string& filled, std::string& error);
