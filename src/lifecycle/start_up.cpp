// Start-up: the process, the terminal and the first frame, in a fixed order,
// then the main loop. Also the rules for the starting length.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <err.h>
#include <unistd.h>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn {

char output_buffer[8192];
static_assert(BUFSIZ == sizeof output_buffer, "setbuf needs a buffer of BUFSIZ bytes");

// The rules of atoi, except that a number outside the 32-bit range gives 0,
// which the range check then turns into the default.
int length_argument(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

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

namespace {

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

// The starting serpentine fills rows downward from the middle row; it must
// not reach the bottom border row.
bool layout_fits(int length) {
    return LINES / 2 + length / (COLS - 5) <= LINES - 3;
}

}  // namespace

void settle_start_length(int argc, char** argv) {
    if (argc == 2)
        start_length = length_argument(argv[1]);
    int cap = (COLS - 2) * (LINES - 3) / 3;
    if (start_length < 1 || start_length > cap || !layout_fits(start_length))
        start_length = 7;
}

void run_game(int argc, char** argv) {
    gid_t group = getgid();
    if (setregid(group, group) != 0)
        err(1, "setregid");
    std::setbuf(stdout, output_buffer);
    std::srand(static_cast<unsigned>(getpid()));
    alarm(0);  // an alarm left by the parent must not fire into the game
    install_signal_handlers();

    std::setlocale(LC_CTYPE, "");
    check_terminal_type();
    wait_for_foreground();
    trim_terminal_type();
    initscr();
    take_back_terminal_type();
    act_on_endings();  // one that came while curses started ends the game before it draws
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // read_key does the waiting
    slow_terminal = baudrate() <= 1200 ? 1 : 0;
    settle_escape_delay();
    wclear(stdscr);
    if (COLS <= 17 || LINES <= 4) {
        leave_curses();
        errx(1, "screen too small");
    }
    // The board is laid out for the size just checked: a terminal that
    // shrinks from here on is a resize, met by the pause in play.
    pin_screen_size(LINES, COLS);
    settle_start_length(argc, argv);

    settle_output();
    open_windows();
    spawn_crawler();
    place_food();
    main_loop();
}

}  // namespace zarn
