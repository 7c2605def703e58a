// pelmora, the desktop program.
#include "shell/desktop.h"

int main() {
    return programEntry();
}
