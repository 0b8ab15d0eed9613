// Memory for a crawler segment running out, at start-up and in the middle of
// a game, with the game on a pseudo-terminal of its own: one line on standard
// error, status 1, nothing written once curses mode is left, and the
// terminal's modes as they were before.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "checks.h"

namespace {

using namespace pty_harness;

struct Shortage {
    const char* name;
    int failing_allocation;  // the game's malloc call that gets no memory, from 1
    int moves_first;         // moves that succeed before the failing one
    const char* started_as;  // the name the binary is started by; null: its own path
};

// The default crawler has 8 segments, all allocated at start-up; after that
// every move allocates its new head. Allocations 1 to 8 fail at start-up.
const Shortage shortages[] = {
    {"HeadOfTheStartingCrawler", 1, 0, nullptr},
    {"TailOfTheStartingCrawler", 8, 0, nullptr},
    {"NewHeadOfTheFirstMove", 9, 0, nullptr},
    {"NewHeadAfterThreeMoves", 12, 3, nullptr},
    {"NewHeadUnderTheGamesOwnName", 10, 1, "zarn"},
};

void PrintTo(const Shortage& shortage, std::ostream* out) {
    *out << shortage.name;
}

constexpr int start_allocations = 8;
constexpr int head_row = 13;  // on the screen: the status line, then field row 12
constexpr int head_col = 9;

// A directory of our own holding a link to the binary under another name.
class LinkedName {
public:
    explicit LinkedName(const char* name) {
        char pattern[] = "/tmp/zarn-faults-XXXXXX";
        if (name == nullptr || mkdtemp(pattern) == nullptr)
            return;
        directory_ = pattern;
        std::filesystem::create_symlink(ZARN_MALLOC_FAILS, directory_ / name);
        path_ = directory_ / name;
    }
    ~LinkedName() {
        if (!directory_.empty())
            std::filesystem::remove_all(directory_);
    }
    LinkedName(const LinkedName&) = delete;
    LinkedName& operator=(const LinkedName&) = delete;
    std::string path() const { return path_.empty() ? std::string(ZARN_MALLOC_FAILS) : path_.string(); }

private:
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

// The harness gives the game a fixed environment; env adds the setting.
Launch launch_failing(const Shortage& shortage, const std::string& path) {
    Launch launch;
    launch.program = "/usr/bin/env";
    launch.args = {"ZARN_FAILING_ALLOCATION=" + std::to_string(shortage.failing_allocation), path};
    return launch;
}

auto head_at(int col) {
    return [col](const Screen& s) { return s.at(head_row, col) == U'@'; };
}

std::string last_component(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

class SegmentMemory : public testing::TestWithParam<Shortage> {};

TEST_P(SegmentMemory, RunsOutWithOneLineOnStandardErrorAndTheTerminalRestored) {
    const Shortage& shortage = GetParam();
    LinkedName name(shortage.started_as);
    Terminal t(launch_failing(shortage, name.path()));

    if (shortage.failing_allocation > start_allocations) {
        ASSERT_TRUE(t.wait_until(head_at(head_col))) << t.dump();
        for (int move = 1; move <= shortage.moves_first; ++move) {
            t.send("l");
            ASSERT_TRUE(t.wait_until(head_at(head_col + move))) << "move " << move << "\n" << t.dump();
        }
        t.send("l");
    }

    std::optional<Exit> ended = t.wait_exit();
    ASSERT_TRUE(ended.has_value()) << "still running\n" << t.dump();
    EXPECT_EQ(*ended, exit_status(1)) << describe(*ended);
    EXPECT_EQ(t.standard_error(), last_component(name.path()) + ": Cannot allocate memory\n");
    EXPECT_TRUE(t.left_curses());
    EXPECT_EQ(t.after_curses(), "");
    EXPECT_EQ(t.output().find("final score"), std::string::npos);
    expect_terminal_restored(t);
}

INSTANTIATE_TEST_SUITE_P(Faults, SegmentMemory, testing::ValuesIn(shortages),
                         [](const testing::TestParamInfo<Shortage>& shortage) { return shortage.param.name; });

}  // namespace
