// The pseudo-terminal screen fixture: opening and closing a curses screen of
// a chosen size, draining what curses sends, resetting the game's state, and
// capturing what an ending writes in a death test's child.

#include "screen_fixture.h"

#include "game_state.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace zarn_test {

namespace {

// Gives each test a curses screen on a pseudo-terminal. open_screen points curses at the slave
// side, while a thread reads the master side into a mutex-guarded buffer that wait_for_output
// searches. The game's globals are shared by the whole process, so SetUp and TearDown both reset
// them. A death test's child finds the capture files through an environment variable:
// capture_ending redirects the child's output into them and read_ending collects them in the
// parent.
constexpr const char* capture_variable = "ZARN_UNIT_CAPTURE";

std::string capture_path(const char* suffix) {
    const char* base = std::getenv(capture_variable);
    return std::string(base != nullptr ? base : "/tmp/zarn-unit-capture") + suffix;
}

// Kept at file scope because an atexit handler takes no arguments, and note_curses_mode must still
// find the descriptor at exit.
int mode_fd = -1;

// A case that ends the process by surprise (a collision in a test meant to
// survive) would otherwise exit with status 0 and pass.
bool case_running = false;

// Runs as an atexit handler. case_running is true only between SetUp and TearDown and is cleared
// by capture_ending, so normal ends pass through. Elsewhere _exit replaces the status with 3;
// calling exit again from a handler would be undefined.
void refuse_unexpected_exit() {
    if (!case_running)
        return;
    const char message[] = "the game ended the process in the middle of a test case\n";
    ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    (void)written;
    _exit(3);
}

// Runs in the child's exit, after the ending: did it leave curses mode?
void note_curses_mode() {
    const char* mode = isendwin() ? "ended" : "active";
    ssize_t written = write(mode_fd, mode, std::char_traits<char>::length(mode));
    (void)written;
}

// Reads the whole file and then deletes it, so a second call for the same path returns an empty
// string, as does a file that was never created.
std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    std::remove(path.c_str());
    return text;
}

// mvwinch moves the window's cursor, so the position is saved first and restored at the end;
// otherwise reading a row would change where the game's next output lands.
std::string row_of(WINDOW* window, int row) {
    int y, x;
    getyx(window, y, x);
    std::string text;
    for (int column = 0; column < getmaxx(window); ++column) {
        chtype c = mvwinch(window, row, column);
        // Line-drawing cells hold an ordinary letter plus A_ALTCHARSET, so without this test a
        // corner would read as that letter. A_CHARTEXT strips colour and attributes.
        text += (c & A_ALTCHARSET) ? '+' : static_cast<char>(c & A_CHARTEXT);
    }
    wmove(window, y, x);
    return text;
}

}  // namespace

std::string key_label(int key) {
    switch (key) {
    case KEY_LEFT: return "KEY_LEFT";
    case KEY_RIGHT: return "KEY_RIGHT";
    case KEY_UP: return "KEY_UP";
    case KEY_DOWN: return "KEY_DOWN";
    case KEY_HOME: return "KEY_HOME";
    case KEY_F(1): return "KEY_F1";
    case ERR: return "ERR";
    default: break;
    }
    if (std::isalpha(key))
        return std::string("key_") + static_cast<char>(key);
    // Keys that are neither listed nor letters keep their number: '5' is 53 in ASCII and becomes
    // "code_53".
    return "code_" + std::to_string(key);
}

// Maps each character separately, so "-5" becomes "minus5". Labels are not unique: "?" and "x"
// both give "x", which matters when they name rows of one table.
std::string text_label(const std::string& text) {
    if (text.empty())
        return "empty";
    std::string label;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            label += c;
        else if (c == '-')
            label += "minus";
        else if (c == '+')
            label += "plus";
        else if (c == ' ')
            label += "_";
        else if (c == '\t')
            label += "tab";
        else if (c == '\n')
            label += "nl";
        else
            label += "x";
    }
    return label;
}

