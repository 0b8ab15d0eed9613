// The screen as start-up lays it out: the two windows with the title and the
// border, the score line, the starting crawler for each terminal size, and
// the rules that settle the starting length from the command line.

#include <climits>

#include "screen_fixture.h"

namespace zarn_test {
namespace {

using zarn::field_win;
using zarn::status_win;

// ---- Windows, title and border ----

struct WindowCase {
    int cols;
    int lines;
    const char* term;
    // Whole text of the status window, which is one column narrower than the terminal: 17
    // characters for 18 columns.
    std::string status;
    // One string per field row, border included. The status line takes one terminal row, so 5
    // lines leave 4 strings.
    std::vector<std::string> field;
};

// GoogleTest prints a parameter through this operator, so a failure names the terminal and size
// instead of dumping bytes.
std::ostream& operator<<(std::ostream& os, const WindowCase& c) {
    return os << c.term << "_" << c.cols << "x" << c.lines;
}

// ScreenTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would add a second testing::Test base.
class OpenWindows : public ScreenTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(OpenWindows, DrawsTitleAndBorderOnWindowsOneColumnShortOfTheEdge) {
    const WindowCase& c = GetParam();
    open_screen(c.cols, c.lines, c.term);

    EXPECT_EQ(getbegy(status_win), 0);
    EXPECT_EQ(getbegx(status_win), 0);
    EXPECT_EQ(getmaxy(status_win), 1);
    EXPECT_EQ(getbegy(field_win), 1);
    EXPECT_EQ(getbegx(field_win), 0);
    EXPECT_EQ(status_line(), c.status);
    EXPECT_EQ(field_rows(), c.field);

    // The corners are curses' own line-drawing corners.
    int bottom = c.lines - 2;
    // Last column of a window that is cols - 1 wide, counted from 0: 18 columns give 16.
    int right = c.cols - 2;
    // The expected rows write corners as '+'. Here the whole chtype, attributes included, is
    // compared. The ACS_ values are set when curses starts, so they can be read only after
    // open_screen.
    EXPECT_EQ(mvwinch(field_win, 0, 0), ACS_ULCORNER);
    EXPECT_EQ(mvwinch(field_win, 0, right), ACS_URCORNER);
    EXPECT_EQ(mvwinch(field_win, bottom, 0), ACS_LLCORNER);
    EXPECT_EQ(mvwinch(field_win, bottom, right), ACS_LRCORNER);
    // With scrolling on, a character written to a window's last cell would scroll it. The field
    // has its lower right corner there, and a four-digit score on 18 columns fills the last cell
    // of the one-row status window.
    EXPECT_FALSE(is_scrollok(field_win));
    EXPECT_FALSE(is_scrollok(status_win));

