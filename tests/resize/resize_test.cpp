// A terminal that changes size under a game in progress. Too small for the
// board, the game pauses behind a notice and only the quit keys count; large
// enough again, the board comes back intact and the idle wait starts afresh.
#include <csignal>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "board.h"
#include "checks.h"

namespace pty_harness {
namespace {

std::string size_name(const testing::TestParamInfo<Size>& info)
{
    return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
}

// Shrinks the terminal of a game in play and waits for the notice.
void pause_by_shrinking(Terminal& t, Size small)
{
    t.resize(small.rows, small.cols);
    ASSERT_TRUE(t.wait_until(shows_grid(size_notice(small.rows, small.cols)))) << t.dump();
}

// Grows the terminal back and waits until the output since then, drawn on a
// blank terminal, shows the board.
void resume_by_enlarging(Terminal& t, const Grid& board, std::size_t& repainted_from)
{
    repainted_from = t.mark();
    t.resize(24, 80);
    ASSERT_TRUE(wait_drawn_alone(t, repainted_from, board))
        << grid_difference(board, drawn_alone(t, repainted_from, 24, 80));
}

class TooSmall : public testing::TestWithParam<Size> {};

TEST_P(TooSmall, PausesBehindANoticeAndComesBackIntactWithAFreshIdleWait)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);  // a tick has just moved the head: the next is a second away

    ASSERT_NO_FATAL_FAILURE(pause_by_shrinking(t, GetParam()));
    // More than two idle periods: a tick or a redraw would write something.
    std::size_t paused = t.mark();
    EXPECT_TRUE(t.quiet_exactly_for(2500ms)) << "written while paused: " << t.output(paused);
    ASSERT_TRUE(t.running()) << "ended while paused: " << t.after_curses();

    std::size_t back = 0;
    ASSERT_NO_FATAL_FAILURE(resume_by_enlarging(t, before.grid, back));
    EXPECT_EQ(t.cursor(), before.cursor);
    // Play goes on from where it stood, one step right a second later.
    ASSERT_NO_FATAL_FAILURE(expect_next_tick_a_second_on(t, back, before.grid, before.head));
}

INSTANTIATE_TEST_SUITE_P(Resize, TooSmall,
                         testing::Values(Size{10, 40},    // both ways
                                         Size{24, 79},    // one column short
                                         Size{23, 80},    // one row short
                                         Size{20, 120}),  // wider but too short
                         size_name);

TEST(Resize, MoveAndRepaintKeysWhilePausedAreDropped)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);
    ASSERT_NO_FATAL_FAILURE(pause_by_shrinking(t, {10, 40}));

    // Down, a run down, the down arrow and Ctrl-L: none may move, repaint or
    // wait in line for the board to come back.
    std::size_t paused = t.mark();
    t.send("jJ");
    t.key("kcud1");
    t.control('L');
    EXPECT_TRUE(t.quiet_exactly_for(1500ms)) << "written while paused: " << t.output(paused);

    std::size_t back = 0;
    ASSERT_NO_FATAL_FAILURE(resume_by_enlarging(t, before.grid, back));
    // The next step is the idle tick's, still to the right.
    ASSERT_TRUE(t.wait_until(head_away_from(start_head + right * 2))) << t.dump();
    EXPECT_EQ(head_now(t), start_head + right * 3) << t.dump();
}

struct QuitCase {
    const char* name;
    bool interrupt_char;                 // false: Ctrl-C reaches the game as code 3
    std::function<void(Terminal&)> quit;
    bool game_over_text;                 // false: the silent ending
};

TEST(Resize, QuitKeysAndSignalsStillEndAPausedGame)
{
    const QuitCase cases[] = {
        {"Ctrl-D", true, [](Terminal& t) { t.control('D'); }, true},
        {"code 3 typed", false, [](Terminal& t) { t.control('C'); }, true},
        {"interrupt character", true, [](Terminal& t) { t.control('C'); }, false},
        {"SIGINT", true, [](Terminal& t) { t.signal(SIGINT); }, false},
        {"SIGQUIT", true, [](Terminal& t) { t.signal(SIGQUIT); }, false},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.interrupt_char = c.interrupt_char;
        Terminal t(launch);
        ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
        int score = t.look([](const Screen& s) { return shown_score(s.text()); });
        ASSERT_NO_FATAL_FAILURE(pause_by_shrinking(t, {10, 40}));
        c.quit(t);
        ASSERT_EQ(t.wait_exit(), exit_status(0)) << t.dump();
        EXPECT_EQ(t.after_curses(), c.game_over_text ? game_over_text(score) : "");
        EXPECT_EQ(t.standard_error(), "");
        expect_modes_as_before(t);
    }
}

