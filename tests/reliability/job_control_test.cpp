// Job control around the first frame, as a plain curses program has it: a
// job stopped while the game starts comes back with fg and plays, and kill
// ends it; a game whose SIGTTOU the parent holds back plays in its own modes
// once in the foreground and stops nothing of its job; signals the parent
// blocked stay so; a suspend the shell has met first still restores the
// terminal. The start-up is held at a chosen call by a preloaded library
// (start_hold.cpp) for as long as a case needs, as a loaded machine holds it
// there for a while (as `LINES=2500 COLUMNS=2500` does, slowing initscr).
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe.h"
#include "scratch.h"

namespace reliability {
namespace {

// A job that was stopped and is told to end must be gone well within this.
constexpr auto ended_within = 5s;

// --- The start-up held at one call ------------------------------------------

// Where the start-up is held: in the locale's setting, before the game asks
// whether it is in the foreground, or in initscr, after that and before
// curses sets the line's modes.
struct Hold_point {
    const char* name;
    const char* call;  // ZARN_TEST_HOLD_IN
};

void PrintTo(const Hold_point& point, std::ostream* os) { *os << point.name; }

constexpr Hold_point in_setlocale{"in_setlocale", "setlocale"};
constexpr Hold_point in_initscr{"in_initscr", "initscr"};

// The hold's two files, in a directory of the case's own.
class Held_start {
public:
    // The program, the game by default, run through env with the library
    // preloaded, so that a wrapper around it (timeout sets its own locale)
    // is not held too; env becomes the program.
    Launch launch(const char* call, std::string program = ZARN_BINARY) const
    {
        Launch launch = game();
        launch.program = "/usr/bin/env";
        launch.args = {"LD_PRELOAD=" ZARN_START_HOLD,
                       // The sanitized game wants its runtime loaded first.
                       "ASAN_OPTIONS=verify_asan_link_order=0",
                       std::string("ZARN_TEST_HOLD_IN=") + call,
                       "ZARN_TEST_HOLD_MARK=" + mark().string(),
                       "ZARN_TEST_HOLD_UNTIL=" + until().string(),
                       std::move(program)};
        return launch;
    }
    // Until the program sits in the hold; false if the job ended first.
    bool wait_held(const Terminal& t) const
    {
        return t.poll_while_running([&] { return std::filesystem::exists(mark()); });
    }
    void release() const { std::ofstream created(until()); }

private:
    std::filesystem::path mark() const { return dir_.path() / "held"; }
    std::filesystem::path until() const { return dir_.path() / "go"; }
    Scratch_dir dir_;
};

// The game under a wrapper: the wrapper's one child.
pid_t game_under(const Terminal& t)
{
    std::vector<pid_t> below = descendants(t.pid());
    return below.empty() ? -1 : below.front();
}

std::vector<pid_t> job_of(const Terminal& t)
{
    std::vector<pid_t> job = descendants(t.pid());
    job.insert(job.begin(), t.pid());
    return job;
}

// Every process of the job stopped, as the shell needs it to show its prompt.
bool job_stopped(const Terminal& t)
{
    std::vector<pid_t> job = job_of(t);
    return std::all_of(job.begin(), job.end(), [](pid_t pid) { return state_of(pid) == 'T'; });
}

std::string where_the_job_stands(const Terminal& t)
{
    std::string text;
    for (pid_t pid : job_of(t))
        text += whereabouts(pid) + "\n";
    return text;
}

// --- Ctrl-Z while the game starts, under a wrapper --------------------------

// Brings the job to where the shell shows its prompt after Ctrl-Z: the
// wrapper, all the shell waits for, stops at once; the shell takes the
// terminal back; the game, let go, stops in the background at its next look
// at the terminal, which it cannot use from there.
void suspend_while_starting(Terminal& t, const Held_start& held)
{
    ASSERT_TRUE(held.wait_held(t)) << "the start-up was never held\n" << where_the_job_stands(t);
    t.control('Z');
    ASSERT_TRUE(wait_stop_count(t, 1)) << "the wrapper did not stop at Ctrl-Z\n" << where_the_job_stands(t);
    EXPECT_EQ(last_stop_signal(t), SIGTSTP);
    ASSERT_TRUE(t.take_terminal_back()) << "the shell did not get the terminal back";
    held.release();
    ASSERT_TRUE(t.poll_while_running([&] { return job_stopped(t); }))
        << "the job was not seen stopped:\n" << where_the_job_stands(t) << t.dump();
}

class Suspended_while_starting : public testing::TestWithParam<Hold_point> {};

// `sh -c 'zarn; echo done'`, Ctrl-Z while the game starts, then fg: the
// game comes back and plays. That stop has met the Ctrl-Z, and the game
// must not stop again by itself while the wrapper runs on.
TEST_P(Suspended_while_starting, UnderAWrapperFgBringsTheGameBackToPlay)
{
    Held_start held;
    Terminal t(wrapped(held.launch(GetParam().call), "/bin/sh", {"-c", "\"$0\" \"$@\"; echo done"}));
    ASSERT_NO_FATAL_FAILURE(suspend_while_starting(t, held));
    pid_t zarn = game_under(t);
    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    ASSERT_TRUE(t.wait_until(ready)) << "no first board after fg; the game "
                                     << (state_of(zarn) == 'T' ? "stopped again by itself, " : "")
                                     << whereabouts(zarn) << "\n" << t.dump();
    // The seed is the pid's: the digit may lie above the head, not also below.
    Cell way = t.look(food)->cell == start_head + up ? down : up;
    ASSERT_TRUE(step(t, way)) << "no step after fg; the game " << whereabouts(zarn) << "\n" << t.dump();
    t.control('D');
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "Ctrl-D did not end the job\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    EXPECT_EQ(t.after_curses(), game_over_text(0) + "done\r\n");
    EXPECT_EQ(stop_count(t), 1) << "the wrapper stopped again";
    expect_terminal_restored(t);
}

INSTANTIATE_TEST_SUITE_P(Moments, Suspended_while_starting, testing::Values(in_setlocale, in_initscr),
                         By_name());

// --- Ctrl-Z while the game starts, then kill %1 -----------------------------

struct Kill_case {
    std::string name;
    Hold_point moment;
    const char* program;  // the game, or a plain curses program beside it
};

void PrintTo(const Kill_case& c, std::ostream* os) { *os << c.name; }

class Killed_while_starting : public testing::TestWithParam<Kill_case> {};

// `timeout --foreground 600 zarn`, Ctrl-Z while the game starts, then
// `kill %1`, which sends SIGTERM and then SIGCONT to the job. The game ends
// by SIGTERM, as a plain curses program does, instead of stopping again in
// the background; timeout, which outlives the signal to pass it on, ends
// with it, as it ends with the signal its command ended by.
TEST_P(Killed_while_starting, EndsBySigtermAsAPlainCursesProgramDoes)
{
    const Kill_case& c = GetParam();
    Held_start held;
    Terminal t(wrapped(held.launch(c.moment.call, c.program), "/usr/bin/timeout", {"--foreground", "600"}));
    ASSERT_NO_FATAL_FAILURE(suspend_while_starting(t, held));
    pid_t program = game_under(t);
    t.signal_group(SIGTERM);
    t.signal_group(SIGCONT);
    auto ended = t.wait_exit(ended_within);
    ASSERT_TRUE(ended) << "kill did not end the job; the program " << whereabouts(program) << "\n" << t.dump();
    EXPECT_EQ(*ended, killed_by(SIGTERM)) << describe(*ended);
    EXPECT_EQ(t.standard_error(), "");
    expect_terminal_restored(t);
}

std::vector<Kill_case> kill_cases()
{
    std::vector<Kill_case> cases;
    for (Hold_point moment : {in_setlocale, in_initscr}) {
        cases.push_back({moment.name, moment, ZARN_BINARY});
        cases.push_back({std::string(moment.name) + "_plain_curses", moment, ZARN_PLAIN_PLAY});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, Killed_while_starting, testing::ValuesIn(kill_cases()), By_name());

// --- SIGTTOU held back by the parent -----------------------------------------

struct Held_back_case {
    const char* name;
    const char* parent;  // env's option: how the parent left the game's SIGTTOU
};

void PrintTo(const Held_back_case& c, std::ostream* os) { *os << c.name; }

class Sigttou_held_back : public testing::TestWithParam<Held_back_case> {};

// The line in the game's own modes: no lines, no echo.
bool in_cbreak_without_echo(const Terminal& t)
{
    auto now = t.modes_now();
    return now && (now->c_lflag & (ICANON | ECHO)) == 0;
}

std::string modes_now_of(const Terminal& t)
{
    auto now = t.modes_now();
    return now ? describe(*now) : "unreadable";
}

bool shows_letter(const Screen& s, char letter)
{
    Grid rows = s.text();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.find(letter) != std::string::npos; });
}

// `zarn &` from a parent that holds SIGTTOU back: the terminal lets the
// game start from the background, as it lets curses, and stops its first
// read (SIGTTIN) once the `fg` typed at the shell's prompt comes in. The
// shell reads that line and leaves the line in its own modes, as bash does,
// then hands the terminal over and continues the job. The game must then
// play in its own modes: a key is not echoed, Ctrl-L repaints at once and
// Ctrl-Z suspends it at once, the terminal restored.
TEST_P(Sigttou_held_back, AfterFgTheGamePlaysInItsOwnModes)
{
    Launch launch = wrapped(game(), "/usr/bin/env", {GetParam().parent});
    launch.background = true;
    Terminal t(launch);
    // Until it waits: its board up, or stopped before that.
    ASSERT_TRUE(t.poll_while_running([&] { return stop_count(t) > 0 || t.look(ready); }))
        << "the game neither started nor stopped; " << whereabouts(t.pid()) << "\n" << t.dump();
    if (stop_count(t) == 0) {
        t.send("fg\r");
        ASSERT_TRUE(wait_stop_count(t, 1)) << "not stopped by the keys typed at the shell's prompt; "
                                           << whereabouts(t.pid());
    }
    int stops = stop_count(t);
    ASSERT_TRUE(t.read_typed_line_as_the_shell());
    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    EXPECT_TRUE(t.poll_while_running([&] { return in_cbreak_without_echo(t); }))
        << "after fg the line stays in the shell's modes: " << modes_now_of(t) << "; "
        << whereabouts(t.pid());
    ASSERT_TRUE(t.wait_settled(200ms));

    // The ignored key arms the idle tick, which moves the crawler a cell a
    // second from then on: what it meets changes nothing judged here.
    std::size_t from = t.mark();
    t.send("z");
    t.control('L');
    EXPECT_TRUE(wait_drawn_alone(t, from, 24, 80, ready))
        << "Ctrl-L did not repaint the board\n" << t.dump();
    bool echoed = false;
    Replay(t, from, Seen::as_it_stood).each_chunk([&](const Screen& s, const Chunk&) {
        echoed = echoed || shows_letter(s, 'z');
    });
    EXPECT_FALSE(echoed) << "the key was echoed\n" << t.dump();

    std::size_t suspended = t.mark();
    t.control('Z');
    ASSERT_TRUE(wait_stop_count(t, stops + 1)) << "Ctrl-Z did not suspend the game; " << whereabouts(t.pid())
                                               << "\n" << t.dump();
    EXPECT_EQ(last_stop_signal(t), SIGTSTP);
    expect_modes_now_as_before(t);
    EXPECT_TRUE(t.wait_until([](const Screen& s) { return !s.alternate_screen() && s.cursor_visible(); }))
        << "the screen was not restored at the suspend: " << t.output(suspended);

    // kill %1 ends it.
    t.signal_group(SIGTERM);
    t.signal_group(SIGCONT);
    auto ended = t.wait_exit(ended_within);
    ASSERT_TRUE(ended) << "kill did not end it; " << whereabouts(t.pid());
    EXPECT_EQ(*ended, killed_by(SIGTERM)) << describe(*ended);
    expect_modes_as_before(t);
}

// The name of a process, from /proc/PID/comm; empty once it is gone.
std::string name_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// `zarn | cat &` with only the game's SIGTTOU held back: the game starts
// from the background, as curses would, and must not stop the rest of its
// job as the terminal would stop it where its SIGTTOU is let through. The
// board comes through cat, and cat and the shell are never stopped. After
// fg, Ctrl-D ends the game as usual. Standard error is the terminal, as at
// a shell's prompt (the harness's own is a pipe): curses sets its modes there.
TEST_P(Sigttou_held_back, InABackgroundPipelineStopsNothingOfItsJob)
{
    Launch launch = wrapped(game(), "/bin/sh",
                            {"-c", std::string("/usr/bin/env ") + GetParam().parent + " \"$0\" 2>/dev/tty | cat"});
    launch.background = true;
    Terminal t(launch);
    ASSERT_TRUE(t.wait_until(ready)) << "no board came through cat\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(stop_count(t), 0) << "the shell was stopped by signal " << last_stop_signal(t);
    std::vector<pid_t> job = job_of(t);
    auto cat = std::find_if(job.begin(), job.end(), [](pid_t pid) { return name_of(pid) == "cat"; });
    ASSERT_NE(cat, job.end()) << where_the_job_stands(t);
    EXPECT_NE(state_of(*cat), 'T') << "cat was stopped: " << whereabouts(*cat);

    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    t.control('D');
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "Ctrl-D did not end the job\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    EXPECT_EQ(t.after_curses(), game_over_text(0));
    expect_terminal_restored(t);
}

INSTANTIATE_TEST_SUITE_P(Parents, Sigttou_held_back,
                         testing::Values(Held_back_case{"blocked", "--block-signal=TTOU"},
                                         Held_back_case{"ignored", "--ignore-signal=TTOU"}),
                         By_name());

// --- A background start: the whole job waits ---------------------------------

struct Waiting_job_case {
    const char* name;
    std::string game;  // the script's command line for the game: $0 is it, $1 a file of the case's own
    bool into_the_file;  // the game draws there, not on the terminal
    enum Then { fg, kill } then;
};

void PrintTo(const Waiting_job_case& c, std::ostream* os) { *os << c.name; }

class Started_in_the_background : public testing::TestWithParam<Waiting_job_case> {};

std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::string game_over_in_a_file =
    "\nWell, you ran into something and the game is over.\nYour final score was 0\n\n";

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
    EXPECT_EQ(contents_of(file), "") << "drawn into the file from the background";

