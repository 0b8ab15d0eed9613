// The trimmed description reaches curses through the game's environment,
// whatever TMPDIR is, and a whole game touches no name on the disk: run under
// a filter that kills it at any call that makes, removes or renames one, it
// starts, moves and ends as usual, and its moves cost the trimmed bytes.
#include <cstdlib>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

struct Tmpdir_case {
    const char* name;
    const char* tmpdir;  // null: TMPDIR unset; empty: the terminal's own directory
};

void PrintTo(const Tmpdir_case& c, std::ostream* os) { *os << c.name; }

// Up twice and right: the second and third steps begin with the cursor on
// the head, wherever the digit stands, so their bytes are the same each game.
const Cell second_step = start_head + up + up;
const Cell third_step = second_step + right;

struct Step_costs {
    std::size_t vertical = 0;
    std::size_t horizontal = 0;
};

// The game played up twice and right, then ended with Ctrl-D.
std::optional<Step_costs> play_three_steps(const Launch& launch)
{
    auto t = start_up_to_40_games_until(launch, digit_not_on({start_head + up, second_step, third_step}));
    if (!t)
        return std::nullopt;
    EXPECT_FALSE(jumps_to_a_row_or_column(t->output())) << "the first frame drawn untrimmed";
    Step_costs costs;
    EXPECT_TRUE(step(*t, up)) << t->dump();
    std::size_t from = t->mark();
    EXPECT_TRUE(step(*t, up)) << t->dump();
    costs.vertical = t->mark() - from;
    from = t->mark();
    EXPECT_TRUE(step(*t, right)) << t->dump();
    costs.horizontal = t->mark() - from;
    t->control('D');
    expect_game_over(*t, 0);
    return costs;
}

class Whatever_tmpdir : public testing::TestWithParam<Tmpdir_case> {};

TEST_P(Whatever_tmpdir, TheGameIsTrimmedAndTouchesNothingOnDisk)
{
    const Tmpdir_case& c = GetParam();
    Launch plain = game();
    plain.term = "xterm-256color";
    auto expected = play_three_steps(plain);
    ASSERT_TRUE(expected);

    Launch filtered = plain;
    filtered.program = ZARN_NO_FILE_CHANGES;
    if (c.tmpdir == nullptr)
        filtered.args = {"/usr/bin/env", "-u", "TMPDIR", ZARN_BINARY};
    else
        filtered.args = {ZARN_BINARY};
    if (c.tmpdir != nullptr && c.tmpdir[0] != '\0')
        filtered.environment.push_back(std::string("TMPDIR=") + c.tmpdir);
    if (int status = std::system(ZARN_NO_FILE_CHANGES " /bin/true"); status != 0)
        GTEST_SKIP() << "the filter cannot run here (status " << status << ")";
    auto costs = play_three_steps(filtered);
    ASSERT_TRUE(costs);
    EXPECT_EQ(costs->vertical, expected->vertical);
    EXPECT_EQ(costs->horizontal, expected->horizontal);
    RecordProperty("vertical_step_bytes", std::to_string(costs->vertical));
    RecordProperty("horizontal_step_bytes", std::to_string(costs->horizontal));
}

INSTANTIATE_TEST_SUITE_P(Cases, Whatever_tmpdir,
                         testing::Values(Tmpdir_case{"its_own", ""}, Tmpdir_case{"unset", nullptr},
                                         Tmpdir_case{"not_writable", "/proc"},
                                         Tmpdir_case{"missing", "/nonexistent/zarn"}),
                         By_name());

}  // namespace
}  // namespace pty_harness