TEST(Resize, ALargerTerminalShowsTheBoardAtOnceInItsCornerAndPlayGoesOn)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);

    std::size_t grown = t.mark();
    auto asked = Clock::now();
    t.resize(30, 100);
    Grid larger = widened(before.grid, 30, 100);
    ASSERT_TRUE(wait_drawn_alone(t, grown, larger)) << grid_difference(larger, drawn_alone(t, grown, 30, 100));
    auto shown = Replay(t, grown, Seen::drawn_alone, 30, 100).first(shows_grid(larger));
    ASSERT_TRUE(shown.has_value());
    EXPECT_LT(seconds(*shown - asked), 0.8) << "the repaint waited";
    EXPECT_EQ(t.cursor(), before.cursor);

    std::optional<Cell> head = head_now(t);
    ASSERT_TRUE(head.has_value());
    t.send("j");
    ASSERT_TRUE(t.wait_until(head_on(*head + down))) << t.dump();
    Grid moved = t.look([](const Screen& s) { return corner_of(s, 24, 80); });
    EXPECT_EQ(t.text(), widened(moved, 30, 100)) << "the rest of the terminal stays blank";

    // Back to the board's own size: still large enough, so no pause.
    std::size_t exact = t.mark();
    t.resize(24, 80);
    ASSERT_TRUE(wait_drawn_alone(t, exact, moved)) << grid_difference(moved, drawn_alone(t, exact, 24, 80));
}

// --- A terminal that shrinks while the game starts -------------------------

// The size that passed the start's check is the one the board is laid out
// for, whatever curses measures later. The game's first write is held in a
// full line, the terminal shrinks meanwhile, then the line is read: a
// terminal too small by the first frame is met as a resize during play.
struct Start_shrink {
    const char* name;
    Size small;
};

void PrintTo(const Start_shrink& c, std::ostream* os) { *os << c.name; }

// Starts an 80x24 game whose first write waits in the line, shrinks the
// terminal while it waits, reads on and waits for the notice.
std::unique_ptr<Terminal> shrunk_while_starting(Size small)
{
    Launch launch;
    launch.output_held = true;
    auto t = std::make_unique<Terminal>(launch);
    if (!t->wait_writing()) {
        ADD_FAILURE() << "the game never came to its first write (" << whereabouts(t->pid()) << ")";
        return nullptr;
    }
    t->resize(small.rows, small.cols);
    t->go_on_reading();
    if (!t->wait_until(shows_grid(size_notice(small.rows, small.cols)))) {
        auto ended = t->wait_exit(0s);
        ADD_FAILURE() << "no notice; " << (ended ? describe(*ended) : "still running") << "\n"
                      << t->dump();
        return nullptr;
    }
    return t;
}

// Paused behind the notice the game waits idle, neither drawing nor using the CPU.
void expect_idle_pause(Terminal& t)
{
    ASSERT_TRUE(t.wait_settled(200ms));  // the keypad switch of the key wait, as after any resume
    auto before = cpu_seconds(t.pid());
    std::size_t paused = t.mark();
    EXPECT_TRUE(t.quiet_exactly_for(1s)) << "written while paused: " << t.output(paused);
    auto after = cpu_seconds(t.pid());
    ASSERT_TRUE(before && after) << "the game ended while paused";
    EXPECT_LT(*after - *before, 0.2) << "CPU seconds used in a second's pause";
}

class Shrunk_at_start : public testing::TestWithParam<Start_shrink> {};

TEST_P(Shrunk_at_start, PausesBehindTheNoticeThenPlaysOnTheSameBoard)
{
    if (auto why = unreadable_writes())
        GTEST_SKIP() << *why;
    auto t = shrunk_while_starting(GetParam().small);
    ASSERT_TRUE(t);
    ASSERT_NO_FATAL_FAILURE(expect_idle_pause(*t));
    t->resize(24, 80);
    ASSERT_TRUE(t->wait_until(ready)) << t->dump();
    const Grid first_board = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    t->control('D');
    expect_game_over(*t, 0);
}

TEST_P(Shrunk_at_start, InterruptEndsItAtOnceAndRestoresTheTerminal)
{
    if (auto why = unreadable_writes())
        GTEST_SKIP() << *why;
    auto t = shrunk_while_starting(GetParam().small);
    ASSERT_TRUE(t);
    t->signal(SIGINT);
    auto ended = t->wait_exit(2s);
    ASSERT_TRUE(ended) << "the interrupt did not end the game\n" << t->dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    EXPECT_EQ(t->after_curses(), "");
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

// Too short for any board; too small for even the notice's first letter but
// one; wide enough to hold the notice's start but narrower than any board.
INSTANTIATE_TEST_SUITE_P(Sizes, Shrunk_at_start,
                         testing::Values(Start_shrink{"to_30x3", {3, 30}},
                                         Start_shrink{"to_2x2", {2, 2}},
                                         Start_shrink{"to_10x12", {12, 10}}),
                         By_name());

}  // namespace
}  // namespace pty_harness
