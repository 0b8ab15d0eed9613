// Resizes and signals that come in the middle of a run. A size change waits
// for the run to finish and is met between keys; the interrupt signal still
// ends the game after the current step. The step-delay library slows each
// step so that the case can aim inside the run.
#include <algorithm>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

constexpr int step_ms = 40;  // each step of the crawler, held by the preloaded library
const std::vector<Cell> run_right = line_of(start_head, right, 9);  // what L does from the start

// The game with every step slowed, on a line of the given speed.
Launch slowed_game(speed_t speed)
{
    Launch launch = game();
    launch.speed = speed;
    launch.environment = {"LD_PRELOAD=" ZARN_STEP_DELAY_LIBRARY,
                          "ZARN_TEST_STEP_DELAY_MS=" + std::to_string(step_ms),
                          // The sanitized game wants its runtime loaded first.
                          "ASAN_OPTIONS=verify_asan_link_order=0"};
    return launch;
}

const Grid board_after_the_run = board(80, 24, crawler_after(run_right));

// The output offset, from `from` on, after which the condition first held
// on the 80x24 screen the game draws for.
std::optional<std::size_t> first_offset(const Terminal& t, std::size_t from,
                                        const std::function<bool(const Screen&)>& condition)
{
    std::optional<std::size_t> found;
    std::size_t at = from;
    bool first_look = true;
    Replay(t, from, Seen::as_it_stood, 24, 80).each_byte([&](const Screen& s, const Chunk&) {
        if (!first_look)
            ++at;
        first_look = false;
        if (!found && condition(s))
            found = at;
    });
    return found;
}

// The screen that the output from `from` on draws by itself on a blank
// one, less the digit.
Grid drawn_alone_without_digit(const Terminal& t, std::size_t from, int rows, int cols)
{
    return without_digit(Replay(t, from, Seen::drawn_alone, rows, cols).to_the_end());
}

struct Interrupted_run {
    std::size_t from = 0;           // output offset when L was sent
    Clock::time_point interrupted;  // when the interruption was sent
};

// Starts the slowed game, sends L and, three steps into the run, interrupts it.
void run_and_interrupt(std::unique_ptr<Terminal>& t, speed_t speed,
                       const std::function<void(Terminal&)>& interrupt, Interrupted_run& r)
{
    t = start_up_to_40_games_until(slowed_game(speed), digit_not_on(run_right));
    ASSERT_TRUE(t);
    r.from = t->mark();
    t->send("L");
    std::this_thread::sleep_until(t->inputs().back().first + std::chrono::milliseconds(3 * step_ms));
    r.interrupted = Clock::now();
    interrupt(*t);
}

// An interruption sent only once the head stood at the run's end on the
// screen (the test process stalled) did not land inside the run.
std::function<bool(const Terminal&)> came_after_the_run(const Interrupted_run& r)
{
    return [&r](const Terminal& t) {
        auto end = head_arrival(t, r.from, run_right.back());
        return end && *end <= r.interrupted;
    };
}

TEST(Run_interrupted, ByAShrinkFinishesAndThenShowsTheNotice)
{
    Grid notice = size_notice(10, 40);
    Interrupted_run r;
    retry_up_to_three_times_if(came_after_the_run(r), [&](std::unique_ptr<Terminal>& t) {
        ASSERT_NO_FATAL_FAILURE(run_and_interrupt(t, B38400, [](Terminal& term) { term.resize(10, 40); }, r));
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return s.text() == notice; }))
            << grid_difference(notice, t->text());
        // Nothing of the run may come after the notice.
        EXPECT_TRUE(t->stays_false_exactly_for([&](const Screen& s) { return s.text() != notice; }, 1500ms))
            << "the notice was spoiled\n" << grid_difference(notice, t->text());
        auto run_over = first_offset(*t, r.from, [](const Screen& s) { return head(s) == run_right.back(); });
        auto notice_shown = first_offset(*t, r.from, [](const Screen& s) {
            return s.row_text(0).starts_with("enlarge the terminal to 80x24");
        });
        ASSERT_TRUE(notice_shown);
        EXPECT_TRUE(run_over && *run_over < *notice_shown)
            << "the notice came before the run was over; the head went "
            << describe(head_trail(*t, r.from));

        t->resize(24, 80);
        EXPECT_TRUE(t->wait_until([&](const Screen& s) {
            return without_digit(s) == board_after_the_run && s.cursor() == on_screen(run_right.back());
        })) << grid_difference(board_after_the_run, t->look(without_digit));
    });
}

TEST(Run_interrupted, ByAGrowthOnASlowLineJumpsStraightToItsEndThenRepaints)
{
    // At 1200 baud a run reaches the screen as one jump from start to end.
    Grid wide = widened(board_after_the_run, 30, 100);
    Interrupted_run r;
    retry_up_to_three_times_if(came_after_the_run(r), [&](std::unique_ptr<Terminal>& t) {
        ASSERT_NO_FATAL_FAILURE(run_and_interrupt(t, B1200, [](Terminal& term) { term.resize(30, 100); }, r));
        ASSERT_TRUE(t->wait_until([&](const Screen& s) { return without_digit(s) == wide; }))
            << grid_difference(wide, t->look(without_digit));
        EXPECT_EQ(head_trail(*t, r.from), (std::vector<Cell>{start_head, run_right.back()}));
        // The repaint comes after the run: what follows the jump redraws it all.
        auto run_over = first_offset(*t, r.from, [](const Screen& s) { return head(s) == run_right.back(); });
        ASSERT_TRUE(run_over);
        auto shows_wide = [&](const Screen& s) { return without_digit(s) == wide; };
        EXPECT_TRUE(wait_drawn_alone(*t, *run_over, static_cast<int>(wide.size()), 100, shows_wide, 3s))
            << "drawn after the run's end\n"
            << grid_difference(wide, drawn_alone_without_digit(*t, *run_over, 30, 100));
    });
}

TEST(Run_interrupted, ByTheInterruptSignalEndsTheGameBeforeTheRunIsOver)
{
    Interrupted_run r;
    retry_up_to_three_times_if(came_after_the_run(r), [&](std::unique_ptr<Terminal>& t) {
        ASSERT_NO_FATAL_FAILURE(run_and_interrupt(t, B38400, [](Terminal& term) { term.signal(SIGINT); }, r));
        ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
        EXPECT_EQ(t->after_curses(), "");
        EXPECT_EQ(t->standard_error(), "");
        expect_terminal_restored(*t);
        // Some of the run's steps, from its start, and not the last.
        auto trail = head_trail(*t, r.from);
        std::vector<Cell> begun{start_head};
        begun.insert(begun.end(), run_right.begin(), run_right.end() - 1);
        EXPECT_TRUE(trail.size() >= 2 && trail.size() <= begun.size() &&
                    std::equal(trail.begin(), trail.end(), begun.begin()))
            << "the head went " << describe(trail);
    });
}

}  // namespace
}  // namespace pty_harness
