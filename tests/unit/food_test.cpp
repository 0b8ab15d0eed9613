// Food and random numbers: random_below from two rand values, the digit drawn
// before its cell, rejection of every cell that is not a plain blank, and the
// win test that comes before any cell is drawn.

#include <set>

#include "screen_fixture.h"

namespace zarn_test {
namespace {

using zarn::field_win;

// The game's draw as written down: two rand values, each shifted right by 5.
int draw_below(int n) {
    int a = std::rand() >> 5;
    int b = std::rand() >> 5;
    return (a + b) % n;
}

// ---- random_below ----

struct DrawCase {
    int n;
    unsigned seed;
};

std::ostream& operator<<(std::ostream& os, const DrawCase& c) {
    return os << "below_" << c.n << "_seed_" << c.seed;
}

class RandomBelow : public testing::TestWithParam<DrawCase> {};

TEST_P(RandomBelow, SumsTwoShiftedRandValues) {
    const DrawCase& c = GetParam();
    std::srand(c.seed);
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(draw_below(c.n));
    std::srand(c.seed);
    for (int i = 0; i < 50; ++i) {
        int value = zarn::random_below(c.n);
        EXPECT_EQ(value, expected[static_cast<size_t>(i)]) << "draw " << i;
        EXPECT_GE(value, 0);
        EXPECT_LT(value, c.n);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, RandomBelow, testing::Values(
    DrawCase{1, 1}, DrawCase{2, 42}, DrawCase{9, 7}, DrawCase{15, 12345},
    DrawCase{21, 99}, DrawCase{77, 2024}));

// ---- place_food, replayed draw by draw ----

using Arrangement = void (*)();

void nothing_more() {}

void starting_crawler() {
    zarn::spawn_crawler();
}

// Every interior cell taken but the bottom-right one.
void all_but_one_cell() {
    for (int y = 1; y <= LINES - 3; ++y)
        for (int x = 1; x <= COLS - 3; ++x)
            ScreenTest::put(x, y, 'o');
    ScreenTest::put(COLS - 3, LINES - 3, ' ');
}

// Non-blank things of every kind that the field can hold.
void crowded_field() {
    for (int y = 1; y <= LINES - 3; ++y)
        for (int x = 1; x <= COLS - 3; ++x)
            if ((x * 7 + y * 3) % 5 != 0)
                ScreenTest::put(x, y, "o@7*#"[(x + y) % 5]);
}

struct PlaceCase {
    const char* name;
    int cols;
    int lines;
    Arrangement arrange;
    unsigned seed;
    bool rejects;  // the first attempt must miss
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) {
    return os << c.name << "_" << c.cols << "x" << c.lines << "_seed_" << c.seed;
}

class PlaceFood : public ScreenTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceFood, DrawsDigitThenRowThenColumnUntilABlank) {
    const PlaceCase& c = GetParam();
    open_screen(c.cols, c.lines);
    c.arrange();

    // Replay on what the field holds now.
    std::srand(c.seed);
    int digit = draw_below(9);
    int attempts = 0;
    Point expected = {0, 0};
    for (;;) {
        ++attempts;
        expected.y = draw_below(LINES - 3) + 1;
        expected.x = draw_below(COLS - 3) + 1;
        if (mvwinch(field_win, expected.y, expected.x) == ' ')
            break;
    }
    int next_rand = std::rand();
    std::vector<std::string> before = field_rows();

    std::srand(c.seed);
    zarn::place_food();
    EXPECT_EQ(zarn::food_cell.x, expected.x);
    EXPECT_EQ(zarn::food_cell.y, expected.y);
    EXPECT_EQ(cell(expected.x, expected.y), '1' + digit);
    EXPECT_EQ(std::rand(), next_rand) << "place_food took a different number of draws";
    if (c.rejects) {
        EXPECT_GT(attempts, 1);
    }

