// Random play: thousands of random key bytes, escape sequences and control
// codes, sent in bursts. The game ends with one of its result texts or keeps
// running; noise alone, with no direction key in it, changes nothing at all.
#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include "probe.h"

namespace reliability {
namespace {

// Bytes a player's terminal turns into something other than a key: the
// interrupt, quit and suspend characters raise signals, and the stop
// character would hold the game's output back.
constexpr char line_controls[] = {3, 28, 26, 19};

// Escape sequences a terminal sends, whole and broken: function keys, both
// cursor-key forms, modified keys, mouse reports, paste brackets, a title
// string, a lone escape, prefixes cut short and invalid UTF-8.
const std::vector<std::string> sequences = {
    "\x1bOP",       "\x1bOQ",          "\x1b[15~",        "\x1b[24~",      "\x1bOH",
    "\x1bOF",       "\x1b[2~",         "\x1b[3~",         "\x1b[5~",       "\x1b[6~",
    "\x1b[Z",       "\x1bOM",          "\x1b[1;5P",       "\x1b[1;2H",     "\x1b[200~x\x1b[201~",
    "\x1b[<0;10;5M", "\x1b[M !!",      "\x1b]0;zarn\x07", "\x1bP1$r\x1b\\", "\x1b",
    "\x1b[",        "\x1bO",           "\x1b[1;",         "\x1b[99999999999999999999~",
    "\x1b\x1b",     "\xc3\xa9",        "\xe2\x94\x8c",    "\xff\xfe",      "\xc3",
    "\x1b[?1;2c",   "\x1b[12;40R",
};

// Cursor keys, both as this terminal's keypad sends them and in the other form.
const std::vector<std::string> cursor_keys = {
    "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D",
    "\x1b[1;5A", "\x1b[1;2D",
};

bool is_direction_letter(char c)
{
    return std::string_view("hjklHJKL").find(c) != std::string_view::npos;
}

enum class Mode {
    play,   // everything, direction keys and giving up included
    noise,  // no direction key and no quit key: nothing may change
};

struct Random_case {
    std::string name;
    Mode mode;
    unsigned seed;
};

void PrintTo(const Random_case& c, std::ostream* os) { *os << c.name; }

// Any byte but the line's controls, Ctrl-D and the direction letters, and
// no capital A to D either, which after an escape would make a cursor key.
char noise_byte(std::mt19937& random)
{
    for (;;) {
        char c = static_cast<char>(random() % 256);
        bool line_control = std::find(std::begin(line_controls), std::end(line_controls), c) !=
                            std::end(line_controls);
        if (!line_control && c != 4 && !is_direction_letter(c) && !(c >= 'A' && c <= 'D'))
            return c;
    }
}

// Mostly noise, some escape sequences and repaints; in play, now and then a
// direction key (so that a game lasts a few thousand bytes), and rarely Ctrl-D.
std::string random_burst(std::mt19937& random, Mode mode)
{
    std::string burst;
    auto length = 1 + random() % 120;
    while (burst.size() < length) {
        auto choice = random() % 10000;
        if (choice < 7500 || (mode == Mode::noise && choice >= 9600)) {
            burst += noise_byte(random);
        } else if (choice < 9200) {
            burst += sequences[random() % sequences.size()];
        } else if (choice < 9600) {
            burst += '\f';
        } else if (choice < 9615) {
            burst += cursor_keys[random() % cursor_keys.size()];
        } else if (choice < 9630) {
            burst += "hjklHJKL"[random() % 8];
        } else if (choice < 9632) {
            burst += '\x04';
        } else {
            burst += noise_byte(random);
        }
    }
    return burst;
}

bool game_ended(const Screen& s) { return !s.alternate_screen(); }

// Bursts still on their way when the game ends reach a line back in its
// ordinary mode, whose echo would mix them into the game's last output. So
// the line starts without echo, and the game must leave it just so.
Launch on_quiet_line(Launch launch)
{
    return wrapped(std::move(launch), "/bin/sh", {"-c", "stty -echo && exec \"$0\" \"$@\""});
}

void expect_quiet_line_restored(const Terminal& t)
{
    termios expected = t.modes_before();
    expected.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    auto after = t.modes_after();
    ASSERT_TRUE(after.has_value()) << "the line's modes could not be read after the end";
    EXPECT_TRUE(same_modes(expected, *after))
        << "expected: " << describe(expected) << "\nafter:    " << describe(*after);
    EXPECT_TRUE(t.cursor_visible()) << t.dump();
}

constexpr std::size_t bytes_per_game = 3000;

class Random_play : public testing::TestWithParam<Random_case> {};

TEST_P(Random_play, EndsWithAResultOrKeepsRunning)
{
    const Random_case& c = GetParam();
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 random(c.seed);
    auto t = start_game(on_quiet_line(game()));
    ASSERT_TRUE(t);
    Grid first = t->text();

    std::size_t sent = 0;
    while (sent < bytes_per_game && !t->look(game_ended)) {
        std::string burst = random_burst(random, c.mode);
        t->send(burst);
        sent += burst.size();
        // A pause between bursts, cut short by the game's end; now and then
        // one long enough for the idle tick.
        auto pause = random() % 20 == 0 ? between(random, 1s, 1500ms) : between(random, 0ms, 25ms);
        t->wait_until(game_ended, pause);
    }
    bool ended_itself = t->look(game_ended);
    SCOPED_TRACE(std::to_string(sent) + " bytes sent; the game " +
                 (ended_itself ? "ended by itself" : "was still running"));
    if (!ended_itself) {
        if (c.mode == Mode::noise) {
            ASSERT_TRUE(t->wait_until([&](const Screen& s) { return s.text() == first; }, 2s))
                << "noise changed the board\n" << grid_difference(first, t->text());
        }
        t->control('D');
    } else {
        EXPECT_EQ(c.mode, Mode::play) << "noise ended the game after " << sent << " bytes";
    }
    auto ended = t->wait_exit();
    ASSERT_TRUE(ended) << "the game did not end after " << sent << " bytes\n" << t->dump();
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_TRUE(is_result_text(t->after_curses())) << "after curses: " << testing::PrintToString(t->after_curses());
    EXPECT_EQ(t->standard_error(), "");
    expect_quiet_line_restored(*t);
    if (c.mode == Mode::noise) {
        EXPECT_EQ(t->after_curses(), game_over_text(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Random_play,
    testing::Values(Random_case{"play_1", Mode::play, 1}, Random_case{"play_2", Mode::play, 2},
                    Random_case{"play_3", Mode::play, 3}, Random_case{"play_4", Mode::play, 4},
                    Random_case{"play_5", Mode::play, 5}, Random_case{"play_6", Mode::play, 6},
                    Random_case{"noise_1", Mode::noise, 1},
                    Random_case{"noise_2", Mode::noise, 2}, Random_case{"noise_3", Mode::noise, 3}),
    By_name());

}  // namespace
}  // namespace reliability
