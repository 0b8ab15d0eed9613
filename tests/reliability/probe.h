// What the reliability cases need beyond the shared terminal library: the
// game started through a wrapper (env, a shell redirect, valgrind), the
// running program's state and signal dispositions read from /proc, the job
// it runs in, and instants drawn at random for injecting events.
#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>

#include "checks.h"

namespace reliability {

using namespace pty_harness;

// The game run as an argument of another program: `wrapper` with `before`,
// then the game's path, then the launch's own arguments.
Launch wrapped(Launch launch, std::string wrapper, std::vector<std::string> before);
// The game for a case that judges the CPU time it uses. A sanitized game
// looks for leaks as it exits, its main thread spinning on sched_yield until
// the look is done, which on a loaded machine adds seconds of CPU and wall
// time that are not the game's; so such a game is told not to look (every
// other case still does).
Launch cpu_judged(Launch launch);
// The game started by the shell with standard input taken from `source`
// (a path for "<", e.g. /dev/null or a file of keys).
Launch input_from(Launch launch, const std::string& source);

// How a process spent its last stretch, sampled from /proc until it was gone.
// `idle` is the time it was seen asleep in a wait for input or for time
// (poll, select, read, a sleep): what an ending that waits for something
// would show. Time spent runnable but not given the CPU by a loaded machine,
// or blocked writing to a terminal that reads slowly, is not idle.
struct Stretch {
    Clock::duration idle{};
    Clock::duration lasted{};
    double cpu = 0;     // CPU seconds of its whole life, as last seen
    bool gone = false;  // ended (or a zombie) before the deadline
    // What the samples found it doing: "S 7 (do_sys_poll): 120 samples, ...",
    // the state, the system call and the kernel function it waited in.
    std::string seen;
};
Stretch watch_until_gone(pid_t pid, Clock::duration deadline = generous);

// Why the `idle` of a Stretch cannot be trusted here, if it cannot: /proc
// must show a child of ours blocked in read() as asleep in a wait. Checked
// once; a case that judges idle time skips itself with the reason.
std::optional<std::string> unreadable_waits();

// True once the game itself (not the harness's child before exec) has taken
// over SIGINT and SIGQUIT. The game settles SIGALRM just before them.
bool handlers_installed(pid_t pid);
// Why handlers_installed() cannot be trusted here, if it cannot: /proc must
// show that a plain sleep catches neither SIGINT nor SIGQUIT. Checked once.
std::optional<std::string> unreadable_handlers();
// Why the crash signals sent to a program that ignores them cannot be
// judged here, if they cannot: a sleep that inherited them as ignored must
// outlive them, as on a real machine; under qemu-user a burst of them ends
// it. Checked once.
std::optional<std::string> unkept_crash_signals();
// True if /proc shows the process ignoring the signal (SigIgn), catching
// it (SigCgt), or holding it back (SigBlk).
bool signal_ignored(pid_t pid, int signal_number);
bool signal_caught(pid_t pid, int signal_number);
bool signal_blocked(pid_t pid, int signal_number);
// Polls /proc until the handlers are installed or the deadline passes.
bool wait_for_handlers(const Terminal& t, Clock::duration deadline = generous);

// The job the terminal runs, as the shell sees it: the program and every
// process under it (a wrapper's game, the rest of a pipeline).
std::vector<pid_t> job_of(const Terminal& t);
// The process of the job with this name (/proc/PID/comm), -1 if none.
pid_t job_member(const Terminal& t, const std::string& name);
// Every process of the job stopped, as the shell needs it to show its prompt.
bool job_stopped(const Terminal& t);
// Asleep in the game's wait for a key, in the kernel's poll: told by where
// it sleeps rather than by the call's number, which differs between
// architectures (32-bit ones have a 64-bit-time ppoll) and under qemu-user
// is the host's.
bool asleep_in_its_key_wait(pid_t pid);
// Where each process of the job stands, one a line, for a failure message.
std::string where_the_job_stands(const Terminal& t);

// Holds the calling thread until the chosen instant. This picks the moment
// at which an event is injected; it never stands in for waiting on the game.
void at_instant(Clock::time_point instant);

// A duration drawn uniformly from [low, high].
Clock::duration between(std::mt19937& random, Clock::duration low, Clock::duration high);

// The game-over or win text, as the line shows it, with any score.
bool is_result_text(const std::string& text);

}  // namespace reliability