    // Only that one cell changed, and the terminal shows it.
    before[static_cast<size_t>(expected.y)][static_cast<size_t>(expected.x)] =
        static_cast<char>('1' + digit);
    EXPECT_EQ(field_rows(), before);
    EXPECT_EQ(terminal_row(expected.y + 1)[static_cast<size_t>(expected.x)], '1' + digit);
}

INSTANTIATE_TEST_SUITE_P(Fields, PlaceFood, testing::Values(
    PlaceCase{"empty", 80, 24, nothing_more, 1, false},
    PlaceCase{"starting_crawler", 80, 24, starting_crawler, 77, false},
    PlaceCase{"empty", 18, 5, nothing_more, 3, false},
    PlaceCase{"one_blank_left", 18, 5, all_but_one_cell, 5, true},
    PlaceCase{"one_blank_left", 18, 5, all_but_one_cell, 6, true},
    PlaceCase{"crowded", 40, 12, crowded_field, 8, true},
    PlaceCase{"crowded", 40, 12, crowded_field, 9, true}));

TEST_F(ScreenTest, PickFoodCellLeavesTheCursorOnABlankInteriorCell) {
    open_screen(18, 5);
    std::srand(4);
    for (int i = 0; i < 50; ++i) {
        Point chosen = {0, 0};
        zarn::pick_food_cell(chosen);
        EXPECT_EQ(getcury(field_win), chosen.y);
        EXPECT_EQ(getcurx(field_win), chosen.x);
        EXPECT_EQ(cell(chosen.x, chosen.y), ' ');
        put(chosen.x, chosen.y, 'o');  // taken from now on
        if (blank_interior_cells() == 0)
            break;
    }
}

// Many placements on a checkerboard: only its blank cells, every digit from
// 1 to 9 and never 0, and the interior's first and last rows and columns.
TEST_F(ScreenTest, PlacementsCoverTheBlankInteriorAndDigitsOneToNine) {
    open_screen(18, 5);
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 15; ++x)
            if ((x + y) % 2 != 0)
                put(x, y, 'o');
    std::set<char> digits;
    std::set<int> rows, columns;
    std::srand(11);
    for (int i = 0; i < 400; ++i) {
        zarn::place_food();
        Point at = zarn::food_cell;
        ASSERT_TRUE(at.y >= 1 && at.y <= 2 && at.x >= 1 && at.x <= 15) << at.x << "," << at.y;
        EXPECT_EQ((at.x + at.y) % 2, 0) << "placed on a taken cell";
        char digit = cell(at.x, at.y);
        ASSERT_TRUE(digit >= '1' && digit <= '9') << digit;
        digits.insert(digit);
        rows.insert(at.y);
        columns.insert(at.x);
        put(at.x, at.y, ' ');
    }
    EXPECT_EQ(digits, (std::set<char>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(rows, (std::set<int>{1, 2}));
    EXPECT_EQ(*columns.begin(), 1);
    EXPECT_EQ(*columns.rbegin(), 15);
}

// One short of the win value: the game goes on.
TEST_F(ScreenTest, NoWinOneSegmentShortOfTheWinValue) {
    open_screen(80, 24);
    zarn::crawler_length = 77 * 21 - 2;
    std::srand(3);
    zarn::place_food();
    char digit = cell(zarn::food_cell.x, zarn::food_cell.y);
    EXPECT_TRUE(digit >= '1' && digit <= '9');
}

// Without growth owed the tail leaves a cell, so the field is never full:
// the new digit goes to the one blank, the cell the tail just left.
TEST_F(ScreenTest, EatingWithoutGrowthOwedNeverWins) {
    open_screen(18, 5);
    lay_crawler(nearly_full_crawler());
    put(1, 2, '4');
    std::srand(12);
    zarn::take_turn('h');
    EXPECT_EQ(zarn::food_cell.x, 1);
    EXPECT_EQ(zarn::food_cell.y, 1);
    EXPECT_TRUE(cell(1, 1) >= '1' && cell(1, 1) <= '9');
    EXPECT_EQ(cell(1, 2), '@');
    EXPECT_EQ(zarn::score, 4);
    EXPECT_EQ(zarn::crawler_length, 29);
}

}  // namespace
}  // namespace zarn_test
