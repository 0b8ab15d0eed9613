// What the game sends itself on entering and leaving curses mode, since the
// trimmed description no longer lets curses: the alternate screen's two
// switches and the scroll region's reset. Also the one leave and resume
// before the first frame that makes every later move go out in one write.

#include <cstdio>

#include <curses.h>
#include <term.h>

#include "terminal/internal.h"
#include "terminal/terminal.h"

namespace zarn {

namespace {

// The terminal's own strings, from its description as read; null for what it
// lacks, and for what curses turns out to send itself after all.
const char* scroll_region = nullptr;    // csr
const char* enter_alternate = nullptr;  // smcup
const char* leave_alternate = nullptr;  // rmcup
bool on_alternate = false;              // the game has sent smcup and not yet rmcup

}  // namespace

// The switches go as a pair or not at all: a terminal entered into its
// alternate screen and never taken out would keep the board over the shell.
void keep_switches(const char* region, const char* enter, const char* leave) {
    scroll_region = region;
    bool pair = enter != nullptr && leave != nullptr;
    enter_alternate = pair ? enter : nullptr;
    leave_alternate = pair ? leave : nullptr;
}

// Whatever curses loaded, the game sends only what curses will not.
void forget_loaded_switches() {
    if (has_capability(tigetstr("csr")))
        scroll_region = nullptr;
    if (has_capability(tigetstr("smcup")) || has_capability(tigetstr("rmcup")))
        enter_alternate = leave_alternate = nullptr;
}

// What curses sends on entering its mode, where the trimmed description no
// longer tells it how: the alternate screen, and the whole screen as the
// scroll region, which another program may have left smaller (one killed
// while it drew a progress bar, say). Setting the region moves the cursor
// home, so this comes right before a repaint, which begins by clearing.
// putp writes to standard output, not through curses: flushed at once, it
// goes ahead of whatever curses sends next.
void enter_screen(int screen_rows) {
    if (enter_alternate != nullptr && !on_alternate) {
        putp(enter_alternate);
        on_alternate = true;
    }
    if (scroll_region != nullptr)
        putp(tiparm(scroll_region, 0, screen_rows - 1));
    std::fflush(stdout);
}

// endwin, then back to the shell's screen. Curses has flushed its own output
// by then, so the switch goes through standard output, ahead of any text the
// caller prints there. Already left (a game ended while suspended), the
// terminal is the shell's and is not touched again: in the background, the
// mode call alone would stop the game.
void leave_curses() {
    if (!isendwin())
        endwin();
    if (on_alternate) {
        putp(leave_alternate);
        std::fflush(stdout);
    }
    on_alternate = false;
}

// Until curses mode has once been left and resumed, curses flushes its output
// at every cursor jump, so that a single move reaches the terminal in several
// writes (and over a network in several packets). Leaving and resuming once,
// while the alternate screen's switches are the game's own and so not sent,
// makes every later refresh go out in one write.
void settle_output() {
    enter_screen(LINES);
    if (has_capability(tigetstr("smcup")))
        return;  // curses' own switches would flash the screen: more writes instead
    endwin();
    wrefresh(stdscr);
}

}  // namespace zarn
