// The turn: the key table, moving, following the tail and reversing, growth
// and score, runs replayed as the main loop replays them, ignored keys,
// Ctrl-L, and when the idle tick is armed or cancelled.

#include "screen_fixture.h"

namespace zarn_test {
namespace {

using zarn::field_win;
using zarn::take_turn;

// A 30x12 terminal: interior columns 1 to 27, rows 1 to 9.
constexpr int cols = 30;
// Terminal row 0 is the status line and the other 11 rows are the field, borders included, so
// field row y shows on terminal row y + 1. The field is 29 columns wide, one less than the
// terminal.
constexpr int lines = 12;

// Base of every suite here. The parameterised ones add WithParamInterface to it instead of using
// TestWithParam, because this class already brings in the gtest fixture.
class Turn : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open_screen(cols, lines);
    }

    // Checks the head node and the drawn field together, so a move that updates only one of them
    // fails. A failed ASSERT_NE leaves just this helper, before the null head is read; the calling
    // test carries on.
    static void expect_head_at(int x, int y) {
        ASSERT_NE(zarn::crawler_head, nullptr);
        EXPECT_EQ(zarn::crawler_head->x, x);
        EXPECT_EQ(zarn::crawler_head->y, y);
        EXPECT_EQ(cell(x, y), '@');
    }

    // The upper bound is exact, since a tick armed for one second can't have more left. The lower
    // bound gives a slow machine half a second between the turn and this check.
    static void expect_tick_in_one_second() {
        EXPECT_TRUE(zarn::tick_armed);
        double left = seconds_until_tick();
        EXPECT_GT(left, 0.5);
        EXPECT_LE(left, 1.0);
    }
};

// ---- The worked trace: growth owed is counted into the score again ----

TEST_F(Turn, WorkedTraceOfGrowthAndScore) {
    // Turn 1 eats the 2: growth owed becomes 2 and the score 2. Turn 2 pays one unit, lengthening
    // the crawler to 4, then eats the 5: owed is 1 + 5 = 6, and all 6 go on the score, making 8.
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    put(11, 5, '2');
    std::srand(1);

    struct Step {
        int key;        // 0: the idle tick instead of a key
        int pending;
        int score;
        int length;
    };
    // From turn 3 each move pays off one unit of growth until none is owed at length 10. The ninth
    // turn shows that the length then stays put.
    const Step steps[] = {
        {'l', 2, 2, 3},
        {'l', 6, 8, 4},
        {'l', 5, 8, 5}, {'l', 4, 8, 6}, {'l', 3, 8, 7},
        {0, 2, 8, 8}, {0, 1, 8, 9}, {0, 0, 8, 10},
        {0, 0, 8, 10},
    };
    int turn = 0;
    for (const Step& step : steps) {
        ++turn;
        if (step.key == 0)
            zarn::on_tick();
        else
            take_turn(step.key);
        EXPECT_EQ(zarn::pending_growth, step.pending) << "turn " << turn;
        EXPECT_EQ(zarn::score, step.score) << "turn " << turn;
        EXPECT_EQ(zarn::crawler_length, step.length) << "turn " << turn;
        // Keep the new digits out of the way: a "5" next, then far off.
        if (turn == 1)
            move_food_to(12, 5, '5');
        // Row 9 is off the crawler's path along row 5, so nothing more is eaten and the score
        // holds at 8.
        if (turn == 2)
            move_food_to(1, 9, '1');
    }
    // Nine moves from column 10 end at 19, and ten segments reach back to column 10.
    expect_head_at(19, 5);
    EXPECT_EQ(zarn::crawler_tail->x, 10);
    EXPECT_EQ(field_rows(5, 5)[0], "*         ooooooooo@        *");
    EXPECT_EQ(status_line(), " Zarn             Score:   8 ");
}

// ---- Every direction key: target, stored key, run count, tick ----

struct KeyCase {
    int key;
    int dx;
    int dy;
    // What last_key holds afterwards. A capital is stored as its small letter, so replaying it
    // makes one plain move and doesn't start a new run; arrow keys are stored unchanged.
    int stored;
    // Replays still to come after this turn's own move: 8 make a run of nine across, 4 a run of
    // five down or up.
    int run_steps;
};

