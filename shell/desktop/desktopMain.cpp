// pelmora, the desktop program.
#include "shell/desktop/desktop.h"

int main(int argc, char** argv) {
    return programEntry(argc, argv);
}
