// The terminal capabilities the game gives up. Kept apart because term.h
// defines a macro for every capability name.

#include <curses.h>
#include <term.h>

#include "lifecycle/lifecycle.h"

namespace zarn {

// The board never scrolls, but curses takes a crawler stepping up or down a
// column for rows shifting and scrolls a region of the screen to follow it,
// which costs several times the bytes of redrawing the three cells. Without
// the scrolling capabilities curses redraws only the cells that changed.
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
}

}  // namespace zarn