// gtest prints the parameter with this in its messages. It has to sit in the same namespace as the
// type to be found.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
    return os << key_label(c.key);
}

class DirectionKey : public Turn, public testing::WithParamInterface<KeyCase> {};

// A two-segment crawler can take every direction, backwards included.
TEST_P(DirectionKey, MovesStoresAndArms) {
    const KeyCase& c = GetParam();
    lay_crawler({{10, 5}, {9, 5}});
    take_turn(c.key);
    expect_head_at(10 + c.dx, 5 + c.dy);
    EXPECT_EQ(zarn::crawler_length, 2);
    EXPECT_EQ(zarn::last_key, c.stored);
    EXPECT_EQ(zarn::run_steps, c.run_steps);
    // A run in progress leaves the tick unarmed, as the replays drive the next moves.
    EXPECT_EQ(zarn::tick_armed, c.run_steps == 0);
    // The field's cursor, and so the terminal's, rests on the new head.
    EXPECT_EQ(getcury(field_win), 5 + c.dy);
    EXPECT_EQ(getcurx(field_win), 10 + c.dx);
    EXPECT_EQ(terminal_row(5 + c.dy + 1)[static_cast<size_t>(10 + c.dx)], '@');
}

INSTANTIATE_TEST_SUITE_P(Keys, DirectionKey, testing::Values(
    KeyCase{'h', -1, 0, 'h', 0},
    KeyCase{KEY_LEFT, -1, 0, KEY_LEFT, 0},
    KeyCase{'j', 0, 1, 'j', 0},
    KeyCase{KEY_DOWN, 0, 1, KEY_DOWN, 0},
    KeyCase{'k', 0, -1, 'k', 0},
    KeyCase{KEY_UP, 0, -1, KEY_UP, 0},
    KeyCase{'l', 1, 0, 'l', 0},
    KeyCase{KEY_RIGHT, 1, 0, KEY_RIGHT, 0},
    KeyCase{'H', -1, 0, 'h', 8},
    KeyCase{'J', 0, 1, 'j', 4},
    KeyCase{'K', 0, -1, 'k', 4},
    KeyCase{'L', 1, 0, 'l', 8}));

TEST_F(Turn, MoveArmsTheTickOneSecondAhead) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    take_turn('l');
    expect_tick_in_one_second();
    EXPECT_EQ(field_rows(5, 5)[0], "*        oo@                *");
    EXPECT_EQ(zarn::crawler_tail->x, 9);
}

// ---- Reversing and following the tail ----

TEST_F(Turn, TwoSegmentsReverseOntoTheirTail) {
    // The head steps onto the cell the tail is leaving, so the two swap places. The links are
    // checked as well, because the drawing alone wouldn't show a broken chain.
    lay_crawler({{10, 5}, {9, 5}});
    take_turn('h');
    expect_head_at(9, 5);
    EXPECT_EQ(zarn::crawler_tail->x, 10);
    EXPECT_EQ(zarn::crawler_tail->y, 5);
    EXPECT_EQ(cell(10, 5), 'o');
    EXPECT_EQ(zarn::crawler_head->toward_tail, zarn::crawler_tail);
    EXPECT_EQ(zarn::crawler_tail->toward_head, zarn::crawler_head);
    EXPECT_EQ(zarn::crawler_tail->toward_tail, nullptr);
}

TEST_F(Turn, HeadFollowsTheTailWhenNoGrowthIsOwed) {
    // The four segments fill a 2x2 block with the tail right above the head. With no growth owed
    // the tail gives up (5, 5) in the same turn, so the head can enter it.
    lay_crawler({{5, 6}, {6, 6}, {6, 5}, {5, 5}});
    take_turn('k');
    expect_head_at(5, 5);
    EXPECT_EQ(zarn::crawler_length, 4);
    EXPECT_EQ(zarn::crawler_tail->x, 6);
    EXPECT_EQ(zarn::crawler_tail->y, 5);
    EXPECT_EQ(field_rows(5, 6), (std::vector<std::string>{
        "*    @o                     *",
        "*    oo                     *",
    }));
}