    if (c.then == Waiting_job_case::kill) {
        t.signal_group(SIGTERM);
        t.signal_group(SIGCONT);
        auto ended = t.wait_exit(ended_within);
        ASSERT_TRUE(ended) << "kill did not end the game\n" << where_the_job_stands(t) << t.dump();
        EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
        EXPECT_EQ(t.output(), "rc=143\r\n") << "not ended by SIGTERM, or drawn";
        EXPECT_EQ(contents_of(file), "") << "drawn into the file";
        expect_modes_as_before(t);
        return;
    }
    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    if (c.into_the_file) {
        // A look at the file every 2 ms. Standard input at its end ends the
        // game by itself once it has drawn.
        t.poll_while_running([&] { return contents_of(file).find(" Zarn") != std::string::npos; },
                             generous, 2ms);
        EXPECT_NE(contents_of(file).find(" Zarn"), std::string::npos)
            << "no board in the file\n" << where_the_job_stands(t);
    } else {
        EXPECT_TRUE(t.wait_until(ready)) << "no board after fg\n" << where_the_job_stands(t) << t.dump();
    }
    t.control('D');
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << "the job did not end\n" << where_the_job_stands(t) << t.dump();
    EXPECT_EQ(*ended, exit_status(0)) << describe(*ended);
    if (c.into_the_file) {
        EXPECT_TRUE(contents_of(file).ends_with(game_over_in_a_file)) << contents_of(file);
        EXPECT_EQ(t.output(), "rc=0\r\n") << "the game drew on the terminal";
    } else {
        EXPECT_EQ(t.after_curses(), game_over_text(0) + "rc=0\r\n");
    }
    expect_modes_as_before(t);
}