void ScreenTest::SetUp() {
    // In this style the child starts the test program afresh and runs the case up to the death
    // test, instead of continuing from a fork of a process that has a drainer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of a death test inherits the parent's capture files.
    if (std::getenv(capture_variable) == nullptr) {
        const char* directory = std::getenv("TMPDIR");
        std::string base = std::string(directory != nullptr ? directory : "/tmp") +
                           "/zarn-unit-" + std::to_string(getpid());
        setenv(capture_variable, base.c_str(), 1);
        // Only the process that set the variable deletes the files. A child finds it already set,
        // so it leaves them for the parent to read.
        owns_capture_ = true;
    }
    reset_game_state();
    // The static initializer registers the handler once per process, although SetUp runs for every
    // case.
    static const bool guarded = std::atexit(refuse_unexpected_exit) == 0;
    (void)guarded;
    case_running = true;
}

void ScreenTest::open_screen(int cols, int lines, const char* term, bool with_windows) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(lines);
    size.ws_col = static_cast<unsigned short>(cols);
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
    // Reading starts before newterm, so that whatever curses writes from then on has a reader.
    drainer_ = std::thread([this] { drain(); });

    // curses would take the size from these over the terminal's own.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    setenv("TERM", term, 1);
    output_ = fdopen(slave, "w");
    // The duplicate gives each stream a descriptor of its own, so TearDown can fclose both without
    // closing one descriptor twice.
    input_ = fdopen(dup(slave), "r");
    screen_ = newterm(term, output_, input_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure.
    ASSERT_EQ(COLS, cols);
    ASSERT_EQ(LINES, lines);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    wclear(stdscr);
    if (with_windows)
        zarn::open_windows();
}

void ScreenTest::TearDown() {
    case_running = false;
    release_crawler();
    if (screen_ != nullptr) {
        if (zarn::status_win != nullptr)
            delwin(zarn::status_win);
        if (zarn::field_win != nullptr)
            delwin(zarn::field_win);
        // endwin still writes to the terminal, so the streams and the drainer must outlive it. The
        // drainer is then joined before master_ is closed, since it polls and reads that
        // descriptor.
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
    }
    if (output_ != nullptr)
        std::fclose(output_);
    if (input_ != nullptr)
        std::fclose(input_);
    output_ = input_ = nullptr;
    stop_draining();
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    reset_game_state();
    if (owns_capture_) {
        for (const char* suffix : {".out", ".err", ".mode"})
            std::remove(capture_path(suffix).c_str());
        unsetenv(capture_variable);
    }
}

