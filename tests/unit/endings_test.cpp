// Every ending, as a death test: the exact bytes on standard output and
// standard error, the exit status, and that curses mode was left. Reached
// directly and through the turns that lead to them.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "screen_fixture.h"

namespace zarn_test {
namespace {

std::string game_over_text(int score) {
    return "\nWell, you ran into something and the game is over.\nYour final score was " +
           std::to_string(score) + "\n\n";
}

std::string win_text(int score) {
    return "\nYou won!\nYour final score was " + std::to_string(score) + "\n\n";
}

std::string allocation_report() {
    return std::string(program_invocation_short_name) + ": Cannot allocate memory\n";
}

// ---- The endings called directly ----

struct DirectCase {
    const char* name;
    void (*ending)();
    int score;
    int status;
    std::string out;
    bool reports_allocation;  // else standard error stays empty
};

std::ostream& operator<<(std::ostream& os, const DirectCase& c) {
    return os << c.name;
}

void interrupted_by(int signal_number) {
    zarn::install_signal_handlers();
    std::raise(signal_number);
    zarn::act_on_endings();
}

class DirectEnding : public ScreenTest, public testing::WithParamInterface<DirectCase> {};

TEST_P(DirectEnding, WritesExactlyItsTextAndExits) {
    const DirectCase& c = GetParam();
    open_screen(30, 12);
    zarn::score = c.score;
    EXPECT_EXIT({ capture_ending(); c.ending(); }, testing::ExitedWithCode(c.status), "");
    Ending ending = read_ending();
    EXPECT_EQ(ending.out, c.out);
    EXPECT_EQ(ending.err, c.reports_allocation ? allocation_report() : "");
    EXPECT_EQ(ending.curses_mode, "ended");
}

INSTANTIATE_TEST_SUITE_P(Endings, DirectEnding, testing::Values(
    DirectCase{"game_over", [] { zarn::game_over(); }, 0, 0, game_over_text(0), false},
    DirectCase{"game_over_score", [] { zarn::game_over(); }, 1234, 0, game_over_text(1234), false},
    // The game-over text, and the silent ending as an interrupt and a quit
    // reach it: noted by the handler, acted on between turns.
    DirectCase{"end_game_0", [] { zarn::game_over(); }, 57, 0, game_over_text(57), false},
    DirectCase{"end_game_sigint", [] { interrupted_by(SIGINT); }, 57, 0, "", false},
    DirectCase{"end_game_sigquit", [] { interrupted_by(SIGQUIT); }, 57, 0, "", false},
    DirectCase{"win_game", [] { zarn::win_game(); }, 0, 0, win_text(0), false},
    DirectCase{"win_game_score", [] { zarn::win_game(); }, 98765, 0, win_text(98765), false},
    DirectCase{"fail_allocation", [] { errno = ENOMEM; zarn::fail_allocation(); }, 12, 1, "", true}));

// ---- Turns that end the game ----

struct CollisionCase {
    const char* name;
    std::vector<Point> crawler;  // head first, on a 30x12 terminal
    int owed;
    Point obstacle;              // where to draw `thing`, if anything
    char thing;
    int key;
    int score;
};

std::ostream& operator<<(std::ostream& os, const CollisionCase& c) {
    return os << c.name;
}

class Collision : public ScreenTest, public testing::WithParamInterface<CollisionCase> {};

TEST_P(Collision, EndsWithTheGameOverText) {
    const CollisionCase& c = GetParam();
    open_screen(30, 12);
    lay_crawler(c.crawler);
    if (c.thing != 0)
        put(c.obstacle.x, c.obstacle.y, c.thing);
    zarn::pending_growth = c.owed;
    zarn::score = c.score;
    EXPECT_EXIT({ capture_ending(); play_run(c.key); }, testing::ExitedWithCode(0), "");
    Ending ending = read_ending();
    EXPECT_EQ(ending.out, game_over_text(c.score));
    EXPECT_EQ(ending.err, "");
    EXPECT_EQ(ending.curses_mode, "ended");
}

const std::vector<Point> heading_right = {{10, 5}, {9, 5}, {8, 5}};

INSTANTIATE_TEST_SUITE_P(Turns, Collision, testing::Values(
    CollisionCase{"top_border", {{5, 1}, {5, 2}, {5, 3}}, 0, {}, 0, 'k', 0},
    CollisionCase{"left_border", {{1, 4}, {2, 4}, {3, 4}}, 0, {}, 0, KEY_LEFT, 3},
    CollisionCase{"right_border", {{27, 4}, {26, 4}, {25, 4}}, 0, {}, 0, KEY_RIGHT, 3},
    CollisionCase{"bottom_border_in_a_run", {{5, 8}, {5, 7}, {5, 6}}, 0, {}, 0, 'J', 21},
    CollisionCase{"border_at_the_end_of_a_run", {{20, 5}, {19, 5}}, 0, {}, 0, 'L', 2},
    CollisionCase{"own_body", {{5, 5}, {6, 5}, {6, 6}, {5, 6}, {4, 6}}, 0, {}, 0, 'j', 8},
    CollisionCase{"reverse_three_segments", heading_right, 0, {}, 0, 'h', 0},
    CollisionCase{"reverse_two_with_growth_owed", {{10, 5}, {9, 5}}, 1, {}, 0, 'h', 0},
    CollisionCase{"tail_with_growth_owed", {{5, 6}, {6, 6}, {6, 5}, {5, 5}}, 2, {}, 0, 'k', 9},
    CollisionCase{"anything_not_blank", heading_right, 0, {11, 5}, '#', 'l', 4},
    CollisionCase{"ctrl_c", heading_right, 0, {}, 0, 3, 6},
    CollisionCase{"ctrl_d", heading_right, 0, {}, 0, 4, 6},
    CollisionCase{"failed_key_read", heading_right, 0, {}, 0, ERR, 6}));

// The very first move of a fresh game, backwards into the body.
TEST_F(ScreenTest, FirstMoveIntoTheBodyScoresZero) {
    open_screen(80, 24);
    zarn::spawn_crawler();
    std::srand(1);
    zarn::place_food();
    EXPECT_EXIT({ capture_ending(); zarn::take_turn('h'); }, testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_ending().out, game_over_text(0));
}

// A digit eaten, then a wall: the final score counts it.
TEST_F(ScreenTest, ScoreOfEatenDigitsIsReported) {
    open_screen(30, 12);
    lay_crawler({{26, 5}, {25, 5}, {24, 5}});
    put(27, 5, '6');
    std::srand(2);
    EXPECT_EXIT({
        capture_ending();
        zarn::take_turn('l');
        zarn::take_turn('l');
    }, testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_ending().out, game_over_text(6));
}

// ---- Wins ----

struct WinCase {
    int cols;
    int lines;
    int crawler_length;
    int score;
};

std::ostream& operator<<(std::ostream& os, const WinCase& c) {
    return os << c.cols << "x" << c.lines;
}

class WinTest : public ScreenTest, public testing::WithParamInterface<WinCase> {};

TEST_P(WinTest, PlaceFoodWinsWhenTheCrawlerIsOneShortOfTheInterior) {
    const WinCase& c = GetParam();
    open_screen(c.cols, c.lines);
    zarn::crawler_length = c.crawler_length;
    zarn::score = c.score;
    EXPECT_EXIT({ capture_ending(); zarn::place_food(); }, testing::ExitedWithCode(0), "");
    Ending ending = read_ending();
    EXPECT_EQ(ending.out, win_text(c.score));
    EXPECT_EQ(ending.err, "");
    EXPECT_EQ(ending.curses_mode, "ended");
}

INSTANTIATE_TEST_SUITE_P(Sizes, WinTest, testing::Values(
    WinCase{18, 5, 29, 17},
    WinCase{80, 24, 77 * 21 - 1, 4321}));

// The crawler fills all but the digit's cell and growth is owed: eating the
// last digit wins, and the score leaves out that digit's points.
TEST_F(ScreenTest, EatingIntoAFullFieldWinsWithoutTheLastPoints) {
    open_screen(18, 5);
    lay_crawler(nearly_full_crawler());
    put(1, 2, '4');
    zarn::pending_growth = 1;
    zarn::score = 3;
    EXPECT_EXIT({ capture_ending(); zarn::take_turn('h'); }, testing::ExitedWithCode(0), "");
    Ending ending = read_ending();
    EXPECT_EQ(ending.out, win_text(3));
    EXPECT_EQ(ending.curses_mode, "ended");
}

// ---- Memory running out in add_head ----

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

// The bytes of address space this process uses, 0 if unknown.
rlim_t address_space_in_use() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Caps the address space just above what is in use, then takes every block
// malloc can still give, down to the size of a segment.
void exhaust_memory() {
    rlim_t in_use = address_space_in_use();
    rlimit limit = {in_use + (8u << 20), in_use + (8u << 20)};
    setrlimit(RLIMIT_AS, &limit);
    void* volatile taken = nullptr;
    for (size_t size : {size_t{1} << 20, size_t{1} << 12, size_t{256}, sizeof(zarn::Segment)}) {
        do {
            taken = std::malloc(size);
        } while (taken != nullptr);
    }
}

// Whether an address-space limit stops an allocation here: in a child,
// 64 MiB above what is in use, 256 MiB are asked for. An emulator such as
// qemu-user accepts the limit but keeps it from its own allocations.
bool address_limit_holds() {
    pid_t child = fork();
    if (child == 0) {
        rlim_t in_use = address_space_in_use();
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = in_use + (64u << 20);
        if (in_use == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        void* block = mmap(nullptr, 256u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ScreenTest, NewHeadWithoutMemoryReportsAndExitsWithOne) {
    if (address_sanitizer)
        GTEST_SKIP() << "the sanitizer's allocator does not return null";
    if (!address_limit_holds())
        GTEST_SKIP() << "an address-space limit (RLIMIT_AS) does not stop an allocation here, as under an "
                        "emulator such as qemu-user, so memory cannot be made to run out";
    open_screen(30, 12);
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    zarn::pending_growth = 1;  // no tail is freed to be reused
    EXPECT_EXIT({
        capture_ending();
        stop_draining();  // its buffer must not need memory now
        exhaust_memory();
        zarn::take_turn('l');
    }, testing::ExitedWithCode(1), "");
    Ending ending = read_ending();
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(ending.err, allocation_report());
    EXPECT_EQ(ending.curses_mode, "ended");
}

}  // namespace
}  // namespace zarn_test
