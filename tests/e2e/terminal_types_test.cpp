// Terminal types and locales: how the border's corners go out (as UTF-8 box
// characters to the Linux console in a UTF-8 locale, known by its name where
// its description does not say, through the terminal's line-drawing switch
// elsewhere), and types that cannot address the cursor, refused before a
// single byte reaches the terminal.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "checks.h"
#include "scratch.h"

namespace pty_harness {
namespace {

const Grid first_board = board(80, 24, start_layout(80, 24, 7));
const std::vector<std::string> box_corners = {"┌", "┐", "└", "┘"};
constexpr char shift_out = '\x0e';

bool holds(const std::string& text, const std::string& part)
{
    return !part.empty() && text.find(part) != std::string::npos;
}

// --- Descriptions made here ------------------------------------------------

// Terminal descriptions of our own, compiled with tic into a directory that
// is given to the game as TERMINFO: two that cannot move the cursor, two
// whose line-drawing set the game must read right (one with magic-cookie
// glitches, one whose acsc names the corners only as replacements, read
// singly rather than in pairs), and the Linux console's and GNU screen's
// without their U8 capability.
const char* const made_entries =
    "zarn-hardcopy|test hard-copy terminal, hc, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "zarn-xmc|test terminal with magic cookie glitches, cols#80, lines#24, xmc#1,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "\tsmso=\\E[7m, rmso=\\E[m, smacs=\\E(0, rmacs=\\E(B, acsc=jjkkllmmqqxx,\n"
    "zarn-acsc-pairs|test terminal whose line-drawing pairs map no corner, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "\tsmacs=\\E(0, rmacs=\\E(B, acsc=albkcmdjez,\n"
    "zarn-generic|test generic terminal, gn, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n";

// The directory, made once for the whole run and removed at its end; empty
// if tic failed.
struct Made_terminfo {
    std::string directory;
    ~Made_terminfo()
    {
        std::error_code ignored;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ignored);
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
        std::string screen_source = base + "/screen.src";
        // The same with a way to repeat a character, so that the locale
        // curses gets shows in the border's bytes.
        std::string screen_rep_source = base + "/screen-rep.src";
        std::ofstream(screen_rep_source) << "zarn-screen-rep|screen without U8 that repeats,\n"
                                            "\trep=%p1%c\\E[%p2%{1}%-%db, use=zarn-screen,\n";
        std::string command = "tic -o '" + base + "' '" + source + "' && " +
                              "infocmp -x linux | sed 's/ U8#[0-9]*,//' > '" + linux_source + "' && " +
                              "! grep -q U8 '" + linux_source + "' && " +
                              "tic -x -o '" + base + "' '" + linux_source + "' && " +
                              "infocmp -x screen | sed -e 's/ U8#[0-9]*,//' -e 's/^screen|/zarn-screen|/' > '" +
                              screen_source + "' && " + "! grep -q U8 '" + screen_source + "' && " +
                              "tic -x -o '" + base + "' '" + screen_source + "' && " +
                              "TERMINFO='" + base + "' tic -x -o '" + base + "' '" + screen_rep_source + "'";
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
    std::string termcap = "";  // TERMCAP, if not empty
    // A type this process knows with the same line-drawing switch, for a
    // made one it does not know; empty: the type itself.
    std::string switch_as = "";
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
    if (!c.termcap.empty())
        launch.environment.push_back("TERMCAP=" + c.termcap);
    auto t = start_game(launch);
    ASSERT_TRUE(t);

    std::string first_frame = t->output();
    std::string line_drawing = terminfo_string(c.switch_as.empty() ? c.term : c.switch_as, "smacs");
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
    EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(start_head), 1200ms)) << t->dump();
    // Taken before the ending, whose text may scroll the board on a type
    // without an alternate screen.
    auto trail = head_trail(*t, from);
    EXPECT_TRUE(trail.empty() || trail == std::vector<Cell>{start_head}) << "the head went " << describe(trail);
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
                                "*\x1b[76b"},
                    // A TERMCAP that names screen but says nothing of its line
                    // drawing: the C locale, as for screen without one.
                    Corner_case{"screen_under_a_termcap_without_hhII00", "zarn-screen-rep", "C.UTF-8", false,
                                "*\x1b[76b", true, "SC|screen|VT 100/ANSI X3.64 virtual terminal:am:",
                                "screen"}),
    By_name());

// --- The corners as curses itself would draw them --------------------------

// How the corners reached the terminal, read from the bytes (the emulated
// screen does not understand every type's cursor moves): which UTF-8 box
// corners went out, whether the type's line-drawing switch did, and whether
// neither, where curses draws a "+" (which cannot be told apart from a
// byte of some types' cursor addresses).
struct Corner_form {
    std::string box_characters;
    bool line_drawing = false;
    friend bool operator==(const Corner_form&, const Corner_form&) = default;
};

void PrintTo(const Corner_form& f, std::ostream* os)
{
    *os << "box characters \"" << f.box_characters << "\""
        << (f.line_drawing ? ", the line-drawing switch" : "");
}

