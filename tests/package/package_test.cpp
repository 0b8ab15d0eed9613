// The game as its Debian package installs it, unpacked into a folder of its
// own by scripts/test (dpkg-deb -x): the files the package carries, a short
// game of its binary on a pseudo-terminal, its manual page rendering without
// a warning, and its menu entry starting that binary.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
namespace {

namespace fs = std::filesystem;

const fs::path root = PACKAGE_ROOT;
const fs::path manual = root / "usr/share/man/man6/zarn.6.gz";
const fs::path desktop_entry = root / "usr/share/applications/zarn.desktop";
const fs::path metainfo = root / "usr/share/metainfo/example.c_seed_7836b148.zarn.metainfo.xml";

// A status of -1 means that the pipe never opened or that the shell did not exit normally.
struct Command_output {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// The shell applies the appended redirection only to the last command of a pipeline, and the
// status is that command's too. In "gzip ... | groff ...", a complaint from gzip reaches neither
// field.
Command_output run_command(const std::string& command)
{
    Command_output result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: an exit with 1 arrives as 256 and is unpacked
    // to 1 here.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Package, CarriesTheGameItsManualPageItsDesktopFilesAndItsDocuments)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert(entry.path().lexically_relative(root).string());
    EXPECT_EQ(files, (std::set<std::string>{
                         "usr/games/zarn", "usr/share/applications/zarn.desktop",
                         "usr/share/doc/zarn/changelog.gz", "usr/share/doc/zarn/copyright",
                         "usr/share/icons/hicolor/scalable/apps/zarn.svg",
                         "usr/share/man/man6/zarn.6.gz",
                         "usr/share/metainfo/example.c_seed_7836b148.zarn.metainfo.xml"}));
    EXPECT_NE(fs::status(root / "usr/games/zarn").permissions() & fs::perms::others_exec, fs::perms::none);
}

TEST(Package, ItsGameStartsMovesAndEndsOnCtrlD)
{
    const Cell start{9, 12};
    Launch launch = game();
    launch.program = root / "usr/games/zarn";
    auto t = start_up_to_40_games_until(launch, digit_not_on(line_of(start, up, 3)));
    ASSERT_TRUE(t);
    Grid expected = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t->look(without_digit);
    EXPECT_EQ(expected, shown) << grid_difference(expected, shown);
    ASSERT_TRUE(step(*t, up)) << t->dump();
    t->control('D');
    expect_game_over(*t, 0);
}

struct Renderer {
    const char* name;
    std::string command;  // prints nothing for a page without a fault
};

void PrintTo(const Renderer& r, std::ostream* os) { *os << r.name; }

class Manual_page : public testing::TestWithParam<Renderer> {};

TEST_P(Manual_page, RendersWithoutAWarning)
{
    // Without this check the groff case could pass on a missing page: groff would read empty
    // input, print nothing and exit with 0.
    ASSERT_TRUE(fs::exists(manual));
    Command_output rendered = run_command(GetParam().command);
    EXPECT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(rendered.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Manual_page,
    testing::Values(Renderer{"mandoc", "mandoc -Tlint -Wwarning '" + manual.string() + "'"},
                    Renderer{"groff", "gzip -dc '" + manual.string() + "' | groff -man -Tutf8 -ww -z"}),
    By_name());

// The value of a key in the menu entry, "" when it has none.
std::string entry_value(const std::string& key)
{
    std::ifstream entry(desktop_entry);
    std::string line;
    while (std::getline(entry, line))
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return "";
}

TEST(Package, MenuEntryStartsItsGameInATerminalWithItsIcon)
{
    EXPECT_EQ(entry_value("Exec"), "zarn");
    EXPECT_TRUE(fs::exists(root / "usr/games" / entry_value("Exec")));
    EXPECT_EQ(entry_value("Terminal"), "true");
    EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/scalable/apps" / (entry_value("Icon") + ".svg")));
}

struct Validator {
    const char* name;
    std::string command;
    std::vector<std::string> faults;  // the starts of its output's lines that name a fault
};

void PrintTo(const Validator& v, std::ostream* os) { *os << v.name; }

class Desktop_file : public testing::TestWithParam<Validator> {};

TEST_P(Desktop_file, PassesItsValidator)
{
    Command_output checked = run_command(GetParam().command);
    EXPECT_EQ(checked.status, 0) << checked.output;
    std::istringstream lines(checked.output);
    std::string line;
    while (std::getline(lines, line))
        for (const std::string& fault : GetParam().faults)
            EXPECT_FALSE(line.starts_with(fault)) << checked.output;
}

// desktop-file-validate says nothing of a good entry; appstreamcli's notes
// (I: and P:) may name what no honest choice avoids, such as an id under a
// domain it does not know.
INSTANTIATE_TEST_SUITE_P(
    Cases, Desktop_file,
    testing::Values(Validator{"menu_entry", "desktop-file-validate '" + desktop_entry.string() + "'", {""}},
                    Validator{"metainfo",
                              "appstreamcli validate --pedantic --no-net '" + metainfo.string() + "'",
                              {"E: ", "W: "}}),
    By_name());

TEST(Package, ManualPageFooterCarriesTheProjectVersion)
{
    // The closing quote is part of the text searched for, so version 1.2 does not match a footer
    // with 1.20.
    Command_output title = run_command("gzip -dc '" + manual.string() + "' | grep '^\\.TH '");
    EXPECT_NE(title.output.find("\"Zarn " PROJECT_VERSION "\""), std::string::npos) << title.output;
}

}  // namespace
}  // namespace pty_harness
