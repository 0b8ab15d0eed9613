// Starts a player should not meet but the game must survive: no usable
// terminal type, standard input that is empty or not a terminal, the
// smallest and a very large terminal, and a slow line.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe.h"

namespace reliability {
namespace {

// --- Terminal types curses cannot use -------------------------------------

struct Term_case {
    const char* name;
    Launch launch;
    std::string message;  // curses' own, on standard error
};

void PrintTo(const Term_case& c, std::ostream* os) { *os << c.name; }

// The game with an environment changed by env: `changes` are env's own
// arguments, such as "-u" "TERM" or "TERM=". A sanitized game is told to
// pass over the one block curses leaks when it gives up on the terminal.
Launch with_environment(std::vector<std::string> changes)
{
#ifdef ZARN_LSAN_SUPPRESSIONS
    changes.push_back("LSAN_OPTIONS=suppressions=" ZARN_LSAN_SUPPRESSIONS ":print_suppressions=0");
#endif
    return wrapped(game(), "/usr/bin/env", std::move(changes));
}

class Unusable_term : public testing::TestWithParam<Term_case> {};

TEST_P(Unusable_term, LeavesOnlyCursesMessageAndStatusOne)
{
    const Term_case& c = GetParam();
    Terminal t(c.launch);
    expect_refused(t, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unusable_term,
    testing::Values(
        Term_case{"unset", with_environment({"-u", "TERM"}), curses_refusal(std::nullopt)},
        Term_case{"empty", with_environment({"TERM="}), curses_refusal("")},
        Term_case{"unknown", with_environment({"TERM=zarn-no-such-terminal"}),
                  curses_refusal("zarn-no-such-terminal")}),
    By_name());

// --- Standard input at its end, or not a terminal -------------------------

// The first board a game showed, read back from its recorded output.
struct First_board {
    Grid shown;  // with the digit drawn as a blank
    Food digit;
};

std::optional<First_board> first_board(const Terminal& t)
{
    std::optional<First_board> found;
    Replay(t, 0, Seen::as_it_stood).each_byte([&](const Screen& s, const Chunk&) {
        if (!found && ready(s))
            found = First_board{without_digit(s), *food(s)};
    });
    return found;
}

const Grid start_board = board(80, 24, start_layout(80, 24, 7));

// The game ends by itself, with status 0 and the terminal restored. Nothing
// is left for it to wait for, so it must never sit waiting; what a loaded
// machine adds to the time it takes does not count against it. The cases
// that judge it skip themselves where /proc cannot show that waiting.
Stretch expect_own_ending(Terminal& t)
{
    Stretch stretch = watch_until_gone(t.pid());
    std::string where = whereabouts(t.pid());
    auto ended = t.wait_exit(stretch.gone ? generous : 1s);
    EXPECT_TRUE(stretch.gone && ended)
        << "the game did not end on its own (" << where << "; seen: " << stretch.seen << ")\n" << t.dump();
    if (!ended)
        return stretch;
    EXPECT_LE(stretch.idle, 500ms) << "the game sat waiting for " << seconds(stretch.idle) << " s";
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_EQ(t.standard_error(), "");
    expect_terminal_restored(t);
    return stretch;
}

void expect_prompt_game_over(Terminal& t, int score)
{
    expect_own_ending(t);
    EXPECT_EQ(t.after_curses(), game_over_text(score));
}

// At the end of its input the game neither hangs nor spins.
void expect_game_over_at_end_of_input(Terminal& t)
{
    Stretch stretch = expect_own_ending(t);
    EXPECT_EQ(t.after_curses(), game_over_text(0));
    EXPECT_LT(stretch.cpu, 0.5) << "CPU seconds used by the whole game";
}

TEST(Input_at_its_end, DevNullShowsTheBoardThenEndsTheGame)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    Terminal t(input_from(cpu_judged(game()), "/dev/null"));
    expect_game_over_at_end_of_input(t);
    auto first = first_board(t);
    ASSERT_TRUE(first) << "no board before the ending";
    EXPECT_EQ(first->shown, start_board) << grid_difference(start_board, first->shown);
}

TEST(Input_at_its_end, PipeClosedAtOnceEndsTheGame)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    Launch launch = cpu_judged(game());
    launch.keys_through_pipe = true;
    Terminal t(launch);
    t.close_keys();
    expect_game_over_at_end_of_input(t);
    EXPECT_TRUE(first_board(t)) << "no board before the ending";
}

// The pipe stays open and silent for a while: the game waits, moving only by
// its tick, without burning CPU; its end ends the game.
TEST(Input_not_a_terminal, PipeWaitsQuietlyThenEndsTheGameWhenClosed)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    Launch launch = cpu_judged(game());
    launch.keys_through_pipe = true;
    auto path = line_of(start_head, right, 12);
    auto t = start_up_to_40_games_until(launch, digit_not_on(path));
    ASSERT_TRUE(t);
    t->send("l");
    ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == path[0]; }))
        << "a key through the pipe did not move the crawler\n" << t->dump();
    auto before = cpu_seconds(t->pid());
    ASSERT_TRUE(before);
    EXPECT_TRUE(t->stays_false_exactly_for([](const Screen& s) { return !s.alternate_screen(); }, 1500ms))
        << "the game ended while its input was open";
    auto after = cpu_seconds(t->pid());
    ASSERT_TRUE(after) << "the game was gone while its input was open";
    EXPECT_LT(*after - *before, 0.15) << "CPU seconds used in 1.5 s of waiting";
    t->close_keys();
    expect_game_over_at_end_of_input(*t);
}

