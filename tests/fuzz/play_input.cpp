// Plays one fuzz input as a series of games on curses screens that write to
// /dev/null. Each game reads its terminal size, starting length, seed and
// options from the input, then one key per byte, with runs replayed as the
// main loop does. Every turn is foretold from the board, then checked.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "board.h"
#include "game_state.h"
#include "harness.h"
#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace fuzz {

Tally tally = {};
bool report_games = false;

namespace {

// The input, one byte at a time; past its end it reads as zeros.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    bool done() const { return at >= size; }
    std::uint8_t next() { return done() ? 0 : data[at++]; }
};

// Each game starts with a header of seven bytes:
//   columns   18 + b * b * 282 / 255^2: 18 to 300, small ones more often
//   lines     5 + b * b * 115 / 255^2: 5 to 120
//   length    two bytes, high first: a signed 16-bit starting length
//   seed      for srand
//   options   bit 0: a slow terminal; bit 1: the length is given as the
//             argument (else there is none); bit 2: refuse an allocation
//   refused   with bit 2: the game's allocation 1 + b gets no memory
// Then one key per byte until the game ends:
//   0xE0 + i  named_keys[i]
//   0xFE      the idle tick, if it is armed
//   0xFF      any key code at all: the next four bytes, high first
//   other     the byte itself
struct Header {
    int cols;
    int lines;
    int length;
    unsigned seed;
    bool slow_terminal;
    bool length_given;
    long refused_allocation;
};

constexpr int named_keys[] = {'h', 'j', 'k', 'l', 'H', 'J', 'K', 'L', KEY_LEFT, KEY_DOWN,
                              KEY_UP, KEY_RIGHT, 12, 3, 4, ERR, KEY_RESIZE, 0, 127, 27};
constexpr std::uint8_t tick_byte = 0xFE;
constexpr std::uint8_t any_code_byte = 0xFF;

// The key table: the step a direction key makes and the run it starts.
struct Step {
    int key;
    int dx;
    int dy;
    int run;
};
constexpr Step steps[] = {
    {'h', -1, 0, 0}, {KEY_LEFT, -1, 0, 0}, {'j', 0, 1, 0}, {KEY_DOWN, 0, 1, 0},
    {'k', 0, -1, 0}, {KEY_UP, 0, -1, 0},   {'l', 1, 0, 0}, {KEY_RIGHT, 1, 0, 0},
    {'H', -1, 0, 8}, {'J', 0, 1, 4},       {'K', 0, -1, 4}, {'L', 1, 0, 8},
};

enum class Outcome { goes_on, game_over, win };

// What a turn must leave behind, worked out before it runs.
struct Forecast {
    Outcome outcome;
    bool moves;
    bool tail_moves;
    int rows_touched[5];  // where cells may change: around the head, the tail, the digit
    zarn::Point head;
    int length;
    int growth;
    int score;
    int run_steps;
    int last_key;
    int score_before;
};

Input input = {nullptr, 0, 0};
Header header = {};
SCREEN* screen = nullptr;
FILE* curses_output = nullptr;
FILE* curses_input = nullptr;
char* captured = nullptr;  // standard output, written by the endings
std::size_t captured_size = 0;

bool starting = false;  // inside the game's start-up
long game_number = 0;
long turn_number = 0;
int turn_key = 0;
int blank_cells = 0;    // blank interior cells before the turn under way
Forecast forecast = {};

Header read_header() {
    Header h = {};
    int c = input.next();
    int l = input.next();
    h.cols = 18 + c * c * 282 / (255 * 255);
    h.lines = 5 + l * l * 115 / (255 * 255);
    int high = input.next();
    h.length = static_cast<std::int16_t>((high << 8) | input.next());
    h.seed = input.next();
    int options = input.next();
    int refused = input.next();
    h.slow_terminal = (options & 1) != 0;
    h.length_given = (options & 2) != 0;
    h.refused_allocation = (options & 4) != 0 ? refused + 1 : 0;
    return h;
}

