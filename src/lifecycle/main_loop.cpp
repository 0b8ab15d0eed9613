// The main loop, the only driver of ordinary turns, and its key wait, which
// also fires the idle tick when its deadline passes.

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn {

namespace {

// Time left until the idle deadline; false while no tick can fall due.
bool time_to_tick(timespec& left) {
    if (!tick_armed || screen_paused)
        return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    left.tv_sec = tick_deadline.tv_sec - now.tv_sec;
    left.tv_nsec = tick_deadline.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    if (left.tv_sec < 0)
        left = {0, 0};
    return true;
}

// While the game is paused for a small terminal only the quit keys count.
bool key_counts(int key) {
    return !screen_paused || key == ctrl_c || key == ctrl_d;
}

}  // namespace

// Replays of a run follow one another with no read in between; keys typed
// meanwhile wait in the terminal's queue and are read afterwards, in order.
// Between the steps of a run only the signals that end the game count: a
// resize or a suspend waits for the key wait, so that a run reaches the screen
// as one jump and is never paused halfway, with steps taken behind the notice.
void main_loop() {
    for (;;) {
        act_on_endings();
        if (run_steps != 0) {
            --run_steps;
            take_turn(last_key);
            continue;
        }
        std::fflush(stdout);
        take_turn(read_key());
    }
}

// Returns the next key, ERR for a read that failed. Keys curses has already
// taken from the terminal are handed out before the wait sleeps.
int read_key() {
    for (;;) {
        wait_to_read();
        act_on_signals();
        int key = wgetch(stdscr);
        if (key == ERR) {
            timespec left;
            bool timed = time_to_tick(left);
            if (timed && left.tv_sec == 0 && left.tv_nsec == 0) {
                on_tick();
                continue;
            }
            int ready = wait_for_input(timed ? &left : nullptr);
            if (ready < 0 && errno != EINTR)
                return ERR;  // the terminal cannot be waited on: a failed read, not a spin
            if (ready <= 0 || wait_to_read())
                continue;
            errno = 0;
            key = wgetch(stdscr);
            if (key == ERR) {
                if (errno == EINTR)
                    continue;
                return ERR;
            }
        }
        if (key_counts(key))
            return key;
    }
}

}  // namespace zarn
