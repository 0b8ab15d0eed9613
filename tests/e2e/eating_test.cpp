// Eating: the head steered onto the digit it reads off the screen; growth
// one segment a move afterwards, the score raised by all the growth owed,
// the score line, and the collisions that owed growth makes out of moves
// that would otherwise be safe.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

// What the crawler's length, the growth owed and the score must be, move by move.
struct Model {
    int length;
    int owed = 0;
    int score = 0;
    bool scored = false;

    // One move onto a cell holding `digit` (0 for a blank one).
    void move(int digit)
    {
        if (owed > 0) {
            --owed;
            ++length;
        }
        if (digit > 0) {
            owed += digit;
            score += owed;
            scored = true;
        }
    }
};

TEST(Eating, GrowthAndScoreFollowEveryDigit)
{
    // Played until a digit has been eaten while growth was still owed, so
    // that the score is seen to count that growth again.
    bool ate_while_owed = false;
    for (int game_number = 0; game_number < 10 && !ate_while_owed; ++game_number) {
        retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
            t = start_game(game(18, 5));
            ASSERT_TRUE(t);
            Model model{8};
            int eaten = 0;
            bool owed_eat = false;
            for (int moves = 0; moves < 400 && !(owed_eat && eaten >= 3); ++moves) {
                auto [at, digit] = t->look([](const Screen& s) { return std::make_pair(head(s), food(s)); });
                ASSERT_TRUE(at && digit) << t->dump();
                Cell next = ring_next(*at);
                bool eats = next == digit->cell;
                if (eats && model.owed > 0 && model.length == 29)
                    break;  // this move would win the game, which another case plays out
                bool owed_before = model.owed > 1;  // still owed after this move's own segment
                ASSERT_TRUE(step(*t, next - *at)) << t->dump();
                model.move(eats ? digit->value : 0);
                if (eats) {
                    ++eaten;
                    owed_eat = owed_eat || owed_before;
                }
                std::string status =
                    status_line(18, model.scored ? std::optional<int>(model.score) : std::nullopt);
                ASSERT_TRUE(t->wait_until([&](const Screen& s) {
                    return crawler_size(s) == model.length && s.row_text(0) == status && food(s) &&
                           s.cursor() == on_screen(next);
                })) << "expected length " << model.length << ", score " << model.score << "\n" << t->dump();
            }
            // Ctrl-L keeps the score line; Ctrl-D then prints the score in full.
            Grid before = t->text();
            t->intrude("\033[2J");
            t->control('L');
            EXPECT_TRUE(t->wait_until([&](const Screen& s) { return s.text() == before; }))
                << grid_difference(before, t->text());
            std::size_t from = t->mark();
            t->control('D');
            ASSERT_EQ(t->wait_exit(), exit_status(0));
            EXPECT_EQ(t->after_curses(), game_over_text(model.score));
            EXPECT_EQ(head_trail(*t, from).size(), 1u) << "the crawler moved on after Ctrl-D";
            expect_terminal_restored(*t);
            ate_while_owed = owed_eat;
        });
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(ate_while_owed) << "no digit was eaten while growth was still owed";
}

// A way to walk onto the digit: reach `from`, then take `moves`, the last
// of which eats; then `fatal` would be safe without growth owed.
struct Approach {
    Cell from;
    std::vector<Cell> moves;
    Cell fatal;
};

struct Owed_case {
    const char* name;
    std::string length;  // the start length argument
    std::function<std::optional<Approach>(const Screen&)> plan;
};

void PrintTo(const Owed_case& c, std::ostream* os) { *os << c.name; }

std::vector<Cell> cells_of(Cell from, const std::vector<Cell>& moves)
{
    std::vector<Cell> cells;
    for (Cell m : moves) {
        from = from + m;
        cells.push_back(from);
    }
    return cells;
}

// The approach works if every cell it walks (and the start) is free now,
// and the head can get to its start without crossing those cells. Nothing
// after the eating move depends on where the next digit falls: the fatal
// move enters a cell of the crawler itself.
std::optional<Approach> usable(const Screen& s, Approach a)
{
    if (!(is_blank(s, a.from) || head(s) == a.from))
        return std::nullopt;
    auto cells = cells_of(a.from, a.moves);
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        if (!is_blank(s, cells[i]))
            return std::nullopt;
    if (!reachable(s, a.from, std::set<Cell>(cells.begin(), cells.end())))
        return std::nullopt;
    return a;
}

// Two segments: step onto the digit, then straight back.
std::optional<Approach> reverse_after_eating(const Screen& s)
{
    auto digit = food(s);
    if (!digit)
        return std::nullopt;
    for (Cell d : {left, right, up, down})
        if (auto a = usable(s, Approach{digit->cell - d, {d}, Cell{-d.x, -d.y}}))
            return a;
    return std::nullopt;
}

// Four segments: a hook round a square of four cells, the last move of it
// onto the digit; the next move enters the cell the tail stands on.
std::optional<Approach> tail_after_eating(const Screen& s)
{
    auto digit = food(s);
    if (!digit)
        return std::nullopt;
    for (Cell u : {left, right, up, down}) {
        for (Cell v : {left, right, up, down}) {
            if (u.x * v.x + u.y * v.y != 0)
                continue;
            Approach a{digit->cell - v, {u, v, Cell{-u.x, -u.y}}, Cell{-v.x, -v.y}};
            if (auto ok = usable(s, a))
                return ok;
        }
    }
    return std::nullopt;
}

class Growth_owed : public testing::TestWithParam<Owed_case> {};

TEST_P(Growth_owed, TurnsASafeMoveIntoACollision)
{
    const Owed_case& c = GetParam();
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(game(80, 24, {c.length}), [&](const Screen& s) { return c.plan(s).has_value(); });
        ASSERT_TRUE(t);
        Food digit = *t->look(food);
        Approach a = *t->look(c.plan);
        auto walked = cells_of(a.from, a.moves);
        ASSERT_TRUE(steer(*t, a.from, std::set<Cell>(walked.begin(), walked.end()))) << t->dump();
        for (Cell m : a.moves)
            ASSERT_TRUE(step(*t, m)) << t->dump();
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return s.row_text(0) == status_line(80, digit.value); }));
        t->send(key_for(a.fatal));
        ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
        EXPECT_EQ(t->after_curses(), game_over_text(digit.value));
        expect_terminal_restored(*t);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Growth_owed,
                         testing::Values(Owed_case{"two_segments_reversing", "1", reverse_after_eating},
                                         Owed_case{"following_the_tail", "3", tail_after_eating}),
                         By_name());

}  // namespace
}  // namespace pty_harness
