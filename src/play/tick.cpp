// The idle tick as a deadline on the monotonic clock. Turns and the repaint
// arm and cancel it; the main loop's key wait fires it (see read_key).

#include "play/play.h"

namespace zarn {

void arm_tick() {
    clock_gettime(CLOCK_MONOTONIC, &tick_deadline);
    tick_deadline.tv_sec += 1;
    tick_armed = true;
}

void cancel_tick() {
    tick_armed = false;
}

void restart_tick() {
    if (tick_armed)
        arm_tick();
}

}  // namespace zarn
