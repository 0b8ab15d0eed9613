// Settings curses reads from the environment, read the same way by the game,
// and the Escape key's wait that one of them chooses.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <curses.h>

#include "terminal/internal.h"
#include "terminal/terminal.h"

namespace zarn {

// A number from the environment as curses reads one: a whole number from 0
// up, in any base strtol takes; -1 for anything else, unset included.
int curses_setting(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return -1;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > INT_MAX)
        return -1;
    return static_cast<int>(value);
}

// An Escape is held this long in case the rest of a key sequence follows.
// The player's ESCDELAY counts, as curses documents, where curses can read
// it (curses passes over an empty one or a word). Otherwise the time that
// 16 characters take at the line's speed (twice the longest keys a terminal
// sends, so a slow or laggy line does not split an arrow into Escape, "[" and
// a letter), but at least 100 ms; curses' own second would hold up the idle
// tick behind a lone Escape. Of a line whose speed is unknown nothing is
// assumed: curses keeps its second.
void settle_escape_delay() {
    if (curses_setting("ESCDELAY") >= 0)
        return;
    int speed = baudrate();
    if (speed > 0)
        set_escdelay(std::max(100, 16 * 10 * 1000 / speed));
}

}  // namespace zarn
