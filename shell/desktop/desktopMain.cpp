// pelmora, the desktop program.
#include "shell/desktop/desktop.h"

int main() {
    return programEntry();
}
