// The key table and one pass of the main loop. (Being written.)
#include "shell/pass.h"

#include "machine/machine.h"

KeyOutcome keyDown(int32_t sym) {
    (void)sym;
    return KEY_HANDLED;
}

void keyUp(int32_t sym) {
    (void)sym;
}

PassResult runPass(const PassEvent* event, const PassHost& host) {
    (void)event;
    (void)host;
    return PASS_CONTINUE;
}
