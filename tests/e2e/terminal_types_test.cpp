// Terminal types and locales: how the border's corners go out (as UTF-8 box
// characters to the Linux console in a UTF-8 locale, known by its name where
// its description does not say, through the terminal's line-drawing switch
// elsewhere), and types that cannot address the cursor, refused before a
// single byte reaches the terminal.
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "checks.h"

namespace e2e {
namespace {

const Cell start{9, 12};
const Grid first_board = board(80, 24, start_layout(80, 24, 7));
const std::vector<std::string> box_corners = {"┌", "┐", "└", "┘"};
constexpr char shift_out = '\x0e';

bool holds(const std::string& text, const std::string& part)
{
    return !part.empty() && text.find(part) != std::string::npos;
}

// --- Descriptions made here ------------------------------------------------

// Terminal descriptions of our own, compiled with tic into a directory that
// is given to the game as TERMINFO: two that cannot move the cursor, and the
// Linux console's without its U8 capability.
const char* const made_entries =
    "zarn-hardcopy|test hard-copy terminal, hc, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "zarn-generic|test generic terminal, gn, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n";

// The directory, made once for the whole run and removed at its end; empty
// if tic failed.
struct Made_terminfo {
    std::string directory;
    ~Made_terminfo()
    {
        if (!directory.empty())
            std::system(("rm -rf '" + directory + "'").c_str());
    }
};

const std::string& made_terminfo()
{
    static const Made_terminfo made{[] {
        std::string base = testing::TempDir() + "zarn-terminfo-XXXXXX";
        if (::mkdtemp(base.data()) == nullptr)
            return std::string();
        std::string source = base + "/entries.src";
        std::ofstream(source) << made_entries;
        std::string linux_source = base + "/linux.src";
        std::string command = "tic -o '" + base + "' '" + source + "' && " +
                              "infocmp -x linux | sed 's/ U8#[0-9]*,//' > '" + linux_source + "' && " +
                              "! grep -q U8 '" + linux_source + "' && " +
                              "tic -x -o '" + base + "' '" + linux_source + "'";
        return std::system(command.c_str()) == 0 ? base : std::string();
    }()};
    return made.directory;
}

// --- The corners ----------------------------------------------------------

struct Corner_case {
    const char* name;
    std::string term;
    std::string locale;  // LC_ALL
    bool box_characters;  // true: the corners go out as UTF-8; false: through smacs
    // How the 77 stars between the top corners go out, where the terminal
    // repeats a character on request: in a Unicode locale curses never
    // asks, so a locale that changes no corner must not cost those bytes.
    std::string border_row = "";
    bool made_here = false;  // the description is the one in made_entries' directory
};

void PrintTo(const Corner_case& c, std::ostream* os) { *os << c.name; }

class Corners : public testing::TestWithParam<Corner_case> {};

TEST_P(Corners, GoOutAsTheTerminalShowsThemAndTheLocaleChangesNothingElse)
{
    const Corner_case& c = GetParam();
    Launch launch = game();
    launch.term = c.term;
    launch.environment = {"LC_ALL=" + c.locale};
    if (c.made_here) {
        ASSERT_FALSE(made_terminfo().empty()) << "tic could not compile the test's entries";
        launch.environment.push_back("TERMINFO=" + made_terminfo());
    }
    auto t = start_game(launch);
    ASSERT_TRUE(t);

    std::string first_frame = t->output();
    std::string line_drawing = terminfo_string(c.term, "smacs");
    ASSERT_FALSE(line_drawing.empty()) << c.term << " has no smacs";
    for (const std::string& corner : box_corners)
        EXPECT_EQ(holds(first_frame, corner), c.box_characters) << "the corner " << corner;
    if (c.box_characters) {
        EXPECT_EQ(first_frame.find(shift_out), std::string::npos) << "a shift-out byte went out";
        EXPECT_FALSE(holds(first_frame, line_drawing)) << "the line-drawing switch went out";
    } else {
        EXPECT_TRUE(holds(first_frame, line_drawing)) << "the line-drawing switch never went out";
    }
    if (!c.border_row.empty()) {
        EXPECT_TRUE(holds(first_frame, c.border_row)) << "the border went out star by star";
    }
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);