TEST_F(Turn, MoveWithGrowthOwedKeepsTheTail) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    // One of the two units is paid by leaving the tail at column 8 while the head advances, hence
    // length 4.
    zarn::pending_growth = 2;
    take_turn('l');
    EXPECT_EQ(zarn::pending_growth, 1);
    EXPECT_EQ(zarn::crawler_length, 4);
    EXPECT_EQ(field_rows(5, 5)[0], "*       ooo@                *");
}

// ---- Eating ----

struct EatCase {
    int owed;
    char digit;
    int score_before;
    int pending_after;
    int score_after;
    // One more than three when growth was owed before the turn. The digit just eaten lengthens
    // nothing until the next move.
    int length_after;  // from three segments
};

std::ostream& operator<<(std::ostream& os, const EatCase& c) {
    return os << "digit_" << c.digit << "_owed_" << c.owed << "_score_" << c.score_before;
}

class Eating : public Turn, public testing::WithParamInterface<EatCase> {};

// Growth is paid before the digit counts. With 2 owed and a score of 10, eating a 5 leaves 2 - 1 +
// 5 = 6 owed, and the score becomes 10 + 6 = 16.
TEST_P(Eating, AddsTheDigitToTheGrowthAndAllTheGrowthToTheScore) {
    const EatCase& c = GetParam();
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    put(11, 5, c.digit);
    zarn::pending_growth = c.owed;
    zarn::score = c.score_before;
    // Eating places a new digit at random; a fixed seed makes its place repeatable.
    std::srand(3);
    take_turn('l');

    EXPECT_EQ(zarn::pending_growth, c.pending_after);
    EXPECT_EQ(zarn::score, c.score_after);
    EXPECT_EQ(zarn::crawler_length, c.length_after);
    expect_head_at(11, 5);
    // A new digit stands elsewhere, and the score is on the status line.
    EXPECT_FALSE(zarn::food_cell.x == 11 && zarn::food_cell.y == 5);
    char digit = cell(zarn::food_cell.x, zarn::food_cell.y);
    EXPECT_TRUE(digit >= '1' && digit <= '9') << digit;
    char score_text[16];
    std::snprintf(score_text, sizeof score_text, "Score: %3d", c.score_after);
    // The score text is ten characters wide, the number padded to three, and starts at column 18.
    // Checking both the window and the terminal shows that it was really sent.
    EXPECT_EQ(status_line().substr(cols - 12, 10), score_text);
    EXPECT_EQ(terminal_row(0).substr(cols - 12, 10), score_text);
    expect_tick_in_one_second();
}

INSTANTIATE_TEST_SUITE_P(Digits, Eating, testing::Values(
    EatCase{0, '5', 0, 5, 5, 3},
    EatCase{2, '5', 0, 6, 6, 4},
    EatCase{2, '5', 10, 6, 16, 4},
    EatCase{0, '9', 3, 9, 12, 3},
    EatCase{1, '1', 0, 1, 1, 4},
    EatCase{0, '1', 0, 1, 1, 3}));

// ---- Runs, replayed as the main loop replays them ----

struct RunCase {
    int key;
    std::vector<Point> crawler;  // head first, lying behind the run's path
    Point end;
    // Counts the first turn as well as the replays, so 9 for eight replays.
    int turns;
    int stored;
};

std::ostream& operator<<(std::ostream& os, const RunCase& c) {
    return os << key_label(c.key);
}

class Run : public Turn, public testing::WithParamInterface<RunCase> {};

TEST_P(Run, MovesNineAcrossOrFiveDownThenArms) {
    const RunCase& c = GetParam();
    lay_crawler(c.crawler);
    EXPECT_EQ(play_run(c.key), c.turns);
    expect_head_at(c.end.x, c.end.y);
    EXPECT_EQ(zarn::last_key, c.stored);
    EXPECT_EQ(zarn::crawler_length, static_cast<int>(c.crawler.size()));
    expect_tick_in_one_second();

    // An idle second later the tick takes one more step the same way.
    int dx = c.end.x - c.crawler[0].x;
    int dy = c.end.y - c.crawler[0].y;
    // Reduces the run's whole displacement to a single step: L goes from column 10 to 19, a dx of
    // 9, which becomes 1.
    dx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
    dy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    zarn::on_tick();
    expect_head_at(c.end.x + dx, c.end.y + dy);
    EXPECT_EQ(zarn::run_steps, 0);
    expect_tick_in_one_second();
}

