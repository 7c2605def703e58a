// The waiting-loop shortcut (see cpu/waitingLoop.h): which passages are pure, and the watch that
// notes a jump's first arrival and adds the passes at the second.
#include "cpu/waitingLoop.h"

#include "cpu/cpu.h"
#include "machine/machine.h"

LoopWatch loopWatch;
volatile LoopArrival loopArrival;

// clang-format off
const uint8_t pureLength[256] = {
    1, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 0_
    0, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 1_
    0, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 2_
    0, 3, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 3_
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6_ LD
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 7_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 8_ ADD ADC
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9_ SUB SBC
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // A_ AND XOR
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // B_ OR CP
    0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 2, 0,  // C_
    0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 2, 0,  // D_
    0, 0, 0, 1, 1, 0, 2, 0, 2, 0, 0, 1, 1, 1, 2, 0,  // E_
    2, 0, 1, 0, 1, 0, 2, 0, 2, 1, 3, 0, 1, 1, 2, 0,  // F_
};
// clang-format on

#ifdef PELMORA_COUNT_INSTRUCTIONS
#define COUNT_PASSES(n) (emulatedInstructions += static_cast<uint64_t>(n))
#else
#define COUNT_PASSES(n) ((void)0)
#endif

namespace {

constexpr int32_t MAX_WATCHED_ARRIVALS = 4;  // a slice's jumps shown to the watch

}  // namespace

int32_t pureLoopLength(const uint8_t* memory, uint32_t target, uint32_t jump) {
    if (target > jump || jump - target > MAX_WATCHED_LOOP_BYTES || jump + 1 >= P1) {
        return 0;
    }
    int32_t count = 1;
    uint32_t at = target;
    while (at < jump) {
        uint32_t op = memory[at];
        int32_t length = pureLength[op];
        if (length == 0) {
            return 0;
        }
        if (op == 0xCB) {
            uint32_t code = memory[at + 1];  // at + 1 <= jump, inside the image
            if ((code & 7) == 6 && (code >> 6) != 1) {
                return 0;  // a shift, RES or SET of (HL) writes it
            }
        }
        at += static_cast<uint32_t>(length);
        ++count;
    }
    return at == jump ? count : 0;
}

// Once the passage of a jump is found not pure, or its second pass differs, that jump is not
// looked at again until another one is found so (its code or its way may change: that only costs
// a missed shortcut).
[[gnu::noinline]] int64_t watchLoop(int32_t jump, int64_t spare, const uint8_t* memory) {
    const volatile LoopArrival& r = loopArrival;
    const uint8_t A = r.A, B = r.B, C = r.C, D = r.D, E = r.E, H = r.H, L = r.L;
    const uint8_t flagZ = r.flagZ, flagC = r.flagC;
    const int32_t SP = r.SP;
    LoopWatch& w = loopWatch;
    const Machine& s = machine;
    if (++w.arrivals > MAX_WATCHED_ARRIVALS) {
        w.open = false;  // jumps that rarely lead to a standing loop: not worth watching further
        return spare;
    }
    if (w.noted && jump == w.jump) {
        bool same = A == w.A && B == w.B && C == w.C && D == w.D && E == w.E && H == w.H && L == w.L &&
                    SP == w.SP && flagZ == w.flagZ && flagC == w.flagC && s.flagN == w.flagN &&
                    s.flagH == w.flagH && memory[P1] == w.p1;
        if (same) {
            if (spare >= 0) {
                int64_t cost = w.spare - spare;  // of one pass, at least the jump's
                int64_t passes = spare / cost;
                COUNT_PASSES(passes * w.length);
                spare -= passes * cost;
            }
            w.open = false;
            return spare;
        }
        // The first pass seen may have begun in the slice before, with older reads: this pass is
        // noted instead (the passage is unchanged, as nothing but P1 was written). A second
        // difference is a loop that moves on (a counter, a delay).
        if (++w.differences == 2) {
            w.impureJump = jump;
            w.open = false;
            return spare;
        }
    } else {
        uint32_t at = static_cast<uint32_t>(jump) & 0xFFFFu;
        int32_t e = static_cast<int8_t>(memory[(at + 1) & 0xFFFFu]);
        if (e > -2) {
            return spare;  // not a jump back
        }
        int32_t length =
            jump == w.impureJump
                ? 0
                : pureLoopLength(memory, static_cast<uint32_t>(static_cast<int32_t>(at) + 2 + e), at);
        if (length == 0) {
            w.impureJump = jump;
            w.open = false;
            return spare;
        }
        w.length = length;
        w.differences = 0;
    }
    w.noted = true;
    w.jump = jump;
    w.spare = spare;
    w.SP = SP;
    w.A = A, w.B = B, w.C = C, w.D = D, w.E = E, w.H = H, w.L = L;
    w.flagZ = flagZ, w.flagC = flagC, w.flagN = s.flagN, w.flagH = s.flagH;
    w.p1 = memory[P1];
    return spare;
}