// The keys come from a regular file, always readable: each is played, and
// the file's end ends the game.
TEST(Input_not_a_terminal, FileOfKeysIsPlayedThenEndsTheGame)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    std::string keys_path = testing::TempDir() + "zarn_keys_" + std::to_string(getpid());
    {
        std::ofstream keys(keys_path, std::ios::binary);
        keys << "lll" << terminfo_string("xterm", "kcud1") << "x\f";
    }
    auto path = line_of(start_head, right, 3);
    path.push_back(path.back() + down);
    // A new start (a new seed) while the digit lies in the way.
    for (int attempt = 0; attempt < 20; ++attempt) {
        Terminal t(input_from(cpu_judged(game()), keys_path));
        Stretch stretch = expect_own_ending(t);
        auto first = first_board(t);
        ASSERT_TRUE(first) << "no board before the ending";
        if (std::find(path.begin(), path.end(), first->digit.cell) != path.end())
            continue;
        EXPECT_EQ(t.after_curses(), game_over_text(0));
        EXPECT_LT(stretch.cpu, 0.5) << "CPU seconds used by the whole game";
        std::vector<Cell> trail = head_trail(t, 0);
        std::vector<Cell> expected{start_head};
        expected.insert(expected.end(), path.begin(), path.end());
        EXPECT_EQ(trail, expected) << describe(trail);
        std::remove(keys_path.c_str());
        return;
    }
    std::remove(keys_path.c_str());
    FAIL() << "every start put the digit in the crawler's way";
}

// --- The smallest and a very large terminal, and a slow line, played out ---

TEST(Smallest_terminal, ShowsItsBoardAndARunEndsOnTheBorder)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    Cell head_at = start_layout(18, 5, 7).front();
    auto path = line_of(head_at, right, 6);  // columns 10 to 15; 16 is the border
    auto t = start_up_to_40_games_until(game(18, 5), digit_not_on(path));
    ASSERT_TRUE(t);
    Food digit = t->look(food).value();
    Grid expected = board(18, 5, start_layout(18, 5, 7), digit);
    Grid shown = t->text();
    EXPECT_EQ(shown, expected) << grid_difference(expected, shown);

    std::size_t from = t->mark();
    t->send("L");
    expect_prompt_game_over(*t, 0);
    std::vector<Cell> trail{head_at};
    trail.insert(trail.end(), path.begin(), path.end());
    EXPECT_EQ(head_trail(*t, from), trail) << describe(trail);
}

// The head's positions from output offset `from` on, looked for only after
// an "@" or an "o" has been drawn: a cheap trail on a screen of 100,000 cells.
std::vector<Cell> sparse_trail(const Terminal& t, std::size_t from)
{
    Screen screen(t.launch().rows, t.launch().cols);
    std::string all = t.output();
    screen.feed(std::string_view(all).substr(0, from));
    std::vector<Cell> trail;
    if (auto at = head(screen))
        trail.push_back(*at);
    for (std::size_t i = from; i < all.size(); ++i) {
        screen.feed(std::string_view(all).substr(i, 1));
        if (all[i] != '@' && all[i] != 'o')
            continue;
        auto at = head(screen);
        if (at && (trail.empty() || trail.back() != *at))
            trail.push_back(*at);
    }
    return trail;
}

TEST(Very_large_terminal, ShowsItsBoardAndRunsEndOnTheTopBorder)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    constexpr int cols = 500, lines = 200;
    Cell head_at = start_layout(cols, lines, 7).front();
    auto path = line_of(head_at, up, head_at.y - 1);  // up to row 1; row 0 is the border
    auto t = start_up_to_40_games_until(game(cols, lines), digit_not_on(path));
    ASSERT_TRUE(t);
    Food digit = t->look(food).value();
    Grid expected = board(cols, lines, start_layout(cols, lines, 7), digit);
    Grid shown = t->text();
    EXPECT_EQ(shown, expected) << grid_difference(expected, shown);

    std::size_t from = t->mark();
    // Twenty runs of five reach row 0 on the very last step.
    t->send(std::string(20, 'K'));
    expect_prompt_game_over(*t, 0);
    std::vector<Cell> trail{head_at};
    trail.insert(trail.end(), path.begin(), path.end());
    EXPECT_EQ(sparse_trail(*t, from), trail) << describe(sparse_trail(*t, from));
}

// On a line of 1200 baud a run is shown as one jump, and the game plays to
// its end as on any other.
TEST(Slow_line, RunsJumpAndTheGamePlaysToItsEnd)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    Launch launch = game();
    launch.speed = B1200;
    auto path = line_of(start_head, right, 80 - 3 - start_head.x);  // to the last interior column
    auto t = start_up_to_40_games_until(launch, digit_not_on(path));
    ASSERT_TRUE(t);
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, start_board) << grid_difference(start_board, shown);

    std::size_t from = t->mark();
    t->send("L");
    ASSERT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == path[8]; })) << t->dump();
    EXPECT_EQ(head_trail(*t, from), (std::vector<Cell>{start_head, path[8]})) << describe(head_trail(*t, from));
    // Seven more runs: the last one meets the right border on its sixth step.
    t->send(std::string(7, 'L'));
    expect_prompt_game_over(*t, 0);
}

}  // namespace
}  // namespace reliability
