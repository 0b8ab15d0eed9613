// What the game does when the terminal changes size or is suspended. The
// board keeps the size it was laid out for; a terminal too small to show it
// pauses the game behind a notice until it is large enough again.

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "lifecycle/lifecycle.h"
#include "play/play.h"
#include "terminal/terminal.h"

namespace zarn {

bool screen_paused = false;

namespace {

// The line's modes now, asked of the first standard stream that is a terminal.
bool line_modes(termios& modes) {
    constexpr int streams[] = {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO};
    for (int stream : streams)
        if (tcgetattr(stream, &modes) == 0)
            return true;
    return false;
}

// The size the terminal has now; curses keeps the size of the layout.
bool terminal_size(int& lines, int& cols) {
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 &&
        ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
        return false;
    if (size.ws_row == 0 || size.ws_col == 0)
        return false;
    lines = size.ws_row;
    cols = size.ws_col;
    return true;
}

void show_size_notice(int cols) {
    char notice[48];
    std::snprintf(notice, sizeof notice, "enlarge the terminal to %dx%d", layout_cols, layout_lines);
    wclear(stdscr);
    mvwaddnstr(stdscr, 0, 0, notice, cols > 1 ? cols - 1 : 1);
    wrefresh(stdscr);
}

}  // namespace

void fit_screen() {
    int lines = 0;
    int cols = 0;
    if (!terminal_size(lines, cols) || (lines >= layout_lines && cols >= layout_cols)) {
        bool was_paused = screen_paused;
        screen_paused = false;
        repaint_windows();
        if (was_paused)
            restart_tick();
        return;
    }
    screen_paused = true;
    show_size_notice(cols);
}

namespace {

// Leaves curses mode for a suspend with SIGTTOU held back. The rest of the
// job may stop at the suspend character before the game does (a wrapper
// shell that does not exec it, say), and the shell then takes the terminal
// back at once: the terminal would stop the game halfway through restoring
// it, with the board still up, and once continued the game would finish
// and stop again. Held back, the terminal lets it finish from the
// background.
void leave_curses_at_once() {
    sigset_t stop_by_terminal;
    sigset_t saved;
    sigemptyset(&stop_by_terminal);
    sigaddset(&stop_by_terminal, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop_by_terminal, &saved);
    leave_curses();
    std::fflush(stdout);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Back in curses mode after a stop, in a terminal that may have changed size
// meanwhile; the idle wait starts afresh rather than firing at once.
void resume_screen() {
    int lines = layout_lines;
    int cols = layout_cols;
    terminal_size(lines, cols);
    enter_screen(lines);
    fit_screen();
    restart_tick();
}

}  // namespace

// Continued by `bg`, the game must not draw over the shell's screen: it
// waits for the foreground first.
void suspend_game() {
    leave_curses_at_once();
    stop_process();
    wait_for_foreground();
    resume_screen();
}

// A stop that was not the game's own: the terminal's, of a game that drew
// from the background where SIGTTOU was ignored or blocked and then came to
// read, say. The shell may have set the line's modes for itself meanwhile,
// and its fg does not give the game's back: curses' own are set again, and
// where they had been changed the screen is repainted. A continue that
// finds the modes as they were, as after a stray SIGCONT, sends nothing.
void resume_after_a_stop() {
    wait_for_foreground();
    termios before = {};
    termios after = {};
    bool known = line_modes(before);
    reset_prog_mode();
    if (known && line_modes(after) && before.c_iflag == after.c_iflag &&
        before.c_oflag == after.c_oflag && before.c_lflag == after.c_lflag)
        return;
    resume_screen();
}

}  // namespace zarn
