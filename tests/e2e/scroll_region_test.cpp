// A scroll region left on the terminal by another program, before the game
// starts or while it is suspended: the whole screen must be the region again
// before the board is drawn, so that the board and moves below the old
// region's bottom margin show right.
#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

// Rows 1 to 20 as the region: the last four rows of the screen lie outside.
const std::string region_to_row_20 = "\x1b[1;20r";
// Nine steps down from the start end on the last interior row, screen row 22.
const std::vector<Cell> downward = line_of(start_head, down, 9);

void expect_board(const Terminal& t, const Grid& expected, const char* when)
{
    Grid shown = t.look(without_digit);
    EXPECT_EQ(shown, expected) << when << "\n" << grid_difference(expected, shown);
}

// Steps the head down below the region, one key at a time, and checks the
// board after the last step.
void walk_down(Terminal& t)
{
    for (Cell cell : downward)
        ASSERT_TRUE(step(t, down)) << "the head did not show on " << describe(cell) << "\n"
                                   << t.dump();
    expect_board(t, board(80, 24, crawler_after(downward)), "after the steps down");
}

struct Region_case {
    const char* name;
    bool before_start;  // false: set while the game is stopped by Ctrl-Z
    // false: curses loads the terminal's own description (a TERMCAP in the
    // environment keeps the game from trimming it), so curses keeps its
    // scrolling and resets the region itself.
    bool trimmed = true;
};

// The region reset to the whole screen, as xterm's csr gives it.
const std::string whole_screen_region = "\x1b[1;24r";

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void PrintTo(const Region_case& c, std::ostream* os) { *os << c.name; }

class Scroll_region_left_behind : public testing::TestWithParam<Region_case> {};

// The game started by a shell that first sets the region.
Launch region_set_before_start()
{
    Launch launch = game();
    launch.program = "/bin/sh";
    launch.args = {"-c", "printf '\\033[1;20r'; exec \"$0\" \"$@\"", ZARN_BINARY};
    return launch;
}

// Ctrl-Z; another program sets the region while the game is stopped; the
// shell's fg continues the job.
void suspend_under_a_region(Terminal& t)
{
    t.control('Z');
    ASSERT_TRUE(t.wait_event(Event::stopped)) << t.dump();
    ASSERT_TRUE(t.wait_until([](const Screen& s) { return !s.alternate_screen(); }))
        << "still on the alternate screen";
    t.intrude(region_to_row_20);
    t.signal_group(SIGCONT);
    ASSERT_TRUE(t.wait_event(Event::continued));
}

TEST_P(Scroll_region_left_behind, IsUndoneBeforeTheBoardIsDrawn)
{
    const Region_case& c = GetParam();
    Launch launch = c.before_start ? region_set_before_start() : game();
    if (!c.trimmed)
        launch.environment = {"TERMCAP="};
    Grid first_board = board(80, 24, start_layout(80, 24, 7));
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(launch, digit_not_on(downward));
        ASSERT_TRUE(t);
        // The reset goes out once, whoever sends it: curses or the game.
        if (c.before_start) {
            expect_board(*t, first_board, "the first board");
            EXPECT_EQ(count_of(t->output(), whole_screen_region), 1u) << "resets before the board";
        } else {
            expect_board(*t, first_board, "the first board, before the suspend");
            Position cursor = t->cursor();
            std::size_t suspended = t->mark();
            ASSERT_NO_FATAL_FAILURE(suspend_under_a_region(*t));
            ASSERT_TRUE(t->wait_until([&](const Screen& s) {
                return s.alternate_screen() && without_digit(s) == first_board && s.cursor() == cursor;
            })) << "the board after the resume\n"
                << grid_difference(first_board, t->look(without_digit));
            EXPECT_EQ(count_of(t->output(suspended), whole_screen_region), 1u)
                << "resets on resuming";
        }
        walk_down(*t);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Scroll_region_left_behind,
                         testing::Values(Region_case{"set_before_start_up", true},
                                         Region_case{"set_while_suspended", false},
                                         Region_case{"untrimmed_set_before_start_up", true, false},
                                         Region_case{"untrimmed_set_while_suspended", false, false}),
                         By_name());

}  // namespace
}  // namespace pty_harness
