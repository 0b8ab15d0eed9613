// curses giving up inside initscr, as it does short of memory: it prints its
// own message and exits, or crashes, and the game adds nothing to that and
// leaves nothing behind. Every allocation from a chosen one on is refused
// (refusing_malloc.cpp), for each allocation initscr makes.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "checks.h"
#include "game.h"
#include "scratch.h"

namespace {

using namespace pty_harness;

constexpr const char* term = "xterm-256color";

Launch refusing_from(long first_refused, const std::string& tmpdir, const std::string& log)
{
    Launch launch;
    launch.term = term;
    launch.environment = {"LD_PRELOAD=" ZARN_REFUSING_MALLOC, "TMPDIR=" + tmpdir,
                          "ZARN_REFUSE_ALLOCATIONS_FROM=" + std::to_string(first_refused)};
    if (!log.empty())
        launch.environment.push_back("ZARN_ALLOCATION_LOG=" + log);
    return launch;
}

// The allocation counts at which initscr was entered and returned, from a
// game that gets all the memory it asks for.
std::optional<std::pair<long, long>> allocations_of_initscr(const Scratch_dir& dir)
{
    std::string log = (dir.path() / "log").string();
    Scratch_dir tmp;
    Terminal t(refusing_from(0, tmp.path().string(), log));
    if (!t.wait_until(ready))
        return std::nullopt;
    t.control('D');
    if (!t.wait_exit())
        return std::nullopt;
    std::ifstream file(log);
    std::string word;
    long entered = -1, returned = -1;
    for (long count; file >> word >> count;)
        (word == "entered" ? entered : returned) = count;
    std::filesystem::remove(log);
    if (entered < 0 || returned <= entered)
        return std::nullopt;
    return std::make_pair(entered, returned);
}

TEST(Initscr_fails, EndsWithCursesOwnMessageAndLeavesNothing)
{
#ifdef ZARN_SANITIZE
    GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
#endif
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    auto inside = allocations_of_initscr(dir);
    ASSERT_TRUE(inside) << "no count of initscr's allocations";
    const std::string curses_message = curses_refusal(term);
    // Its words up to the type's name tell it from any other text.
    const std::string curses_opening = curses_message.substr(0, curses_message.find(term));
    ASSERT_FALSE(curses_opening.empty()) << "curses' own message is unknown: " << curses_message;
    int message_seen = 0;
    std::string crashes;
    for (long first = inside->first + 1; first <= inside->second; ++first) {
        SCOPED_TRACE("allocations refused from number " + std::to_string(first));
        Terminal t(refusing_from(first, dir.path().string(), ""));
        auto ended = t.wait_exit();
        ASSERT_TRUE(ended) << "still running\n" << t.dump();
        std::string errors = t.standard_error();
        EXPECT_EQ(dir.contents(), "") << "left behind; " << describe(*ended) << ", stderr: " << errors;
        if (ended->by_signal) {
            // curses itself crashes at some of these, and that takes its course.
            crashes += " " + std::to_string(first) + " (" + describe(*ended) + ")";
            dir.empty_out();
            continue;
        }
        EXPECT_EQ(errors.find("cannot move the cursor"), std::string::npos) << errors;
        if (errors.find(curses_opening) != std::string::npos) {
            ++message_seen;
            EXPECT_EQ(errors, curses_message);
            EXPECT_EQ(*ended, exit_status(1));
        }
        dir.empty_out();
    }
    EXPECT_GT(message_seen, 0) << "curses never gave up with its message; allocations "
                               << inside->first << " to " << inside->second;
    if (!crashes.empty())
        RecordProperty("curses_crashed_at", crashes);
}

// A crash inside curses' start-up, an abort among them: the crash takes its
// course, nothing is left behind, and the terminal is as before.
struct Crash_case {
    const char* name;
    int signal_number;
};

void PrintTo(const Crash_case& c, std::ostream* os) { *os << c.name; }

class Crash_in_initscr : public testing::TestWithParam<Crash_case> {};

TEST_P(Crash_in_initscr, TakesItsCourseWithTheTerminalAsBefore)
{
#ifdef ZARN_SANITIZE
    GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
#endif
    const Crash_case& c = GetParam();
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    Launch launch = refusing_from(0, dir.path().string(), "");
    launch.environment.push_back("ZARN_CRASH_IN_INITSCR=" + std::to_string(c.signal_number));
    Terminal t(launch);
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "still running\n" << t.dump();
    EXPECT_EQ(*ended, killed_by(c.signal_number)) << describe(*ended);
    EXPECT_EQ(dir.contents(), "") << "left behind";
    EXPECT_EQ(t.output(), "");
    expect_modes_as_before(t);
}

INSTANTIATE_TEST_SUITE_P(Signals, Crash_in_initscr,
                         testing::Values(Crash_case{"abort", SIGABRT},
                                         Crash_case{"segmentation_fault", SIGSEGV},
                                         Crash_case{"floating_point_exception", SIGFPE}),
                         By_name());

}  // namespace
