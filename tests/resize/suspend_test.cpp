// Suspending a game with the terminal's suspend character and continuing it
// from the shell: stopped with the terminal as it was before the game, then
// repainted, and the idle wait starts afresh rather than firing at once.
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "board.h"
#include "checks.h"

namespace pty_harness {
namespace {

constexpr char suspend_character = 26;  // Ctrl-Z, the line's VSUSP

// Types the suspend character and checks the stopped game left the terminal
// in its modes from before the start and its normal screen.
void suspend(Terminal& t)
{
    std::size_t from = t.mark();
    t.send(std::string(1, suspend_character));
    ASSERT_TRUE(t.wait_event(Event::stopped)) << t.dump();
    EXPECT_EQ(t.events().back().value, SIGTSTP);
    ASSERT_NO_FATAL_FAILURE(expect_modes_now_as_before(t));
    // The bytes written before the stop may reach us just after the news of it.
    EXPECT_TRUE(t.wait_until([](const Screen& s) { return !s.alternate_screen(); }))
        << "still on the alternate screen";
    EXPECT_NE(t.output(from).find(terminfo_string("xterm", "rmcup")), std::string::npos)
        << "curses mode was not left";
}

// Continues the whole job, as a shell's fg does, and returns the offset of
// the output from then on.
std::size_t continue_job(Terminal& t)
{
    std::size_t from = t.mark();
    t.signal_group(SIGCONT);
    EXPECT_TRUE(t.wait_event(Event::continued));
    return from;
}

TEST(Suspend, StopsWithTheTerminalRestoredAndResumesWhereItWas)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);

    ASSERT_NO_FATAL_FAILURE(suspend(t));
    // Longer than the idle wait that was running when the game stopped.
    std::size_t stopped = t.mark();
    EXPECT_TRUE(t.quiet_exactly_for(1500ms)) << "written while stopped: " << t.output(stopped);

    std::size_t resumed = continue_job(t);
    ASSERT_TRUE(wait_drawn_alone(t, resumed, before.grid))
        << grid_difference(before.grid, drawn_alone(t, resumed, 24, 80));
    EXPECT_EQ(t.cursor(), before.cursor);
    ASSERT_NO_FATAL_FAILURE(expect_next_tick_a_second_on(t, resumed, before.grid, before.head));

    // The keys work again, without echo, and the game still ends as usual.
    std::optional<Cell> head = head_now(t);
    ASSERT_TRUE(head.has_value());
    t.send("j");
    ASSERT_TRUE(t.wait_until(head_on(*head + down))) << t.dump();
    int score = t.look([](const Screen& s) { return shown_score(s.text()); });
    t.control('D');
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.after_curses(), game_over_text(score));
    expect_modes_as_before(t);
}

TEST(Suspend, BeforeTheFirstKeyNothingMovesByItselfAfterResuming)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(wait_start(t));
    Snapshot before = snapshot(t);

    ASSERT_NO_FATAL_FAILURE(suspend(t));
    std::size_t resumed = continue_job(t);
    ASSERT_TRUE(wait_drawn_alone(t, resumed, before.grid))
        << grid_difference(before.grid, drawn_alone(t, resumed, 24, 80));
    // The key wait switches the keypad on again once the repaint is out (as
    // at start-up); on a loaded machine that write comes a moment later.
    ASSERT_TRUE(t.wait_settled(200ms));
    std::size_t repainted = t.mark();
    EXPECT_TRUE(t.quiet_exactly_for(2500ms)) << "written after the repaint: " << t.output(repainted);

    t.send("l");
    EXPECT_TRUE(t.wait_until(head_on(start_head + right))) << t.dump();
}

// Another program that sets a scroll region while the game is stopped, one
// killed while it drew a progress bar, say: before or after the resize.
enum class Region_left { none, before_the_resize, after_the_resize };

