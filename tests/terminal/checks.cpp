// The test framework's side of the game on a terminal: starting a game for
// a case, retrying a case a stalled test process spoiled, and the checks
// every ending must pass.
#include "checks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace pty_harness {

void PrintTo(const Cell& cell, std::ostream* os)
{
    *os << describe(cell);
}

std::unique_ptr<Terminal> start_game(const Launch& launch)
{
    auto t = std::make_unique<Terminal>(launch);
    if (!t->wait_until(ready)) {
        ADD_FAILURE() << "the game showed no whole first board (title, crawler, one digit and "
                         "the cursor just right of it)\n"
                      << t->dump() << "stderr: " << t->standard_error();
        return nullptr;
    }
    return t;
}

std::unique_ptr<Terminal> start_up_to_40_games_until(const Launch& launch, const Condition& accept)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto t = start_game(launch);
        if (!t || t->look(accept))
            return t;
    }
    ADD_FAILURE() << "no start satisfied the case's condition";
    return nullptr;
}

void retry_up_to_three_times_if_overtaken(const std::function<void(std::unique_ptr<Terminal>&)>& attempt)
{
    // Such a case sends its keys in quick succession; a long gap between two
    // of them means the test process stalled and a tick may have raced it.
    auto stalled = keys_further_apart_than(800ms);
    retry_up_to_three_times_if([&](const Terminal& t) { return overtaken_by_tick(t) || stalled(t); }, attempt);
}

namespace {

// Runs an attempt with its failures caught instead of reported.
void caught(testing::TestPartResultArray& results, const std::function<void()>& attempt)
{
    testing::ScopedFakeTestPartResultReporter catcher(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    attempt();
}

void report(const testing::TestPartResultArray& results, const std::string& note)
{
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& r = results.GetTestPartResult(i);
        ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << r.message() << note;
    }
}

}  // namespace

void retry_up_to_three_times_if(const std::function<bool(const Terminal&)>& spoiled,
                                const std::function<void(std::unique_ptr<Terminal>&)>& attempt)
{
    for (int round = 1;; ++round) {
        testing::TestPartResultArray results;
        std::unique_ptr<Terminal> t;
        caught(results, [&] { attempt(t); });
        bool overtaken = t && spoiled(*t);
        if (overtaken && round < 3)
            continue;
        report(results, overtaken ? "\n(all three attempts were spoiled by a stalled test process)" : "");
        return;
    }
}

void retry_up_to_three_times_if_failed(const std::function<void()>& attempt)
{
    for (int round = 1;; ++round) {
        testing::TestPartResultArray results;
        caught(results, attempt);
        bool failed = false;
        for (int i = 0; i < results.size(); ++i)
            failed = failed || results.GetTestPartResult(i).failed();
        if (!failed)
            return;
        if (round == 3) {
            report(results, "\n(this failed in all three attempts)");
            return;
        }
    }
}

void expect_modes_as_before(const Terminal& t)
{
    auto after = t.modes_after();
    ASSERT_TRUE(after.has_value()) << "the line's modes could not be read after the end";
    EXPECT_TRUE(same_modes(t.modes_before(), *after))
        << "before: " << describe(t.modes_before()) << "\nafter:  " << describe(*after);
}

void expect_modes_now_as_before(const Terminal& t)
{
    auto now = t.modes_now();
    ASSERT_TRUE(now.has_value()) << "the line's modes could not be read";
    EXPECT_TRUE(same_modes(t.modes_before(), *now))
        << "before: " << describe(t.modes_before()) << "\nnow:    " << describe(*now);
}

void expect_terminal_restored(const Terminal& t)
{
    ASSERT_NO_FATAL_FAILURE(expect_modes_as_before(t));
    EXPECT_TRUE(t.cursor_visible()) << t.dump();
    EXPECT_FALSE(t.look([](const Screen& s) { return s.alternate_screen(); }))
        << "still on the alternate screen";
}

void expect_game_over(Terminal& t, int score)
{
    // The later checks read what the finished program left behind, so they wait for the exit, and
    // the ASSERT returns here if there was none.
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << t.dump();
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_EQ(t.after_curses(), game_over_text(score));
    EXPECT_EQ(t.standard_error(), "");
    expect_terminal_restored(t);
}

void expect_refused(Terminal& t, const std::string& message)
{
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "the program did not end by itself\n" << t.dump();
    EXPECT_EQ(*ended, exit_status(1));
    EXPECT_EQ(t.standard_error(), message);
    EXPECT_EQ(t.output(), "") << "the program wrote to the terminal";
    expect_modes_as_before(t);
}

}  // namespace pty_harness
