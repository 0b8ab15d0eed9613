// Terminal descriptions as users keep them: an edited entry whose screen
// switches are long or only half there, a broken entry, and entries where
// curses does or does not look. The game leaves the shell's screen as it
// found it, and refuses a type only when curses loads it and it cannot
// place the cursor; every other failure keeps curses' own message.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "checks.h"
#include "scratch.h"

namespace pty_harness {
namespace {

namespace fs = std::filesystem;


std::string run_for_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Compiles terminfo source with tic into `dir`; false if tic failed.
bool compile(const std::string& source, const fs::path& dir)
{
    fs::create_directories(dir);
    fs::path file = dir / "entries.src";
    std::ofstream(file) << source;
    std::string command = "tic -x -o '" + dir.string() + "' '" + file.string() + "' 2>/dev/null";
    bool compiled = std::system(command.c_str()) == 0;
    fs::remove(file);
    return compiled;
}

// The installed description of `term` as source, with one capability's
// field replaced by `field` (nothing: the capability removed).
std::string edited_source(const std::string& term, const std::string& capability,
                          const std::string& field)
{
    std::string source = run_for_output("infocmp -x '" + term + "'");
    std::size_t at = source.find(" " + capability + "=");
    if (at == std::string::npos)
        at = source.find("\t" + capability + "=");
    if (at == std::string::npos)
        return {};
    // A field ends at the first comma not escaped by a backslash.
    std::size_t end = at + 1;
    while (end < source.size() && !(source[end] == ',' && source[end - 1] != '\\'))
        ++end;
    source.replace(at + 1, end + 1 - (at + 1), field.empty() ? "" : field + ",");
    return source;
}

// --- The screen switches ----------------------------------------------------

// What the shell showed before the game; it must be back afterwards.
constexpr const char* shell_line = "shell output before the game";

// The whole normal screen after the game: the shell's line, the cursor's
// row it was left on, and the game-over text under them.
Grid shell_screen_after_game_over()
{
    Grid grid(24, std::string(80, ' '));
    auto put = [&grid](int row, const std::string& text) { grid[row].replace(0, text.size(), text); };
    put(0, shell_line);
    put(2, "Well, you ran into something and the game is over.");
    put(3, "Your final score was 0");
    return grid;
}

Launch after_shell_line(const fs::path& terminfo)
{
    Launch launch = game();
    launch.term = "xterm-256color";
    launch.environment = {"TERMINFO=" + terminfo.string()};
    launch.args = {"-c", std::string("printf '%s\\n' '") + shell_line + "'; exec \"$0\"",
                   ZARN_BINARY};
    launch.program = "/bin/sh";
    return launch;
}

// An rmcup longer than any fixed buffer the game might keep it in still
// takes the terminal back to the shell's screen.
TEST(Screen_switches, LongExitSequenceStillLeavesTheAlternateScreen)
{
    Scratch_dir dir;
    std::string rmcup = terminfo_string("xterm-256color", "rmcup");
    ASSERT_FALSE(rmcup.empty());
    std::string long_field = "rmcup=\\E[?1049l\\E[23;0;0t";
    for (int i = 0; i < 40; ++i)
        long_field += "\\E[m";
    std::string source = edited_source("xterm-256color", "rmcup", long_field);
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(compile(source, dir.path())) << source;
    std::string long_rmcup = "\x1b[?1049l\x1b[23;0;0t";
    for (int i = 0; i < 40; ++i)
        long_rmcup += "\x1b[m";

    auto t = start_up_to_40_games_until(after_shell_line(dir.path()), digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->look([](const Screen& s) { return s.alternate_screen(); }))
        << "the game did not enter the alternate screen";
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    EXPECT_NE(t->output().find(long_rmcup), std::string::npos) << "the whole rmcup never went out";
    EXPECT_FALSE(t->look([](const Screen& s) { return s.alternate_screen(); }))
        << "still on the alternate screen\n" << t->dump();
    Grid expected = shell_screen_after_game_over();
    Grid shown = t->text();
    EXPECT_EQ(shown, expected) << grid_difference(expected, shown);
    EXPECT_TRUE(t->output().ends_with(game_over_text(0)));
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

// A description that can enter the alternate screen but not leave it: the
// game never enters it, and plays and ends as on any terminal.
TEST(Screen_switches, EntryWithoutAnExitSequenceIsNeverEntered)
{
    Scratch_dir dir;
    std::string source = edited_source("xterm-256color", "rmcup", "");
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(compile(source, dir.path())) << source;
    std::string smcup = terminfo_string("xterm-256color", "smcup");
    ASSERT_FALSE(smcup.empty());

    Launch launch = game();
    launch.term = "xterm-256color";
    launch.environment = {"TERMINFO=" + dir.path().string()};
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    const Grid first_board = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    // Not step(), which takes the normal screen for the game's end.
    t->send(key_for(up));
    Cell moved = start_head + up;
    ASSERT_TRUE(t->wait_until([&](const Screen& s) {
        return head(s) == moved && s.cursor() == on_screen(moved);
    })) << t->dump();
    t->control('D');
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    EXPECT_EQ(t->output().find("\x1b[?1049"), std::string::npos) << "a screen switch went out";
    EXPECT_EQ(t->output().find(smcup), std::string::npos) << "smcup went out";
    EXPECT_TRUE(t->output().ends_with(game_over_text(0)));
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

// --- Where curses finds a description, and what it makes of it -------------

// Entries compiled for these cases: one that can place the cursor, the same
// with extended capabilities, and a generic one that curses turns down.
const char* const own_entries =
    "zarn-plain|test terminal that can place the cursor, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "zarn-extended|test terminal with extended capabilities, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n"
    "\tXT, Zz=\\E[z,\n"
    "zarn-generic|test generic terminal, gn, cols#80, lines#24,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, cr=\\r, cud1=\\n, ind=\\n, bel=^G,\n";

// The game's TERMINFO and HOME, arranged for a case from the compiled entries.
struct Places {
    fs::path compiled;  // <compiled>/z/zarn-plain and zarn-generic
    fs::path terminfo;  // given as TERMINFO, empty at first
    fs::path home;      // given as HOME, with no .terminfo at first
};

struct Arrangement_case {
    const char* name;
    std::string term;
    std::function<void(const Places&)> arrange;
    bool refused;  // true: the game's refusal; false: curses' own message
};

void PrintTo(const Arrangement_case& c, std::ostream* os) { *os << c.name; }

void place(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
}

void write_file(const fs::path& to, const std::string& bytes)
{
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << bytes;
}

std::string head_of_file(const fs::path& path, std::size_t size)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(size, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// A compiled entry whose standard part reads well but whose extended
// header counts more strings than the file holds: the header follows the
// string table, at an even offset, and its third count is the strings'.
std::string with_damaged_extended_header(std::string bytes)
{
    auto count = [&bytes](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    bool wide_numbers = count(0) == 01036;
    std::size_t at = 12 + count(2) + count(4);
    at += at % 2;
    at += count(6) * (wide_numbers ? 4 : 2) + 2 * count(8) + count(10);
    at += at % 2;
    if (at + 10 > bytes.size())
        return {};
    bytes[at + 4] = '\xff';
    bytes[at + 5] = '\x7f';
    return bytes;
}

class Description_found : public testing::TestWithParam<Arrangement_case> {};

TEST_P(Description_found, IsRefusedOnlyWhenCursesLoadsIt)
{
    const Arrangement_case& c = GetParam();
    Scratch_dir dir;
    Places places{dir.path() / "compiled", dir.path() / "terminfo", dir.path() / "home"};
    ASSERT_TRUE(compile(own_entries, places.compiled)) << "tic could not compile the entries";
    fs::create_directories(places.terminfo);
    fs::create_directories(places.home);
    ASSERT_NO_FATAL_FAILURE(c.arrange(places));

    Launch launch = game();
    launch.term = c.term;
    launch.environment = {"TERMINFO=" + places.terminfo.string(), "HOME=" + places.home.string()};
#ifdef ZARN_LSAN_SUPPRESSIONS
    launch.environment.push_back("LSAN_OPTIONS=suppressions=" ZARN_LSAN_SUPPRESSIONS
                                 ":print_suppressions=0");
#endif
    Terminal t(launch);
    expect_refused(t, c.refused ? "zarn: TERM=" + c.term +
                                      " cannot move the cursor; set TERM to your terminal's type\n"
                                : curses_refusal(c.term));
}

// This ncurses reads an entry only from under its first letter, never from
// the hexadecimal directory, and looks on in ~/.terminfo and the system's
// directories when TERMINFO lacks the entry. (The generic type found in
// TERMINFO itself, and dumb and hard-copy ones, are terminal_types_test's.)
INSTANTIATE_TEST_SUITE_P(
    Cases, Description_found,
    testing::Values(
        Arrangement_case{"truncated_entry", "zarn-broken",
                         [](const Places& p) {
                             write_file(p.terminfo / "z" / "zarn-broken",
                                        head_of_file(p.compiled / "z" / "zarn-plain", 40));
                         },
                         false},
        Arrangement_case{"not_a_compiled_entry", "zarn-broken",
                         [](const Places& p) {
                             write_file(p.terminfo / "z" / "zarn-broken",
                                        "zarn-broken|not compiled, cup=\\E[%i%p1%d;%p2%dH,\n");
                         },
                         false},
        // curses cannot load it, though the game could read its standard part.
        Arrangement_case{"damaged_extended_header", "zarn-damaged",
                         [](const Places& p) {
                             std::string damaged = with_damaged_extended_header(
                                 head_of_file(p.compiled / "z" / "zarn-extended", 65536));
                             ASSERT_FALSE(damaged.empty()) << "no extended header";
                             write_file(p.terminfo / "z" / "zarn-damaged", damaged);
                         },
                         false},
        Arrangement_case{"only_under_the_hexadecimal_directory", "zarn-plain",
                         [](const Places& p) {
                             place(p.compiled / "z" / "zarn-plain", p.terminfo / "7a" / "zarn-plain");
                         },
                         false},
        Arrangement_case{"generic_in_home_terminfo_beside_terminfo", "zarn-generic",
                         [](const Places& p) {
                             place(p.compiled / "z" / "zarn-generic",
                                   p.home / ".terminfo" / "z" / "zarn-generic");
                         },
                         true}),
    By_name());

// A broken entry in TERMINFO under an installed type's name: curses passes
// over it and loads the installed one, and so the game plays as usual.
TEST(Broken_entry, BeforeAnInstalledOneIsPassedOver)
{
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string installed = run_for_output("infocmp -x xterm-256color");
    ASSERT_TRUE(compile(installed, dir.path() / "whole"));
    write_file(dir.path() / "terminfo" / "x" / "xterm-256color",
               head_of_file(dir.path() / "whole" / "x" / "xterm-256color", 40));
    Launch launch = game();
    launch.term = "xterm-256color";
    launch.environment = {"TERMINFO=" + (dir.path() / "terminfo").string()};
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    const Grid first_board = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    expect_game_over(*t, 0);
}

// --- Two entries of one name ----------------------------------------------

// Two descriptions under one name and one long name, in two of the places
// curses looks, told apart by how they enter the alternate screen. The game
// must trim the one curses loads, or none, never the other.
enum class Place { terminfo, home, dirs };  // TERMINFO, ~/.terminfo, TERMINFO_DIRS

struct Same_name_case {
    const char* name;
    Place loaded;  // where curses finds the entry it loads
    Place later;   // where it would look only after that
    bool large;    // the loaded one longer than the game reads (32 KiB)
};

void PrintTo(const Same_name_case& c, std::ostream* os) { *os << c.name; }

fs::path directory_of(const fs::path& dir, Place place)
{
    switch (place) {
    case Place::terminfo: return dir / "terminfo";
    case Place::home: return dir / "home" / ".terminfo";
    case Place::dirs: return dir / "dirs";
    }
    return {};
}

class Same_name : public testing::TestWithParam<Same_name_case> {};

TEST_P(Same_name, TheEntryCursesLoadsIsTheOneTheGameUses)
{
    const Same_name_case& c = GetParam();
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string installed = run_for_output("infocmp -x xterm-256color");
    std::size_t names_start = installed.find("xterm-256color|");
    ASSERT_NE(names_start, std::string::npos);
    std::size_t names_end = installed.find(",\n", names_start);
    ASSERT_NE(names_end, std::string::npos);
    installed.replace(names_start, names_end - names_start, "zarn-twice|test terminal found twice");
    const std::string own_smcup = "\x1b[?1049h\x1b[0m";
    std::string loaded = installed;
    std::size_t at = loaded.find("smcup=");
    ASSERT_NE(at, std::string::npos);
    loaded.replace(at, loaded.find(',', at) - at, "smcup=\\E[?1049h\\E[0m");
    ASSERT_TRUE(compile(loaded, directory_of(dir.path(), c.loaded))) << loaded;
    ASSERT_TRUE(compile(installed, directory_of(dir.path(), c.later))) << installed;
    if (c.large) {
        fs::path file = directory_of(dir.path(), c.loaded) / "z" / "zarn-twice";
        std::ofstream(file, std::ios::binary | std::ios::app) << std::string(40000, '\0');
        ASSERT_GT(fs::file_size(file), 32768u);
    }
    std::string other_smcup = terminfo_string("xterm-256color", "smcup");
    ASSERT_FALSE(other_smcup.empty());

    Launch launch = game();
    launch.term = "zarn-twice";
    launch.environment = {"HOME=" + (dir.path() / "home").string(),
                          "TERMINFO_DIRS=" + directory_of(dir.path(), Place::dirs).string()};
    if (c.loaded == Place::terminfo || c.later == Place::terminfo)
        launch.environment.push_back("TERMINFO=" + directory_of(dir.path(), Place::terminfo).string());
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, up, 3)));
    ASSERT_TRUE(t);
    EXPECT_NE(t->output().find(own_smcup), std::string::npos)
        << "the loaded entry's smcup never went out";
    EXPECT_EQ(t->output().find(other_smcup), std::string::npos)
        << "the other entry's smcup went out";
    const Grid first_board = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    // The test process knows no zarn-twice, so not expect_game_over.
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    EXPECT_TRUE(t->output().ends_with(game_over_text(0)));
    EXPECT_EQ(t->standard_error(), "");
    expect_terminal_restored(*t);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Same_name,
    testing::Values(
        Same_name_case{"home_terminfo_before_terminfo_dirs", Place::home, Place::dirs, false},
        Same_name_case{"terminfo_before_home_terminfo", Place::terminfo, Place::home, false},
        // curses reads the first part of a longer file and loads it.
        Same_name_case{"larger_than_the_game_reads_in_terminfo", Place::terminfo, Place::home, true}),
    By_name());

// --- Descriptions the game does not read whole -----------------------------

struct Size_case {
    const char* name;
    std::uintmax_t size;  // the compiled file padded with NULs to this many bytes; 0: as compiled
    bool trimmed;         // curses loads the trimmed description
};

void PrintTo(const Size_case& c, std::ostream* os) { *os << c.name; }

class Description_size : public testing::TestWithParam<Size_case> {};

// The game reads a description of up to 32 KiB, as much as curses reads
// from a file, and trims it where curses would take it inline, under 32 KiB;
// a larger one it leaves to curses as it is (curses reads the first part of
// a longer file). Trimmed or not, nothing is made in TMPDIR.
TEST_P(Description_size, IsTrimmedOnlyWhenReadWhole)
{
    const Size_case& c = GetParam();
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    std::string source = run_for_output("infocmp -x xterm-256color");
    std::size_t names_start = source.find("xterm-256color|");
    ASSERT_NE(names_start, std::string::npos);
    source.replace(names_start, source.find(",\n", names_start) - names_start, "zarn-sized|test terminal");
    ASSERT_TRUE(compile(source, dir.path())) << source;
    fs::path file = dir.path() / "z" / "zarn-sized";
    if (c.size != 0) {
        ASSERT_LT(fs::file_size(file), c.size);
        fs::resize_file(file, c.size);
    }

    Launch launch = game();
    launch.term = "zarn-sized";
    launch.environment = {"TERMINFO=" + dir.path().string(), "TMPDIR=" + tmp.path().string()};
    auto t = start_game(launch);
    ASSERT_TRUE(t);
    EXPECT_EQ(!jumps_to_a_row_or_column(t->output()), c.trimmed) << t->output();
    t->control('D');
    // The test process knows no zarn-sized, so not expect_game_over.
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    EXPECT_TRUE(t->output().ends_with(game_over_text(0)));
    EXPECT_EQ(tmp.contents(), "") << "left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Cases, Description_size,
                         testing::Values(Size_case{"as_compiled", 0, true},
                                         Size_case{"just_under_32_kib", 32767, true},
                                         // Read whole from a file, but too large inline.
                                         Size_case{"exactly_32_kib", 32768, false},
                                         Size_case{"over_32_kib", 32769, false},
                                         Size_case{"much_larger", 72768, false}),
                         By_name());

// A description copied under a name of the player's choosing: curses loads
// the file by that name, but an entry inline only under one of its own
// names. Handed inline, it would send curses to look elsewhere, where no
// such type is found; so the game finds that curses will not take it and
// leaves the player's TERMINFO as it is.
TEST(Renamed_entry, IsNotHandedInlineAndPlaysUntrimmed)
{
    Scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string system_dir = run_for_output("infocmp -D");
    std::string copy_from;
    for (std::size_t at = 0; at < system_dir.size();) {
        std::size_t end = system_dir.find('\n', at);
        fs::path candidate = fs::path(system_dir.substr(at, end - at)) / "x" / "xterm-256color";
        if (copy_from.empty() && fs::exists(candidate))
            copy_from = candidate.string();
        at = end == std::string::npos ? system_dir.size() : end + 1;
    }
    ASSERT_FALSE(copy_from.empty()) << "no xterm-256color description found";
    fs::create_directories(dir.path() / "z");
    fs::copy_file(copy_from, dir.path() / "z" / "zarn-renamed");

    Launch launch = game();
    launch.term = "zarn-renamed";
    launch.environment = {"TERMINFO=" + dir.path().string()};
    auto t = start_game(launch);
    ASSERT_TRUE(t);
    EXPECT_TRUE(jumps_to_a_row_or_column(t->output())) << "drawn as if trimmed";
    t->control('D');
    // The test process knows no zarn-renamed, so not expect_game_over.
    ASSERT_EQ(t->wait_exit(), exit_status(0)) << t->dump();
    EXPECT_TRUE(t->output().ends_with(game_over_text(0)));
    EXPECT_EQ(t->standard_error(), "");
}

}  // namespace
}  // namespace pty_harness
