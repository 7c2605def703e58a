// The --help text of a program turned into man(7) markup for its manual page.
#include "man/helpToMan.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

size_t indentOf(const std::string& line) {
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') {
        ++indent;
    }
    return indent;
}

bool startsWithUsage(const std::string& line) {
    const std::string usage = "usage:";
    if (line.size() < usage.size()) {
        return false;
    }
    for (size_t i = 0; i < usage.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != usage[i]) {
            return false;
        }
    }
    return true;
}

// An option line is indented a little (1 to 4 spaces) and starts with a dash; descriptions and
// tables below it are indented further.
bool isOptionLine(const std::string& line) {
    size_t indent = indentOf(line);
    return indent >= 1 && indent <= 4 && indent < line.size() && line[indent] == '-';
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// "--frames N" or "-h, --help": option names in bold, their arguments in italics.
std::string optionTag(const std::string& tag) {
    std::string markup;
    for (const std::string& word : splitWords(tag)) {
        if (!markup.empty()) {
            markup += ' ';
        }
        std::string name = word;
        std::string after;
        if (name.size() > 1 && name.back() == ',') {
            name.pop_back();
            after = ",";
        }
        markup += (name[0] == '-' ? "\\fB" : "\\fI") + manEscape(name) + "\\fR" + after;
    }
    return markup;
}

// The synopsis's arguments, with the spaces inside brackets unbreakable so "[--diff FILE]" stays
// on one line.
std::string synopsisArguments(const std::string& text) {
    std::string escaped = manEscape(text);
    std::string markup;
    int depth = 0;
    for (char c : escaped) {
        if (c == '[') {
            ++depth;
        } else if (c == ']' && depth > 0) {
            --depth;
        }
        markup += (c == ' ' && depth > 0) ? std::string("\\ ") : std::string(1, c);
    }
    return markup;
}

// "F11 or Alt+Enter": each key name in bold.
std::string keyTag(const std::string& tag) {
    std::string markup = "\\fB" + manEscape(tag) + "\\fR";
    const std::pair<const char*, const char*> joins[] = {{" or ", "\\fR or \\fB"}, {", ", "\\fR, \\fB"}};
    for (const auto& join : joins) {
        for (size_t at = markup.find(join.first); at != std::string::npos; at = markup.find(join.first, at)) {
            markup.replace(at, std::string(join.first).size(), join.second);
            at += std::string(join.second).size();
        }
    }
    return markup;
}

// The lines below a heading, from `first` on: each line at the first one's indent starts an
// item (name, two spaces or more, what it does); lines indented further go on with it.
std::string headedTable(const std::vector<std::string>& lines, size_t first) {
    std::string table;
    size_t itemIndent = indentOf(lines[first]);
    for (size_t i = first; i < lines.size() && !lines[i].empty() && indentOf(lines[i]) > 0; ++i) {
        const std::string& line = lines[i];
        size_t indent = indentOf(line);
        if (indent > itemIndent && !table.empty()) {
            table += manEscape(line.substr(indent)) + "\n";
            continue;
        }
        size_t tagEnd = line.find("  ", indent);
        table +=
            ".TP\n" +
            keyTag(line.substr(indent, tagEnd == std::string::npos ? std::string::npos : tagEnd - indent)) +
            "\n";
        if (tagEnd != std::string::npos) {
            table += manEscape(line.substr(tagEnd + indentOf(line.substr(tagEnd)))) + "\n";
        }
    }
    return table;
}

}  // namespace

std::string manEscape(const std::string& text) {
    std::string escaped;
    char previous = ' ';
    bool optionWord = false;  // in a word that began with a dash: an option name or a number
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            // A dash after a letter or digit joins words (comma-separated) unless the word is an
            // option name (--record-every), whose dashes are all typed as such.
            if (!std::isalnum(static_cast<unsigned char>(previous)) && previous != '-') {
                optionWord = true;
            }
            escaped += optionWord ? "\\-" : "-";
        } else {
            if (std::isspace(static_cast<unsigned char>(c)) ||
                (c != '\0' && std::strchr("[](),|", c) != nullptr)) {
                optionWord = false;
            }
            escaped += c;
        }
        previous = c;
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) {
        escaped.insert(0, "\\&");
    }
    return escaped;
}

