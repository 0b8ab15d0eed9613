// A game started outside the terminal's foreground group, as `zarn &` and a
// script's `timeout 2 zarn` start it: it stops until its group owns the
// terminal, with nothing of its own on disk meanwhile; the ending signals
// end it there as anywhere, and `fg` starts it as usual; so it does with
// only one stream on the terminal, and where the parent blocked or ignored
// SIGTTIN. A game whose streams are not its controlling terminal plays
// wherever it is.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe.h"
#include "scratch.h"

namespace reliability {
namespace {


Launch in_background(const Scratch_dir& tmp)
{
    Launch launch = game();
    launch.term = "xterm-256color";
    launch.background = true;
    launch.environment = {"TMPDIR=" + tmp.path().string()};
    return launch;
}

// Until the game has stopped `times` times in all and /proc shows it
// stopped (state T), or the deadline passes.
bool wait_stopped(const Terminal& t, int times, Clock::duration deadline = generous)
{
    pid_t pid = t.pid();
    return t.poll_while_running([&] { return stop_count(t) >= times && state_of(pid) == 'T'; },
                                deadline);
}

// Waits for the game's stop number `times`, which must come from SIGTTOU
// with nothing of the game's in its TMPDIR; false if it never came.
bool stopped_with_nothing_on_disk(const Terminal& t, const Scratch_dir& tmp, int times)
{
    if (!wait_stopped(t, times)) {
        ADD_FAILURE() << "the game did not stop in the background (stop " << times << "; stopped "
                      << stop_count(t) << " times; " << whereabouts(t.pid()) << ")";
        return false;
    }
    EXPECT_EQ(last_stop_signal(t), SIGTTOU);
    EXPECT_EQ(tmp.contents(), "") << "left on disk while stopped";
    return true;
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A game drawing into a file: once its first board is in the file (its
// title: the line's modes are set by then), Ctrl-D on the terminal ends it with the game-over text
// in the file, newlines as written, and the line's modes as before.
void expect_played_into_file(Terminal& t, const std::filesystem::path& out)
{
    // A look at the file every 2 ms.
    bool drawn = t.poll_while_running([&] { return file_text(out).find(" Zarn") != std::string::npos; },
                                      generous, 2ms);
    ASSERT_TRUE(drawn || t.running()) << "ended before its first board";
    ASSERT_TRUE(drawn) << "no board in the file; " << whereabouts(t.pid());
    EXPECT_EQ(t.output(), "") << "the game drew on the terminal";
    t.control('D');
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "Ctrl-D did not end it; state " << state_of(t.pid());
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    std::string text = file_text(out);
    EXPECT_TRUE(text.ends_with(
        "\nWell, you ran into something and the game is over.\nYour final score was 0\n\n"))
        << text.substr(text.size() > 120 ? text.size() - 120 : 0);
    expect_modes_as_before(t);
}

// A game that was stopped and is told to end must be gone well within this.
constexpr auto prompt_end = 5s;

// --- Signals while it waits in the background ------------------------------

struct Signal_case {
    const char* name;
    std::vector<int> signals;  // in this order, to its process group as `kill %1` sends them
    Exit ending;
    bool output_redirected = false;  // as `zarn > file &` starts it
    // true: the signals go to the game alone, as `kill PID` sends them (with
    // no SIGCONT), and then it is brought to the foreground and continued,
    // as `fg` does.
    bool then_fg = false;
};

void PrintTo(const Signal_case& c, std::ostream* os) { *os << c.name; }

class Background_signal : public testing::TestWithParam<Signal_case> {};

TEST_P(Background_signal, EndsTheStoppedGameAsAnywhereAndLeavesNothing)
{
    const Signal_case& c = GetParam();
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Scratch_dir out;
    Launch launch = in_background(tmp);
    if (c.output_redirected)
        launch.output_file = out.path() / "out";
    Terminal t(launch);
    ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, 1)) << t.dump();

    for (int signal_number : c.signals)
        c.then_fg ? t.signal(signal_number) : t.signal_group(signal_number);
    if (c.then_fg) {
        ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
        t.signal_group(SIGCONT);
    }
    auto ended = t.wait_exit(prompt_end);
    ASSERT_TRUE(ended) << "the game did not end; state " << state_of(t.pid()) << ", "
                       << stop_count(t) << " stops\n" << t.dump();
    EXPECT_EQ(*ended, c.ending) << describe(*ended);
    EXPECT_EQ(t.output(), "") << "the game wrote to the terminal";
    EXPECT_EQ(t.standard_error(), "");
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
    if (c.output_redirected) {
        EXPECT_EQ(file_text(out.path() / "out"), "") << "the game wrote to its output";
    }
    expect_modes_as_before(t);
}

// Linux leaves a signal the game catches pending on a stopped process until
// it is continued, so the shell's `kill %1` and `timeout` follow each signal
// with SIGCONT; the game must then end at once instead of stopping again.
// Sent alone, as `kill PID` sends it, it waits for the `fg` that continues
// the game, which must then end before it draws anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, Background_signal,
    testing::Values(Signal_case{"sigterm_then_sigcont", {SIGTERM, SIGCONT}, killed_by(SIGTERM)},
                    Signal_case{"sighup_then_sigcont", {SIGHUP, SIGCONT}, killed_by(SIGHUP)},
                    Signal_case{"sigint_then_sigcont", {SIGINT, SIGCONT}, exit_status(0)},
                    Signal_case{"sigquit_then_sigcont", {SIGQUIT, SIGCONT}, exit_status(0)},
                    // The terminal curses sets its modes on is standard
                    // error's then: the game asks its controlling terminal.
                    Signal_case{"sigterm_then_sigcont_output_redirected",
                                {SIGTERM, SIGCONT},
                                killed_by(SIGTERM),
                                true},
                    Signal_case{"sigint_then_sigcont_output_redirected",
                                {SIGINT, SIGCONT},
                                exit_status(0),
                                true},
                    Signal_case{"sigterm_alone_then_fg", {SIGTERM}, killed_by(SIGTERM), false, true},
                    Signal_case{"sighup_alone_then_fg", {SIGHUP}, killed_by(SIGHUP), false, true},
                    Signal_case{"sigint_alone_then_fg", {SIGINT}, exit_status(0), false, true}),
    By_name());

// --- bg and fg ---------------------------------------------------------------

struct Continue_case {
    const char* name;
    std::vector<std::string> parent;  // env's options: how the parent left SIGCONT
};

void PrintTo(const Continue_case& c, std::ostream* os) { *os << c.name; }

class Continued_in_the_background : public testing::TestWithParam<Continue_case> {};

// Continued while still in the background, as `bg` does, it stops again,
// however the parent left SIGCONT: a blocked or ignored one must not make the
// stop look discarded. Each look at the terminal leaves no descriptor open.
TEST_P(Continued_in_the_background, StopsAgainAndHoldsNoMoreDescriptors)
{
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Launch launch = in_background(tmp);
    if (!GetParam().parent.empty())
        launch = wrapped(launch, "/usr/bin/env", GetParam().parent);
    Terminal t(launch);
    ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, 1)) << t.dump();
    std::vector<std::string> held = open_descriptors(t.pid());
    for (int times = 2; times <= 3; ++times) {
        t.signal_group(SIGCONT);
        ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, times)) << "after SIGCONT\n" << t.dump();
        EXPECT_EQ(open_descriptors(t.pid()), held) << "stop " << times;
    }
    EXPECT_EQ(t.output(), "") << "the game wrote to the terminal";
    t.signal_group(SIGTERM);
    t.signal_group(SIGCONT);
    auto ended = t.wait_exit(prompt_end);
    ASSERT_TRUE(ended) << t.dump();
    EXPECT_EQ(*ended, killed_by(SIGTERM)) << describe(*ended);
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