// curses blocks once the pty's buffer is full, so someone must read it.
void ScreenTest::drain() {
    pollfd master = {master_, POLLIN, 0};
    while (!stop_draining_) {
        // The 10 ms timeout lets the loop look at stop_draining_ again even when no output
        // arrives.
        if (poll(&master, 1, 10) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(output_mutex_);
            terminal_output_.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

// Can be called early by a test and again by TearDown, because a joined or never started thread is
// not joinable. Afterwards nothing reads the terminal.
void ScreenTest::stop_draining() {
    stop_draining_ = true;
    if (drainer_.joinable())
        drainer_.join();
}

void ScreenTest::clear_output() {
    std::lock_guard<std::mutex> lock(output_mutex_);
    terminal_output_.clear();
}

// Searches everything since the last clear_output, so text split over two reads is found, but so
// is an older match. The buffer is checked before the deadline, so at least one search happens
// even with zero seconds.
bool ScreenTest::wait_for_output(const std::string& wanted, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        {
            // The inner block releases the lock before the sleep, so the drainer can append
            // meanwhile.
            std::lock_guard<std::mutex> lock(output_mutex_);
            if (terminal_output_.find(wanted) != std::string::npos)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ScreenTest::release_crawler() {
    zarn::Segment* segment = zarn::crawler_head;
    while (segment != nullptr) {
        // The link must be read before the segment is freed.
        zarn::Segment* next = segment->toward_tail;
        std::free(segment);
        segment = next;
    }
    zarn::crawler_head = zarn::crawler_tail = nullptr;
}

void ScreenTest::reset_game_state() {
    // The qualified name reaches the namespace's function; unqualified, the member would call
    // itself without end.
    zarn_test::reset_game_state();
}

// x must be below the window's width, because the string is indexed without a check.
char ScreenTest::cell(int x, int y) {
    return row_of(zarn::field_win, y)[static_cast<size_t>(x)];
}

std::vector<std::string> ScreenTest::field_rows() {
    return field_rows(0, getmaxy(zarn::field_win) - 1);
}

std::vector<std::string> ScreenTest::field_rows(int first, int last) {
    std::vector<std::string> rows;
    for (int y = first; y <= last; ++y)
        rows.push_back(row_of(zarn::field_win, y));
    return rows;
}

std::string ScreenTest::status_line() {
    return row_of(zarn::status_win, 0);
}

std::string ScreenTest::terminal_row(int row) {
    return row_of(curscr, row);
}

int ScreenTest::blank_interior_cells() {
    int blanks = 0;
    // The bounds leave out the border: on 18x5, y runs from 1 to 2 and x from 1 to 15, which is 30
    // cells.
    for (int y = 1; y <= LINES - 3; ++y)
        for (int x = 1; x <= COLS - 3; ++x)
            blanks += cell(x, y) == ' ';
    return blanks;
}

void ScreenTest::put(int x, int y, char character) {
    mvwaddch(zarn::field_win, y, x, static_cast<chtype>(character));
}

// Builds the chain by hand, one malloc per segment as the game does, so
// that drop_tail can free them.
void ScreenTest::lay_crawler(const std::vector<Point>& cells) {
    // Frees the previous chain, so a case may lay several crawlers in turn. Cells already drawn
    // for the old one stay on the window.
    release_crawler();
    zarn::Segment* previous = nullptr;
    for (const Point& at : cells) {
        auto* segment = static_cast<zarn::Segment*>(std::malloc(sizeof(zarn::Segment)));
        *segment = {at.x, at.y, nullptr, previous};
        if (previous != nullptr)
            previous->toward_tail = segment;
        else
            zarn::crawler_head = segment;
        put(at.x, at.y, previous == nullptr ? '@' : 'o');
        previous = segment;
    }
    // With an empty list previous is still null, so head and tail are both null and the length is
    // 0.
    zarn::crawler_tail = previous;
    zarn::crawler_length = static_cast<int>(cells.size());
}

void ScreenTest::move_food_to(int x, int y, char digit) {
    // The old cell is blanked first, so moving the food onto its own cell still leaves the digit
    // showing.
    put(zarn::food_cell.x, zarn::food_cell.y, ' ');
    put(x, y, digit);
    zarn::food_cell = {x, y};
}

// Runs right along row 2 from x 2 to 15, then back left along row 1 to x 1. That is 14 + 15 = 29
// of the 30 interior cells, each next to the one before, with the tail at (1, 1).
std::vector<Point> ScreenTest::nearly_full_crawler() {
    std::vector<Point> cells;
    for (int x = 2; x <= 15; ++x)
        cells.push_back({x, 2});
    for (int x = 15; x >= 1; --x)
        cells.push_back({x, 1});
    return cells;
}

// The key itself takes the first turn, and last_key is replayed while run_steps lasts. If the
// first turn leaves 3 steps and no later turn changes the count, the result is 4.
int ScreenTest::play_run(int key) {
    zarn::take_turn(key);
    int turns = 1;
    while (zarn::run_steps != 0) {
        EXPECT_FALSE(zarn::tick_armed) << "armed during a run, after turn " << turns;
        // Counted down before the turn, so take_turn sees the steps that remain after it and may
        // still change them.
        --zarn::run_steps;
        zarn::take_turn(zarn::last_key);
        ++turns;
    }
    return turns;
}

double ScreenTest::seconds_until_tick() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still add up: 5.1 s minus 4.9 s gives 1 - 0.8 = 0.2.
    // A deadline already past gives a negative result.
    return static_cast<double>(zarn::tick_deadline.tv_sec - now.tv_sec) +
           static_cast<double>(zarn::tick_deadline.tv_nsec - now.tv_nsec) / 1e9;
}

void ScreenTest::capture_ending() {
    case_running = false;  // this child is meant to end
    // Flushed before the redirection, so text buffered earlier goes to the old destination and not
    // into the captured bytes.
    std::fflush(stdout);
    std::fflush(stderr);
    int out = open(capture_path(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(capture_path(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    mode_fd = open(capture_path(".mode").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || mode_fd < 0)
        _exit(98);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    // Exit handlers run in reverse order of registration, so this one notes the mode before any
    // registered earlier gets to run.
    std::atexit(note_curses_mode);
}

Ending ScreenTest::read_ending() {
    return {slurp(capture_path(".out")), slurp(capture_path(".err")), slurp(capture_path(".mode"))};
}

}  // namespace zarn_test
