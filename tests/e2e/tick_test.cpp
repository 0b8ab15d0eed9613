// The idle tick: nothing moves before the first key; after it the crawler
// takes one step a second in the last direction, and an ignored key or a
// repaint starts that second afresh. Times come from the bytes' arrival.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {


// A tick due after one second is accepted this early and this late.
constexpr double earliest = 0.8;
constexpr double latest = 2.5;

std::string typed(const std::string& name)
{
    return name.size() == 1 ? name : terminfo_string("xterm", name.c_str());
}

struct Idle_case {
    const char* name;
    std::vector<std::string> keys;  // keys that move nothing
};

void PrintTo(const Idle_case& c, std::ostream* os) { *os << c.name; }

class Before_the_first_key : public testing::TestWithParam<Idle_case> {};

TEST_P(Before_the_first_key, NothingMoves)
{
    const Idle_case& c = GetParam();
    auto t = start_game(game());
    ASSERT_TRUE(t);
    Grid first = t->text();
    for (const std::string& k : c.keys)
        t->send(typed(k));
    // A repaint blanks the screen for a moment; only a shown head counts.
    auto moved = [](const Screen& s) {
        auto h = head(s);
        return h && (*h != start_head || crawler_size(s) != 8);
    };
    EXPECT_TRUE(t->stays_false_exactly_for(moved, 2500ms)) << t->dump();
    EXPECT_EQ(t->text(), first);
    EXPECT_TRUE(t->running());
}

INSTANTIATE_TEST_SUITE_P(Cases, Before_the_first_key,
                         testing::Values(Idle_case{"no_key", {}},
                                         Idle_case{"an_ignored_key", {"x"}},
                                         Idle_case{"a_repaint", {"\f"}},
                                         Idle_case{"function_key_and_repaint", {"kf1", "\f", "z"}}),
                         By_name());

struct Tick_case {
    const char* name;
    std::string key;
    Cell direction;
};

void PrintTo(const Tick_case& c, std::ostream* os) { *os << c.name; }

class Idle_tick : public testing::TestWithParam<Tick_case> {};

TEST_P(Idle_tick, RepeatsTheLastDirectionOnceASecond)
{
    const Tick_case& c = GetParam();
    std::vector<Cell> trail{start_head};
    auto line = line_of(start_head, c.direction, 4);
    trail.insert(trail.end(), line.begin(), line.end());
    auto t = start_up_to_40_games_until(game(), digit_not_on(line_of(start_head, c.direction, 6)));
    ASSERT_TRUE(t);
    std::size_t from = t->mark();
    t->send(typed(c.key));
    ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == line.back(); })) << t->dump();
    EXPECT_EQ(head_trail(*t, from), trail);
    for (std::size_t i = 1; i < line.size(); ++i) {
        auto before = head_arrival(*t, from, line[i - 1]);
        auto after = head_arrival(*t, from, line[i]);
        ASSERT_TRUE(before && after);
        EXPECT_GT(seconds(*after - *before), earliest) << "tick " << i;
        EXPECT_LT(seconds(*after - *before), latest) << "tick " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Idle_tick,
                         testing::Values(Tick_case{"after_a_letter", "l", right},
                                         Tick_case{"after_an_arrow", "kcud1", down},
                                         Tick_case{"after_an_up_arrow", "kcuu1", up}),
                         By_name());

struct After_run_case {
    const char* name;
    char run_key;
    Cell direction;
    int cells;
};

void PrintTo(const After_run_case& c, std::ostream* os) { *os << c.name; }

class Tick_after_a_run : public testing::TestWithParam<After_run_case> {};

