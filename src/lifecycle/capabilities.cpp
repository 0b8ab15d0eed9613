// What the game changes in the terminal's description to keep the bytes on
// the wire few. Kept apart because term.h defines a macro for every
// capability name.

#include <curses.h>
#include <term.h>

#include "lifecycle/lifecycle.h"

namespace zarn {

// The board never scrolls, but curses takes a crawler stepping up or down a
// column for rows shifting and scrolls a region of the screen to follow it,
// which costs several times the bytes of redrawing the three cells. Without
// the scrolling capabilities curses redraws only the cells that changed.
// It also prices a jump to a column or row alone as if the number always had
// two digits, and so takes it where a shorter relative move would do.
void forgo_scrolling() {
    change_scroll_region = nullptr;
    scroll_forward = nullptr;
    scroll_reverse = nullptr;
    parm_index = nullptr;
    parm_rindex = nullptr;
    insert_line = nullptr;
    delete_line = nullptr;
    parm_insert_line = nullptr;
    parm_delete_line = nullptr;
    column_address = nullptr;
    row_address = nullptr;
}

// Until curses mode has once been left and resumed, curses flushes its output
// at every cursor jump, so that a single move reaches the terminal in several
// writes (and over a network in several packets). Leaving and resuming once,
// with the alternate-screen switches held back, makes every later refresh go
// out in one write.
void settle_output() {
    char* enter = enter_ca_mode;
    char* leave = exit_ca_mode;
    enter_ca_mode = nullptr;
    exit_ca_mode = nullptr;
    endwin();
    wrefresh(stdscr);
    enter_ca_mode = enter;
    exit_ca_mode = leave;
}

}  // namespace zarn
