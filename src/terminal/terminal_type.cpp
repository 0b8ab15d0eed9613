// The refusal of a terminal type that cannot show a board: one that cannot
// place the cursor, a printing terminal or a generic type. Every other
// failure to set the terminal up is left to curses and its own message.

#include <cstdio>
#include <cstdlib>
#include <err.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "terminal/internal.h"
#include "terminal/terminal.h"

namespace zarn {

namespace {

[[noreturn]] void refuse_terminal_type(const char* name) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", name);
    for (char* c = shown; *c != '\0'; ++c)
        if (*c < ' ' || *c > '~')
            *c = '?';
    errx(1, "TERM=%s cannot move the cursor; set TERM to your terminal's type", shown);
}

// setupterm turns down what it loads and finds hard-copy, or generic with a
// cursor address (status 1), and a generic type without one (status 0,
// which also stands for a type it has not found or cannot read). Only the
// description where curses found it tells the generic type from the others.
bool turned_down_as_unfit(const char* name, int status) {
    return status == 1 || (status == 0 && name != nullptr && read_compiled_entry(name) &&
                           entry_flag("gn"));
}

}  // namespace

// Refuses a terminal type that cannot show a board, then chooses the locale
// curses draws in. A terminal that can only print line after line would show
// the board as a stream of blanks and stars, so it is refused with advice
// instead. A type curses does not know, or cannot read, is left to initscr,
// which says so in its own words.
void check_terminal_type_and_locale() {
    const char* name = std::getenv("TERM");
    int status = -1;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        if (turned_down_as_unfit(name, status))
            refuse_terminal_type(name);
        return;
    }
    if (!has_capability(tigetstr("cup")) || tigetflag("hc") > 0 || tigetflag("gn") > 0)
        refuse_terminal_type(termname());
    choose_locale();
}

}  // namespace zarn
