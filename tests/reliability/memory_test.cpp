// One whole game under valgrind's memcheck: a few moves, a digit eaten, a
// collision. No memory error, and nothing lost; the segments still on the
// field at the end are reachable through the crawler, as they should be.
#include <cstdio>

#include <gtest/gtest.h>

#include "probe.h"

namespace reliability {
namespace {

// Valgrind slows start-up and every turn many times over.
constexpr auto patient = 90s;

Launch under_memcheck()
{
    return wrapped(game(), ZARN_VALGRIND,
                   {"--tool=memcheck", "-q", "--leak-check=full", "--show-leak-kinds=definite,indirect",
                    "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99"});
}

// A direction whose straight line from the head to the border is clear of
// digits and starts on a blank cell, with its run key.
std::optional<std::string> clear_run_to_border(const Screen& s)
{
    auto at = head(s);
    if (!at)
        return std::nullopt;
    struct Way {
        Cell step_by;
        const char* key;
    };
    for (Way way : {Way{up, "K"}, Way{down, "J"}, Way{left, "H"}, Way{right, "L"}}) {
        Cell cell = *at + way.step_by;
        if (!is_blank(s, cell))
            continue;
        bool clear = true;
        for (; interior(s, cell); cell = cell + way.step_by)
            clear = clear && (is_blank(s, cell) || s.at(on_screen(cell)) == U'o');
        if (clear)
            return way.key;
    }
    return std::nullopt;
}

// Under an emulator (where /proc shows the emulator's own signal handlers)
// valgrind, itself an emulator of the processor, would run inside another:
// slow past the case's waits where it runs at all, so that they would judge
// the two emulators and not the game. On a real machine this never skips.
std::optional<std::string> valgrind_unusable_under_emulation()
{
    if (auto why = unreadable_handlers())
        return "valgrind would run inside an emulator here, too slow for the case's waits to judge the game (" +
               *why + ")";
    return std::nullopt;
}

TEST(Memory, AWholeGameHasNoErrorsAndLosesNothing)
{
    if (auto why = valgrind_unusable_under_emulation())
        GTEST_SKIP() << *why;
    Terminal t(under_memcheck());
    ASSERT_TRUE(t.wait_until(ready, patient)) << t.dump() << t.standard_error();

    // A few plain moves first, away from the body.
    for (Cell direction : {up, right, right, down}) {
        auto goal = t.look([&](const Screen& s) { return head(s).value() + direction; });
        if (t.look([&](const Screen& s) { return is_blank(s, goal); })) {
            ASSERT_TRUE(step(t, direction)) << t.dump();
        }
    }
    Food digit = t.look(food).value();
    ASSERT_TRUE(steer(t, digit.cell)) << "could not reach the digit\n" << t.dump();
    ASSERT_TRUE(t.wait_until([&](const Screen& s) { return s.row_text(0).find("Score:") != std::string::npos; },
                             patient))
        << t.dump();

    // Where every way to the border holds the digit or starts on the body,
    // a step into the body beside the head ends the game as well.
    auto run = t.look(clear_run_to_border);
    auto into_body = t.look([](const Screen& s) -> std::optional<std::string> {
        for (Cell d : {up, down, left, right})
            if (s.at(on_screen(head(s).value() + d)) == U'o')
                return key_for(d);
        return std::nullopt;
    });
    ASSERT_TRUE(run || into_body) << "no way to end the game by a collision\n" << t.dump();
    t.send(run ? std::string(40, (*run)[0]) : *into_body);
    auto ended = t.wait_exit(patient);
    ASSERT_TRUE(ended) << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << "valgrind's report:\n" << t.standard_error();
    EXPECT_EQ(t.standard_error(), "");
    EXPECT_EQ(t.after_curses(), game_over_text(digit.value));
    expect_terminal_restored(t);
}

}  // namespace
}  // namespace reliability
