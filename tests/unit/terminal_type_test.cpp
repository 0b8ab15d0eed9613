// The terminal's description as curses gets it: a copy that lacks only the
// capabilities the game keeps from curses, handed over inline in TERMINFO
// and taken back once curses has read it, wherever the description came
// from; no copy of another terminal's description that bears the same name;
// and none where curses would not load it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "screen_fixture.h"

#include <term.h>  // after the fixture: it defines a macro for every capability name

namespace zarn_test {
namespace {

const std::set<std::string> kept_from_curses = {"csr", "ind", "ri",  "indn", "rin",   "il1", "dl1",
                                                "il",  "dl",  "hpa", "vpa",  "smcup", "rmcup"};
// A few extended capabilities, which the copy must keep as they are.
const char* const extended[] = {"kUP5", "kDN5", "kLFT5", "kRIT5", "XM", "E3"};

using Strings = std::map<std::string, std::string>;

bool usable(const char* value) {
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Every string capability of the description curses has loaded now.
Strings loaded_strings() {
    Strings strings;
    for (int i = 0; strnames[i] != nullptr; ++i)
        if (const char* value = tigetstr(strnames[i]); usable(value))
            strings[strnames[i]] = value;
    for (const char* name : extended)
        if (const char* value = tigetstr(name); usable(value))
            strings[name] = value;
    return strings;
}

Strings description_of(const std::string& term) {
    int status = 0;
    if (setupterm(term.c_str(), STDOUT_FILENO, &status) != OK)
        return {};
    Strings strings = loaded_strings();
    del_curterm(cur_term);
    return strings;
}

std::string system_entry(const std::string& term) {
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::string path = std::string(dir) + "/" + term.substr(0, 1) + "/" + term;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

// False too for a path that is not a directory or cannot be read.
bool empty_dir(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) && !error;
}

// Directories a case makes, removed at its end however it ends.
struct Removed_at_end {
    std::vector<std::string> dirs;
    ~Removed_at_end() {
        for (const std::string& dir : dirs) {
            std::error_code ignored;  // a case that failed early may not have made it
            std::filesystem::remove_all(dir, ignored);
        }
    }
};

struct TypeCase {
    const char* term;
    bool own_terminfo;  // the player's TERMINFO names a directory with the entry
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c) {
    std::string name = c.term;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return os << name << (c.own_terminfo ? "_from_TERMINFO" : "");
}

class TrimmedType : public ScreenTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(TrimmedType, CursesLoadsACopyWithoutOnlyTheCapabilitiesTheGameKeeps) {
    const TypeCase& c = GetParam();
    std::string base = testing::TempDir() + "zarn-type-" + std::to_string(getpid());
    std::string tmp = base + "-tmp";
    std::string own = base + "-own";
    Removed_at_end removed{{tmp, own}};
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("TERMINFO");
    if (c.own_terminfo) {
        std::string source = system_entry(c.term);
        ASSERT_FALSE(source.empty()) << c.term;
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((own + "/" + std::string(1, c.term[0])).c_str(), 0700), 0);
        std::ifstream in(source, std::ios::binary);
        std::ofstream(own + "/" + c.term[0] + "/" + c.term, std::ios::binary) << in.rdbuf();
        setenv("TERMINFO", own.c_str(), 1);
    }
    setenv("TERM", c.term, 1);
    Strings original = description_of(c.term);
    ASSERT_TRUE(original.count("cup")) << c.term;

    zarn::check_terminal_type_and_locale();
    zarn::hand_trimmed_description();
    const char* offered = std::getenv("TERMINFO");
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(std::string(offered).rfind("b64:", 0), 0u) << offered;
    open_screen(80, 24, c.term, false);
    zarn::take_back_description();

    Strings trimmed = loaded_strings();
    for (const auto& [name, value] : original) {
        if (kept_from_curses.count(name))
            EXPECT_EQ(trimmed.count(name), 0u) << name << " is still there";
        else if (auto kept = trimmed.find(name); kept == trimmed.end())
            ADD_FAILURE() << name << " is missing";
        else
            EXPECT_EQ(kept->second, value) << name;
    }
    EXPECT_EQ(trimmed.size(), original.size() - [&] {
        std::size_t dropped = 0;
        for (const auto& name : kept_from_curses)
            dropped += original.count(name);
        return dropped;
    }());
    EXPECT_TRUE(empty_dir(tmp)) << "something was made in " << tmp;
    const char* after = std::getenv("TERMINFO");
    if (c.own_terminfo)
        EXPECT_STREQ(after, own.c_str());
    else
        EXPECT_EQ(after, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TrimmedType, testing::Values(
    TypeCase{"xterm-256color", false},  // numbers of 32 bits
    TypeCase{"vt100", false},           // numbers of 16 bits
    TypeCase{"linux", false},
    TypeCase{"tmux-256color", false},
    TypeCase{"xterm-256color", true}),
    testing::PrintToStringParamName());

// A description compiled under the terminal's own name but of another
// terminal, met by the game's search before the one curses has loaded (here
// TERMINFO points at it between the check and the trimming): a trimmed copy
// of it would hand curses the wrong terminal, so curses gets no copy at all.
// Nothing of the game's goes to TMPDIR either way.
using SameNamedEntry = ScreenTest;

TEST_F(SameNamedEntry, OfAnotherTerminalIsNotTrimmedForCurses) {
    std::string base = testing::TempDir() + "zarn-impostor-" + std::to_string(getpid());
    std::string tmp = base + "-tmp";
    std::string impostor = base + "-terminfo";
    Removed_at_end removed{{tmp, impostor}};
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // vt100's description, named xterm-256color; its long name stays vt100's.
    std::string compile = "infocmp -x vt100 | sed 's/^vt100|vt100-am|/xterm-256color|/' > '" + base +
                          ".src' && tic -x -o '" + impostor + "' '" + base + ".src'; rm -f '" + base + ".src'";
    ASSERT_EQ(std::system(compile.c_str()), 0);
    ASSERT_EQ(access((impostor + "/x/xterm-256color").c_str(), R_OK), 0) << "tic made no impostor";
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("TERMINFO");
    setenv("TERM", "xterm-256color", 1);

    zarn::check_terminal_type_and_locale();
    setenv("TERMINFO", impostor.c_str(), 1);
    zarn::hand_trimmed_description();
    EXPECT_STREQ(std::getenv("TERMINFO"), impostor.c_str()) << "curses was offered a copy";
    EXPECT_TRUE(empty_dir(tmp)) << "something was made in " << tmp;
    open_screen(80, 24, "xterm-256color", false);
    zarn::take_back_description();
    EXPECT_STREQ(std::getenv("TERMINFO"), impostor.c_str());
    unsetenv("TERMINFO");
}

// Where curses would pass over an entry handed inline, none is handed: it
// loads the terminal's own description from where it finds it, and the
// player's TERMINFO, inline or unset, is left as it was.
struct Untrimmed_case {
    const char* name;
    const char* termcap;   // TERMCAP, if not null
    bool inline_terminfo;  // the player's TERMINFO holds the entry itself
};

std::ostream& operator<<(std::ostream& os, const Untrimmed_case& c) { return os << c.name; }

class NotTrimmed : public ScreenTest, public testing::WithParamInterface<Untrimmed_case> {};

TEST_P(NotTrimmed, WhereCursesWouldNotLoadTheCopy) {
    const Untrimmed_case& c = GetParam();
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TERMINFO");
    std::string own;
    if (c.inline_terminfo) {
        FILE* encoded = popen("infocmp -0 -q -Q2 xterm-256color", "r");
        ASSERT_NE(encoded, nullptr);
        char text[16384] = "";
        std::size_t got = std::fread(text, 1, sizeof text - 1, encoded);
        pclose(encoded);
        own.assign(text, got);
        while (!own.empty() && own.back() == '\n')
            own.pop_back();
        ASSERT_EQ(own.rfind("b64:", 0), 0u) << own;
        setenv("TERMINFO", own.c_str(), 1);
    }
    if (c.termcap != nullptr)
        setenv("TERMCAP", c.termcap, 1);
    Strings original = description_of("xterm-256color");
    ASSERT_TRUE(original.count("smcup"));

    zarn::check_terminal_type_and_locale();
    zarn::hand_trimmed_description();
    if (c.inline_terminfo)
        EXPECT_STREQ(std::getenv("TERMINFO"), own.c_str()) << "curses was offered a copy";
    else
        EXPECT_EQ(std::getenv("TERMINFO"), nullptr) << "curses was offered a copy";
    open_screen(80, 24, "xterm-256color", false);
    zarn::take_back_description();
    EXPECT_EQ(loaded_strings(), original);
    unsetenv("TERMINFO");
    unsetenv("TERMCAP");
}

INSTANTIATE_TEST_SUITE_P(Cases, NotTrimmed, testing::Values(
    Untrimmed_case{"termcap_set", "", false},
    Untrimmed_case{"termcap_of_another_terminal", "vt|vt100:co#80:li#24:", false},
    Untrimmed_case{"terminfo_inline", nullptr, true}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace zarn_test
