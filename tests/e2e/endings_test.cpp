// Every way a game ends, seen from outside: the quit keys and a failed key
// read (game-over text), the interrupt and quit characters and signals
// (silent, status 0), the signals that kill, a hang-up, and a won game.
// After each the line's modes are those it had before the start.
#include <csignal>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {


// Shared by the two suites below, silent endings and game-over endings. `act` gets a game that is
// already running and does whatever ends it; the suite's test body then judges the exit.
struct Ending_case {
    const char* name;
    // Copied into the Launch before the start. It decides what byte 3 does: with true, "\003" ends
    // the game silently; with false, the same byte must end it with the game-over text.
    bool interrupt_char;
    // A failed ASSERT inside one of these lambdas returns from the lambda alone, so the test body
    // still goes on to wait for the exit.
    std::function<void(Terminal&)> act;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const Ending_case& c, std::ostream* os) { *os << c.name; }

class Silent_ending : public testing::TestWithParam<Ending_case> {};

TEST_P(Silent_ending, LeavesNoTextAndStatusZero)
{
    const Ending_case& c = GetParam();
    Launch launch = game();
    launch.interrupt_char = c.interrupt_char;
    // Games are started afresh until the digit lies off the row to the head's right, because
    // several cases move that way, one of them with a run, and must not eat on the way.
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, right, 10)));
    ASSERT_TRUE(t);
    c.act(*t);
    auto ended = t->wait_exit();
    // Checked before the dereference below: a game still alive yields no status, and the dump
    // shows where it stood.
    ASSERT_TRUE(ended) << t->dump();
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_TRUE(t->left_curses());
    EXPECT_EQ(t->after_curses(), "");
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Silent_ending,
    testing::Values(
        Ending_case{"interrupt_character", true, [](Terminal& term) { term.send("\003"); }},
        Ending_case{"quit_character", true, [](Terminal& term) { term.send("\034"); }},
        Ending_case{"quit_character_without_interrupt_character", false, [](Terminal& term) { term.send("\034"); }},
        Ending_case{"sigint", true, [](Terminal& term) { term.signal(SIGINT); }},
        Ending_case{"sigquit", true, [](Terminal& term) { term.signal(SIGQUIT); }},
        Ending_case{"interrupt_character_after_a_move", true,
                    [](Terminal& term) {
                        ASSERT_TRUE(step(term, right));
                        term.send("\003");
                    }},
        Ending_case{"sigint_during_a_run", true,
                    [](Terminal& term) {
                        // No wait between the key and the signal, so the signal can arrive while
                        // the run is still going on.
                        term.send("L");
                        term.signal(SIGINT);
                    }},
        Ending_case{"sigquit_while_ticking", true,
                    [](Terminal& term) {
                        term.send("l");
                        // One "l" makes one step; this cell is the second to the right, so the
                        // head gets here by a tick and the signal meets a game that moves by
                        // itself.
                        ASSERT_TRUE(term.wait_until([](const Screen& s) { return head(s) == Cell{11, 12}; }));
                        term.signal(SIGQUIT);
                    }}),
    By_name());

class Game_over_ending : public testing::TestWithParam<Ending_case> {};