// `zarn > out 2>&1`: only standard input on the terminal. `zarn < /dev/null
// > out`: only standard error, which is the script's there (the harness's
// own is a pipe). SIGTTIN held back by the parent: the game's own stop does
// not rest on it.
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
        Waiting_job_case{"sigttin_ignored_killed", sigttin_ignored, false, Waiting_job_case::kill}),
    By_name());

// --- Signals the parent left blocked ----------------------------------------

std::string names_of(const std::vector<int>& signals)
{
    std::string names;
    for (int signal_number : signals)
        names += (names.empty() ? "" : ",") + std::string(sigabbrev_np(signal_number));
    return names;
}

// A signal the parent left blocked stays blocked during play, through a
// suspend too, unless the game acts on it: those it notes are let go, or
// they would never be noted.
TEST(Blocked_by_the_parent, StaysBlockedDuringPlayUnlessTheGameNotesIt)
{
    if (auto why = unreadable_handlers())
        GTEST_SKIP() << *why;
    const std::vector<int> kept = {SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXFSZ, SIGTTIN, SIGTTOU, SIGCHLD};
    const std::vector<int> noted = {SIGTERM, SIGTSTP, SIGCONT, SIGWINCH};
    std::vector<int> blocked = kept;
    blocked.insert(blocked.end(), noted.begin(), noted.end());
    auto t = start_game(wrapped(game(), "/usr/bin/env", {"--block-signal=" + names_of(blocked)}));
    ASSERT_TRUE(t);
    auto expect_mask = [&](const char* when) {
        for (int signal_number : kept)
            EXPECT_TRUE(signal_blocked(t->pid(), signal_number)) << sigabbrev_np(signal_number) << " " << when;
        for (int signal_number : noted)
            EXPECT_FALSE(signal_blocked(t->pid(), signal_number)) << sigabbrev_np(signal_number) << " " << when;
    };
    expect_mask("at the first board");

    ASSERT_TRUE(t->wait_settled(200ms));  // the keypad switch of the key wait
    Grid board_before = t->text();
    t->control('Z');
    ASSERT_TRUE(wait_stop_count(*t, 1)) << "Ctrl-Z did not suspend the game\n" << t->dump();
    std::size_t resumed = t->mark();
    t->signal_group(SIGCONT);
    ASSERT_TRUE(wait_drawn_alone(*t, resumed, board_before))
        << grid_difference(board_before, drawn_alone(*t, resumed, 24, 80));
    expect_mask("after a suspend");
    t->control('D');
    expect_game_over(*t, 0);
}

