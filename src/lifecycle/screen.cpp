// The two windows and the drawing on them: the layout made once at start-up,
// one crawler cell, the score line and the full repaint. Nothing here moves
// the crawler; only the repaint arms the idle tick.

#include <cstdio>
#include <cstdlib>
#include <err.h>

#include "lifecycle/lifecycle.h"
#include "play/play.h"
#include "terminal/terminal.h"

namespace zarn {

WINDOW* status_win = nullptr;
WINDOW* field_win = nullptr;
int layout_lines = 0;
int layout_cols = 0;

namespace {

WINDOW* create_window(int rows, int cols, int top, int left) {
    WINDOW* window = newwin(rows, cols, top, left);
    if (window == nullptr) {
        leave_curses();
        errx(1, "cannot create window");
    }
    return window;
}

}  // namespace

// Curses measures the terminal again when it comes back after endwin (from a
// suspend, or the leave and resume before the first frame) and would cut the
// windows, and with them the board, down to a smaller terminal. It takes
// LINES and COLUMNS from the environment before it measures, so the size is
// put there for good.
void pin_screen_size(int screen_rows, int screen_cols) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", screen_rows);
    setenv("LINES", number, 1);
    std::snprintf(number, sizeof number, "%d", screen_cols);
    setenv("COLUMNS", number, 1);
}

// The screen's last column belongs to neither window and stays blank.
void open_windows() {
    layout_lines = LINES;
    layout_cols = COLS;
    status_win = create_window(1, layout_cols - 1, 0, 0);
    field_win = create_window(layout_lines - 1, layout_cols - 1, 1, 0);
    wborder(field_win, '*', '*', '*', '*', 0, 0, 0, 0);
    scrollok(field_win, FALSE);
    scrollok(status_win, FALSE);
    wmove(status_win, 0, 0);
    wprintw(status_win, " Zarn");
    wrefresh(stdscr);
    wrefresh(status_win);
    wrefresh(field_win);
}

void draw_cell(const Segment& segment, char character) {
    wmove(field_win, segment.y, segment.x);
    waddch(field_win, static_cast<chtype>(static_cast<unsigned char>(character)));
}

void show_score() {
    wmove(status_win, 0, layout_cols - 12);
    wprintw(status_win, "Score: %3d", score);
    wrefresh(status_win);
}

// Sends both windows again from their own contents; nothing is recomputed,
// and the idle tick is left as it stands.
void repaint_windows() {
    wclear(stdscr);
    wrefresh(stdscr);
    touchwin(status_win);
    wrefresh(status_win);
    touchwin(field_win);
    wrefresh(field_win);
}

// Ctrl-L's repaint: both windows again, and the idle tick armed afresh.
void redraw_screen() {
    repaint_windows();
    arm_tick();
}

}  // namespace zarn