    // The two bytes of "é" are two keys the game ignores.
    std::size_t from = t->mark();
    t->send("\xc3\xa9");
    EXPECT_TRUE(t->stays_false(head_away_from(start), 1200ms)) << t->dump();
    // Taken before the ending, whose text may scroll the board on a type
    // without an alternate screen.
    auto trail = head_trail(*t, from);
    EXPECT_TRUE(trail.empty() || trail == std::vector<Cell>{start}) << "the head went " << describe(trail);
    t->control('D');
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    // Not every type has an exit-ca sequence to find the text after.
    EXPECT_TRUE(t->output().ends_with(game_over_text(0))) << "the output ends with: "
        << t->output().substr(t->output().size() > 120 ? t->output().size() - 120 : 0);
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Corners,
    testing::Values(Corner_case{"linux_console_in_utf8", "linux", "C.UTF-8", true},
                    // Without U8, curses knows the console by its name, and
                    // so draws ┌ (E2 94 8C) and no line-drawing switch.
                    Corner_case{"linux_console_without_U8_in_utf8", "linux", "C.UTF-8", true, "", true},
                    Corner_case{"xterm_256color_in_c", "xterm-256color", "C", false, "*\x1b[76b"},
                    Corner_case{"xterm_256color_in_utf8", "xterm-256color", "C.UTF-8", false,
                                "*\x1b[76b"}),
    By_name());

// --- Without the trimmed copy of the description ---------------------------

// Where no private copy of the description can be made, curses loads the
// terminal's own: the game costs more bytes but plays and ends the same,
// with curses' own switches to the alternate screen and back, none doubled.
TEST(Untrimmed_description, PlaysAndEndsTheSame)
{
    Launch launch = game();
    launch.term = "xterm-256color";
    launch.environment = {"TMPDIR=/nonexistent/zarn"};
    auto t = start_game(launch, digit_not_on(line_of(start, up, 3)));
    ASSERT_TRUE(t);
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    std::string enter = terminfo_string(launch.term, "smcup");
    std::size_t first = t->output().find(enter);
    ASSERT_NE(first, std::string::npos) << "curses never entered the alternate screen";
    EXPECT_EQ(t->output().find(enter, first + 1), std::string::npos) << "entered twice";
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    expect_game_over(*t, 0);
}

// --- Types that cannot address the cursor ---------------------------------

struct Refused_case {
    const char* name;
    std::string term;
    bool made_here;  // the entry is one of made_entries
};

void PrintTo(const Refused_case& c, std::ostream* os) { *os << c.name; }

class Cannot_move_the_cursor : public testing::TestWithParam<Refused_case> {};

TEST_P(Cannot_move_the_cursor, IsRefusedBeforeTheScreenIsTouched)
{
    const Refused_case& c = GetParam();
    Launch launch = game();
    launch.term = c.term;
    if (c.made_here) {
        ASSERT_FALSE(made_terminfo().empty()) << "tic could not compile the test's entries";
        launch.environment.push_back("TERMINFO=" + made_terminfo());
    }
#ifdef ZARN_LSAN_SUPPRESSIONS
    // Curses may keep a block it allocated for a terminal it gives up on.
    launch.environment.push_back("LSAN_OPTIONS=suppressions=" ZARN_LSAN_SUPPRESSIONS
                                 ":print_suppressions=0");
#endif
    Terminal t(launch);
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "the game did not end by itself\n" << t.dump();
    EXPECT_EQ(*ended, exit_status(1));
    EXPECT_EQ(t.standard_error(),
              "zarn: TERM=" + c.term + " cannot move the cursor; set TERM to your terminal's type\n");
    EXPECT_EQ(t.output(), "") << "the game wrote to the terminal";
    ASSERT_TRUE(t.modes_after());
    EXPECT_TRUE(same_modes(t.modes_before(), *t.modes_after())) << describe(*t.modes_after());
}

INSTANTIATE_TEST_SUITE_P(Cases, Cannot_move_the_cursor,
                         testing::Values(Refused_case{"dumb", "dumb", false},
                                         Refused_case{"hard_copy", "zarn-hardcopy", true},
                                         Refused_case{"generic", "zarn-generic", true}),
                         By_name());

}  // namespace
}  // namespace e2e
