// The line's speed: at 1200 baud or less a run reaches the screen as one
// jump, while single moves still show at once; faster lines see every step.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {


// Plays a run right, a single step up and a run up at several line speeds, and checks which head
// positions reached the screen. Each key is sent after a fresh mark in the output, and the trail
// of the head is read from that mark on. The next key waits until the head has arrived, so the
// three trails do not mix. The speeds are termios constants such as B1200, which need not equal
// the baud number.
struct Speed_case {
    const char* name;
    speed_t speed;
    bool one_jump;
};

void PrintTo(const Speed_case& c, std::ostream* os) { *os << c.name; }

class Line_speed : public testing::TestWithParam<Speed_case> {};

TEST_P(Line_speed, DecidesWhetherARunShowsEveryStep)
{
    const Speed_case& c = GetParam();
    Launch launch = game();
    launch.speed = c.speed;
    auto run = line_of(start_head, right, 9);
    auto up_run = line_of(run.back() + up, up, 5);
    // All 15 cells the head will enter: nine to the right, one up, then five more up. A digit on
    // one of them would be eaten and upset the expected crawler.
    std::vector<Cell> clear = run;
    clear.push_back(run.back() + up);
    clear.insert(clear.end(), up_run.begin(), up_run.end());
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(launch, digit_not_on(clear));
        ASSERT_TRUE(t);

        std::size_t from = t->mark();
        t->send("L");
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == run.back(); })) << t->dump();
        // The trail begins with the head's place before the key. A jump gives two entries, {9, 12}
        // and {18, 12}; a run shown step by step gives ten.
        std::vector<Cell> expected{start_head};
        if (c.one_jump)
            expected.push_back(run.back());
        else
            expected.insert(expected.end(), run.begin(), run.end());
        EXPECT_EQ(head_trail(*t, from), expected);

        // A single move shows at once, at any speed.
        from = t->mark();
        Cell single = run.back() + up;
        t->send("k");
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == single; })) << t->dump();
        auto shown = head_arrival(*t, from, single);
        ASSERT_TRUE(shown);
        // This relies on "k" still being the latest input, so it must be read before "K" is sent.
        EXPECT_LT(seconds(*shown - t->inputs().back().first), 0.9);

        // And a vertical run behaves like the horizontal one.
        from = t->mark();
        t->send("K");
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == up_run.back(); })) << t->dump();
        expected = {single};
        if (c.one_jump)
            expected.push_back(up_run.back());
        else
            expected.insert(expected.end(), up_run.begin(), up_run.end());
        EXPECT_EQ(head_trail(*t, from), expected);
        std::vector<Cell> path = run;
        path.push_back(single);
        path.insert(path.end(), up_run.begin(), up_run.end());
        // Taken from the end of the path, head first: the five cells of the upward run, the single
        // step, then the last two cells of the run to the right.
        std::vector<Cell> crawler(path.rbegin(), path.rbegin() + 8);
        Grid board_now = board(80, 24, crawler);
        EXPECT_TRUE(t->wait_until([&](const Screen& s) { return without_digit(s) == board_now; }))
            << grid_difference(board_now, t->look(without_digit));
    });
}

// 1200 and 1800 are neighbouring standard rates, so they pin the limit from both sides.
INSTANTIATE_TEST_SUITE_P(Cases, Line_speed,
                         testing::Values(Speed_case{"at_300_baud", B300, true},
                                         Speed_case{"at_1200_baud", B1200, true},
                                         Speed_case{"at_1800_baud", B1800, false},
                                         Speed_case{"at_2400_baud", B2400, false},
                                         Speed_case{"at_38400_baud", B38400, false}),
                         By_name());

}  // namespace
}  // namespace pty_harness