// Returns false for a tick that would not come because none is armed.
bool next_key(int& key, bool& tick) {
    std::uint8_t b = input.next();
    tick = b == tick_byte;
    if (tick) {
        key = zarn::last_key;
        return zarn::tick_armed;
    }
    if (b == any_code_byte) {
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i)
            code = (code << 8) | input.next();
        key = static_cast<int>(code);
    } else if (b >= 0xE0 && b - 0xE0 < static_cast<int>(std::size(named_keys))) {
        key = named_keys[b - 0xE0];
    } else {
        key = b;
    }
    return true;
}

const Step* find_step(int key) {
    for (const Step& step : steps)
        if (step.key == key)
            return &step;
    return nullptr;
}

// The cell's content as the turn will read it, leaving the cursor alone.
int cell_at(zarn::Point cell) {
    int y = 0;
    int x = 0;
    getyx(zarn::field_win, y, x);
    chtype shown = mvwinch(zarn::field_win, cell.y, cell.x);
    wmove(zarn::field_win, y, x);
    return static_cast<int>(shown);
}

void foretell_move(const Step& step, int key, Forecast& f) {
    using zarn::crawler_tail;
    f.head = {zarn::crawler_head->x + step.dx, zarn::crawler_head->y + step.dy};
    bool tail_moves = zarn::pending_growth == 0;
    f.moves = true;
    f.tail_moves = tail_moves;
    bool onto_tail = f.head.x == crawler_tail->x && f.head.y == crawler_tail->y;
    int target = tail_moves && onto_tail ? ' ' : cell_at(f.head);
    f.length += tail_moves ? 0 : 1;
    f.growth = tail_moves ? 0 : zarn::pending_growth - 1;
    f.last_key = step.run != 0 ? std::tolower(key) : key;
    if (step.run != 0)
        f.run_steps = step.run;
    if (target >= '1' && target <= '9') {
        f.growth += target - '0';
        f.score += f.growth;
        f.run_steps = 0;
        // The digit is eaten; a win when no blank is left for the next one.
        if (blank_cells + (tail_moves ? 1 : 0) == 0)
            f.outcome = Outcome::win;
    } else if (target != ' ') {
        f.outcome = Outcome::game_over;
    }
}

Forecast foretell(int key) {
    int head_row = zarn::crawler_head->y;
    Forecast f = {Outcome::goes_on, false, false,
                  {head_row - 1, head_row, head_row + 1, zarn::crawler_tail->y, zarn::food_cell.y},
                  {zarn::crawler_head->x, head_row},
                  zarn::crawler_length, zarn::pending_growth, zarn::score, zarn::run_steps,
                  zarn::last_key, zarn::score};
    if (key == 3 || key == 4 || key == ERR)
        f.outcome = Outcome::game_over;
    else if (const Step* step = find_step(key))
        foretell_move(*step, key, f);
    return f;
}

void expect_value(const char* what, int seen, int expected) {
    if (seen != expected)
        fail("%s is %d after the turn, expected %d", what, seen, expected);
}

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::goes_on: return "the game goes on";
    case Outcome::game_over: return "game over";
    case Outcome::win: return "a win";
    }
    return "?";
}

// A turn changes cells only in a few rows. A large field is read in full on
// every 32nd turn and otherwise in those rows, so that fuzzing stays quick.
constexpr int full_scan_cells = 400;
constexpr long full_scan_every = 32;

void check_field() {
    int expected_blanks = blank_cells;
    if (forecast.moves)
        expected_blanks += (forecast.tail_moves ? 1 : 0) - 1;
    int cells = (zarn::layout_cols - 1) * (zarn::layout_lines - 1);
    if (cells <= full_scan_cells || turn_number % full_scan_every == 0) {
        int blanks = check_board();
        if (blanks != expected_blanks)
            fail("%d blank interior cells, expected %d", blanks, expected_blanks);
    } else {
        int rows[std::size(forecast.rows_touched) + 1];
        std::copy(std::begin(forecast.rows_touched), std::end(forecast.rows_touched), rows);
        rows[std::size(forecast.rows_touched)] = zarn::food_cell.y;
        check_board(rows, static_cast<int>(std::size(rows)));
    }
    blank_cells = expected_blanks;
}

