// Start-up through the binary: the length argument and its cap, the
// starting crawler on the first board, and the refusal of a small terminal.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

// Starts the game with various terminal sizes and arguments and compares the first board, digit
// left out, with a computed or hand-drawn one. Terminals below 18 columns or 5 lines must instead
// end the program with an error and leave a blank screen. Each group of cases is a table of plain
// structs fed to one parameterised test. Lengths count body segments without the head, so the
// default of 7 fills eight cells.
struct Length_case {
    const char* name;
    int cols;
    int lines;
    std::vector<std::string> args;
    int length;  // body segments the crawler must start with
};

void PrintTo(const Length_case& c, std::ostream* os) { *os << c.name; }

class Length_argument : public testing::TestWithParam<Length_case> {};

TEST_P(Length_argument, SettlesTheStartingCrawler)
{
    const Length_case& c = GetParam();
    auto t = start_game(game(c.cols, c.lines, c.args));
    ASSERT_TRUE(t);
    // The expected board is built from the length in the table, not from the argument, so a
    // rejected argument must give exactly the default crawler.
    Grid expected = board(c.cols, c.lines, start_layout(c.cols, c.lines, c.length));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(expected, shown) << grid_difference(expected, shown);
    // A rejected argument falls back silently: even then nothing may be written to standard error.
    EXPECT_EQ(t->standard_error(), "");
}

// The caps listed fit (cols - 2) * (lines - 3) / 3, rounded down: 78 * 21 / 3 = 546, 16 * 2 / 3 =
// 10 and 18 * 7 / 3 = 42. Fitting on the board is a separate limit. At 30x6 a row takes 25 cells
// and the start row is the last interior one, so 24 segments plus the head fit, while 25 need a
// second row on the border and give 7, although the cap is 28. 4294967308 is 2^32 + 12, which
// would pass as 12 if cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Length_argument,
    testing::Values(
        Length_case{"none", 80, 24, {}, 7},
        Length_case{"twelve", 80, 24, {"12"}, 12},
        Length_case{"zero", 80, 24, {"0"}, 7},
        Length_case{"negative", 80, 24, {"-5"}, 7},
        Length_case{"letters", 80, 24, {"abc"}, 7},
        Length_case{"empty", 80, 24, {""}, 7},
        Length_case{"digits_then_letters", 80, 24, {"12abc"}, 12},
        Length_case{"plus_sign", 80, 24, {"+12"}, 12},
        Length_case{"leading_blanks", 80, 24, {"  12"}, 12},
        Length_case{"two_arguments", 80, 24, {"12", "13"}, 7},
        Length_case{"three_arguments", 80, 24, {"12", "13", "14"}, 7},
        Length_case{"the_cap_80x24", 80, 24, {"546"}, 546},
        Length_case{"above_the_cap_80x24", 80, 24, {"547"}, 7},
        Length_case{"int_max", 80, 24, {"2147483647"}, 7},
        Length_case{"wraps_to_12_in_32_bits", 80, 24, {"4294967308"}, 7},
        Length_case{"wraps_to_1_in_32_bits", 80, 24, {"-4294967295"}, 7},
        Length_case{"beyond_long", 80, 24, {"99999999999999999999"}, 7},
        Length_case{"the_cap_18x5", 18, 5, {"10"}, 10},
        Length_case{"above_the_cap_18x5", 18, 5, {"11"}, 7},
        Length_case{"the_cap_20x10", 20, 10, {"42"}, 42},
        Length_case{"above_the_cap_20x10", 20, 10, {"43"}, 7},
        Length_case{"head_alone_in_its_row", 18, 24, {"13"}, 13},
        Length_case{"longest_one_row_start", 30, 6, {"24"}, 24},
        Length_case{"second_row_on_the_border_30x6", 30, 6, {"25"}, 7},
        Length_case{"cap_on_the_border_30x6", 30, 6, {"28"}, 7},
        Length_case{"last_row_inside_18x8", 18, 8, {"25"}, 25},
        Length_case{"cap_on_the_border_18x8", 18, 8, {"26"}, 7}),
    By_name());

// The starting layouts drawn out, one picture per case.
struct Layout_case {
    const char* name;
    int cols;
    int lines;
    std::vector<std::string> args;
    Grid screen;  // with the digit left out
};

void PrintTo(const Layout_case& c, std::ostream* os) { *os << c.name; }

class Starting_layout : public testing::TestWithParam<Layout_case> {};

