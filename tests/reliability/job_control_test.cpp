// Job control around the first frame, as a plain curses program has it: a
// job stopped while the game starts comes back with fg and plays, and kill
// ends it; a game whose SIGTTOU the parent holds back plays in its own modes
// once in the foreground and never stops the rest of its job alone; signals
// the parent blocked stay so; a suspend the shell has met first still
// restores the terminal. Where a case needs the start-up at one moment, the
// start hooks' preload (start_hooks.cpp, through Start_hold) holds it at a
// call, in setlocale or in initscr, until the case lets it go, as a loaded
// machine holds it there for a while (as `LINES=2500 COLUMNS=2500` does,
// slowing initscr): the shell's Ctrl-Z, fg and kill then meet the game there
// on every run, not only when the machine is slow.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe.h"

namespace reliability {
namespace {

// A job that was stopped and is told to end must be gone well within this.
constexpr auto ended_within = 5s;

struct Hold_point {
    const char* name;
    Hold_in call;
};

void PrintTo(const Hold_point& point, std::ostream* os) { *os << point.name; }

// In the locale's setting, before the game asks whether it is in the
// foreground; in initscr, after that and before curses sets the line's modes.
constexpr Hold_point in_setlocale{"in_setlocale", Hold_in::setlocale};
constexpr Hold_point in_initscr{"in_initscr", Hold_in::initscr};

// The game under a wrapper: the wrapper's one child.
pid_t game_under(const Terminal& t)
{
    std::vector<pid_t> below = descendants(t.pid());
    return below.empty() ? -1 : below.front();
}

// A plain curses program in place of the game.
Launch plain_curses()
{
    Launch launch = game();
    launch.program = ZARN_PLAIN_CURSES;
    return launch;
}

// --- Ctrl-Z while the game starts, under a wrapper --------------------------

// Brings the job to where the shell shows its prompt after Ctrl-Z: the
// wrapper, all the shell waits for, stops at once; the shell takes the
// terminal back; the game, let go, stops in the background at its next look
// at the terminal, which it cannot use from there.
void suspend_while_starting(Terminal& t, const Start_hold& held)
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
    Start_hold held;
    Terminal t(wrapped(held.launch(game(), GetParam().call), "/bin/sh", {"-c", "\"$0\" \"$@\"; echo done"}));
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
    Launch program;  // the game, or a plain curses program beside it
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
    Start_hold held;
    Terminal t(wrapped(held.launch(c.program, c.moment.call), "/usr/bin/timeout", {"--foreground", "600"}));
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
        cases.push_back({moment.name, moment, game()});
        cases.push_back({std::string(moment.name) + "_plain_curses", moment, plain_curses()});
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
// game start from the background, as it lets curses, and its first read is
// stopped (SIGTTIN), by the game itself before the read or by the terminal
// once the `fg` typed at the shell's prompt comes in. The shell reads that line and leaves the line in its own modes, as bash does,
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

// `zarn | cat &` where the parent holds the game's SIGTTOU back: the
// terminal lets the game start and draw from the background, as it lets any
// curses program, and a SIGTTOU of its own would not stop it. So the game
// must send its job none: that would stop the rest of the job, cat and the
// shell, and not the game, and the board would never come through. Held in
// initscr, past its look at the foreground, the game has stopped nothing of
// its job; let go, it draws, and the job's stops, if any yet, are its first
// read's, by SIGTTIN with the game stopped too, as the terminal stops a
// plain curses program's job at its first read from the background (the
// game may stop so before it reads, or wait for a key first). After fg the
// board comes through cat, and Ctrl-D ends the game as usual. Standard
// error is the terminal, as at a shell's prompt (the harness's own is a
// pipe): curses sets its modes there.
TEST_P(Sigttou_held_back, InABackgroundPipelineNeverStopsTheRestOfItsJobAlone)
{
    Start_hold held;
    Launch launch = wrapped(held.launch(game(), Hold_in::initscr), "/bin/sh",
                            {"-c", std::string("/usr/bin/env ") + GetParam().parent + " \"$0\" \"$@\" 2>/dev/tty | cat"});
    launch.background = true;
    Terminal t(launch);
    ASSERT_TRUE(held.wait_held(t)) << "the start-up was never held\n" << where_the_job_stands(t);
    // The shell forks cat as it forks the game: the game may be held before
    // cat's own exec is over.
    pid_t zarn = -1;
    pid_t cat = -1;
    ASSERT_TRUE(t.poll_while_running([&] {
        zarn = job_member(t, "zarn");
        cat = job_member(t, "cat");
        return zarn > 0 && cat > 0;
    })) << where_the_job_stands(t);
    // A stop sent before the hold lands as soon as the shell and cat run,
    // within a few milliseconds; a machine that keeps them from the CPU for
    // longer can only hide it, never make one.
    auto rest_stopped = [&] { return state_of(t.pid()) == 'T' || state_of(cat) == 'T'; };
    EXPECT_FALSE(poll_until(rest_stopped, 200ms, {}, 1ms))
        << "the rest of the job was stopped while the game started:\n" << where_the_job_stands(t);
    EXPECT_EQ(stop_count(t), 0) << "the shell was stopped by signal " << last_stop_signal(t);

    held.release();
    // Until it waits for a key: stopped to read, or its board through cat
    // and the game asleep in its wait for input, where the foreground's
    // coming can no longer cross a stop of its own.
    auto waits_for_a_key = [&] {
        return state_of(zarn) == 'T' || (t.look(ready) && asleep_in_its_key_wait(zarn));
    };
    ASSERT_TRUE(t.poll_while_running(waits_for_a_key))
        << "the game neither drew nor stopped to read\n" << where_the_job_stands(t) << t.dump();
    for (const Event& event : t.events()) {
        if (event.kind == Event::stopped) {
            EXPECT_EQ(event.value, SIGTTIN) << "the shell was stopped by signal " << event.value;
        }
    }

    ASSERT_TRUE(t.bring_to_foreground()) << "the terminal was not handed over";
    t.signal_group(SIGCONT);
    ASSERT_TRUE(t.wait_until(ready)) << "no board came through cat\n" << where_the_job_stands(t) << t.dump();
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