INSTANTIATE_TEST_SUITE_P(
    Background_start, Continued_in_the_background,
    testing::Values(Continue_case{"as_the_shell_leaves_it", {}},
                    Continue_case{"blocked_by_the_parent", {"--block-signal=CONT"}},
                    Continue_case{"ignored_by_the_parent", {"--ignore-signal=CONT"}}),
    By_name());

// Brought to the foreground and continued, as `fg` does, it starts as any
// game: the first board, a move, and the game-over text after Ctrl-D.
TEST(Background_start, BroughtToTheForegroundPlaysAsUsual)
{
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Terminal t(in_background(tmp));
    ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, 1)) << t.dump();
    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    ASSERT_TRUE(t.wait_until(ready)) << "no first board after fg\n" << t.dump();
    const Grid first_board = board(80, 24, start_layout(80, 24, 7));
    Grid shown = t.look(without_digit);
    EXPECT_EQ(shown, first_board) << grid_difference(first_board, shown);
    // The seed is the pid's: the digit may lie above the head, not also below.
    Cell way = t.look(food)->cell == start_head + up ? down : up;
    ASSERT_TRUE(step(t, way)) << t.dump();
    t.control('D');
    expect_game_over(t, 0);
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

struct Redirected_case {
    const char* name;
    bool background;
};

