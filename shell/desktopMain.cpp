// pelmora, the desktop program. (Being written.)
#include <SDL.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}
