// Runs: the uppercase keys move 9 cells across or 5 up and down before the
// next key is read, stop on a digit, end on the border, and leave the keys
// typed meanwhile to be handled afterwards, in order.
#include <algorithm>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {


Cell times(Cell direction, int count)
{
    return Cell{direction.x * count, direction.y * count};
}

struct Run_case {
    const char* name;
    std::string before;  // single moves first, as letters
    char run_key;
    Cell direction;
    int cells;  // how far the run goes
};

void PrintTo(const Run_case& c, std::ostream* os) { *os << c.name; }

class Run : public testing::TestWithParam<Run_case> {};

TEST_P(Run, MovesItsCellsOneByOneBeforeTheNextKey)
{
    const Run_case& c = GetParam();
    std::vector<Cell> path;
    Cell at = start_head;
    for (char k : c.before) {
        at = at + direction_of(k);
        path.push_back(at);
    }
    std::vector<Cell> run = line_of(at, c.direction, c.cells);
    path.insert(path.end(), run.begin(), run.end());
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(game(), digit_not_on(path));
        ASSERT_TRUE(t);
        for (char k : c.before)
            ASSERT_TRUE(step(*t, direction_of(k)));
        std::size_t from = t->mark();
        t->send(std::string(1, c.run_key));
        Grid expected = board(80, 24, crawler_after(path));
        ASSERT_TRUE(t->wait_until([&](const Screen& s) {
            return without_digit(s) == expected && s.cursor() == on_screen(path.back());
        })) << grid_difference(expected, t->look(without_digit))
            << "cursor " << describe(t->cursor());
        std::vector<Cell> trail{at};
        trail.insert(trail.end(), run.begin(), run.end());
        EXPECT_EQ(head_trail(*t, from), trail);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Run,
                         testing::Values(Run_case{"L_nine_right", "", 'L', right, 9},
                                         Run_case{"J_five_down", "", 'J', down, 5},
                                         Run_case{"K_five_up", "", 'K', up, 5},
                                         Run_case{"H_nine_left", "kllllllllllllk", 'H', left, 9},
                                         Run_case{"L_after_turning", "jj", 'L', right, 9}),
                         By_name());

TEST(Run, ThatReachesTheBorderEndsTheGameOnThatStep)
{
    // From (9, 11) a run left has eight cells before the border column.
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        auto path = line_of(start_head + up, left, 8);
        path.push_back(start_head + up);  // the step up must not eat either
        t = start_up_to_40_games_until(game(), digit_not_on(path));
        ASSERT_TRUE(t);
        ASSERT_TRUE(step(*t, up));
        std::size_t from = t->mark();
        t->send("H");
        ASSERT_EQ(t->wait_exit(), exit_status(0));
        EXPECT_EQ(t->after_curses(), game_over_text(0));
        std::vector<Cell> trail{start_head + up};
        auto run = line_of(start_head + up, left, 8);
        trail.insert(trail.end(), run.begin(), run.end());
        EXPECT_EQ(head_trail(*t, from), trail);
        expect_terminal_restored(*t);
    });
}

TEST(Run, KeysTypedDuringItAreHandledAfterItInOrder)
{
    std::vector<Cell> trail{start_head};
    auto run = line_of(start_head, right, 9);
    trail.insert(trail.end(), run.begin(), run.end());
    Cell end = run.back();
    for (Cell d : {down, right, up, right, right}) {
        end = end + d;
        trail.push_back(end);
    }
    auto t = start_up_to_40_games_until(game(), digit_not_on(trail));
    ASSERT_TRUE(t);
    std::size_t from = t->mark();
    // All typed at once: the game reads the run key, and the rest wait.
    t->send("Lj" + terminfo_string("xterm", "kcuf1") + "kl" + terminfo_string("xterm", "kcuf1"));
    ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == end; })) << t->dump();
    EXPECT_EQ(head_trail(*t, from), trail);
}

struct Digit_run_case {
    const char* name;
    char run_key;
    Cell direction;
    int cells;  // the digit stands this many cells ahead of the head
};

void PrintTo(const Digit_run_case& c, std::ostream* os) { *os << c.name; }

class Run_onto_a_digit : public testing::TestWithParam<Digit_run_case> {};

TEST_P(Run_onto_a_digit, StopsOnTheDigitsCell)
{
    const Digit_run_case& c = GetParam();
    // The head must get to `from`, `cells` short of the digit, with the way
    // between them clear and not coming from that way.
    auto launch_point = [&](const Screen& s) -> std::optional<Cell> {
        auto digit = food(s);
        if (!digit)
            return std::nullopt;
        Cell from = digit->cell - times(c.direction, c.cells);
        if (!(is_blank(s, from) || head(s) == from))
            return std::nullopt;
        for (int i = 1; i < c.cells; ++i)
            if (!is_blank(s, from + times(c.direction, i)))
                return std::nullopt;
        auto way = line_of(from, c.direction, c.cells);
        if (!reachable(s, from, std::set<Cell>(way.begin(), way.end())))
            return std::nullopt;
        return from;
    };
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(game(), [&](const Screen& s) { return launch_point(s).has_value(); });
        ASSERT_TRUE(t);
        Food digit = *t->look(food);
        Cell from = *t->look(launch_point);
        std::vector<Cell> way = line_of(from, c.direction, c.cells);
        ASSERT_TRUE(steer(*t, from, std::set<Cell>(way.begin(), way.end()))) << t->dump();

        std::size_t mark = t->mark();
        t->send(std::string(1, c.run_key));
        ASSERT_TRUE(t->wait_until([&](const Screen& s) {
            return head(s) == digit.cell && s.row_text(0) == status_line(80, digit.value);
        })) << t->dump();
        // A run that went on would move again at once; the next move is the tick's.
        EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(digit.cell), 500ms)) << t->dump();
        std::vector<Cell> trail{from};
        trail.insert(trail.end(), way.begin(), way.end());
        EXPECT_EQ(head_trail(*t, mark), trail);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Run_onto_a_digit,
                         testing::Values(Digit_run_case{"L_on_its_first_move", 'L', right, 1},
                                         Digit_run_case{"L_on_its_fourth_move", 'L', right, 4},
                                         Digit_run_case{"L_on_its_eighth_move", 'L', right, 8},
                                         Digit_run_case{"H_on_its_fifth_move", 'H', left, 5},
                                         Digit_run_case{"J_on_its_third_move", 'J', down, 3},
                                         Digit_run_case{"K_on_its_second_move", 'K', up, 2}),
                         By_name());

}  // namespace
}  // namespace pty_harness
