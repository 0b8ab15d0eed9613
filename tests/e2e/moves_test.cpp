// Single moves by letters and arrows, reversing, following the tail, the one
// write call each move goes out in, and every kind of collision with its
// exact game-over text.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

// Keys by name: one letter stands for itself, a longer name is a terminfo key.
std::string typed(const std::vector<std::string>& names)
{
    // The longer names are looked up in the xterm entry whatever terminal a launch names, so these
    // bytes suit only a game run on a terminal whose arrows send the same. The names {"j",
    // "kcud1", "l"} become j, the down arrow's sequence and l in one string, with nothing between
    // them.
    std::string bytes;
    for (const std::string& name : names)
        bytes += name.size() == 1 ? name : terminfo_string("xterm", name.c_str());
    return bytes;
}

// Both corners belong to the box, and the cells come row by row: from {2, 3} to {11, 7} that is 10
// columns by 5 rows, 50 cells. A `to` above or left of `from` gives none.
std::vector<Cell> box(Cell from, Cell to)
{
    std::vector<Cell> cells;
    for (int y = from.y; y <= to.y; ++y)
        for (int x = from.x; x <= to.x; ++x)
            cells.push_back(Cell{x, y});
    return cells;
}

// One move, or one series of moves, with the screen it leaves. A row gives
// the same moves in each form the keys can take (letters, arrows), and each
// form is a case of its own, named after the row and the form.
struct Move_row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::vector<std::string>>> forms;  // name suffix, keys
    Grid screen;  // 20 x 10, the digit left out
    Position cursor;
};

struct Move_case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> keys;
    Grid screen;
    Position cursor;
};

// googletest finds this by argument-dependent lookup when it reports a parameter, so it has to
// stay in the namespace of the struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const Move_case& c, std::ostream* os) { *os << c.name; }

std::vector<Move_case> one_case_per_form(const std::vector<Move_row>& rows)
{
    std::vector<Move_case> cases;
    for (const Move_row& row : rows)
        for (const auto& [suffix, keys] : row.forms)
            cases.push_back(Move_case{row.name + suffix, row.args, keys, row.screen, row.cursor});
    return cases;
}

class Moving : public testing::TestWithParam<Move_case> {};

