// pelmora, the desktop program.
#include "shell/desktop/desktop.h"
#include "shell/files/outputFile.h"

int main(int argc, char** argv) {
    // Before anything is opened, so no file takes the place of a closed standard descriptor.
    if (!guardStandardDescriptors()) {
        return 1;
    }
    return programEntry(argc, argv);
}
