// The screen as laid out: title, border with its corners, the blank last
// column, the one digit and where the cursor rests; and the Ctrl-L repaint.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

// Runs the game in an emulated terminal and compares the resulting screen with a drawn-out
// picture, with allowed ranges and with a copy taken earlier in the same run. The digit's cell and
// value differ from game to game, so the picture leaves it out and the digit is looked up on its
// own. Cells count from the top-left corner of the border, which lies one row below the top of the
// screen: the head in this picture is cell {9, 12}, shown at row 13, column 9.
const Grid first_board_80x24 = {
    " Zarn                                                                           ",
    "┌*****************************************************************************┐ ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "* ooooooo@                                                                    * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "*                                                                             * ",
    "└*****************************************************************************┘ ",
};

TEST(Screen, FirstBoardShowsTitleBorderCrawlerAndOneDigit)
{
    auto t = start_game(game());
    ASSERT_TRUE(t);
    Grid shown = t->look(without_digit);
    EXPECT_EQ(first_board_80x24, shown) << grid_difference(first_board_80x24, shown);
    auto digit = t->look(food);
    ASSERT_TRUE(digit);
    EXPECT_GE(digit->value, 1);
    EXPECT_LE(digit->value, 9);
    // Placing the digit leaves the cursor just right of it.
    EXPECT_EQ(t->cursor(), (Position{digit->cell.y + 1, digit->cell.x + 1}));
    EXPECT_TRUE(t->cursor_visible());
    t->look([](const Screen& s) {
        for (int row = 0; row < s.rows(); ++row)
            for (int col = 0; col < s.cols(); ++col)
                EXPECT_TRUE(s.plain(row, col)) << "attributes at " << describe(Position{row, col});
        return 0;
    });
}

TEST(Screen, DigitIsAlwaysOneToNineOnAFreeInteriorCell)
{
    // On the smallest field the interior has 30 cells, 8 of them crawler.
    for (int run = 0; run < 12; ++run) {
        // Each pass starts a new game, so the twelve passes sample twelve first digits.
        auto t = start_game(game(18, 5));
        ASSERT_TRUE(t);
        auto digit = t->look(food);
        ASSERT_TRUE(digit) << t->dump();
        EXPECT_GE(digit->value, 1);
        EXPECT_TRUE(digit->cell.x >= 1 && digit->cell.x <= 15 && digit->cell.y >= 1 && digit->cell.y <= 2)
            << describe(digit->cell);
        // A digit drawn over a crawler segment would leave fewer than 8 crawler cells, so the full
        // count shows that its cell was free.
        EXPECT_EQ(t->look(crawler_size), 8);
    }
}

struct Repaint_case {
    const char* name;
    std::string keys;  // played before the screen is spoiled
};

void PrintTo(const Repaint_case& c, std::ostream* os) { *os << c.name; }

class Repaint : public testing::TestWithParam<Repaint_case> {};

// The game starts inside the lambda so that a repeated attempt gets its own terminal. An ASSERT
// there leaves only the lambda, not the whole test.
TEST_P(Repaint, CtrlLRestoresTheWholeScreenAndMovesNothing)
{
    const Repaint_case& c = GetParam();
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        // These are the two cells that "kl" enters from the head's start at {9, 12}. With the
        // digit elsewhere, the moves eat nothing and the crawler keeps its length.
        t = start_up_to_40_games_until(game(), digit_not_on({Cell{9, 11}, Cell{10, 11}}));
        ASSERT_TRUE(t);
        if (!c.keys.empty()) {
            for (char k : c.keys)
                ASSERT_TRUE(step(*t, k == 'k' ? up : right));
        }
        // The copy includes the digit, so the repaint must bring that back too, in the same cell
        // and with the same value.
        Grid before = t->text();
        Position cursor = t->cursor();
        // Something else writes over the game, up to the terminal's last column.
        t->intrude("\033[2J\033[1;1Hspoiled\033[10;80HX\033[24;80HY");
        // The escape sequence counts from 1, so 10;80 is row 9, column 79 here. Without this wait
        // the later comparison could match the old, still unspoiled screen and pass before any
        // repaint.
        ASSERT_TRUE(t->wait_until([](const Screen& s) { return s.at(9, 79) == U'X'; }));
        t->control('L');
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return s.text() == before && s.cursor() == cursor; }))
            << grid_difference(before, t->text()) << "cursor " << describe(t->cursor()) << " expected "
            << describe(cursor);
        // The comparison above would also pass if the top row had been wrong before the spoiling,
        // so that row is checked against its expected text as well.
        EXPECT_EQ(t->text()[0], status_line(80, std::nullopt));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Repaint,
                         testing::Values(Repaint_case{"before_the_first_move", ""},
                                         Repaint_case{"after_moves", "kl"}),
                         By_name());

TEST(Screen, LastColumnStaysBlankThroughMovesAndRepaints)
{
    // With 20 columns the interior is columns 1 to 17, the right border is column 18 and column 19
    // must stay blank. The head starts at {9, 5}: one step up and eight right reach {17, 4}, and
    // two more up reach {17, 2}.
    auto t = start_game(game(20, 10));
    ASSERT_TRUE(t);
    // Up to the last interior column and along it, with repaints between.
    // On any board: a digit eaten on the way changes nothing in that column.
    t->send("kllllllll");
    t->control('L');
    t->send("kk");
    t->control('L');
    ASSERT_TRUE(t->wait_until([](const Screen& s) { return head(s) == Cell{17, 2}; })) << t->dump();
    std::vector<std::string> dirty;
    // Checking after every byte catches a character that shows in the last column only briefly and
    // is erased before the end. Bytes outside the alternate screen are skipped, since the game's
    // board is not on show then.
    Replay(*t, 0, Seen::as_it_stood, 10, 20).each_byte([&](const Screen& s, const Chunk&) {
        for (int row = 0; row < 10; ++row)
            if (s.alternate_screen() && s.at(row, 19) != U' ')
                dirty.push_back(s.row_text(row));
    });
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(dirty.empty()) << dirty.front();
}

}  // namespace
}  // namespace pty_harness