TEST_P(Tick_after_a_run, MovesOneMoreCellAfterASecond)
{
    const After_run_case& c = GetParam();
    auto line = line_of(start_head, c.direction, c.cells + 2);
    auto t = start_up_to_40_games_until(game(), digit_not_on(line));
    ASSERT_TRUE(t);
    std::size_t from = t->mark();
    t->send(std::string(1, c.run_key));
    Cell run_end = line[static_cast<std::size_t>(c.cells - 1)];
    Cell ticked = line[static_cast<std::size_t>(c.cells)];
    ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == ticked; })) << t->dump();
    auto ran = head_arrival(*t, from, run_end);
    auto tick = head_arrival(*t, from, ticked);
    ASSERT_TRUE(ran && tick);
    EXPECT_GT(seconds(*tick - *ran), earliest);
    EXPECT_LT(seconds(*tick - *ran), latest);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tick_after_a_run,
                         testing::Values(After_run_case{"L", 'L', right, 9},
                                         After_run_case{"J", 'J', down, 5}),
                         By_name());

class Wait_restarted_by : public testing::TestWithParam<Idle_case> {};

TEST_P(Wait_restarted_by, KeysThatMoveNothing)
{
    const Idle_case& c = GetParam();
    retry_up_to_three_times_if(keys_further_apart_than(800ms), [&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(game(), digit_not_on(line_of(start_head, right, 3)));
        ASSERT_TRUE(t);
        std::size_t from = t->mark();
        Cell moved = start_head + right;
        ASSERT_TRUE(step(*t, right));
        // Without the restarts the tick would come one second after the move;
        // each key comes well within the second since the one before.
        auto left_cell = head_away_from(moved);
        for (int round = 0; round < 5; ++round) {
            ASSERT_TRUE(t->stays_false_exactly_for(left_cell, 400ms)) << "moved in round " << round << "\n" << t->dump();
            for (const std::string& k : c.keys)
                t->send(typed(k));
        }
        Cell ticked = moved + right;
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == ticked; })) << t->dump();
        auto last_key = t->inputs().back().first;
        auto tick = head_arrival(*t, from, ticked);
        ASSERT_TRUE(tick);
        EXPECT_GT(seconds(*tick - last_key), earliest);
        EXPECT_LT(seconds(*tick - last_key), latest);
        EXPECT_EQ(head_trail(*t, from), (std::vector<Cell>{start_head, moved, ticked}));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Wait_restarted_by,
                         testing::Values(Idle_case{"an_ignored_letter", {"x"}},
                                         Idle_case{"a_function_key", {"kf1"}},
                                         Idle_case{"a_repaint", {"\f"}}),
                         By_name());

struct Escape_case {
    const char* name;
    speed_t speed;
    double delay;  // how long the Escape may be held, in seconds
};

void PrintTo(const Escape_case& c, std::ostream* os) { *os << c.name; }

class Lone_escape : public testing::TestWithParam<Escape_case> {};

// Curses holds a lone Escape for a while in case more of a key sequence
// follows; that wait must stay short, or it holds up the tick behind it.
// A slow line holds it longer: as long as 16 characters take to arrive.
TEST_P(Lone_escape, IsHandedOverSoonAndRestartsTheWait)
{
    const Escape_case& c = GetParam();
    Launch launch = game();
    launch.speed = c.speed;
    retry_up_to_three_times_if(keys_further_apart_than(800ms), [&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, right, 3)));
        ASSERT_TRUE(t);
        std::size_t from = t->mark();
        Cell moved = start_head + right;
        ASSERT_TRUE(step(*t, right));
        t->send("\x1b");
        auto escape = t->inputs().back().first;
        Cell ticked = moved + right;
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == ticked; })) << t->dump();
        auto tick = head_arrival(*t, from, ticked);
        ASSERT_TRUE(tick);
        // The tick comes a second after the Escape is handed over; held for
        // curses' own second, the Escape would put it at two at full speed.
        EXPECT_GT(seconds(*tick - escape), earliest);
        EXPECT_LT(seconds(*tick - escape), 1.6 + c.delay);
        EXPECT_EQ(head_trail(*t, from), (std::vector<Cell>{start_head, moved, ticked}));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Lone_escape,
                         testing::Values(Escape_case{"at_38400_baud", B38400, 0.1},
                                         Escape_case{"at_300_baud", B300, 0.533}),
                         By_name());

}  // namespace
}  // namespace pty_harness