INSTANTIATE_TEST_SUITE_P(Keys, Run, testing::Values(
    RunCase{'L', {{10, 5}, {9, 5}, {8, 5}}, {19, 5}, 9, 'l'},
    RunCase{'H', {{20, 5}, {21, 5}, {22, 5}}, {11, 5}, 9, 'h'},
    RunCase{'J', {{10, 2}, {10, 1}}, {10, 7}, 5, 'j'},
    RunCase{'K', {{10, 8}, {10, 9}}, {10, 3}, 5, 'k'}));

TEST_F(Turn, RunStopsOnTheDigitInItsPath) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    put(13, 5, '4');
    std::srand(5);
    // L would set 8 replays, but the digit lies three cells ahead. Eating it zeroes the steps
    // left, which ends the run and lets the tick be armed.
    EXPECT_EQ(play_run('L'), 3);
    expect_head_at(13, 5);
    EXPECT_EQ(zarn::run_steps, 0);
    EXPECT_EQ(zarn::score, 4);
    expect_tick_in_one_second();
}

TEST_F(Turn, RunKeyEatingAtOnceMakesNoReplays) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    put(10, 6, '3');
    std::srand(5);
    EXPECT_EQ(play_run('J'), 1);
    expect_head_at(10, 6);
    EXPECT_EQ(zarn::last_key, 'j');
    expect_tick_in_one_second();
}

// On a slow line a run is sent as one jump; single moves show at once.
TEST_F(Turn, SlowTerminalShowsARunOnlyAtItsEnd) {
    zarn::slow_terminal = 1;
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    take_turn('l');
    EXPECT_EQ(terminal_row(6).substr(0, 13), "*        oo@ ");

    take_turn('L');
    int turns = 1;
    // Steps are taken off before each replay, so the last one runs with run_steps at 0 and is the
    // one that reaches the terminal. The check at the top therefore sees only the turns before it.
    while (zarn::run_steps != 0) {
        EXPECT_EQ(terminal_row(6).substr(0, 13), "*        oo@ ") << "after turn " << turns;
        --zarn::run_steps;
        take_turn(zarn::last_key);
        ++turns;
    }
    EXPECT_EQ(turns, 9);
    // The run starts from column 11, where the single move left the head, and nine steps bring it
    // to 20.
    EXPECT_EQ(terminal_row(6), "*                 oo@       * ");
}

TEST_F(Turn, FastTerminalShowsEveryStepOfARun) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    take_turn('L');
    EXPECT_EQ(terminal_row(6).substr(0, 13), "*        oo@ ");
    --zarn::run_steps;
    take_turn(zarn::last_key);
    EXPECT_EQ(terminal_row(6).substr(0, 14), "*         oo@ ");
}

// ---- Keys that move nothing ----

struct IgnoredCase {
    int key;
    int run_steps;
};

std::ostream& operator<<(std::ostream& os, const IgnoredCase& c) {
    return os << key_label(c.key) << "_run_steps_" << c.run_steps;
}

class IgnoredKey : public Turn, public testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredKey, MovesNothingAndArmsOnlyOutsideARun) {
    const IgnoredCase& c = GetParam();
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    // A key that the cases don't use, so any overwriting of last_key shows.
    zarn::last_key = 'k';
    zarn::run_steps = c.run_steps;
    // Armed beforehand so that, inside a run, the later check proves the ignored key cancelled the
    // tick.
    zarn::arm_tick();
    std::vector<std::string> before = field_rows();

    take_turn(c.key);
    EXPECT_EQ(field_rows(), before);
    expect_head_at(10, 5);
    EXPECT_EQ(zarn::crawler_length, 3);
    EXPECT_EQ(zarn::last_key, 'k');
    EXPECT_EQ(zarn::run_steps, c.run_steps);
    if (c.run_steps == 0)
        expect_tick_in_one_second();
    else
        EXPECT_FALSE(zarn::tick_armed);
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKey, testing::Values(
    IgnoredCase{'x', 0},
    IgnoredCase{'q', 0},
    IgnoredCase{'I', 0},
    IgnoredCase{27, 0},
    IgnoredCase{0, 0},
    IgnoredCase{' ', 0},
    IgnoredCase{KEY_F(1), 0},
    IgnoredCase{KEY_HOME, 0},
    IgnoredCase{'x', 3},
    IgnoredCase{KEY_F(1), 1}));

