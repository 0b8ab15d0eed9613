// The harness checked against programs whose behaviour is known (the shell,
// stty, tput), so that a failing game case points at the game, not at us.
#include <csignal>
#include <thread>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "terminal.h"

namespace pty_harness {
namespace {

Launch shell(const std::string& script)
{
    Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    return launch;
}

auto shows(const std::string& text)
{
    return [text](const Screen& s) {
        for (const std::string& row : s.text())
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    };
}

TEST(Harness, ScreenRowsStandardErrorAndStatusAreSeparate)
{
    Terminal t(shell("printf 'hello\\nworld'; echo oops >&2; exit 3"));
    ASSERT_EQ(t.wait_exit(), exit_status(3));
    Grid shown = t.text();
    EXPECT_EQ(shown[0].substr(0, 6), "hello ");
    EXPECT_EQ(shown[1].substr(0, 6), "world ");
    EXPECT_EQ(shown.size(), 24u);
    EXPECT_EQ(shown[0].size(), 80u);
    EXPECT_EQ(t.standard_error(), "oops\n");
    EXPECT_EQ(t.output(), "hello\r\nworld");
}

TEST(Harness, EnvironmentEntriesReplaceDefaultsOfTheirNameAndAddTheRest)
{
    Launch launch = shell("env | sort >&2");
    launch.term = "vt100";
    launch.environment = {"LC_ALL=POSIX", "ZARN_EXTRA=1", "TERM=xterm-256color"};
    Terminal t(launch);
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    std::string shown = t.standard_error();
    for (const char* entry : {"HOME=/nonexistent\n", "LC_ALL=POSIX\n", "PATH=/usr/bin:/bin\n",
                              "TERM=xterm-256color\n", "ZARN_EXTRA=1\n"})
        EXPECT_NE(shown.find(entry), std::string::npos) << entry << " missing from\n" << shown;
    for (const char* replaced : {"LC_ALL=C\n", "TERM=vt100\n"})
        EXPECT_EQ(shown.find(replaced), std::string::npos) << replaced << " still in\n" << shown;
}

TEST(Harness, OutputLeftUnreadArrivesOnceReadingGoesOn)
{
    Terminal t(shell("read line; echo \"got $line\"; read line"));
    t.stop_reading();
    std::size_t before = t.mark();
    t.send("x\n");  // echoed by the line at once, answered by the shell
    EXPECT_TRUE(t.quiet_exactly_for(300ms)) << "read while stopped: " << t.output(before);
    t.go_on_reading();
    EXPECT_TRUE(t.wait_until(shows("got x"))) << t.dump();
}

TEST(Harness, LineSpeedSizeAndInterruptCharacterAreAsChosen)
{
    struct Case {
        speed_t speed;
        bool interrupt_char;
        const char* expected;
    } cases[] = {
        {B1200, true, "1200 10 30 ^C"},
        {B38400, false, "38400 10 30 <undef>"},
    };
    for (const Case& c : cases) {
        Launch launch = shell(
            "printf '%s %s ' $(stty speed) \"$(stty size)\";"
            "stty -a | tr ';' '\\n' | sed -n 's/^ *intr = //p'");
        launch.speed = c.speed;
        launch.interrupt_char = c.interrupt_char;
        launch.rows = 10;
        launch.cols = 30;
        Terminal t(launch);
        ASSERT_EQ(t.wait_exit(), exit_status(0));
        EXPECT_EQ(t.output(), std::string(c.expected) + "\r\n");
    }
}

TEST(Harness, CursorMovesAndLineDrawingShowAsOnATerminal)
{
    Terminal t(shell("tput cup 5 10; printf X; tput smacs; printf lqk; tput rmacs; tput civis"));
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.at(5, 10), U'X');
    EXPECT_EQ(t.text()[5].substr(0, 20), "          X┌─┐");
    EXPECT_EQ(t.cursor(), (Position{5, 14}));
    EXPECT_FALSE(t.cursor_visible());
}

TEST(Harness, KeysArriveAsTheTerminfoEntrySendsThem)
{
    Terminal t(shell("stty raw -echo; printf ready; dd bs=1 count=4 2>/dev/null | od -An -tx1 >&2"));
    ASSERT_TRUE(t.wait_until(shows("ready")));
    t.key("kcub1");
    t.control('L');
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(terminfo_string("xterm", "kcub1"), "\033OD");
    EXPECT_EQ(t.standard_error(), " 1b 4f 44 0c\n");
}

TEST(Harness, TheProgramRunsInAForegroundGroupThatJobControlCanStop)
{
    // SIGTSTP is dropped for an orphaned group; here it must stop the shell.
    Terminal t(shell("stty -echo; kill -TSTP $$; read word; echo resumed $word"));
    ASSERT_TRUE(t.wait_event(Event::stopped));
    EXPECT_EQ(t.events().back().value, SIGTSTP);
    t.signal_group(SIGCONT);
    // The shell then waits in its read, so the continue is seen before the end.
    ASSERT_TRUE(t.wait_event(Event::continued));
    t.send("go\n");
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.output(), "resumed go\r\n");
}