void check_turn() {
    if (forecast.outcome != Outcome::goes_on)
        fail("the turn returned, but it should have ended the game (%s)", outcome_name(forecast.outcome));
    if (std::ftell(stdout) != 0)
        fail("something was printed on standard output during play");
    check_field();
    expect_value("the head's column", zarn::crawler_head->x, forecast.head.x);
    expect_value("the head's row", zarn::crawler_head->y, forecast.head.y);
    expect_value("crawler_length", zarn::crawler_length, forecast.length);
    expect_value("pending_growth", zarn::pending_growth, forecast.growth);
    expect_value("score", zarn::score, forecast.score);
    expect_value("run_steps", zarn::run_steps, forecast.run_steps);
    expect_value("last_key", zarn::last_key, forecast.last_key);
    if (zarn::score < forecast.score_before)
        fail("the score fell from %d to %d", forecast.score_before, zarn::score);
    if (zarn::pending_growth < 0)
        fail("pending_growth is %d", zarn::pending_growth);
    if (zarn::run_steps < 0 || zarn::run_steps > 8)
        fail("run_steps is %d", zarn::run_steps);
    if (zarn::tick_armed != (zarn::run_steps == 0))
        fail("the idle tick is %s with run_steps %d", zarn::tick_armed ? "armed" : "not armed",
             zarn::run_steps);
}

void play_turn(int key, bool tick) {
    ++turn_number;
    turn_key = key;
    forecast = foretell(key);
    if (tick)
        zarn::on_tick();
    else
        zarn::take_turn(key);
    check_turn();
}

// As the main loop does it: a pending run is replayed before the next key.
void play_keys() {
    while (!input.done()) {
        int key = 0;
        bool tick = false;
        if (!next_key(key, tick))
            continue;
        play_turn(key, tick);
        while (zarn::run_steps != 0) {
            --zarn::run_steps;
            play_turn(zarn::last_key, false);
        }
    }
    if (check_board() != blank_cells)
        fail("the blank interior cells at the end are not as counted");
}

void reset_game_state() {
    zarn_test::reset_game_state();
    allocations_made = 0;
    refused_allocation = 0;
    allocation_refused = false;
}

void open_screen() {
    char number[16];
    std::snprintf(number, sizeof number, "%d", header.cols);
    setenv("COLUMNS", number, 1);
    std::snprintf(number, sizeof number, "%d", header.lines);
    setenv("LINES", number, 1);
    screen = newterm("xterm", curses_output, curses_input);
    if (screen == nullptr)
        fail("newterm failed");
    set_term(screen);
    if (COLS != header.cols || LINES != header.lines)
        fail("curses made the screen %dx%d, not %dx%d", COLS, LINES, header.cols, header.lines);
}

// The game's own start-up, less what needs a real terminal and a process.
void start_game() {
    static char name[] = "zarn";
    static char length[16];
    static char* argv[] = {name, length, nullptr};
    std::snprintf(length, sizeof length, "%d", header.length);
    std::srand(header.seed);
    refused_allocation = header.refused_allocation;
    starting = true;
    inside_game = true;
    zarn::slow_terminal = header.slow_terminal ? 1 : 0;
    wclear(stdscr);
    zarn::settle_start_length(header.length_given ? 2 : 1, argv);
    zarn::open_windows();
    zarn::spawn_crawler();
    zarn::place_food();
    starting = false;
    blank_cells = check_board();
}

std::string_view stdout_text() {
    std::fflush(stdout);
    long length = std::ftell(stdout);
    return {captured, length > 0 ? static_cast<std::size_t>(length) : 0};
}

void report_game(const char* end) {
    if (report_games)
        std::fprintf(stderr, "  game %ld: %dx%d, start length %d, %ld turns: %s\n", game_number, header.cols,
                     header.lines, zarn::start_length, turn_number, end);
}

