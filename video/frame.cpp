// runFrame: the frame scheduler. (Being written.)
#include "machine/machine.h"
#include "video/video.h"

const uint8_t timerStep[4] = {2, 128, 32, 8};

void runFrame() {}