struct StopCase {
    const char* name;
    Size at_stop;      // the terminal's size when the suspend character comes
    Size at_continue;  // its size when the job is continued
    Region_left region = Region_left::none;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

bool too_small(Size size)
{
    return size.rows < 24 || size.cols < 80;
}

std::pair<int, int> region_of(const Screen& s)
{
    return s.scroll_region();
}

// Sets rows 1 to 20 as the scroll region behind the stopped game's back and
// waits until the screen has it.
void leave_a_region(Terminal& t)
{
    t.intrude("\x1b[1;20r");
    ASSERT_TRUE(t.wait_until([](const Screen& s) { return region_of(s) == std::pair(0, 19); }))
        << "the region did not take";
}

// Each repaint, and each showing of the size notice, begins by clearing the screen.
int clears(const std::string& bytes, const std::string& clear)
{
    int count = 0;
    for (std::size_t at = bytes.find(clear); at != std::string::npos; at = bytes.find(clear, at + 1))
        ++count;
    return count;
}

class SizeChangedWhileStopped : public testing::TestWithParam<StopCase> {};

TEST_P(SizeChangedWhileStopped, IsMetOnResuming)
{
    const StopCase& c = GetParam();
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);
    if (too_small(c.at_stop)) {
        t.resize(c.at_stop.rows, c.at_stop.cols);
        ASSERT_TRUE(t.wait_until(shows_grid(size_notice(c.at_stop.rows, c.at_stop.cols))))
            << t.dump();
    }

    ASSERT_NO_FATAL_FAILURE(suspend(t));
    if (c.region == Region_left::before_the_resize) {
        ASSERT_NO_FATAL_FAILURE(leave_a_region(t));
    }
    t.resize(c.at_continue.rows, c.at_continue.cols);
    if (c.region == Region_left::after_the_resize) {
        ASSERT_NO_FATAL_FAILURE(leave_a_region(t));
    }
    std::size_t continued = continue_job(t);
    std::size_t resumed = continued;
    if (too_small(c.at_continue)) {
        Grid notice = size_notice(c.at_continue.rows, c.at_continue.cols);
        ASSERT_TRUE(wait_drawn_alone(t, resumed, notice))
            << grid_difference(notice, drawn_alone(t, resumed, c.at_continue.rows, c.at_continue.cols));
        ASSERT_TRUE(t.wait_settled(200ms));  // the keypad switch of the key wait, as after any resume
        std::size_t paused = t.mark();
        EXPECT_TRUE(t.quiet_exactly_for(2500ms)) << "written while paused: " << t.output(paused);
        resumed = t.mark();
        t.resize(24, 80);
    }
    Size now = too_small(c.at_continue) ? Size{24, 80} : c.at_continue;
    Grid board = widened(before.grid, now.rows, now.cols);
    ASSERT_TRUE(wait_drawn_alone(t, resumed, board))
        << grid_difference(board, drawn_alone(t, resumed, now.rows, now.cols));
    ASSERT_NO_FATAL_FAILURE(expect_next_tick_a_second_on(t, resumed, board, before.head));

    // The whole screen at its new size scrolls as one, whatever region was left.
    EXPECT_EQ(t.look(region_of), std::pair(0, now.rows - 1));
    // The resize that came while the game was stopped is met by the one
    // repaint or notice on resuming, not by a second one after it; a notice
    // is followed by the repaint when the terminal grows back.
    int expected = too_small(c.at_continue) ? 2 : 1;
    EXPECT_EQ(clears(t.output(continued), terminfo_string(t.launch().term, "clear")), expected)
        << "repaints and notices since the job was continued";
}

INSTANTIATE_TEST_SUITE_P(
    Suspend, SizeChangedWhileStopped,
    testing::Values(StopCase{"ShrunkWhileStopped", {24, 80}, {10, 40}},
                    StopCase{"StoppedSmallGrownMeanwhile", {10, 40}, {24, 80}},
                    StopCase{"GrownLargerWhileStopped", {24, 80}, {30, 100}},
                    StopCase{"GrownLargerUnderARegionLeftBefore", {24, 80}, {30, 100},
                             Region_left::before_the_resize},
                    StopCase{"GrownLargerThenARegionLeft", {24, 80}, {30, 100},
                             Region_left::after_the_resize}),
                         [](const testing::TestParamInfo<StopCase>& tested) { return tested.param.name; });