// What went out until the program fell quiet with its first screen drawn.
Corner_form corner_form(const Terminal& t)
{
    Corner_form form;
    std::string out = t.output();
    for (const std::string& corner : box_corners)
        if (holds(out, corner))
            form.box_characters += corner;
    form.line_drawing = holds(out, terminfo_string(t.launch().term, "smacs"));
    return form;
}

bool drawn_and_quiet(const Terminal& t)
{
    return t.wait_output(0) && t.wait_settled(300ms);
}

struct Reference_case {
    const char* name;
    std::string term;
    std::vector<std::string> environment;  // LC_ALL and perhaps NCURSES_NO_UTF8_ACS
    // The description is the one in made_entries' directory; the test process
    // knows no such type, so only the box characters are compared.
    bool made_here = false;
};

void PrintTo(const Reference_case& c, std::ostream* os) { *os << c.name; }

class Corners_as_curses_draws_them : public testing::TestWithParam<Reference_case> {};

TEST_P(Corners_as_curses_draws_them, GoOutAsFromAPlainCursesProgram)
{
    const Reference_case& c = GetParam();
    if (!c.made_here && terminfo_string(c.term, "cup").empty())
        GTEST_SKIP() << c.term << " is not installed here (Debian's ncurses-term has it)";
    Launch launch = game();
    launch.term = c.term;
    launch.environment = c.environment;
    if (c.made_here) {
        ASSERT_FALSE(made_terminfo().empty()) << "tic could not compile the test's entries";
        launch.environment.push_back("TERMINFO=" + made_terminfo());
    }

    Launch reference = launch;
    reference.program = ZARN_CORNER_REFERENCE;
    Terminal curses_itself(reference);
    ASSERT_TRUE(drawn_and_quiet(curses_itself)) << curses_itself.dump();
    Corner_form expected = corner_form(curses_itself);
    curses_itself.send("q");
    EXPECT_EQ(curses_itself.wait_exit(), exit_status(0));

    Terminal t(launch);
    ASSERT_TRUE(drawn_and_quiet(t)) << t.dump();
    EXPECT_EQ(corner_form(t), expected) << t.dump();
    t.control('D');
    ASSERT_EQ(t.wait_exit(), exit_status(0)) << t.dump();
    EXPECT_TRUE(t.output().ends_with(game_over_text(0)));
    EXPECT_EQ(t.standard_error(), "");
}

// NCURSES_NO_UTF8_ACS counts as set whatever its value, and as a number
// only when it is one. Types without a line-drawing set get Unicode corners
// from curses in a UTF-8 locale.
INSTANTIATE_TEST_SUITE_P(
    Cases, Corners_as_curses_draws_them,
    testing::Values(
        Reference_case{"linux_utf8", "linux", {"LC_ALL=C.UTF-8"}},
        Reference_case{"linux_utf8_acs_setting_empty", "linux", {"LC_ALL=C.UTF-8", "NCURSES_NO_UTF8_ACS="}},
        Reference_case{"linux_utf8_acs_setting_yes", "linux", {"LC_ALL=C.UTF-8", "NCURSES_NO_UTF8_ACS=yes"}},
        Reference_case{"linux_utf8_acs_setting_0", "linux", {"LC_ALL=C.UTF-8", "NCURSES_NO_UTF8_ACS=0"}},
        Reference_case{"linux_utf8_acs_setting_1", "linux", {"LC_ALL=C.UTF-8", "NCURSES_NO_UTF8_ACS=1"}},
        Reference_case{"xterm_r5_utf8", "xterm-r5", {"LC_ALL=C.UTF-8"}},
        Reference_case{"sun_utf8", "sun", {"LC_ALL=C.UTF-8"}},
        Reference_case{"vt52_utf8", "vt52", {"LC_ALL=C.UTF-8"}},
        Reference_case{"adm3a_utf8", "adm3a", {"LC_ALL=C.UTF-8"}},
        Reference_case{"ansi_mini_utf8", "ansi-mini", {"LC_ALL=C.UTF-8"}},
        Reference_case{"hp2621_utf8", "hp2621", {"LC_ALL=C.UTF-8"}},
        Reference_case{"tvi912_utf8", "tvi912", {"LC_ALL=C.UTF-8"}},
        Reference_case{"xterm_256color_utf8", "xterm-256color", {"LC_ALL=C.UTF-8"}},
        Reference_case{"xterm_256color_c", "xterm-256color", {"LC_ALL=C"}},
        Reference_case{"vt100_utf8", "vt100", {"LC_ALL=C.UTF-8"}},
        Reference_case{"vt100_c", "vt100", {"LC_ALL=C"}},
        Reference_case{"screen_utf8", "screen", {"LC_ALL=C.UTF-8"}},
        Reference_case{"screen_256color_utf8", "screen-256color", {"LC_ALL=C.UTF-8"}},
        // Glitches rule out the line-drawing attribute: not drawn through the switch.
        Reference_case{"magic_cookie_glitches_utf8", "zarn-xmc", {"LC_ALL=C.UTF-8"}, true},
        Reference_case{"magic_cookie_glitches_c", "zarn-xmc", {"LC_ALL=C"}, true},
        // acsc=albkcmdjez maps a, b, c, d and e; read singly it would seem to map the corners.
        Reference_case{"acsc_read_in_pairs_utf8", "zarn-acsc-pairs", {"LC_ALL=C.UTF-8"}, true},
        // Without U8, the rule for GNU screen comes from its own TERMCAP.
        Reference_case{"screen_without_U8_utf8", "zarn-screen", {"LC_ALL=C.UTF-8"}, true},
        Reference_case{"screen_without_U8_utf8_under_screens_termcap", "zarn-screen",
                       {"LC_ALL=C.UTF-8", "TERMCAP=SC|screen|VT 100/ANSI X3.64 virtual terminal:hhII00:"},
                       true},
        // A TERMCAP that names screen but says nothing of its line drawing.
        Reference_case{"screen_without_U8_utf8_under_a_termcap_without_hhII00", "zarn-screen",
                       {"LC_ALL=C.UTF-8", "TERMCAP=SC|screen|VT 100/ANSI X3.64 virtual terminal:am:"},
                       true}),
    By_name());