TEST(Harness, ADeathBySignalIsReportedAsSuch)
{
    Terminal t(shell("kill -TERM $$"));
    EXPECT_EQ(t.wait_exit(), killed_by(SIGTERM));
}

TEST(Harness, ModesAfterTheEndAreComparedWithThoseBefore)
{
    struct Case {
        const char* script;
        bool same;
    } cases[] = {{"true", true}, {"stty -echo", false}, {"saved=$(stty -g); stty raw -echo; stty \"$saved\"", true}};
    for (const Case& c : cases) {
        Terminal t(shell(c.script));
        ASSERT_EQ(t.wait_exit(), exit_status(0));
        ASSERT_TRUE(t.modes_after().has_value());
        EXPECT_EQ(same_modes(t.modes_before(), *t.modes_after()), c.same) << c.script;
    }
}

TEST(Harness, AHangUpMakesTheProgramsReadFail)
{
    Terminal t(shell("read line; echo read=$? >&2"));
    ASSERT_TRUE(t.wait_event(Event::started));
    t.hang_up();
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.standard_error(), "read=1\n");
}

TEST(Harness, KeysCanComeThroughAPipeThatThenEnds)
{
    Launch launch = shell("read a; read b; echo \"[$a] $?\"; read c; echo \"end $?\"");
    launch.keys_through_pipe = true;
    Terminal t(launch);
    t.send("one\ntwo\n");
    t.close_keys();
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.output(), "[one] 0\r\nend 1\r\n");
}

TEST(Harness, AResizeReachesTheProgramAndTheScreen)
{
    Terminal t(shell("trap 'stty size; exit 0' WINCH; printf ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(t.wait_until(shows("ready")));
    t.resize(30, 100);
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_EQ(t.output(), "ready30 100\r\n");
    EXPECT_EQ(t.text().size(), 30u);
    EXPECT_EQ(t.text()[0].size(), 100u);
}

TEST(Harness, BytesAfterCursesModeAreThoseAfterTheLastExit)
{
    Terminal t(shell("tput smcup; printf inside; tput rmcup; printf between; tput smcup; tput rmcup;"
                     "tput cnorm; printf after"));
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    EXPECT_TRUE(t.left_curses());
    EXPECT_EQ(t.after_curses(), "after");
    // Back on the normal screen, which never showed the text written inside.
    EXPECT_EQ(t.text()[0].substr(0, 13), "betweenafter ");
}

TEST(Harness, ArrivalTimesAreRecordedAndReplayable)
{
    Terminal t(shell("printf a; sleep 1; printf b"));
    ASSERT_EQ(t.wait_exit(), exit_status(0));
    auto a = Replay(t, 0, Seen::as_it_stood, 24, 80).first(shows("a"));
    auto b = Replay(t, 0, Seen::as_it_stood, 24, 80).first(shows("ab"));
    ASSERT_TRUE(a && b);
    auto gap = std::chrono::duration<double>(*b - *a).count();
    EXPECT_GT(gap, 0.8);
    EXPECT_LT(gap, 2.5);
    std::string seen;
    Replay(t, 0, Seen::as_it_stood, 24, 80).each_byte([&](const Screen& s, const Chunk&) {
        seen += s.row_text(0)[0];
    });
    EXPECT_EQ(seen, " aa");  // before the first byte, then after each
}

// A child that spins on the CPU it is given, in the scheduling class given,
// until killed; given no CPU, one that sleeps.
pid_t spawn(std::optional<int> cpu, int policy = SCHED_OTHER)
{
    pid_t child = ::fork();
    if (child != 0)
        return child;
    if (cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(*cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        sched_param none{};
        ::sched_setscheduler(0, policy, &none);
        volatile bool spinning = true;  // read on every turn, so the loop stays
        while (spinning) {
        }
    }
    for (;;)
        ::pause();
}

// Beside a busy process on its CPU, one of the idle scheduling class stays
// runnable and gets next to no CPU: the watch counts that time. A process
// asleep is not kept from the CPU.
TEST(Harness, TimeKeptFromTheCpuIsCountedAndSleepIsNot)
{
    int cpu = ::sched_getcpu();
    ASSERT_GE(cpu, 0);
    std::vector<pid_t> children{spawn(cpu), spawn(cpu, SCHED_IDLE), spawn(std::nullopt)};
    pid_t starved = children[1], asleep = children[2];
    // A look at /proc every millisecond, with no allowance: a sleep that
    // has not begun after ten seconds counts as asleep no more than before.
    poll_until([asleep] { return state_of(asleep) == 'S'; }, generous, {}, 1ms);
    Cpu_queue_watch on_starved, on_asleep;
    Clock::duration kept_starved{}, kept_asleep{};
    for (auto until = Clock::now() + 1s; Clock::now() < until;) {
        kept_starved = on_starved.look({starved});
        kept_asleep = on_asleep.look({asleep});
        std::this_thread::sleep_for(10ms);  // the sampling period
    }
    for (pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_GT(kept_starved, 500ms) << "counted of the idle-class process";
    EXPECT_EQ(kept_asleep, Clock::duration::zero()) << "counted of the sleeping one";
}

}  // namespace
}  // namespace pty_harness
