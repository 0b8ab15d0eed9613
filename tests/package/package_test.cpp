// The game as its Debian package installs it, unpacked into a folder of its
// own by scripts/test (dpkg-deb -x): the files the package carries, a short
// game of its binary on a pseudo-terminal, and its manual page rendering
// without a warning.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "checks.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// PACKAGE_ROOT must come from the build as a string literal. The manual's path below is derived
// from this one, so this must stay defined first.
const fs::path root = PACKAGE_ROOT;
const fs::path manual = root / "usr/share/man/man6/zarn.6.gz";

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

TEST(Package, CarriesTheGameItsManualPageAndItsDocuments)
{
    std::set<std::string> files;
    // Paths are made relative to the root and compared as a whole set, so an extra file fails the
    // test just as a missing one does.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert(entry.path().lexically_relative(root).string());
    EXPECT_EQ(files, (std::set<std::string>{"usr/games/zarn", "usr/share/doc/zarn/changelog.gz",
                                            "usr/share/doc/zarn/copyright",
                                            "usr/share/man/man6/zarn.6.gz"}));
    EXPECT_NE(fs::status(root / "usr/games/zarn").permissions() & fs::perms::others_exec, fs::perms::none);
}

TEST(Package, ItsGameStartsMovesAndEndsOnCtrlD)
{
    const Cell start{9, 12};
    Launch launch = game();
    launch.program = root / "usr/games/zarn";
    // The digit is kept off the cells above the head, so the step up eats nothing and the final
    // score is still 0.
    auto t = start_game(launch, digit_not_on(line_of(start, up, 3)));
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

TEST(Package, ManualPageFooterCarriesTheProjectVersion)
{
    // The closing quote is part of the text searched for, so version 1.2 does not match a footer
    // with 1.20.
    Command_output title = run_command("gzip -dc '" + manual.string() + "' | grep '^\\.TH '");
    EXPECT_NE(title.output.find("\"Zarn " PROJECT_VERSION "\""), std::string::npos) << title.output;
}

}  // namespace
}  // namespace e2e
