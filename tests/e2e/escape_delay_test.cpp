// Arrow keys whose bytes arrive spread out, as over a slow or congested
// line: read as one key as long as the rest follows the Escape within the
// delay, which ESCDELAY sets, or the line's speed lengthens: 100 ms at least,
// the time of 16 characters on a slow line (533 ms at 300 baud), and curses'
// own second on a line whose speed curses cannot name. The gaps lie well
// inside those delays and well outside shorter ones. An ESCDELAY curses
// cannot read leaves the game's own delay.
#include <thread>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {


struct Split_arrow_case {
    const char* name;
    speed_t speed;
    std::vector<std::string> environment;
    Clock::duration gap;     // between one byte of the arrow and the next
    const char* capability;  // the arrow, as the terminal's description gives it
    Cell direction;
};

void PrintTo(const Split_arrow_case& c, std::ostream* os) { *os << c.name; }

class Split_arrow : public testing::TestWithParam<Split_arrow_case> {};

// Sends the bytes one at a time, each `gap` after the one before.
void send_spread(Terminal& t, const std::string& bytes, Clock::duration gap)
{
    auto first = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(first + gap * static_cast<int>(i));
        t.send(bytes.substr(i, 1));
    }
}

TEST_P(Split_arrow, IsReadAsOneKeyAndMovesOneStep)
{
    const Split_arrow_case& c = GetParam();
    Launch launch = game();
    launch.speed = c.speed;
    launch.environment = c.environment;
    Cell target = start_head + c.direction;
    // A byte sent late because the test process stalled proves nothing.
    retry_up_to_three_times_if(keys_further_apart_than(c.gap + c.gap / 4), [&](std::unique_ptr<Terminal>& t) {
        t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, c.direction, 2)));
        ASSERT_TRUE(t);
        std::size_t from = t->mark();
        std::string arrow = terminfo_string(launch.term, c.capability);
        ASSERT_GT(arrow.size(), 1u);
        send_spread(*t, arrow, c.gap);
        // The longest delay a case allows is one second after the Escape.
        EXPECT_TRUE(t->wait_until([&](const Screen& s) { return head(s) == target; }, 3s))
            << "the arrow was not read as one key\n" << t->dump();
        EXPECT_EQ(head_trail(*t, from), (std::vector<Cell>{start_head, target}));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split_arrow,
    testing::Values(Split_arrow_case{"20ms_apart_at_38400_baud", B38400, {}, 20ms, "kcuf1", right},
                    Split_arrow_case{"80ms_apart_at_300_baud", B300, {}, 80ms, "kcuf1", right},
                    Split_arrow_case{"300ms_apart_with_ESCDELAY_1000", B38400, {"ESCDELAY=1000"},
                                     300ms, "kcud1", down},
                    Split_arrow_case{"20ms_apart_with_ESCDELAY_empty", B38400, {"ESCDELAY="},
                                     20ms, "kcud1", down},
                    // curses reads the number in any base strtol takes.
                    Split_arrow_case{"300ms_apart_with_ESCDELAY_hexadecimal_1000", B38400,
                                     {"ESCDELAY=0x3e8"}, 300ms, "kcud1", down},
                    Split_arrow_case{"300ms_apart_with_ESCDELAY_octal_1000", B38400,
                                     {"ESCDELAY=01750"}, 300ms, "kcud1", down},
                    Split_arrow_case{"70ms_apart_at_38400_baud", B38400, {}, 70ms, "kcuf1", right},
                    Split_arrow_case{"375ms_apart_at_300_baud", B300, {}, 375ms, "kcuf1", right},
                    // The kernel's code for a speed given in other terms.
                    Split_arrow_case{"500ms_apart_at_a_speed_curses_cannot_name", CBAUDEX, {},
                                     500ms, "kcud1", down}),
    By_name());

// An ESCDELAY that curses cannot read counts as unset: the game's own delay
// of 100 ms on a fast line applies, not curses' second, and an arrow split
// 300 ms apart falls apart into keys the game ignores. It is the first key,
// so no tick moves the crawler meanwhile. An ESCDELAY of 0 is one curses
// reads: no delay at all, so an arrow split 20 ms apart falls apart too.
struct Unusable_case {
    const char* name;
    std::string escdelay;
    Clock::duration gap = 300ms;
};

void PrintTo(const Unusable_case& c, std::ostream* os) { *os << c.name; }

class Unusable_escdelay : public testing::TestWithParam<Unusable_case> {};

TEST_P(Unusable_escdelay, SplitsAnArrowSentSpreadOut)
{
    const Unusable_case& c = GetParam();
    Launch launch = game();
    launch.environment = {"ESCDELAY=" + c.escdelay};
    auto t = start_game(launch);
    ASSERT_TRUE(t);
    std::size_t from = t->mark();
    std::string arrow = terminfo_string(launch.term, "kcud1");
    ASSERT_GT(arrow.size(), 1u);
    send_spread(*t, arrow, c.gap);
    EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(start_head), 1500ms))
        << "the arrow was read as one key\n" << t->dump();
    auto trail = head_trail(*t, from);
    EXPECT_TRUE(trail.empty() || trail == std::vector<Cell>{start_head}) << "the head went " << describe(trail);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unusable_escdelay,
                         testing::Values(Unusable_case{"empty", ""}, Unusable_case{"not_a_number", "abc"},
                                         Unusable_case{"negative", "-5"},
                                         Unusable_case{"number_and_more", "12x"},
                                         Unusable_case{"zero_20ms_apart", "0", 20ms}),
                         By_name());

}  // namespace
}  // namespace pty_harness