TEST_P(Game_over_ending, PrintsTheGameOverTextWithTheScore)
{
    const Ending_case& c = GetParam();
    Launch launch = game();
    launch.interrupt_char = c.interrupt_char;
    // The case's name selects how keys are delivered: a "failed_read" prefix sends them through a
    // pipe, which close_keys then ends. Renaming such a case changes what it tests.
    launch.keys_through_pipe = std::string(c.name).starts_with("failed_read");
    // The longest case steps up twice. A digit eaten there would raise the score and break the 0
    // expected below.
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    c.act(*t);
    expect_game_over(*t, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Game_over_ending,
    testing::Values(
        Ending_case{"ctrl_d", true, [](Terminal& term) { term.control('D'); }},
        Ending_case{"ctrl_d_after_moves", true,
                    [](Terminal& term) {
                        ASSERT_TRUE(step(term, up));
                        ASSERT_TRUE(step(term, up));
                        term.control('D');
                    }},
        Ending_case{"ctrl_c_with_the_interrupt_character_disabled", false, [](Terminal& term) { term.send("\003"); }},
        Ending_case{"failed_read_at_the_end_of_input", true, [](Terminal& term) { term.close_keys(); }},
        Ending_case{"failed_read_after_a_move", true,
                    [](Terminal& term) {
                        ASSERT_TRUE(step(term, up));
                        term.close_keys();
                    }}),
    By_name());

// Unlike the sighup case further down, where the signal must kill the game, losing the line must
// lead to an ordinary exit with status 0.
TEST(Hang_up, EndsTheGameInsteadOfLeavingItWaiting)
{
    auto t = start_game(game());
    ASSERT_TRUE(t);
    t->hang_up();
    // Its read fails; the texts go nowhere, but the game ends as game over does.
    EXPECT_EQ(t->wait_exit(), exit_status(0));
}

struct Killing_case {
    const char* name;
    // Both the signal sent and the one the wait status must name as the cause of death.
    int signal_number;
};

void PrintTo(const Killing_case& c, std::ostream* os) { *os << c.name; }

class Killing_signal : public testing::TestWithParam<Killing_case> {};

TEST_P(Killing_signal, RestoresTheTerminalThenDiesByIt)
{
    const Killing_case& c = GetParam();
    auto t = start_up_to_40_games_until(game(), digit_not_on(line_of(start_head, right, 3)));
    ASSERT_TRUE(t);
    ASSERT_TRUE(step(*t, right));
    t->signal(c.signal_number);
    auto ended = t->wait_exit();
    ASSERT_TRUE(ended) << t->dump();
    // Restoring the terminal must not turn the death into a normal exit: the parent still has to
    // see this signal in the status.
    EXPECT_EQ(*ended, killed_by(c.signal_number));
    EXPECT_TRUE(t->left_curses());
    EXPECT_EQ(t->after_curses(), "");
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

INSTANTIATE_TEST_SUITE_P(Cases, Killing_signal,
                         testing::Values(Killing_case{"sigterm", SIGTERM}, Killing_case{"sighup", SIGHUP}),
                         By_name());

TEST(Stray_alarm, ChangesNothing)
{
    auto t = start_up_to_40_games_until(game(), digit_not_on(line_of(start_head, right, 4)));
    ASSERT_TRUE(t);
    Grid first = t->text();
    // Before the first key: nothing moves and the game goes on.
    t->signal(SIGALRM);
    // Longer than the one-second tick, so a clock set going by the alarm would show as a move
    // within this time.
    EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(start_head), 1500ms));
    EXPECT_EQ(t->text(), first);
    // After a move: no early tick; the second is counted from the move.
    std::size_t from = t->mark();
    // The mark is taken before this step so that the arrival times of both cells can be found in
    // the output after it.
    ASSERT_TRUE(step(*t, right));
    t->signal(SIGALRM);
    // Well inside the second before the real tick: a head that moves now was moved by the alarm.
    EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(start_head + right), 500ms)) << t->dump();
    ASSERT_TRUE(t->wait_until([](const Screen& s) { return head(s) == Cell{11, 12}; }));
    auto moved = head_arrival(*t, from, start_head + right);
    auto ticked = head_arrival(*t, from, Cell{11, 12});
    ASSERT_TRUE(moved && ticked);
    // A tick 1.0 s after the move passes; one brought on by the alarm, a few milliseconds after
    // it, fails. The upper bound leaves room for a slow machine.
    EXPECT_GT(seconds(*ticked - *moved), 0.8);
    EXPECT_LT(seconds(*ticked - *moved), 2.5);
    EXPECT_TRUE(t->running());
}

TEST(Won_game, FillsTheFieldAndPrintsTheWinText)
{
    retry_up_to_three_times_if_overtaken([&](std::unique_ptr<Terminal>& t) {
        t = start_game(game(18, 5));
        ASSERT_TRUE(t);
        // Stays empty until a score line appears, then holds the score read before the current
        // move.
        std::optional<int> shown_score;
        for (int moves = 0; moves < 3000; ++moves) {
            // Head, blank count and score line come from a single look, so they describe the same
            // screen. The count covers 15 columns by 2 rows, 30 cells.
            auto [at, blanks, status] = t->look([](const Screen& s) {
                int free_cells = 0;
                for (int y = 1; y <= 2; ++y)
                    for (int x = 1; x <= 15; ++x)
                        free_cells += is_blank(s, Cell{x, y});
                return std::make_tuple(head(s), free_cells, s.row_text(0));
            });
            ASSERT_TRUE(at) << t->dump();
            if (status != status_line(18, std::nullopt)) {
                // The score line starts at column 6 on the narrowest terminal.
                ASSERT_EQ(status.substr(0, 13), " Zarn Score: ") << status;
                // stoi stops at the first character that is no digit, so "7  " gives 7. A score of
                // 1234 would be read as 123, and the comparison of the whole row below would then
                // fail.
                shown_score = std::stoi(status.substr(13, 3));
                ASSERT_EQ(status, status_line(18, shown_score));
            }
            Cell next = ring_next(*at);
            t->send(key_for(next - *at));
            // Two outcomes end the wait: the game has left the alternate screen, or the move is
            // fully drawn, with head, cursor and a digit in place for the next look.
            ASSERT_TRUE(t->wait_until([&](const Screen& s) {
                return !s.alternate_screen() || (head(s) == next && s.cursor() == on_screen(next) && food(s));
            })) << t->dump();
            // Still on the alternate screen means the game goes on. A collision also leaves it,
            // but then the blank count or the win text fails below.
            if (t->look([](const Screen& s) { return s.alternate_screen(); }))
                continue;
            // Won on this move: 29 segments and the digit had filled the 30 cells.
            EXPECT_EQ(blanks, 0);
            ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
            ASSERT_TRUE(shown_score);
            // The points of the digit eaten last are not counted.
            EXPECT_EQ(t->after_curses(), win_text(*shown_score));
            EXPECT_EQ(t->standard_error(), "");
            expect_terminal_restored(*t);
            return;
        }
        // Reached when 3000 moves pass without an ending, since the return above leaves the lambda
        // after a win.
        FAIL() << "the field never filled\n" << t->dump();
    });
}

}  // namespace
}  // namespace pty_harness
