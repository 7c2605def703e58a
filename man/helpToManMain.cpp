// helpToMan TEMPLATE VERSION DATE < HELP > PAGE: a manual page from its template and the program's
// --help text (the build runs it on both programs).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "man/helpToMan.h"

// Reads the template file and the help text from standard input whole, turns the help into man
// sections, fills the template and writes the page to standard output. Nothing is printed there
// until every step has succeeded, so a failed run leaves the output empty. The exit status is 2
// for a wrong argument count and 1 for a failure after that.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: helpToMan TEMPLATE VERSION DATE < HELP > PAGE\n");
        return 2;
    }
    std::ifstream templateFile(argv[1]);
    if (!templateFile) {
        std::fprintf(stderr, "helpToMan: cannot read the template '%s'\n", argv[1]);
        return 1;
    }
    std::string page((std::istreambuf_iterator<char>(templateFile)), std::istreambuf_iterator<char>());
    std::string help((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    ManSections sections = helpToMan(help);
    if (sections.synopsis.empty() || sections.options.empty()) {
        std::fprintf(stderr, "helpToMan: the help text has no %s for the page '%s'\n",
                     sections.synopsis.empty() ? "usage line" : "option lines", argv[1]);
        return 1;
    }
    std::string filled;
    std::string error;
    if (!fillManTemplate(page, sections, argv[2], argv[3], filled, error)) {
        std::fprintf(stderr, "helpToMan: %s, which the page '%s' asks for\n", error.c_str(), argv[1]);
        return 1;
    }
    std::cout << filled;
    // Output is buffered, so a full disk may show only at the flush; the stream is tested after
    // it.
    std::cout.flush();
    if (!std::cout) {
        std::fprintf(stderr, "helpToMan: cannot write the page\n");
        return 1;
    }
    return 0;
}
