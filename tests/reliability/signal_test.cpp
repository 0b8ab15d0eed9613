// Signals at every moment of a game. Interrupt and quit, sent at random
// instants over hundreds of games, must each end the game silently and at
// once; termination and hang-up end it by that signal; the alarm, window
// change and continue signals, sent in storms, must change nothing at all.
#include <atomic>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe.h"
#include "scratch.h"

namespace reliability {
namespace {

// The most a game may wait for anything once its ending signal has come.
constexpr auto prompt = 500ms;

// --- The moments -----------------------------------------------------------

enum class Moment { start_up, waiting, mid_run, at_tick, repaint };

struct Moment_name {
    Moment moment;
    const char* name;
};

constexpr Moment_name moment_names[] = {
    {Moment::start_up, "start_up"}, {Moment::waiting, "waiting"}, {Moment::mid_run, "mid_run"},
    {Moment::at_tick, "at_tick"},   {Moment::repaint, "repaint"},
};

// A circuit of runs: nine right, five down, nine left, five up, back where it
// began; the crawler of eight never meets itself on it.
const std::string circuit = "LJHK";

std::vector<Cell> circuit_cells(Cell from)
{
    std::vector<Cell> cells;
    for (auto [step_by, count] : {std::pair{right, 9}, {down, 5}, {left, 9}, {up, 5}}) {
        auto side = line_of(from, step_by, count);
        cells.insert(cells.end(), side.begin(), side.end());
        from = side.back();
    }
    return cells;
}


// Starts a game and brings it to the moment; returns it with the signal due
// at the returned instant.
struct Prepared {
    std::unique_ptr<Terminal> terminal;
    Clock::time_point instant;
};

Prepared bring_to(Moment moment, std::mt19937& random)
{
    // Each case brought to a moment judges the CPU time its ending takes.
    const Launch launch = cpu_judged(game());
    Prepared p;
    switch (moment) {
    case Moment::start_up:
        // From the handlers' installation to the first board and the key wait.
        p.terminal = std::make_unique<Terminal>(launch);
        if (!wait_for_handlers(*p.terminal))
            ADD_FAILURE() << "the game never installed its handlers (" << whereabouts(p.terminal->pid())
                          << ")";
        p.instant = Clock::now() + between(random, 0ms, 8ms);
        break;
    case Moment::waiting:
        p.terminal = start_up_to_40_games_until(launch, digit_not_on({start_head + right}));
        if (p.terminal && random() % 2 == 0) {
            p.terminal->send("l");
            p.terminal->wait_until([](const Screen& s) { return head(s) == start_head + right; });
        }
        p.instant = Clock::now() + between(random, 0ms, 300ms);
        break;
    case Moment::mid_run:
        p.terminal = start_up_to_40_games_until(launch, digit_not_on(circuit_cells(start_head)));
        if (p.terminal) {
            std::string keys;
            for (int i = 0; i < 10; ++i)
                keys += circuit;
            p.terminal->send(keys);
        }
        // The 280 steps take some milliseconds to play.
        p.instant = Clock::now() + between(random, 0ms, 8ms);
        break;
    case Moment::at_tick: {
        // The tick falls due one second after the turn that armed it.
        p.terminal = start_up_to_40_games_until(launch, digit_not_on(line_of(start_head, right, 3)));
        if (!p.terminal)
            break;
        std::size_t from = p.terminal->mark();
        p.terminal->send("l");
        p.terminal->wait_until([](const Screen& s) { return head(s) == start_head + right; });
        auto moved = head_arrival(*p.terminal, from, start_head + right);
        p.instant = moved.value_or(Clock::now()) + 1s + between(random, -15ms, 15ms);
        break;
    }
    case Moment::repaint:
        // A large screen, so that the repaints take a while to write (about
        // a millisecond each); they come from Ctrl-L or window-change signals.
        p.terminal = start_game(cpu_judged(game(200, 60)));
        if (p.terminal) {
            if (random() % 2 == 0) {
                p.terminal->send(std::string(20, '\f'));
            } else {
                for (int i = 0; i < 5; ++i)
                    p.terminal->signal(SIGWINCH);
            }
        }
        p.instant = Clock::now() + between(random, 0ms, 20ms);
        break;
    }
    return p;
}

// The seed of the random instants: ZARN_SEED when given, else a fresh one.
unsigned case_seed()
{
    if (const char* given = std::getenv("ZARN_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

// Runs `runs` games, `at_once` at a time, each through `one_game(run, random)`.
template <typename F>
void in_parallel(int runs, int at_once, unsigned seed, F one_game)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < at_once; ++w) {
        workers.emplace_back([&] {
            // One failed game tells enough; a hanging one would hold up the rest.
            for (int run = next++; run < runs && !testing::Test::HasFailure(); run = next++) {
                std::mt19937 random(seed + static_cast<unsigned>(run));
                SCOPED_TRACE("ZARN_SEED=" + std::to_string(seed) + ", run " + std::to_string(run));
                one_game(run, random);
            }
        });
    }
    for (auto& w : workers)
        w.join();
}

// --- Interrupt and quit: a silent ending, promptly ------------------------

// Sends the signal at the instant and checks the ending: at once, with
// nothing after curses mode and the terminal as it was. "At once" is judged
// by what the game does after its signal: the time it sits waiting for input
// or time and the CPU time it spends must together stay within half a second.
// How long a loaded machine keeps it from the CPU does not count against it;
// a hang still fails through the deadline.
void expect_prompt_ending(Terminal& t, Clock::time_point instant, int signal_number, Exit expected)
{
    at_instant(instant);
    double cpu_before = cpu_seconds(t.pid()).value_or(0);
    t.signal(signal_number);
    Stretch after = watch_until_gone(t.pid());
    std::string where = whereabouts(t.pid());
    auto ended = t.wait_exit(after.gone ? generous : 1s);
    ASSERT_TRUE(after.gone && ended) << "the game did not end (" << where << "; seen: " << after.seen << ")\n"
                                     << t.dump();
    auto worked = std::chrono::duration<double>(after.cpu - cpu_before);
    EXPECT_LE(after.idle + worked, prompt)
        << "after its signal the game sat waiting for " << seconds(after.idle) << " s and worked for "
        << worked.count() << " s; it was gone after " << seconds(after.lasted)
        << " s (seen: " << after.seen << ")";
    EXPECT_EQ(*ended, expected);
    EXPECT_EQ(t.after_curses(), "");
    EXPECT_EQ(t.standard_error(), "");
    expect_terminal_restored(t);
}

// An ending is judged by the time the game sits waiting after its signal,
// and at start-up by the moment its handlers are in place: why /proc cannot
// show what the moment needs here, if it cannot.
std::optional<std::string> unjudged(Moment moment)
{
    if (auto why = unreadable_waits())
        return why;
    return moment == Moment::start_up ? unreadable_handlers() : std::nullopt;
}

struct Ending_case {
    std::string name;
    Moment moment;
    int signal_number;
};

void PrintTo(const Ending_case& c, std::ostream* os) { *os << c.name; }

std::vector<Ending_case> ending_cases()
{
    std::vector<Ending_case> cases;
    for (auto [moment, name] : moment_names) {
        cases.push_back({std::string(name) + "_interrupt", moment, SIGINT});
        cases.push_back({std::string(name) + "_quit", moment, SIGQUIT});
    }
    return cases;
}

// 24 games for each of the ten cases: 240 in all.
constexpr int games_per_case = 24;
constexpr int games_at_once = 3;

class Quit_signal : public testing::TestWithParam<Ending_case> {};

TEST_P(Quit_signal, EndsTheGameSilentlyAndPromptly)
{
    const Ending_case& c = GetParam();
    if (auto why = unjudged(c.moment))
        GTEST_SKIP() << *why;
    in_parallel(games_per_case, games_at_once, case_seed(), [&](int, std::mt19937& random) {
        Prepared p = bring_to(c.moment, random);
        ASSERT_TRUE(p.terminal);
        Terminal& t = *p.terminal;
        ASSERT_TRUE(t.running()) << "the game ended before its signal\n" << t.dump();
        expect_prompt_ending(t, p.instant, c.signal_number, exit_status(0));
    });
}

INSTANTIATE_TEST_SUITE_P(Moments, Quit_signal, testing::ValuesIn(ending_cases()), By_name());

// --- Termination and hang-up: the terminal restored, then death by it -----

class Fatal_signal : public testing::TestWithParam<Ending_case> {};

TEST_P(Fatal_signal, RestoresTheTerminalAndEndsByThatSignal)
{
    const Ending_case& c = GetParam();
    if (auto why = unjudged(c.moment))
        GTEST_SKIP() << *why;
    in_parallel(8, 2, case_seed(), [&](int, std::mt19937& random) {
        Prepared p = bring_to(c.moment, random);
        ASSERT_TRUE(p.terminal);
        expect_prompt_ending(*p.terminal, p.instant, c.signal_number, killed_by(c.signal_number));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Fatal_signal,
    testing::Values(Ending_case{"start_up_terminate", Moment::start_up, SIGTERM},
                    Ending_case{"mid_run_terminate", Moment::mid_run, SIGTERM},
                    Ending_case{"repaint_terminate", Moment::repaint, SIGTERM},
                    Ending_case{"start_up_hang_up", Moment::start_up, SIGHUP},
                    Ending_case{"waiting_hang_up", Moment::waiting, SIGHUP},
                    Ending_case{"at_tick_hang_up", Moment::at_tick, SIGHUP}),
    By_name());

// The line itself going away, as when a terminal window is closed: no signal
// reaches a program outside its session leader, but every read fails. The
// game must notice and end at once (by the failed read, or by SIGHUP where
// a shell passes it on), neither waiting nor spinning on the dead line.
TEST(Hang_up, OfTheLineEndsTheGameAtOnce)
{
    if (auto why = unreadable_waits())
        GTEST_SKIP() << *why;
    in_parallel(8, 2, case_seed(), [&](int run, std::mt19937& random) {
        Prepared p = bring_to(run % 2 == 0 ? Moment::waiting : Moment::mid_run, random);
        ASSERT_TRUE(p.terminal);
        Terminal& t = *p.terminal;
        at_instant(p.instant);
        t.hang_up();
        Stretch after = watch_until_gone(t.pid());
        std::string where = whereabouts(t.pid());
        auto ended = t.wait_exit(after.gone ? generous : 1s);
        ASSERT_TRUE(after.gone && ended)
            << "the game outlived its terminal (" << where << "; seen: " << after.seen << ")";
        EXPECT_LE(after.idle, prompt) << "the game sat waiting on a dead line";
        EXPECT_LT(after.cpu, 0.5) << "CPU seconds used by the whole game";
        EXPECT_TRUE(*ended == exit_status(0) || *ended == killed_by(SIGHUP)) << describe(*ended);
        EXPECT_EQ(t.standard_error(), "");
    });
}

// --- Signals the parent left ignored stay ignored ---------------------------

struct Ignored_case {
    const char* name;
    std::vector<int> ignored;  // by the shell that then runs the game, as `trap '' ...`
    std::function<void(Terminal&)> deliver;
};

void PrintTo(const Ignored_case& c, std::ostream* os) { *os << c.name; }

// A game built with AddressSanitizer would have the sanitizer's own
// handlers for SIGSEGV, SIGBUS and SIGFPE; told not to, it leaves the crash
// signals to the game. Any other build passes the setting over.
Launch crash_signals_left_to_the_game(Launch launch)
{
    launch.environment.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
    return launch;
}

// The game as `sh -c "trap '' INT QUIT; exec zarn"` starts it.
Launch with_ignored(const std::vector<int>& signals)
{
    std::string names;
    for (int signal_number : signals)
        names += std::string(" ") + sigabbrev_np(signal_number);
    return wrapped(crash_signals_left_to_the_game(game()), "/bin/sh",
                   {"-c", "trap ''" + names + "; exec \"$0\""});
}

const std::vector<int> crash_signals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

class Ignored_by_the_parent : public testing::TestWithParam<Ignored_case> {};

// As in any curses program: the keys and signals change nothing, the game
// plays on undisturbed, and Ctrl-D still ends it as usual.
TEST_P(Ignored_by_the_parent, StaysIgnoredAndTheGameGoesOn)
{
    const Ignored_case& c = GetParam();
    if (c.ignored == crash_signals)
        if (auto why = unkept_crash_signals())
            GTEST_SKIP() << *why;
    auto t = start_game(with_ignored(c.ignored));
    ASSERT_TRUE(t);
    // Under an emulator /proc shows the emulator's own dispositions; what
    // the game then does with each signal is judged all the same.
    for (int signal_number : c.ignored)
        EXPECT_TRUE(unreadable_handlers() || signal_ignored(t->pid(), signal_number))
            << sigabbrev_np(signal_number) << " no longer ignored";
    ASSERT_TRUE(t->wait_settled(200ms));  // the keypad switch of the key wait
    Grid board_before = t->text();
    std::size_t from = t->mark();
    c.deliver(*t);
    EXPECT_TRUE(t->quiet_exactly_for(500ms)) << "written after the signals: " << t->output(from);
    ASSERT_TRUE(t->running()) << "ended by an ignored signal\n" << t->dump();
    for (const Event& e : t->events())
        EXPECT_NE(e.kind, Event::stopped) << "stopped by signal " << e.value;
    EXPECT_EQ(t->text(), board_before);
    t->control('D');
    expect_game_over(*t, 0);
}

void send_each(Terminal& t, const std::vector<int>& signals)
{
    for (int signal_number : signals)
        t.signal(signal_number);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ignored_by_the_parent,
    testing::Values(
        Ignored_case{"interrupt_and_quit_keys", {SIGINT, SIGQUIT},
                     [](Terminal& term) {
                         term.control('C');
                         term.send("\x1c");  // Ctrl-\, the line's VQUIT
                     }},
        Ignored_case{"interrupt_and_quit_signals", {SIGINT, SIGQUIT},
                     [](Terminal& term) { send_each(term, {SIGINT, SIGQUIT}); }},
        Ignored_case{"termination", {SIGTERM}, [](Terminal& term) { term.signal(SIGTERM); }},
        Ignored_case{"hang_up_as_under_nohup", {SIGHUP}, [](Terminal& term) { term.signal(SIGHUP); }},
        Ignored_case{"suspend_key", {SIGTSTP}, [](Terminal& term) { term.control('Z'); }},
        Ignored_case{"crash_signals", crash_signals,
                     [](Terminal& term) { send_each(term, crash_signals); }}),
    By_name());

// The game never catches a crash signal: a crash takes its course untouched.
TEST(Crash_signals, AreNeverCaught)
{
    Launch launch = crash_signals_left_to_the_game(game());
    launch.term = "xterm-256color";
    auto t = start_game(launch);
    ASSERT_TRUE(t);
    for (int signal_number : crash_signals) {
        if (unreadable_handlers())
            break;  // /proc shows the emulator's own; the crash below still tells
        EXPECT_FALSE(signal_caught(t->pid(), signal_number)) << sigabbrev_np(signal_number);
        EXPECT_FALSE(signal_ignored(t->pid(), signal_number)) << sigabbrev_np(signal_number);
    }
    t->signal(SIGSEGV);
    auto ended = t->wait_exit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, killed_by(SIGSEGV)) << describe(*ended);
}

// --- At the moment curses starts -------------------------------------------

class Signal_as_curses_starts : public testing::TestWithParam<int> {};

// A signal whose default ends the process, landing right before initscr
// (raised there by a preloaded library, so it lands at exactly that
// moment), ends the game at once by that signal, as it ends any program:
// nothing drawn, the line's modes untouched, nothing held back until later.
TEST_P(Signal_as_curses_starts, EndsTheGameAtOnceWithTheModesUntouched)
{
    int signal_number = GetParam();
    Launch launch = with_start_hooks(crash_signals_left_to_the_game(game()),
                                     {"ZARN_TEST_SIGNAL_BEFORE_INITSCR=" + std::to_string(signal_number)});
    launch.term = "xterm-256color";
    Terminal t(launch);
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << whereabouts(t.pid());
    EXPECT_EQ(*ended, killed_by(signal_number)) << describe(*ended);
    EXPECT_EQ(t.output(), "");
    expect_modes_as_before(t);
}

INSTANTIATE_TEST_SUITE_P(Cases, Signal_as_curses_starts,
                         testing::Values(SIGUSR1, SIGPIPE, SIGXFSZ, SIGSEGV, SIGRTMIN + 2),
                         [](const testing::TestParamInfo<int>& tested) {
                             const char* name = sigabbrev_np(tested.param);
                             return name != nullptr ? std::string(name)
                                                    : "RT" + std::to_string(tested.param);
                         });

// A window change is the exception, as in curses itself: taken over even
// when the parent ignored it, so that a shrink during play still pauses the
// game behind the notice and the board comes back once the terminal grows.
TEST(Ignored_by_the_parent, WindowChangeIsTakenOverAndAShrinkPausesTheGame)
{
    auto t = start_game(with_ignored({SIGWINCH}));
    ASSERT_TRUE(t);
    Grid board_before = t->text();
    t->resize(10, 40);
    ASSERT_TRUE(t->wait_until(shows_grid(size_notice(10, 40)))) << t->dump();
    std::size_t back = t->mark();
    t->resize(24, 80);
    ASSERT_TRUE(wait_drawn_alone(*t, back, board_before))
        << grid_difference(board_before, drawn_alone(*t, back, 24, 80));
    t->control('D');
    expect_game_over(*t, 0);
}

// --- Alarm, window change and continue: nothing happens --------------------

// An alarm the parent left running, which expires while the game starts: its
// first write is held in the line past the alarm's second, and the game
// then plays and ends as usual.
TEST(Alarm, LeftByTheParentAndExpiringDuringStartUpChangesNothing)
{
    if (auto why = unreadable_writes())
        GTEST_SKIP() << *why;
    Launch launch = wrapped(game(), "/usr/bin/perl", {"-e", "alarm 1; exec { $ARGV[0] } @ARGV"});
    launch.output_held = true;
    Terminal t(launch);
    ASSERT_TRUE(t.wait_writing()) << "the game never came to its first write (" << whereabouts(t.pid())
                                  << ")";
    at_instant(t.started() + 1500ms);
    ASSERT_TRUE(t.running()) << "ended by the alarm";
    t.go_on_reading();
    ASSERT_TRUE(t.wait_until(ready)) << t.dump();
    t.control('D');
    expect_game_over(t, 0);
}

// Sends signals drawn from a set at random short intervals until stopped.
// Through a pidfd, so that once the game is gone no signal can reach a
// process that took over its number. A window change makes the game repaint
// the whole screen; a storm of them on a loaded machine would bury the
// screen under more repaints than this side can read, until it lagged the
// game by more than the idle tick and every move was seen overtaken. So the
// next signal waits until the terminal has read what the game wrote.
class Storm {
public:
    Storm(const Terminal& t, std::vector<int> signals, unsigned seed)
        : pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, t.pid(), 0))),
          thread_([this, &t, signals, seed] {
              std::mt19937 random(seed);
              while (!stop_ && ::syscall(SYS_pidfd_send_signal, pidfd_, signals[random() % signals.size()],
                                         nullptr, 0) == 0) {
                  ++sent_;
                  at_instant(Clock::now() + between(random, 0ms, 4ms));
                  while (!stop_ && t.unread() > 0)
                      at_instant(Clock::now() + 1ms);
              }
          })
    {
    }
    ~Storm()
    {
        stop();
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int sent() const { return sent_; }

private:
    int pidfd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

struct Storm_case {
    const char* name;
    std::vector<int> signals;
};

void PrintTo(const Storm_case& c, std::ostream* os) { *os << c.name; }

// The moves of the stormy game: single steps round one loop, then the
// circuit of runs; each with the key and the cells it crosses.
struct Move {
    std::string key;
    Cell step_by;
    int cells;
};

const std::vector<Move> stormy_moves = {
    {"l", right, 1}, {"l", right, 1}, {"l", right, 1}, {"j", down, 1},  {"j", down, 1},
    {"h", left, 1},  {"h", left, 1},  {"h", left, 1},  {"k", up, 1},    {"k", up, 1},
    {"L", right, 9}, {"J", down, 5},  {"H", left, 9},  {"K", up, 5},    {"l", right, 1},
};

std::vector<Cell> stormy_path()
{
    std::vector<Cell> cells;
    Cell at = start_head;
    for (const Move& m : stormy_moves) {
        auto side = line_of(at, m.step_by, m.cells);
        cells.insert(cells.end(), side.begin(), side.end());
        at = side.back();
    }
    return cells;
}

// The board as it must be: the crawler exactly where its moves put it, the
// digit where it was placed.
Grid board_of(const std::deque<Cell>& crawler, Food digit)
{
    return board(80, 24, std::vector<Cell>(crawler.begin(), crawler.end()), digit);
}

Condition showing(const Grid& expected)
{
    return [expected](const Screen& s) { return s.text() == expected; };
}

class Harmless_signal : public testing::TestWithParam<Storm_case> {};

// The repaints of a window-change storm leave the board whole only for a few
// milliseconds at a time, so the case reads the record (Replay::wait_for), not the
// live screen. The keys go all at once: sent one by one, each after the last
// move was seen, a test process that a loaded machine stalled for a second
// let the idle tick in between and played another game than the one judged.
TEST_P(Harmless_signal, NeverEndsOrDisturbsTheGame)
{
    const Storm_case& c = GetParam();
    // The storm starts once the handlers are there: before, an alarm would kill the game.
    if (auto why = unreadable_handlers())
        GTEST_SKIP() << *why;
    unsigned seed = case_seed();
    SCOPED_TRACE("ZARN_SEED=" + std::to_string(seed));
    auto path = stormy_path();
    std::string keys;
    for (const Move& m : stormy_moves)
        keys += m.key;
    for (int attempt = 0; attempt < 20; ++attempt) {
        Terminal t(game());
        ASSERT_TRUE(wait_for_handlers(t)) << "the game never installed its handlers (" << whereabouts(t.pid())
                                          << ")";
        Storm storm(t, c.signals, seed + static_cast<unsigned>(attempt));
        Replay seen(t, 0, Seen::as_it_stood);
        ASSERT_TRUE(seen.wait_for(ready)) << t.dump();
        Food digit = *food(seen.screen());
        if (std::find(path.begin(), path.end(), digit.cell) != path.end())
            continue;  // a new start, a new seed, a digit out of the way

        std::vector<Cell> layout = start_layout(80, 24, 7);
        std::deque<Cell> crawler(layout.begin(), layout.end());
        ASSERT_TRUE(seen.wait_for(showing(board_of(crawler, digit))))
            << grid_difference(board_of(crawler, digit), seen.screen().text());
        // Before the first key nothing moves, whatever arrives.
        EXPECT_FALSE(seen.wait_for([](const Screen& s) { return head(s) && head(s) != start_head; }, 300ms))
            << t.dump();

        // Every move in turn, the head never off its path, and the crawler
        // where the moves put it at the end.
        t.send(keys);
        for (Cell cell : path) {
            crawler.push_front(cell);
            crawler.pop_back();
        }
        std::optional<Cell> astray;
        std::size_t reached = 0;  // how far along the path the head has been seen
        Grid expected = board_of(crawler, digit);
        auto moved_at = seen.wait_for([&](const Screen& s) {
            if (auto h = head(s); h && *h != start_head) {
                auto at = std::find(path.begin() + static_cast<std::ptrdiff_t>(reached), path.end(), *h);
                if (at == path.end())
                    astray = astray.value_or(*h);
                else
                    reached = static_cast<std::size_t>(at - path.begin());
            }
            return s.text() == expected;
        });
        EXPECT_FALSE(astray) << "the head went off its path, to " << describe(*astray);
        ASSERT_TRUE(moved_at) << "after the keys \"" << keys << "\"\n"
                              << grid_difference(expected, seen.screen().text());
        // The idle tick still comes, one second after the last move, and
        // moves one cell. A storm that held the tick back would hold it
        // for as long as it lasts, so the wait can allow for a slow machine.
        crawler.push_front(crawler.front() + right);
        crawler.pop_back();
        expected = board_of(crawler, digit);
        auto tick_at = seen.wait_for(showing(expected));
        ASSERT_TRUE(tick_at) << "after the tick\n" << grid_difference(expected, seen.screen().text());
        // Both times are arrivals at this end, so a loaded machine may bring
        // them closer; a tick run by a stray signal would come far earlier.
        EXPECT_GE(*tick_at - *moved_at, 800ms) << "a tick came early";

        storm.stop();
        EXPECT_GT(storm.sent(), 100) << "too few signals to tell";
        ASSERT_TRUE(t.running());
        t.control('D');
        auto ended = t.wait_exit();
        ASSERT_TRUE(ended) << t.dump();
        EXPECT_EQ(*ended, exit_status(0));
        EXPECT_EQ(t.after_curses(), game_over_text(0));
        EXPECT_EQ(t.standard_error(), "");
        expect_terminal_restored(t);
        return;
    }
    FAIL() << "every start put the digit in the crawler's way";
}

INSTANTIATE_TEST_SUITE_P(
    Storms, Harmless_signal,
    testing::Values(Storm_case{"alarm", {SIGALRM}}, Storm_case{"window_change", {SIGWINCH}},
                    Storm_case{"continue", {SIGCONT}},
                    Storm_case{"all_three", {SIGALRM, SIGWINCH, SIGCONT}}),
    By_name());

}  // namespace
}  // namespace reliability