void PrintTo(const Redirected_case& c, std::ostream* os) { *os << c.name; }

class Output_redirected : public testing::TestWithParam<Redirected_case> {};

// With its output in a file the game started in the background still waits
// for the foreground, and `fg` starts it; in the foreground it does not stop
// itself. It draws into the file, and Ctrl-D ends it as usual.
TEST_P(Output_redirected, PlaysIntoTheFileOnceInTheForeground)
{
    const Redirected_case& c = GetParam();
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Scratch_dir out;
    Launch launch = in_background(tmp);
    launch.background = c.background;
    launch.output_file = out.path() / "out";
    Terminal t(launch);
    if (c.background) {
        ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, 1)) << t.dump();
        ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
        t.signal_group(SIGCONT);
    }
    ASSERT_NO_FATAL_FAILURE(expect_played_into_file(t, out.path() / "out"));
    EXPECT_EQ(stop_count(t), c.background ? 1 : 0);
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

INSTANTIATE_TEST_SUITE_P(Cases, Output_redirected,
                         testing::Values(Redirected_case{"started_in_the_background", true},
                                         Redirected_case{"started_in_the_foreground", false}),
                         By_name());

// Standard error stays on the terminal as in a shell at a terminal (the
// harness's own is a pipe); curses sets its modes there when standard
// output is a file.
struct Timeout_case {
    const char* name;
    std::string redirect;  // after the game in the script's command line, before a file
};

void PrintTo(const Timeout_case& c, std::ostream* os) { *os << c.name; }

class Timeout : public testing::TestWithParam<Timeout_case> {};

// A script's `timeout` runs the game in a process group of its own, so in
// the background; when the time is up it sends the signal and SIGCONT.
TEST_P(Timeout, InterruptEndsItWithStatusZero)
{
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Scratch_dir out;
    std::string redirect = GetParam().redirect;
    if (!redirect.empty())
        redirect += " '" + (out.path() / "out").string() + "'";
    Launch launch = wrapped(
        in_background(tmp), "/bin/sh",
        {"-c", "timeout --preserve-status -s INT 1 \"$0\"" + redirect + "; echo rc=$?"});
    launch.background = false;  // the shell in the foreground, as in a terminal
    Terminal t(launch);
    auto ended = t.wait_exit(1s + prompt_end);
    if (!ended) {
        // The game is in timeout's group, out of reach of the terminal's cleanup.
        for (pid_t left : descendants(t.pid()))
            ::kill(left, SIGKILL);
    }
    ASSERT_TRUE(ended) << "the shell never got past timeout\n" << t.dump();
    EXPECT_EQ(*ended, exit_status(0));
    EXPECT_EQ(t.output(), "rc=0\r\n");
    EXPECT_EQ(t.standard_error(), "");
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
    expect_modes_as_before(t);
}