ManSections helpToMan(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream stream(help);
    for (std::string line; std::getline(stream, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
            line.pop_back();
        }
        lines.push_back(line);
    }

    ManSections sections;
    size_t i = 0;
    // The synopsis: the usage line and the indented lines that go on with it.
    while (i < lines.size() && sections.synopsis.empty()) {
        if (indentOf(lines[i]) == 0 && startsWithUsage(lines[i])) {
            std::string usage = lines[i].substr(6);
            for (++i; i < lines.size() && indentOf(lines[i]) > 0 && !isOptionLine(lines[i]); ++i) {
                usage += ' ' + lines[i];
            }
            std::vector<std::string> words = splitWords(usage);
            if (!words.empty()) {
                std::string arguments;
                for (size_t w = 1; w < words.size(); ++w) {
                    arguments += (w > 1 ? " " : "") + words[w];
                }
                sections.synopsis = ".SY " + manEscape(words[0]) + "\n" +
                                    (arguments.empty() ? "" : synopsisArguments(arguments) + "\n") + ".YS\n";
            }
            break;
        }
        ++i;
    }

    // The tables under headings alone on their line.
    for (i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() > 1 && indentOf(line) == 0 && line.back() == ':' &&
            line.find(' ') == std::string::npos && indentOf(lines[i + 1]) > 0) {
            sections.tables[line.substr(0, line.size() - 1)] = headedTable(lines, i + 1);
        }
    }

    // The lists: "NAME:" in capitals, then the words up to one that ends the list.
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        for (const std::string& word : splitWords(line)) {
            words.push_back(word);
        }
    }
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& name = words[w];
        bool capitals = name.size() > 1 && name.back() == ':';
        for (size_t c = 0; capitals && c + 1 < name.size(); ++c) {
            capitals = std::isupper(static_cast<unsigned char>(name[c])) != 0;
        }
        if (!capitals) {
            continue;
        }
        std::vector<std::string> list;
        for (size_t item = w + 1; item < words.size(); ++item) {
            std::string word = words[item];
            bool last = word.back() == ';' || word.back() == '.';
            if (last) {
                word.pop_back();
            }
            if (!word.empty()) {
                list.push_back(word);
            }
            if (last) {
                break;
            }
        }
        sections.lists[name.substr(0, name.size() - 1)] = list;
    }

    // The options: from the first option line to the first line at the left margin after it.
    std::string& out = sections.options;
    bool inItem = false;
    bool asIs = false;             // inside .nf ... .fi
    size_t descriptionColumn = 0;  // 0: not known yet (a tag alone on its line)
    size_t tableIndent = 0;        // the first kept line's indent; later ones keep theirs beyond it
    for (i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        size_t indent = indentOf(line);
        if (line.empty()) {
            continue;
        }
        if (indent == 0) {
            if (inItem) {
                break;
            }
            continue;
        }
        if (isOptionLine(line)) {
            if (asIs) {
                out += ".fi\n";
                asIs = false;
            }
            size_t tagEnd = line.find("  ", indent);
            std::string tag =
                line.substr(indent, tagEnd == std::string::npos ? std::string::npos : tagEnd - indent);
            out += ".TP\n" + optionTag(tag) + "\n";
            descriptionColumn = 0;
            if (tagEnd != std::string::npos) {
                descriptionColumn = tagEnd + indentOf(line.substr(tagEnd));
                out += manEscape(line.substr(descriptionColumn)) + "\n";
            }
            inItem = true;
            continue;
        }
        if (!inItem) {
            continue;  // indented text before the first option: the page describes the program
        }
        if (descriptionColumn == 0) {
            descriptionColumn = indent;
        }
        if (indent == descriptionColumn) {
            if (asIs) {
                out += ".fi\n";
                asIs = false;
            }
            out += manEscape(line.substr(indent)) + "\n";
            continue;
        }
        if (!asIs) {
            out += ".nf\n";
            asIs = true;
            tableIndent = indent;
        }
        size_t keep = indent > tableIndent ? indent - tableIndent : 0;
        out += (keep > 0 ? std::string(keep, ' ') : std::string()) + manEscape(line.substr(indent)) + "\n";
    }
    if (asIs) {
        out += ".fi\n";
    }
    return sections;
}

bool fillManTemplate(const std::string& page, const ManSections& sections, const std::string& version,
                     const std::string& date, std::string& filled, std::string& error) {
    filled.clear();
    std::istringstream stream(page);
    for (std::string line; std::getline(stream, line);) {
        if (line == "@SYNOPSIS@") {
            filled += sections.synopsis;
            continue;
        }
        if (line == "@OPTIONS@") {
            filled += sections.options;
            continue;
        }
        const std::string tableField = "@TABLE ";
        if (line.rfind(tableField, 0) == 0 && line.size() > tableField.size() + 1 && line.back() == '@') {
            std::string heading = line.substr(tableField.size(), line.size() - tableField.size() - 1);
            auto table = sections.tables.find(heading);
            if (table == sections.tables.end()) {
                error = "the help has no table under '" + heading + ":'";
                return false;
            }
            filled += table->second;
            continue;
        }
        const std::string listField = "@LIST ";
        for (size_t at = line.find(listField); at != std::string::npos; at = line.find(listField, at)) {
            size_t end = line.find('@', at + listField.size());
            if (end == std::string::npos) {
                break;
            }
            std::string name = line.substr(at + listField.size(), end - at - listField.size());
            auto list = sections.lists.find(name);
            if (list == sections.lists.end()) {
                error = "the help has no list '" + name + ":'";
                return false;
            }
            std::string words;
            for (const std::string& word : list->second) {
                words += words.empty() ? "" : " ";
                for (char c : word) {
                    words += c == '\\'  ? std::string("\\e")
                             : c == '-' ? std::string("\\-")
                                        : std::string(1, c);
                }
            }
            line.replace(at, end + 1 - at, words);
            at += words.size();
        }
        const std::pair<const char*, const std::string*> fields[] = {{"@VERSION@", &version},
                                                                     {"@DATE@", &date}};
        for (const auto& field : fields) {
            for (size_t at = line.find(field.first); at != std::string::npos;
                 at = line.find(field.first, at)) {
                line.replace(at, std::string(field.first).size(), *field.second);
                at += field.second->size();
            }
        }
        filled += line + "\n";
    }
    return true;
}
