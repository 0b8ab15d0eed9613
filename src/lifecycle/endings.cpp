// Every way a game ends once the screen is set up. Each leaves curses mode
// first, so that what it prints lands on a terminal in its normal mode.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <err.h>

#include "lifecycle/lifecycle.h"
#include "play/play.h"
#include "terminal/terminal.h"

namespace zarn {

// The silent ending, for an interrupt or quit signal.
void end_game() {
    leave_curses();
    std::exit(0);
}

// A collision, a quit key or a failed key read.
void game_over() {
    leave_curses();
    std::puts("\nWell, you ran into something and the game is over.");
    std::printf("Your final score was %d\n\n", score);
    std::exit(0);
}

void win_game() {
    leave_curses();
    std::puts("\nYou won!");
    std::printf("Your final score was %d\n\n", score);
    std::exit(0);
}

// Leaving curses may touch errno; the report must name the allocation's error.
void fail_allocation() {
    int allocation_error = errno;
    leave_curses();
    errno = allocation_error;
    err(1, nullptr);
}

// Termination and hangup: restore the terminal, then die by the same signal
// so that the parent sees how the game ended.
void end_by_signal(int signal_number) {
    leave_curses();
    std::fflush(stdout);
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

}  // namespace zarn