TEST_P(Moving, DrawsTheCrawlerWhereTheKeysTookIt)
{
    const Move_case& c = GetParam();
    // Every case stays inside this box, so a digit there would be eaten.
    auto t = start_up_to_40_games_until(game(20, 10, c.args), digit_not_on(box(Cell{2, 3}, Cell{11, 7})));
    ASSERT_TRUE(t);
    t->send(typed(c.keys));
    EXPECT_TRUE(t->wait_until([&](const Screen& s) { return without_digit(s) == c.screen && s.cursor() == c.cursor; }))
        << grid_difference(c.screen, t->look(without_digit)) << "cursor " << describe(t->cursor());
    EXPECT_TRUE(t->running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Moving,
    testing::ValuesIn(one_case_per_form({
        Move_row{"right", {}, {{"_by_letter", {"l"}}, {"_by_arrow", {"kcuf1"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*  ooooooo@       * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {6, 10}},
        Move_row{"up", {}, {{"_by_letter", {"k"}}, {"_by_arrow", {"kcuu1"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*        @        * ",
                      "*  ooooooo        * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {5, 9}},
        Move_row{"down", {}, {{"_by_letter", {"j"}}, {"_by_arrow", {"kcud1"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*  ooooooo        * ",
                      "*        @        * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {7, 9}},
        Move_row{"up_then_left", {}, {{"_by_letters", {"k", "h"}}, {"_by_arrows", {"kcuu1", "kcub1"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*       @o        * ",
                      "*   oooooo        * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {5, 8}},
        Move_row{"letters_and_arrows_mixed", {}, {{"", {"j", "kcud1", "l"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*    ooooo        * ",
                      "*        o        * ",
                      "*        o@       * ",
                      "└*****************┘ ",
                  },
                  {8, 10}},
        Move_row{"two_segments_reverse", {"1"}, {{"", {"h"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "* @o              * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {6, 2}},
        Move_row{"two_segments_reverse_twice", {"1"}, {{"", {"h", "kcuf1"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "* o@              * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {6, 3}},
        Move_row{"two_segments_reverse_upward", {"1"}, {{"", {"j", "k"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*  @              * ",
                      "*  o              * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {6, 3}},
        // Round a ring of eight cells with eight segments: every move enters
        // the cell the tail leaves in the same move.
        Move_row{"following_the_tail", {}, {{"", {"k", "h", "h", "h", "j", "l", "l", "l", "k", "h", "h", "h", "j"}}},
                  {
                      " Zarn               ",
                      "┌*****************┐ ",
                      "*                 * ",
                      "*                 * ",
                      "*                 * ",
                      "*     oooo        * ",
                      "*     @ooo        * ",
                      "*                 * ",
                      "*                 * ",
                      "└*****************┘ ",
                  },
                  {6, 6}}})),
    By_name());

// Head cells a walk of single-letter moves visits, the start excluded.
std::vector<Cell> walk(Cell from, const std::string& keys)
{
    // Takes letters only, one character to a move, so arrows have to be written as their letters
    // here. From {9, 12}, "klj" gives {9, 11}, {10, 11} and {10, 12}.
    std::vector<Cell> cells;
    for (char k : keys) {
        from = from + direction_of(k);
        cells.push_back(from);
    }
    return cells;
}

// `keys` ends with the fatal move and `walk` stops just before it: twelve k against eleven for the
// top border. The two have to be changed together. A reversal has an empty walk, since the head
// never leaves its start.
struct Collision_case {
    const char* name;
    std::vector<std::string> keys;
    std::string walk;  // the same moves as letters, for the digit to keep clear of
    Cell last_head;    // where the head stood when it ran into something
};

void PrintTo(const Collision_case& c, std::ostream* os) { *os << c.name; }

class Collision : public testing::TestWithParam<Collision_case> {};

TEST_P(Collision, EndsTheGameWithTheGameOverText)
{
    const Collision_case& c = GetParam();
    auto t = start_up_to_40_games_until(game(), digit_not_on(walk(start_head, c.walk)));
    ASSERT_TRUE(t);
    std::size_t from = t->mark();
    t->send(typed(c.keys));
    auto ended = t->wait_exit();
    ASSERT_TRUE(ended) << t->dump();
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_EQ(t->after_curses(), game_over_text(0));
    EXPECT_EQ(t->standard_error(), "");
    auto trail = head_trail(*t, from);
    ASSERT_FALSE(trail.empty());
    EXPECT_EQ(trail.back(), c.last_head) << describe(trail);
    expect_terminal_restored(*t);
}

// The head starts at {9, 12}, and the free cells run from column 1 to 77 and from row 1 to 21.
// Eleven moves up reach row 1 and the twelfth hits the border; nine down reach row 21; 68 to the
// right reach column 77. The way left begins with k, because h at once would hit the body, and
// eight h then lead from column 9 to 1. In own_body the turn k, l, j comes down beside the start
// cell, which the eight segments still cover when h enters it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Collision,
    testing::Values(
        Collision_case{"reversing_into_the_body", {"h"}, "", Cell{9, 12}},
        Collision_case{"reversing_by_arrow", {"kcub1"}, "", Cell{9, 12}},
        Collision_case{"top_border", std::vector<std::string>(12, "k"), std::string(11, 'k'), Cell{9, 1}},
        Collision_case{"bottom_border", std::vector<std::string>(10, "j"), std::string(9, 'j'), Cell{9, 21}},
        Collision_case{"left_border", {"k", "h", "h", "h", "h", "h", "h", "h", "h", "h"}, "khhhhhhhh", Cell{1, 11}},
        Collision_case{"right_border", std::vector<std::string>(69, "kcuf1"), std::string(68, 'l'), Cell{77, 12}},
        Collision_case{"own_body", {"k", "l", "j", "h"}, "klj", Cell{10, 12}}),
    By_name());

// Each single move reaches the terminal in one write call, and so over a
// network in one packet: curses would flush at every cursor jump if the game
// did not arrange otherwise at start-up. A move always takes a write, so as
// many writes as moves means one each.
struct One_write_case {
    // Kept apart from `term` because googletest allows only letters, digits and underscores in a
    // test's name, so the hyphen of xterm-256color cannot appear in it.
    const char* name;
    std::string term;
};

void PrintTo(const One_write_case& c, std::ostream* os) { *os << c.name; }

class One_write : public testing::TestWithParam<One_write_case> {};

TEST_P(One_write, CarriesEachSingleMove)
{
    const One_write_case& c = GetParam();
    const std::string keys = "kllljjjh";
    Launch launch = game();
    launch.term = c.term;
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(launch, digit_not_on(walk(start_head, keys)));
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->wait_settled(100ms)) << "the first frame never settled";
        std::optional<Usage> before = usage(t->pid());
        ASSERT_TRUE(before);
        for (char key : keys)
            ASSERT_TRUE(step(*t, direction_of(key)))
                << "the move by '" << key << "' did not show\n" << t->dump();
        // The count goes up once the write call returns, just after its bytes arrive.
        ASSERT_TRUE(t->wait_settled(100ms));
        std::optional<Usage> after = usage(t->pid());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->writes - before->writes, static_cast<long>(keys.size()))
            << "write calls for " << keys.size() << " moves";
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, One_write,
                         testing::Values(One_write_case{"xterm", "xterm"},
                                         One_write_case{"xterm_256color", "xterm-256color"},
                                         One_write_case{"tmux_256color", "tmux-256color"}),
                         By_name());

// The cases above compare the bytes sent after curses mode; this looks at the screen those bytes
// leave behind, where the text has to stand on rows of its own.
TEST(Collision, ScreenAfterTheEndShowsTheTextOnTheNormalScreen)
{
    auto t = start_game(game());
    ASSERT_TRUE(t);
    // The shortest way to a collision: the body lies directly left of the head, so the first key
    // ends the game with the score still at 0.
    t->send("h");
    ASSERT_EQ(t->wait_exit(), exit_status(0));
    Grid shown = t->text();
    // The sentence has 50 characters and the 51st must be a blank, so nothing may follow it
    // directly. In the same way the blank after the 0 below rules out further digits.
    EXPECT_EQ(shown[1].substr(0, 51), "Well, you ran into something and the game is over. ");
    EXPECT_EQ(shown[2].substr(0, 23), "Your final score was 0 ");
}

}  // namespace
}  // namespace pty_harness