INSTANTIATE_TEST_SUITE_P(Background_start, Timeout,
                         testing::Values(Timeout_case{"plain", ""},
                                         Timeout_case{"output_redirected", " 2>/dev/tty >"}),
                         By_name());

// --- Streams that are not the controlling terminal --------------------------

// Ends, once its input is used up or its keys say so, with no stop at all:
// the job never touched the terminal it started from.
void expect_ended_without_a_stop(Terminal& t)
{
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "the game never ended; " << stop_count(t) << " stops; " << whereabouts(t.pid())
                       << "\n" << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    EXPECT_EQ(stop_count(t), 0) << "stopped by signal " << last_stop_signal(t);
}

const std::string game_over_lines =
    "\nWell, you ran into something and the game is over.\nYour final score was 0\n\n";

// `zarn < /dev/null > out 2>&1 &`: every stream a file, so the game plays
// from the background as in the foreground and ends at the input's end.
TEST(Streams_not_the_terminal, FilesInTheBackgroundPlayWithoutAStop)
{
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Scratch_dir out;
    std::string file = (out.path() / "out").string();
    Terminal t(wrapped(in_background(tmp), "/bin/sh",
                       {"-c", "exec \"$0\" < /dev/null > '" + file + "' 2>&1"}));
    ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_stop(t));
    std::string text = file_text(file);
    EXPECT_NE(text.find(" Zarn"), std::string::npos) << "no board in the file";
    EXPECT_TRUE(text.ends_with(game_over_lines)) << text.substr(text.size() > 120 ? text.size() - 120 : 0);
    EXPECT_EQ(t.output(), "") << "the game drew on the terminal";
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

