// The emulated screen checked against what a VT100 or xterm does with the
// bytes the terminal cases rely on: UTF-8 text, the line-drawing switch, the
// scroll region's margins for cursor-up and cursor-down, a repeated character
// up to the last column, and the environment a launch hands to its program.
#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

struct Emulation_case {
    const char* name;
    std::string bytes;  // fed to a fresh 24x80 screen, whole and then one byte at a time
    Position cursor;    // where the cursor must end
    Position cell;      // and a cell that must show
    char32_t glyph;
};

void PrintTo(const Emulation_case& c, std::ostream* os) { *os << c.name; }

class Emulated_screen : public testing::TestWithParam<Emulation_case> {};

TEST_P(Emulated_screen, ShowsWhatAHardwareTerminalShows)
{
    const Emulation_case& c = GetParam();
    Screen whole(24, 80);
    whole.feed(c.bytes);
    Screen bytewise(24, 80);
    for (char byte : c.bytes)
        bytewise.feed(std::string(1, byte));
    for (const Screen* s : {&whole, &bytewise}) {
        EXPECT_EQ(s->cursor(), c.cursor) << describe(s->cursor());
        EXPECT_EQ(s->at(c.cell), c.glyph) << utf8(s->at(c.cell));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Emulated_screen,
    testing::Values(
        Emulation_case{"utf8_box_corner", "\xe2\x94\x8c", {0, 1}, {0, 0}, U'┌'},
        Emulation_case{"line_drawing_corner", "\x1b(0l\x1b(B", {0, 1}, {0, 0}, U'┌'},
        Emulation_case{"down_stops_at_the_bottom_margin", "\x1b[1;20r\x1b[18;1H\x1b[5BX", {19, 1},
                       {19, 0}, U'X'},
        Emulation_case{"down_goes_on_below_the_margin", "\x1b[1;20r\x1b[21;1H\x1b[2BX", {22, 1},
                       {22, 0}, U'X'},
        Emulation_case{"up_stops_at_the_top_margin", "\x1b[5;20r\x1b[7;1H\x1b[9AX", {4, 1},
                       {4, 0}, U'X'},
        Emulation_case{"whole_screen_again", "\x1b[1;20r\x1b[r\x1b[18;1H\x1b[5BX", {22, 1},
                       {22, 0}, U'X'},
        // A region past the last row, or of a single row, leaves the region
        // and the cursor as they were.
        Emulation_case{"region_past_the_last_row_is_ignored",
                       "\x1b[1;20r\x1b[3;4H\x1b[1;25r\x1b[20BX", {19, 4}, {19, 3}, U'X'},
        Emulation_case{"region_of_one_row_is_ignored", "\x1b[3;4H\x1b[7;7r\x1b[30BX", {23, 4},
                       {23, 3}, U'X'},
        Emulation_case{"region_to_the_last_row", "\x1b[1;20r\x1b[1;24r\x1b[18;1H\x1b[5BX",
                       {22, 1}, {22, 0}, U'X'},
        // A repeat that stops short of the last column leaves it for the next
        // character; one that reaches it wraps that character, as a written
        // last column does.
        Emulation_case{"repeat_short_of_the_last_column", "\x1b[24;1Hm\x1b[78bj", {23, 79},
                       {23, 79}, U'j'},
        Emulation_case{"repeat_to_the_last_column", "\x1b[24;1Hm\x1b[79bj", {23, 1}, {23, 0},
                       U'j'}),
    By_name());

TEST(Launch_environment, AddsEntriesAndReplacesDefaultsOfTheSameName)
{
    Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "echo \"$LC_ALL $ZARN_EXTRA $TERM\" >&2"};
    launch.environment = {"LC_ALL=C.UTF-8", "ZARN_EXTRA=yes"};
    Terminal t(launch);
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.standard_error(), "C.UTF-8 yes xterm\n");
}

}  // namespace
}  // namespace pty_harness
