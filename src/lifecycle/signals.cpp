// Signals. A handler only notes that its signal came; the main flow acts on
// the note between turns (act_on_signals), because curses, stdio and exit are
// not safe inside a handler. The key wait sleeps with the signals let through
// atomically (wait_for_input), so a note never waits behind a sleep.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "lifecycle/lifecycle.h"

namespace zarn {

namespace {

volatile sig_atomic_t quit_signal = 0;         // SIGINT or SIGQUIT: the silent ending
volatile sig_atomic_t termination_signal = 0;  // SIGTERM or SIGHUP: restore, then die by it
volatile sig_atomic_t suspend_requested = 0;   // SIGTSTP: leave curses mode and stop
volatile sig_atomic_t resize_noted = 0;        // SIGWINCH: the terminal changed size
volatile sig_atomic_t continued = 0;           // SIGCONT: a stop is over

constexpr int noted_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT};

// The terminal's foreground group, asked of the standard streams: the game
// uses its controlling terminal only through them, and tcgetpgrp answers
// only for the controlling terminal, so a stream that is a file, a pipe or
// another terminal stops nothing. /dev/tty is not needed, which a chroot or
// a container may lack.
bool in_background() {
    constexpr int streams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int stream : streams) {
        pid_t foreground = tcgetpgrp(stream);
        if (foreground != -1)
            return foreground != getpgrp();
    }
    return false;
}

// The terminal does not stop a process whose SIGTTOU (or SIGTTIN) is ignored
// or blocked: it lets it write and set modes from the background as if it
// were in the foreground (and fails its reads there).
bool stop_held_back(int signal_number = SIGTTOU) {
    struct sigaction action = {};
    sigset_t blocked;
    return sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
           sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, signal_number) == 1;
}

// A signal that ends the game, where the main flow could not act on it: in
// the background, the terminal the shell's, where the terminal stops every
// write and mode change of the game's, curses' own start-up among them, and
// would stop the game again at once once continued: the shell's kill would
// never end it. The game then ends at once by that signal, as any program
// ends, leaving the line to the shell. Only calls safe in a handler are made.
void end_at_once(int signal_number) {
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

void note_signal(int signal_number) {
    switch (signal_number) {
    case SIGINT: case SIGQUIT: quit_signal = signal_number; break;
    case SIGTERM: case SIGHUP:
        if (in_background() && !stop_held_back())
            end_at_once(signal_number);
        termination_signal = signal_number;
        break;
    case SIGTSTP: suspend_requested = 1; break;
    case SIGWINCH: resize_noted = 1; break;
    case SIGCONT:
        // A suspend asked for before a stop that is now over has had its
        // stop: the terminal stopped the job once the shell took the
        // terminal back at the suspend character, and the shell's fg or bg
        // continues it. Acted on now, it would stop the game again, alone.
        suspend_requested = 0;
        continued = 1;
        break;
    default: break;
    }
}

sigset_t noted_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : noted_signals)
        sigaddset(&set, signal_number);
    return set;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = noted_set();
    action.sa_flags = SA_RESTART;  // curses' own reads and writes go on undisturbed
    sigaction(signal_number, &action, nullptr);
}

bool signal_noted() {
    return quit_signal || termination_signal || suspend_requested || resize_noted || continued;
}

// A signal the parent left ignored stays ignored, as in every curses
// program: `nohup`, a script's `trap '' INT` and a shell's `zarn &` mean it.
bool inherited_as_ignored(int signal_number) {
    struct sigaction before = {};
    return sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
}

}  // namespace

// Installed before curses starts, so that curses keeps its own handlers out.
// The idle tick needs no signal: a stray SIGALRM is ignored. Two are noted
// even when the parent ignored them, as curses itself would: a resize is
// news of the terminal, not a request (curses takes over an ignored
// SIGWINCH too), and ignoring SIGCONT changes nothing but the note, which
// tells a stop that happened from one the system discarded.
// A mask the parent left blocking them is let go: a blocked SIGCONT would
// make every stop look discarded, and blocked endings, suspends and resizes
// would never be noted.
void install_signal_handlers() {
    install(SIGALRM, SIG_IGN);
    for (int signal_number : noted_signals)
        if (signal_number == SIGWINCH || signal_number == SIGCONT ||
            !inherited_as_ignored(signal_number))
            install(signal_number, note_signal);
    sigset_t noted = noted_set();
    sigprocmask(SIG_UNBLOCK, &noted, nullptr);
}

// The signals that end the game, acted on between the steps of a run too.
void act_on_endings() {
    if (quit_signal)
        end_game();
    if (termination_signal)
        end_by_signal(termination_signal);
}

// Every noted signal, acted on between keys.
void act_on_signals() {
    act_on_endings();
    if (suspend_requested) {
        suspend_requested = 0;
        suspend_game();
    }
    if (continued) {
        continued = 0;
        resume_after_a_stop();
    }
    if (resize_noted) {
        resize_noted = 0;
        fit_screen();
    }
}

// Sleeps until input, the timeout or a signal (-1 with errno EINTR). The signals stay blocked from
// the check of the notes until ppoll lets them in, so none slips between.
int wait_for_input(const timespec* timeout) {
    sigset_t blocked = noted_set();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &blocked, &saved);
    int ready = -1;
    int wait_error = EINTR;
    if (!signal_noted()) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        ready = ppoll(&input, 1, timeout, &saved);
        wait_error = errno;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = wait_error;
    return ready;
}

// A game started in the background would be stopped by the terminal inside
// curses' start-up, and once continued it would be stopped again before it
// could act on a signal that ends it. So it stops itself first, as the
// terminal would: its whole process group, so that the shell sees the job
// stopped whatever else runs in it (the rest of a pipeline, a wrapper
// script), and its fg or kill continues the job. A game continued in the
// background after a suspend waits the same way, before it sends a byte. A
// signal that ends the game counts once the stop is over: the shell's kill
// and timeout continue the game after it. Where the terminal would not stop
// it (SIGTTOU ignored or blocked) or the system discards the stop (an
// orphaned process group), the game starts where it is, as curses would.
void wait_for_foreground() {
    while (in_background() && !stop_held_back()) {
        // Noted while stopped and continued into the background, as the
        // shell's kill of a suspended job does: it ends the game before
        // another stop would hold it.
        act_on_endings();
        continued = 0;
        kill(0, SIGTTOU);
        if (!continued)
            break;
    }
    continued = 0;  // the stop waited through is the caller's to meet
    act_on_endings();
}

// Before curses reads a key. A game in the background (one that SIGTTOU let
// draw there) would be stopped by the terminal inside curses' read, and the
// shell's fg, which sets the line's modes for the job, would continue it in
// that read, in canonical mode: keys would echo over the board and wait for
// Enter. So it stops itself first, as the terminal would stop the read,
// and its continue is acted on before curses reads. A suspend asked for goes
// first, its own stop restoring the terminal: the shell may have taken the
// terminal back before the game met its SIGTSTP. True when the signals must
// be acted on before curses reads.
bool wait_to_read() {
    if (suspend_requested)
        return true;
    if (!in_background() || stop_held_back(SIGTTIN))
        return false;
    kill(0, SIGTTIN);
    return true;
}

// Stops the process as the suspend character would have, and returns when
// it is continued.
void stop_process() {
    std::fflush(stdout);
    install(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    install(SIGTSTP, note_signal);
    resize_noted = 0;  // a resize or a continue while stopped is met by the
    continued = 0;     //   resume that follows
}

}  // namespace zarn