// Another terminal, opened here, as the game's three streams: it plays
// there from the background of this one, and Ctrl-D typed there ends it.
TEST(Streams_not_the_terminal, AnotherTerminalPlaysFromTheBackground)
{
    int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
    std::string name = ptsname(other);
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Launch launch = in_background(tmp);
    Terminal t(wrapped(launch, "/bin/sh",
                       {"-c", "exec \"$0\" < " + name + " > " + name + " 2>&1"}));
    std::string shown;
    auto read_other = [&](const std::string& wanted) {
        auto deadline = Clock::now() + generous;
        while (shown.find(wanted) == std::string::npos && Clock::now() < deadline) {
            pollfd ready = {other, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                ssize_t n = ::read(other, buffer, sizeof buffer);
                if (n > 0)
                    shown.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return shown.find(wanted) != std::string::npos;
    };
    EXPECT_TRUE(read_other("Zarn")) << "no board on the other terminal; " << stop_count(t) << " stops; "
                                    << whereabouts(t.pid());
    ASSERT_EQ(::write(other, "\x04", 1), 1);
    EXPECT_TRUE(read_other("Your final score was 0")) << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
    ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_stop(t));
    ::close(other);
    EXPECT_EQ(t.output(), "") << "the game drew on its own terminal";
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

// In a session of its own, with no controlling terminal but this one on
// its streams, and in a process group of its own that a shell of that
// session watches (so not orphaned, where a stop would not be discarded):
// it plays and ends as usual.
TEST(Streams_not_the_terminal, NoControllingTerminalPlaysWithoutAStop)
{
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Launch launch = wrapped(in_background(tmp), "/usr/bin/setsid",
                            {"-w", "/bin/bash", "-c", "set -m; \"$0\" & wait $!"});
    launch.background = false;
    Terminal t(launch);
    ASSERT_TRUE(t.wait_until(ready)) << "no first board; " << stop_count(t) << " stops\n" << t.dump();
    t.control('D');
    ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_stop(t));
    EXPECT_EQ(t.after_curses(), game_over_text(0));
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

// --- One stream on the terminal, or a stop held back ------------------------

struct Waiting_job_case {
    const char* name;
    std::string game;  // the script's command line for the game: $0 is it, $1 a file of the case's own
    bool into_the_file;  // the game draws there, not on the terminal
    enum Then { fg, kill } then;
};

void PrintTo(const Waiting_job_case& c, std::ostream* os) { *os << c.name; }

class Started_in_the_background : public testing::TestWithParam<Waiting_job_case> {};

// A script started with `&` runs the game with one of its streams on the
// controlling terminal: the game waits before curses starts, its whole job
// stopped, script and all, with nothing drawn on the terminal or in a file.
// fg then plays it, and `kill %1` (SIGTERM, then SIGCONT) ends it by SIGTERM.
// The script outlives the signal, as one with a TERM trap does, and says
// how the game ended.
TEST_P(Started_in_the_background, TheWholeJobWaitsForFgOrKill)
{
    const Waiting_job_case& c = GetParam();
    Scratch_dir out;
    ASSERT_FALSE(out.path().empty());
    const std::filesystem::path file = out.path() / "out";
    // The shell's own word on a command ended by a signal goes nowhere.
    Launch launch =
        wrapped(game(), "/bin/sh", {"-c", "trap : TERM; (exec " + c.game + ") 2>/dev/null; echo rc=$?"});
    launch.args.push_back(file.string());
    launch.background = true;
    Terminal t(launch);
    ASSERT_TRUE(t.poll_while_running([&] { return job_stopped(t); }))
        << "the job was not seen stopped:\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(t.output(), "") << "drawn on the terminal from the background";
    EXPECT_EQ(file_text(file), "") << "drawn into the file from the background";

    if (c.then == Waiting_job_case::kill) {
        t.signal_group(SIGTERM);
        t.signal_group(SIGCONT);
        auto ended = t.wait_exit(prompt_end);
        ASSERT_TRUE(ended) << "kill did not end the game\n" << where_the_job_stands(t) << t.dump();
        EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
        EXPECT_EQ(t.output(), "rc=143\r\n") << "not ended by SIGTERM, or drawn";
        EXPECT_EQ(file_text(file), "") << "drawn into the file";
        expect_modes_as_before(t);
        return;
    }
    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    if (c.into_the_file) {
        // A look at the file every 2 ms. Standard input at its end ends the
        // game by itself once it has drawn.
        t.poll_while_running([&] { return file_text(file).find(" Zarn") != std::string::npos; }, generous,
                             2ms);
        EXPECT_NE(file_text(file).find(" Zarn"), std::string::npos)
            << "no board in the file\n" << where_the_job_stands(t);
    } else {
        EXPECT_TRUE(t.wait_until(ready)) << "no board after fg\n" << where_the_job_stands(t) << t.dump();
    }
    // Ctrl-D once the game sleeps in its wait for a key (or has ended, its
    // input at its end). With its output in a file curses cannot set the
    // line's modes, so the line stays canonical and Ctrl-D is an end of
    // file: one that came sooner would be taken by curses' look for a key
    // already typed, as no key, on a machine slow enough to be still
    // drawing (seen under qemu).
    pid_t zarn = job_member(t, "zarn");
    EXPECT_TRUE(t.poll_while_running([&] { return asleep_in_its_key_wait(zarn) || state_of(zarn) == 0; }))
        << "the game did not wait for a key\n" << where_the_job_stands(t);
    t.control('D');
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "the job did not end\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    if (c.into_the_file) {
        EXPECT_TRUE(file_text(file).ends_with(game_over_lines)) << file_text(file);
        EXPECT_EQ(t.output(), "rc=0\r\n") << "the game drew on the terminal";
    } else {
        EXPECT_EQ(t.after_curses(), game_over_text(0) + "rc=0\r\n");
    }
    expect_modes_as_before(t);
}

// `zarn > out 2>&1`: only standard input on the terminal. `zarn < /dev/null
// > out`: only standard error, which is the script's there (the harness's
// own is a pipe). SIGTTIN blocked or ignored by the parent: the game's wait
// for the foreground does not rest on it.
const std::string only_input_on_the_terminal = "\"$0\" > \"$1\" 2>&1";
const std::string only_errors_on_the_terminal = "\"$0\" < /dev/null > \"$1\" 2>/dev/tty";
const std::string sigttin_blocked = "/usr/bin/env --block-signal=TTIN \"$0\" 2>/dev/tty";
const std::string sigttin_ignored = "/usr/bin/env --ignore-signal=TTIN \"$0\" 2>/dev/tty";

INSTANTIATE_TEST_SUITE_P(
    Jobs, Started_in_the_background,
    testing::Values(
        Waiting_job_case{"only_input_on_the_terminal_fg", only_input_on_the_terminal, true, Waiting_job_case::fg},
        Waiting_job_case{"only_input_on_the_terminal_killed", only_input_on_the_terminal, true,
                         Waiting_job_case::kill},
        Waiting_job_case{"only_errors_on_the_terminal_fg", only_errors_on_the_terminal, true,
                         Waiting_job_case::fg},
        Waiting_job_case{"only_errors_on_the_terminal_killed", only_errors_on_the_terminal, true,
                         Waiting_job_case::kill},
        Waiting_job_case{"sigttin_blocked_fg", sigttin_blocked, false, Waiting_job_case::fg},
        Waiting_job_case{"sigttin_blocked_killed", sigttin_blocked, false, Waiting_job_case::kill},
        Waiting_job_case{"sigttin_ignored_fg", sigttin_ignored, false, Waiting_job_case::fg},
        Waiting_job_case{"sigttin_ignored_killed", sigttin_ignored, false, Waiting_job_case::kill}),
    By_name());

// --- Where /dev/tty cannot be opened ---------------------------------------

// Binding /dev/null over /dev/tty in a mount namespace of its own, as a
// chroot or container without the device leaves it; nothing where user
// namespaces are not open to an unprivileged user.
const char* const without_dev_tty = "mount --bind /dev/null /dev/tty && exec \"$0\" \"$@\"";

std::optional<std::string> no_private_mounts()
{
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        std::string probe = std::string("unshare -rm /bin/sh -c '") +
                            "mount --bind /dev/null /dev/tty && test -c /dev/tty && ! test -t 0 < /dev/tty'"
                            " > /dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            return "unshare -rm cannot bind /dev/null over /dev/tty here (no user namespaces)";
        return std::nullopt;
    }();
    return why;
}

// Started in the background there, the game still stops before anything
// of its own is on disk, asking its standard streams, and `kill %1` ends it.
TEST(Background_start, WithoutDevTtyStopsAndIsKilledAsUsual)
{
    if (auto why = no_private_mounts())
        GTEST_SKIP() << *why;
    Scratch_dir tmp;
    ASSERT_FALSE(tmp.path().empty());
    Terminal t(wrapped(in_background(tmp), "/usr/bin/unshare", {"-rm", "/bin/sh", "-c", without_dev_tty}));
    ASSERT_TRUE(stopped_with_nothing_on_disk(t, tmp, 1)) << t.dump();
    t.signal_group(SIGTERM);
    t.signal_group(SIGCONT);
    auto ended = t.wait_exit(prompt_end);
    ASSERT_TRUE(ended) << "kill did not end it; state " << state_of(t.pid()) << "\n" << t.dump();
    EXPECT_EQ(*ended, killed_by(SIGTERM)) << describe(*ended);
    EXPECT_EQ(t.output(), "") << "the game wrote to the terminal";
    EXPECT_EQ(tmp.contents(), "") << "left on disk after the end";
}

}  // namespace
}  // namespace reliability