// --- With the terminal's own description ------------------------------------

struct Untrimmed_case {
    const char* name;
    std::function<Launch(Launch)> prepared;  // how the game is started
};

// The description inline in TERMINFO, as ncurses reads it, with the extended
// capabilities too: "b64:" and the compiled entry in base64.
std::string inline_entry(const std::string& term)
{
    std::string text;
    if (FILE* pipe = ::popen(("infocmp -x -0 -q -Q2 '" + term + "'").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void PrintTo(const Untrimmed_case& c, std::ostream* os) { *os << c.name; }

class Untrimmed_description : public testing::TestWithParam<Untrimmed_case> {};

// Where curses would not load a trimmed description handed to it, the game
// hands none, and curses loads the terminal's own: the game costs more bytes
// (curses jumps to rows and columns alone along the border) but plays and
// ends the same, with curses' own switches to the alternate screen and
// back, none doubled, and leaves nothing behind.
TEST_P(Untrimmed_description, PlaysAndEndsTheSame)
{
    const Untrimmed_case& c = GetParam();
    Launch plain = game();
    plain.term = "xterm-256color";
    Launch launch = c.prepared(plain);
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    EXPECT_TRUE(jumps_to_a_row_or_column(t->output())) << "drawn as if trimmed";
    std::string enter = terminfo_string(launch.term, "smcup");
    std::size_t first = t->output().find(enter);
    ASSERT_NE(first, std::string::npos) << "curses never entered the alternate screen";
    EXPECT_EQ(t->output().find(enter, first + 1), std::string::npos) << "entered twice";
    // The description's extended part is loaded too: Ctrl-Home (kHOM5,
    // ending in "H") is one key, which the game ignores, not a run to the left.
    std::string ctrl_home = terminfo_string(launch.term, "kHOM5");
    ASSERT_FALSE(ctrl_home.empty());
    t->send(ctrl_home);
    EXPECT_TRUE(t->stays_false_exactly_for(head_away_from(start_head), 1200ms)) << t->dump();
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    expect_game_over(*t, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Untrimmed_description,
    testing::Values(
        // ncurses passes over a description inline in TERMINFO while TERMCAP is set.
        Untrimmed_case{"termcap_set",
                       [](Launch launch) {
                           launch.environment.push_back("TERMCAP=");
                           return launch;
                       }},
        // ncurses reads a description inline only from 6.1 on.
        Untrimmed_case{"curses_older_than_6_1",
                       [](Launch launch) {
                           return with_start_hooks(launch, {"ZARN_TEST_CURSES_VERSION=ncurses 6.0.20150808"});
                       }},
        // The player's own TERMINFO holds the description itself.
        Untrimmed_case{"terminfo_holding_the_description",
                       [](Launch launch) {
                           launch.environment.push_back("TERMINFO=" + inline_entry(launch.term));
                           return launch;
                       }}),
    By_name());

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
    } else if (std::system(("infocmp '" + c.term + "' >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << c.term << " is not installed here (Debian's ncurses-term has it)";
    }
#ifdef ZARN_LSAN_SUPPRESSIONS
    // Curses may keep a block it allocated for a terminal it gives up on.
    launch.environment.push_back("LSAN_OPTIONS=suppressions=" ZARN_LSAN_SUPPRESSIONS
                                 ":print_suppressions=0");
#endif
    Terminal t(launch);
    expect_refused(t, "zarn: TERM=" + c.term + " cannot move the cursor; set TERM to your terminal's type\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, Cannot_move_the_cursor,
                         testing::Values(Refused_case{"dumb", "dumb", false},
                                         Refused_case{"hard_copy", "zarn-hardcopy", true},
                                         Refused_case{"generic", "zarn-generic", true},
                                         Refused_case{"generic_installed", "unknown", false}),
                         By_name());

}  // namespace
}  // namespace pty_harness