void judge_exit() {
    if (starting)
        fail("the game ended with exit(%d) during start-up", ending.status);
    if (allocation_refused)
        fail("the game ended with exit(%d) on a refused allocation", ending.status);
    if (forecast.outcome == Outcome::goes_on)
        fail("the game ended with exit(%d), but the turn should have gone on", ending.status);
    if (ending.status != 0)
        fail("the game ended with status %d", ending.status);
    if (!ending.curses_ended)
        fail("the game exited in curses mode");
    char expected[160];
    std::snprintf(expected, sizeof expected, "\n%s\nYour final score was %d\n\n",
                  forecast.outcome == Outcome::win ? "You won!"
                                                   : "Well, you ran into something and the game is over.",
                  forecast.score_before);
    std::string_view shown = stdout_text();
    if (shown != expected)
        fail("the ending printed \"%.*s\", expected \"%s\"", static_cast<int>(shown.size()), shown.data(),
             expected);
    ++(forecast.outcome == Outcome::win ? tally.wins : tally.game_overs);
    report_game(forecast.outcome == Outcome::win ? "won" : "game over");
}

void judge_allocation_failure() {
    if (!allocation_refused)
        fail("err(%d) with no allocation refused", ending.status);
    if (!starting && forecast.outcome != Outcome::goes_on)
        fail("a segment was allocated on a turn that should have ended in %s", outcome_name(forecast.outcome));
    if (ending.status != 1 || ending.has_format || ending.error_number != ENOMEM)
        fail("a refused allocation ended with err(%d, \"%s\") and errno %d", ending.status, ending.message,
             ending.error_number);
    if (!ending.curses_ended)
        fail("the allocation failure was reported in curses mode");
    if (!stdout_text().empty())
        fail("the allocation failure printed on standard output");
    ++tally.allocation_failures;
    report_game(starting ? "out of memory during start-up" : "out of memory");
}

void judge_ending() {
    switch (ending.kind) {
    case Ending::by_exit: judge_exit(); break;
    case Ending::by_err: judge_allocation_failure(); break;
    case Ending::by_errx: fail("the game ended with errx(%d, \"%s\")", ending.status, ending.message);
    }
}

// What remains of the crawler, freed so that the leak checker stays quiet. A
// start-up cut short leaves a chain whose last link was never set.
void release_crawler() {
    long left = starting ? allocations_made - (allocation_refused ? 1 : 0) : zarn::crawler_length;
    zarn::Segment* segment = zarn::crawler_head;
    for (; left > 0 && segment != nullptr; --left) {
        zarn::Segment* next = segment->toward_tail;
        std::free(segment);
        segment = next;
    }
}

void close_game() {
    inside_game = false;
    release_crawler();
    if (zarn::status_win != nullptr)
        delwin(zarn::status_win);
    if (zarn::field_win != nullptr)
        delwin(zarn::field_win);
    if (!isendwin())
        endwin();
    delscreen(screen);
    screen = nullptr;
    starting = false;
    reset_game_state();
    std::rewind(stdout);
}

// The jump back from an ending lands here; nothing local survives it.
void play_game() {
    ++game_number;
    ++tally.games;
    turn_number = 0;
    turn_key = 0;
    forecast = {};
    reset_game_state();
    header = read_header();
    open_screen();
    if (setjmp(ending_jump) == 0) {
        start_game();
        play_keys();
        inside_game = false;
        ++tally.unfinished;
        report_game("unfinished");
    } else {
        judge_ending();
    }
    close_game();
}

}  // namespace

void prepare() {
    curses_output = std::fopen("/dev/null", "w");
    curses_input = std::fopen("/dev/null", "r");
    if (curses_output == nullptr || curses_input == nullptr)
        fail("cannot open /dev/null");
    // The endings write to stdout; glibc lets it be replaced.
    stdout = open_memstream(&captured, &captured_size);
    if (stdout == nullptr)
        fail("cannot capture standard output");
}

void play_input(const std::uint8_t* data, std::size_t size) {
    input = {data, size, 0};
    game_number = 0;
    while (!input.done())
        play_game();
}

void fail(const char* format, ...) {
    inside_game = false;
    std::fputs("zarn fuzz: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n  in game %ld of the input, on %dx%d (start length %d%s), turn %ld, key %d, "
                         "before input byte %zu\n",
                 game_number, header.cols, header.lines, zarn::start_length,
                 starting ? ", during start-up" : "", turn_number, turn_key, input.at);
    print_field();
    std::abort();
}

}  // namespace fuzz