// --- Continued in the background, as `bg` does -----------------------------

struct Background_continue_case {
    const char* name;
    // What the shell does next, with the game stopped again in the background.
    std::function<void(Terminal&, const Snapshot&, std::size_t quiet_from)> then;
};

void PrintTo(const Background_continue_case& c, std::ostream* os) { *os << c.name; }

class Continued_in_background : public testing::TestWithParam<Background_continue_case> {};

// Suspended, the shell takes the terminal back, and `bg` continues the game
// with its group out of the foreground. It waits for the foreground as at
// start-up: not a byte to the terminal, stopped again by SIGTTOU, the line's
// modes as the suspend left them, no descriptor more than in play.
TEST_P(Continued_in_background, WaitsForTheForegroundSendingNothing)
{
    Terminal t(Launch{});
    ASSERT_NO_FATAL_FAILURE(play_into_ticks(t));
    Snapshot before = snapshot(t);
    std::vector<std::string> held = open_descriptors(t.pid());
    ASSERT_NO_FATAL_FAILURE(suspend(t));
    ASSERT_TRUE(t.take_terminal_back()) << "the shell did not get the terminal back";
    ASSERT_TRUE(t.wait_settled(200ms));

    std::size_t continued = t.mark();
    t.signal_group(SIGCONT);
    ASSERT_TRUE(wait_stop_count(t, 2)) << "not stopped again after bg\n" << t.dump();
    EXPECT_EQ(t.events().back().value, SIGTTOU);
    EXPECT_TRUE(t.quiet_exactly_for(300ms));
    EXPECT_EQ(t.output(continued), "") << "sent to the terminal from the background";
    ASSERT_NO_FATAL_FAILURE(expect_modes_now_as_before(t));
    EXPECT_EQ(open_descriptors(t.pid()), held);
    GetParam().then(t, before, continued);
}

INSTANTIATE_TEST_SUITE_P(
    Then, Continued_in_background,
    testing::Values(
        // kill %1: the signal, then SIGCONT; it ends by that signal where it waits.
        Background_continue_case{"killed",
                                 [](Terminal& term, const Snapshot&, std::size_t quiet_from) {
                                     term.signal_group(SIGTERM);
                                     term.signal_group(SIGCONT);
                                     auto ended = term.wait_exit(5s);
                                     ASSERT_TRUE(ended) << "kill did not end it\n" << term.dump();
                                     EXPECT_EQ(*ended, killed_by(SIGTERM)) << describe(*ended);
                                     EXPECT_EQ(term.output(quiet_from), "");
                                     EXPECT_EQ(term.standard_error(), "");
                                     expect_modes_as_before(term);
                                 }},
        // fg: the game comes back where it was and ends as usual.
        Background_continue_case{"brought_to_the_foreground",
                                 [](Terminal& term, const Snapshot& before, std::size_t) {
                                     ASSERT_TRUE(term.bring_to_foreground());
                                     std::size_t resumed = continue_job(term);
                                     ASSERT_TRUE(wait_drawn_alone(term, resumed, before.grid))
                                         << grid_difference(before.grid,
                                                            drawn_alone(term, resumed, 24, 80));
                                     int score = term.look(
                                         [](const Screen& s) { return shown_score(s.text()); });
                                     term.control('D');
                                     ASSERT_EQ(term.wait_exit(), exit_status(0));
                                     EXPECT_EQ(term.after_curses(), game_over_text(score));
                                     expect_modes_as_before(term);
                                 }}),
    By_name());

}  // namespace
}  // namespace pty_harness