// A deadline armed long ago restarts a full second from the ignored key.
TEST_F(Turn, IgnoredKeyRestartsTheWait) {
    lay_crawler({{10, 5}, {9, 5}});
    zarn::arm_tick();
    // Puts the deadline about four seconds in the past; if the key didn't set it anew, the time
    // left would fall below the helper's lower bound.
    zarn::tick_deadline.tv_sec -= 5;
    take_turn('x');
    expect_tick_in_one_second();
}

// ---- Ctrl-L ----

TEST_F(Turn, CtrlLRepaintsEverythingAndArms) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    put(20, 3, '7');
    zarn::last_key = 'j';
    std::vector<std::string> before = field_rows();
    std::string clear_screen = tigetstr(const_cast<char*>("clear"));
    // Drops what the terminal was sent so far, so the waits below can be met only by output from
    // the repaint.
    clear_output();

    take_turn(12);
    EXPECT_EQ(field_rows(), before);
    EXPECT_EQ(zarn::last_key, 'j');
    EXPECT_EQ(zarn::run_steps, 0);
    // The repainted status line carries the name alone, with no score, as nothing has been eaten.
    EXPECT_EQ(status_line(), " Zarn" + std::string(cols - 6, ' '));
    expect_tick_in_one_second();
    // The terminal was cleared and then sent the whole of both windows.
    EXPECT_TRUE(wait_for_output(clear_screen));
    EXPECT_TRUE(wait_for_output(" Zarn"));
    EXPECT_TRUE(wait_for_output("oo@"));
    EXPECT_EQ(terminal_row(0), status_line() + " ");
    for (int row = 1; row < lines; ++row)
        EXPECT_EQ(terminal_row(row), before[static_cast<size_t>(row - 1)] + " ");
}

// Before the first move the field's cursor is where the digit left it.
TEST_F(Turn, CtrlLBeforeTheFirstMoveLeavesTheCursorRightOfTheDigit) {
    zarn::spawn_crawler();
    std::srand(9);
    zarn::place_food();
    take_turn(12);
    int y, x;
    // curscr is curses' picture of the physical screen, so this reads where the terminal's cursor
    // was left. Writing the digit moved it one column right, and the status line adds one row.
    getyx(curscr, y, x);
    EXPECT_EQ(y, zarn::food_cell.y + 1);
    EXPECT_EQ(x, zarn::food_cell.x + 1);
    EXPECT_EQ(zarn::crawler_length, 8);
    expect_tick_in_one_second();
}

// ---- The idle tick ----

TEST_F(Turn, NothingTicksBeforeTheFirstKey) {
    zarn::spawn_crawler();
    std::srand(2);
    zarn::place_food();
    EXPECT_FALSE(zarn::tick_armed);
    std::vector<std::string> before = field_rows();

    // Once an ignored key has armed it, ticks come but move nothing.
    take_turn('x');
    expect_tick_in_one_second();
    zarn::on_tick();
    zarn::on_tick();
    EXPECT_EQ(field_rows(), before);
    // With no direction stored yet, a tick has nothing to repeat; it only arms the next one.
    EXPECT_EQ(zarn::last_key, 0);
    expect_tick_in_one_second();
}

TEST_F(Turn, TickRepeatsAnArrowKey) {
    lay_crawler({{10, 5}, {9, 5}, {8, 5}});
    // Row 5 to 6 by the key, then 6 to 7 by the tick, which repeats the stored arrow code just as
    // it would a letter.
    take_turn(KEY_DOWN);
    zarn::on_tick();
    expect_head_at(10, 7);
    EXPECT_EQ(zarn::last_key, KEY_DOWN);
    expect_tick_in_one_second();
}

}  // namespace
}  // namespace zarn_test