    // All of it has reached the terminal, and its last column stays blank.
    EXPECT_EQ(terminal_row(0), c.status + " ");
    // Field row 0 is terminal row 1, hence row - 1. The added blank is the terminal's last column,
    // which neither window covers.
    for (int row = 1; row < c.lines; ++row)
        EXPECT_EQ(terminal_row(row), c.field[static_cast<size_t>(row - 1)] + " ") << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenWindows, testing::Values(
    WindowCase{18, 5, "vt100",
        " Zarn" + std::string(12, ' '),
        {
            "+***************+",
            "*               *",
            "*               *",
            "+***************+",
        }},
    WindowCase{20, 10, "xterm-256color",
        " Zarn" + std::string(14, ' '),
        {
            "+*****************+",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "+*****************+",
        }}));

TEST_F(ScreenTest, DrawCellWritesAPlainCharacterWithoutRefreshing) {
    open_screen(20, 10);
    // The first two members are x and y, while mvwinch takes the row first: this cell is column 4,
    // row 3, shown on terminal row 4.
    zarn::Segment segment = {4, 3, nullptr, nullptr};
    zarn::draw_cell(segment, 'o');
    // Comparing the whole chtype also proves that no attribute was set. A blank with an attribute
    // would not equal ' ', the test by which the food tests recognise a free cell.
    EXPECT_EQ(mvwinch(field_win, 3, 4), static_cast<chtype>('o'));
    EXPECT_EQ(terminal_row(4)[4], ' ') << "draw_cell must not refresh";

    zarn::draw_cell(segment, ' ');
    EXPECT_EQ(mvwinch(field_win, 3, 4), static_cast<chtype>(' '));
}

// ---- The score line ----

struct ScoreCase {
    int score;
    // The whole status line, title included, on an 18-column terminal.
    std::string status;
};

std::ostream& operator<<(std::ostream& os, const ScoreCase& c) {
    return os << "score_" << c.score;
}

class ShowScore : public ScreenTest, public testing::WithParamInterface<ScoreCase> {};

// On 18 columns the text starts at column 6, so the number starts at column 13. It is padded to
// three places, and the window ends at column 16: 1234 just fits, while 56789 loses its last digit
// and shows as 5678.
TEST_P(ShowScore, WritesScoreAtTwelveFromTheRightAndShowsIt) {
    open_screen(18, 5);
    zarn::score = GetParam().score;
    zarn::show_score();
    EXPECT_EQ(status_line(), GetParam().status);
    EXPECT_EQ(terminal_row(0), GetParam().status + " ");
}

INSTANTIATE_TEST_SUITE_P(Scores, ShowScore, testing::Values(
    ScoreCase{0,     " Zarn Score:   0 "},
    ScoreCase{6,     " Zarn Score:   6 "},
    ScoreCase{999,   " Zarn Score: 999 "},
    ScoreCase{1234,  " Zarn Score: 1234"},
    ScoreCase{56789, " Zarn Score: 5678"}));

TEST_F(ScreenTest, ScoreSitsAtColumnColsMinus12OnAWideTerminal) {
    open_screen(80, 24);
    zarn::score = 42;
    zarn::show_score();
    // Column 68 is 80 - 12. The window has 79 columns, so 11 characters remain: the label, a
    // space, the padded number and one blank.
    EXPECT_EQ(status_line().substr(68), "Score:  42 ");
    EXPECT_EQ(status_line().substr(0, 68), " Zarn" + std::string(63, ' '));
}

// ---- Starting layouts ----

struct LayoutCase {
    int cols;
    int lines;
    const char* term;
    // Value for start_length, which leaves out the head: 7 gives a crawler of 8 segments.
    int length;
    int first_row;                  // field row where `rows` begins
    std::vector<std::string> rows;  // the field from first_row down
    Point head;
    Point tail;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
    return os << c.term << "_" << c.cols << "x" << c.lines << "_length_" << c.length;
}

class StartingLayout : public ScreenTest, public testing::WithParamInterface<LayoutCase> {};

// Checks the same crawler twice, as characters on the field and as a linked list, since either
// could be wrong while the other looks right.
TEST_P(StartingLayout, SpawnsTheSerpentine) {
    const LayoutCase& c = GetParam();
    open_screen(c.cols, c.lines, c.term);
    zarn::start_length = c.length;
    zarn::spawn_crawler();

    // Inclusive last row: three rows from row 11 end at 11 + 3 - 1 = 13.
    int last_row = c.first_row + static_cast<int>(c.rows.size()) - 1;
    EXPECT_EQ(field_rows(c.first_row, last_row), c.rows);
    EXPECT_EQ(zarn::crawler_length, c.length + 1);
    // Nothing on the field but the crawler.
    EXPECT_EQ(blank_interior_cells(), (c.cols - 3) * (c.lines - 3) - (c.length + 1));

    // The chain: linked both ways, neighbours side by side, as long as counted.
    ASSERT_NE(zarn::crawler_head, nullptr);
    // The outer links at both ends must be null, because the walk below stops on a null
    // toward_tail.
    EXPECT_EQ(zarn::crawler_head->toward_head, nullptr);
    EXPECT_EQ(zarn::crawler_tail->toward_tail, nullptr);
    EXPECT_EQ(zarn::crawler_head->x, c.head.x);
    EXPECT_EQ(zarn::crawler_head->y, c.head.y);
    EXPECT_EQ(zarn::crawler_tail->x, c.tail.x);
    EXPECT_EQ(zarn::crawler_tail->y, c.tail.y);
    // Starts at 1 for the head; the loop adds one for each segment behind it.
    int segments = 1;
    for (zarn::Segment* s = zarn::crawler_head; s->toward_tail != nullptr; s = s->toward_tail) {
        zarn::Segment* behind = s->toward_tail;
        EXPECT_EQ(behind->toward_head, s);
        // A distance of exactly 1 rules out gaps, diagonal steps and two segments on one cell,
        // also where the body turns into the next row.
        EXPECT_EQ(std::abs(behind->x - s->x) + std::abs(behind->y - s->y), 1);
        EXPECT_EQ(cell(behind->x, behind->y), 'o');
        ++segments;
        // The last segment reached must be the very object crawler_tail points to, not merely one
        // at the same place.
        if (behind->toward_tail == nullptr) {
            EXPECT_EQ(behind, zarn::crawler_tail);
        }
    }
    EXPECT_EQ(segments, zarn::crawler_length);
}

// In these cases a full row holds COLS - 5 segments, columns 2 to COLS - 4. The head is on row
// LINES / 2 at column 2 + length % (COLS - 5), and full rows lie below it, running in alternate
// directions. For 20x10 and length 42, a row holds 15: 42 = 2 * 15 + 12, so the head is at column
// 14 of row 5, and the tail ends at column 2 of row 7.
INSTANTIATE_TEST_SUITE_P(Sizes, StartingLayout, testing::Values(
    LayoutCase{80, 24, "xterm-256color", 7, 11,
        {
            "*                                                                             *",
            "* ooooooo@                                                                    *",
            "*                                                                             *",
        },
        {9, 12}, {2, 12}},
    LayoutCase{20, 10, "xterm-256color", 15, 0,
        {
            "+*****************+",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "* @               *",
            "* ooooooooooooooo *",
            "*                 *",
            "+*****************+",
        },
        {2, 5}, {16, 6}},
    LayoutCase{20, 10, "xterm-256color", 20, 0,
        {
            "+*****************+",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "* ooooo@          *",
            "* ooooooooooooooo *",
            "*                 *",
            "+*****************+",
        },
        {7, 5}, {16, 6}},
    LayoutCase{20, 10, "xterm-256color", 42, 0,
        {
            "+*****************+",
            "*                 *",
            "*                 *",
            "*                 *",
            "*                 *",
            "* oooooooooooo@   *",
            "* ooooooooooooooo *",
            "* ooooooooooooooo *",
            "+*****************+",
        },
        {14, 5}, {2, 7}},
    // A multiple of COLS - 5: the head stands alone, its first segment below.
    LayoutCase{18, 24, "vt100", 13, 11,
        {
            "*               *",
            "* @             *",
            "* ooooooooooooo *",
            "*               *",
        },
        {2, 12}, {14, 13}},
    // COLS - 6: the longest start on one row.
    LayoutCase{30, 8, "vt100", 24, 0,
        {
            "+***************************+",
            "*                           *",
            "*                           *",
            "*                           *",
            "* oooooooooooooooooooooooo@ *",
            "*                           *",
            "+***************************+",
        },
        {26, 4}, {2, 4}},
    // The smallest terminal with its largest length.
    LayoutCase{18, 5, "vt100", 10, 0,
        {
            "+***************+",
            "*               *",
            "* oooooooooo@   *",
            "+***************+",
        },
        {12, 2}, {2, 2}},
    LayoutCase{21, 8, "xterm-256color", 31, 0,
        {
            "+******************+",
            "*                  *",
            "*                  *",
            "*                  *",
            "* ooooooooooooooo@ *",
            "* oooooooooooooooo *",
            "+******************+",
        },
        {17, 4}, {17, 5}}));

// Start-up draws the crawler and the first digit with no refresh in between:
// both reach the terminal with the refresh that ends place_food.
TEST_F(ScreenTest, CrawlerReachesTheTerminalTogetherWithTheFirstDigit) {
    open_screen(80, 24);
    zarn::spawn_crawler();
    // The crawler is on field row 12, terminal row 13, yet the terminal must still show that row
    // empty between its borders.
    EXPECT_EQ(terminal_row(13), "*" + std::string(77, ' ') + "* ");

    // A fixed seed keeps the digit's cell the same on each run with the same rand; a digit in
    // column 1 of the crawler's row would upset the next comparison.
    std::srand(7);
    zarn::place_food();
    // Compares just the first ten columns, up to the head, because the digit may land further
    // along this row.
    EXPECT_EQ(terminal_row(13).substr(0, 10), "* ooooooo@");
    EXPECT_EQ(terminal_row(zarn::food_cell.y + 1)[static_cast<size_t>(zarn::food_cell.x)],
              cell(zarn::food_cell.x, zarn::food_cell.y));
    // The terminal cursor rests just right of the digit.
    int y, x;
    // getyx is a macro that assigns to y and x directly, so they need no initial value or address.
    // curscr is curses' record of the physical screen, hence the extra row for the status line.
    getyx(curscr, y, x);
    EXPECT_EQ(y, zarn::food_cell.y + 1);
    EXPECT_EQ(x, zarn::food_cell.x + 1);
    EXPECT_FALSE(zarn::tick_armed) << "nothing may tick before the first key";
}

// ---- The starting length from the command line ----

struct LengthCase {
    int cols;
    int lines;
    std::vector<std::string> args;  // after the program's name
    // 7 is the fallback as well as a possible length, so a refused argument shows up as 7.
    int expected;
};

std::ostream& operator<<(std::ostream& os, const LengthCase& c) {
    os << c.cols << "x" << c.lines;
    // Keeps an empty list apart from a list holding one empty string, which still prints "_arg_".
    if (c.args.empty())
        os << "_no_argument";
    for (const auto& a : c.args)
        os << "_arg_" << text_label(a);
    return os;
}

class StartLength : public ScreenTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(StartLength, SettlesFromTheArgument) {
    const LengthCase& c = GetParam();
    // The same text can be accepted on one terminal and refused on another, so the size must be
    // set before the length is settled.
    open_screen(c.cols, c.lines, "xterm-256color", false);
    std::vector<std::string> words = {"zarn"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // Taken by reference, so the pointers lead into the strings held by words. A copy would leave
    // them dangling, and so could adding to words after this loop.
    for (auto& word : words)
        argv.push_back(word.data());
    // Ends the array with a null pointer as main's argv does; the count passed below leaves it
    // out.
    argv.push_back(nullptr);
    zarn::settle_start_length(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(zarn::start_length, c.expected);
}

// A length that is too large falls back to 7 and is not cut down to the limit. The limits here fit
// two rules: at most (COLS - 2) * (LINES - 3) / 3, and the rows from LINES / 2 down to the border
// must hold the crawler with its head. For 80x24 the first gives 78 * 21 / 3 = 546. For 18x8 it
// gives 26, but two rows of 13 cells leave room for 25 and the head.
INSTANTIATE_TEST_SUITE_P(Arguments, StartLength, testing::Values(
    LengthCase{80, 24, {}, 7},
    LengthCase{80, 24, {"12", "13"}, 7},
    LengthCase{80, 24, {"12"}, 12},
    LengthCase{80, 24, {"0"}, 7},
    LengthCase{80, 24, {"-5"}, 7},
    LengthCase{80, 24, {"abc"}, 7},
    LengthCase{80, 24, {""}, 7},
    LengthCase{80, 24, {"12abc"}, 12},
    LengthCase{80, 24, {"+12"}, 12},
    LengthCase{80, 24, {"  12"}, 12},
    LengthCase{80, 24, {"\t\n 12"}, 12},
    LengthCase{80, 24, {"+-12"}, 7},
    LengthCase{80, 24, {"000000000000000000000012"}, 12},
    LengthCase{80, 24, {"546"}, 546},
    LengthCase{80, 24, {"547"}, 7},
    // Outside 32 bits: wrapped to 32 bits, the first two would give 12 and 1.
    LengthCase{80, 24, {"4294967308"}, 7},
    LengthCase{80, 24, {"-4294967295"}, 7},
    LengthCase{80, 24, {"2147483648"}, 7},
    LengthCase{80, 24, {"99999999999999999999999999"}, 7},
    LengthCase{18, 5, {"10"}, 10},
    LengthCase{18, 5, {"11"}, 7},
    // Six lines: one more row under the middle row is the bottom border.
    LengthCase{20, 6, {"14"}, 14},
    LengthCase{20, 6, {"15"}, 7},
    LengthCase{20, 6, {"18"}, 7},
    LengthCase{80, 6, {"74"}, 74},
    LengthCase{80, 6, {"75"}, 7},
    LengthCase{80, 6, {"78"}, 7},
    // Eight lines and 18 to 20 columns: the largest capped length reaches it.
    LengthCase{18, 8, {"25"}, 25},
    LengthCase{18, 8, {"26"}, 7},
    LengthCase{20, 8, {"29"}, 29},
    LengthCase{20, 8, {"30"}, 7},
    LengthCase{21, 8, {"31"}, 31}));

struct ParseCase {
    const char* text;
    int value;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << text_label(c.text);
}

// Parsing needs no screen, so this fixture does without ScreenTest.
class LengthArgument : public testing::TestWithParam<ParseCase> {};

// Leading white space and one sign are accepted, reading stops at the first character that is not
// a digit, and text without digits gives 0. Values beyond int are left to the StartLength cases,
// since atoi itself does not define them.
TEST_P(LengthArgument, FollowsTheRulesOfAtoi) {
    // The brackets make empty text and leading white space visible in a failure message.
    EXPECT_EQ(zarn::length_argument(GetParam().text), GetParam().value) << "[" << GetParam().text << "]";
}

// The last two cases are the exact ends of the int range, which must come through unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, LengthArgument, testing::Values(
    ParseCase{"12", 12},
    ParseCase{" \t12", 12},
    ParseCase{"+12", 12},
    ParseCase{"-5", -5},
    ParseCase{"12abc", 12},
    ParseCase{"1 2", 1},
    ParseCase{"abc", 0},
    ParseCase{"", 0},
    ParseCase{"-", 0},
    ParseCase{"+-3", 0},
    ParseCase{"2147483647", INT_MAX},
    ParseCase{"-2147483648", INT_MIN}));

}  // namespace
}  // namespace zarn_test