// These pictures do not depend on the helper that computes layouts for the other tests, so a
// mistake shared by that helper and the game would still show here.
TEST_P(Starting_layout, IsDrawnWithTheFirstDigit)
{
    const Layout_case& c = GetParam();
    auto t = start_game(game(c.cols, c.lines, c.args));
    ASSERT_TRUE(t);
    Grid shown = t->look(without_digit);
    EXPECT_EQ(c.screen, shown) << grid_difference(c.screen, shown);
}

// A row takes cols - 5 cells, 15 at 20 columns, and the head's row is the topmost. Length 15 makes
// 16 cells, which leaves the head alone above a full row. Length 20 makes 21, or 6 above 15, and
// length 42 makes 43, or 13 above two full rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Starting_layout,
    testing::Values(
        Layout_case{"smallest_terminal", 18, 5, {},
                    {
                        " Zarn             ",
                        "┌***************┐ ",
                        "*               * ",
                        "* ooooooo@      * ",
                        "└***************┘ ",
                    }},
        Layout_case{"turns_at_once", 20, 10, {"15"},
                    {
                        " Zarn               ",
                        "┌*****************┐ ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "* @               * ",
                        "* ooooooooooooooo * ",
                        "*                 * ",
                        "└*****************┘ ",
                    }},
        Layout_case{"two_rows", 20, 10, {"20"},
                    {
                        " Zarn               ",
                        "┌*****************┐ ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "* ooooo@          * ",
                        "* ooooooooooooooo * ",
                        "*                 * ",
                        "└*****************┘ ",
                    }},
        Layout_case{"three_rows", 20, 10, {"42"},
                    {
                        " Zarn               ",
                        "┌*****************┐ ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "*                 * ",
                        "* oooooooooooo@   * ",
                        "* ooooooooooooooo * ",
                        "* ooooooooooooooo * ",
                        "└*****************┘ ",
                    }}),
    By_name());

// Shared by the refused and the accepted sizes; which result is expected depends on the suite, not
// on a field.
struct Size_case {
    const char* name;
    int cols;
    int lines;
    std::vector<std::string> args;
};

void PrintTo(const Size_case& c, std::ostream* os) { *os << c.name; }

class Small_terminal : public testing::TestWithParam<Size_case> {};

TEST_P(Small_terminal, IsRefusedWithOneLineAndStatusOne)
{
    const Size_case& c = GetParam();
    // The terminal is created directly because no first board is expected here, only the end of
    // the program.
    Terminal t(game(c.cols, c.lines, c.args));
    auto ended = t.wait_exit();
    // The result must be checked before it is dereferenced below; the dump shows the screen if the
    // program did not end.
    ASSERT_TRUE(ended) << t.dump();
    EXPECT_EQ(*ended, exit_status(1));
    EXPECT_EQ(t.standard_error(), too_small_text);
    EXPECT_EQ(t.after_curses(), "");
    expect_terminal_restored(t);
    // Every row must be blanks across the full width, so a stray title or piece of border fails
    // the test.
    for (const std::string& row : t.text())
        EXPECT_EQ(row, std::string(static_cast<std::size_t>(c.cols), ' ')) << "something was left on the screen";
}

// The first two cases each break one limit by one, 17 columns or 4 lines, with the other dimension
// ample. The arguments, valid or not, must not change the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Small_terminal,
    testing::Values(Size_case{"seventeen_columns", 17, 24, {}},
                    Size_case{"four_lines", 80, 4, {}},
                    Size_case{"both_too_small", 17, 4, {"12"}},
                    Size_case{"tiny", 10, 2, {"abc"}},
                    Size_case{"narrow_and_tall", 17, 60, {"0"}},
                    Size_case{"flat_and_wide", 200, 4, {"5"}}),
    By_name());

class Accepted_terminal : public testing::TestWithParam<Size_case> {};

TEST_P(Accepted_terminal, StartsTheGame)
{
    const Size_case& c = GetParam();
    auto t = start_game(game(c.cols, c.lines, c.args));
    ASSERT_TRUE(t);
    // The length is fixed at 7 because no case in this suite passes an argument.
    Grid expected = board(c.cols, c.lines, start_layout(c.cols, c.lines, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(expected, shown) << grid_difference(expected, shown);
}

// The counterpart of the refused sizes: 18 columns and 5 lines are accepted together and each with
// a roomier other dimension.
INSTANTIATE_TEST_SUITE_P(Cases, Accepted_terminal,
                         testing::Values(Size_case{"smallest", 18, 5, {}},
                                         Size_case{"narrowest_tall", 18, 24, {}},
                                         Size_case{"flattest_wide", 80, 5, {}},
                                         Size_case{"large", 132, 43, {}}),
                         By_name());

}  // namespace
}  // namespace pty_harness