// --- A suspend the shell has met first ----------------------------------------

// A wrapper of the game stops at Ctrl-Z at once, and the shell then takes
// the terminal back, often before the game has acted on its own SIGTSTP
// (in the middle of a run, or kept from the CPU). Here the shell takes it
// back first and the SIGTSTP comes after, which leaves the game where that
// race leaves it. It must still restore the terminal fully and stop once,
// by SIGTSTP; fg then brings it back where it was, to play on.
TEST(Suspend_met_first_by_the_shell, RestoresTheTerminalFullyAndStopsOnce)
{
    auto t = start_game(game());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->wait_settled(200ms));  // the keypad switch of the key wait
    Grid board_before = t->text();
    ASSERT_TRUE(t->take_terminal_back()) << "the shell did not get the terminal back";
    std::size_t suspended = t->mark();
    t->signal_group(SIGTSTP);
    ASSERT_TRUE(wait_stop_count(*t, 1)) << "the game did not stop; " << whereabouts(t->pid()) << "\n"
                                        << t->dump();
    EXPECT_EQ(last_stop_signal(*t), SIGTSTP);
    expect_modes_now_as_before(*t);
    EXPECT_TRUE(t->wait_until([](const Screen& s) { return !s.alternate_screen() && s.cursor_visible(); }))
        << "the screen was not restored at the suspend: " << t->output(suspended);

    ASSERT_TRUE(t->bring_to_foreground()) << "the terminal was not handed over";
    std::size_t resumed = t->mark();
    t->signal_group(SIGCONT);
    ASSERT_TRUE(wait_drawn_alone(*t, resumed, board_before))
        << grid_difference(board_before, drawn_alone(*t, resumed, 24, 80));
    // The seed is the pid's: the digit may lie above the head, not also below.
    Cell way = t->look(food)->cell == start_head + up ? down : up;
    ASSERT_TRUE(step(*t, way)) << t->dump();
    t->control('D');
    expect_game_over(*t, 0);
    EXPECT_EQ(stop_count(*t), 1);
}

}  // namespace
}  // namespace reliability
