// Start-up: the process, the terminal and the first frame, in a fixed order,
// then the main loop. Also the rules for the starting length.

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <err.h>
#include <unistd.h>

#include "lifecycle/lifecycle.h"
#include "play/play.h"
#include "terminal/terminal.h"

namespace zarn {

namespace {

char output_buffer[8192];  // standard output's buffer, handed over at start-up
static_assert(BUFSIZ == sizeof output_buffer, "setbuf needs a buffer of BUFSIZ bytes");

}  // namespace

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

void settle_start_length(int argc, char** argv) {
    if (argc == 2)
        start_length = length_argument(argv[1]);
    if (!start_length_fits(start_length, LINES, COLS))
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
    check_terminal_type_and_locale();
    wait_for_foreground();
    hand_trimmed_description();
    initscr();
    take_back_description();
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
