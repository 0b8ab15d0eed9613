// The reliability cases' helpers: wrapped launches, /proc readings of the
// running game, and the instants at which events are injected.
#include "probe.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace reliability {

// The result runs as wrapper, then `before`, then program and arguments. With wrapper /bin/sh and
// `before` {"-c", S} the shell takes the program's path as $0 and its arguments as "$@", which is
// what the scripts rely on. An already wrapped launch can be wrapped again: the inner wrapper
// becomes one more argument.
Launch wrapped(Launch launch, std::string wrapper, std::vector<std::string> before)
{
    // The old program and arguments must be copied out here, before the two moves below overwrite
    // them.
    before.push_back(launch.program.empty() ? ZARN_BINARY : launch.program);
    before.insert(before.end(), launch.args.begin(), launch.args.end());
    launch.program = std::move(wrapper);
    launch.args = std::move(before);
    return launch;
}

Launch cpu_judged(Launch launch)
{
#ifdef ZARN_SANITIZE
    launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    return launch;
}

// The source stands in single quotes, so spaces and dollar signs in it reach the shell literally;
// it must not contain a single quote itself.
Launch input_from(Launch launch, const std::string& source)
{
    // exec keeps the game in the shell's own process, so the pid is the game's.
    return wrapped(std::move(launch), "/bin/sh", {"-c", "exec \"$0\" \"$@\" < '" + source + "'"});
}

namespace {

// The system calls in which a process waits for input or for time. Newer
// architectures (arm64, riscv64) have only the calls with a signal mask or a
// timespec; the old ones, and the 64-bit-time variants of 32-bit ones, exist
// only where the architecture defines them.
bool is_wait(long call)
{
    switch (call) {
    case SYS_read: case SYS_ppoll: case SYS_pselect6: case SYS_epoll_pwait:
    case SYS_rt_sigsuspend: case SYS_rt_sigtimedwait:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#if defined(SYS__newselect) && SYS__newselect != SYS_select
    // The guard compares the numbers because two equal case labels do not compile.
    case SYS__newselect:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
#ifdef SYS_nanosleep
    case SYS_nanosleep:
#endif
#ifdef SYS_clock_nanosleep
    case SYS_clock_nanosleep:
#endif
#ifdef SYS_pause
    case SYS_pause:
#endif
#ifdef SYS_ppoll_time64
    case SYS_ppoll_time64:
#endif
#ifdef SYS_pselect6_time64
    case SYS_pselect6_time64:
#endif
#ifdef SYS_clock_nanosleep_time64
    case SYS_clock_nanosleep_time64:
#endif
#ifdef SYS_rt_sigtimedwait_time64
    case SYS_rt_sigtimedwait_time64:
#endif
        return true;
    default:
        return false;
    }
}

// Sleeping alone is not enough: a process blocked in write() is in state S too, and only the
// call's number tells it apart. The two readings are separate, so a process that wakes in between
// may be judged by a later call.
bool asleep_in_wait(pid_t pid)
{
    if (state_of(pid) != 'S')
        return false;
    auto call = system_call_of(pid);
    return call && is_wait(*call);
}

}  // namespace

bool asleep_in_its_key_wait(pid_t pid)
{
    return state_of(pid) == 'S' && kernel_wait_of(pid).find("poll") != std::string::npos;
}

// Idle time is summed interval by interval, each one charged to what the sample at its start saw.
// If the game is asleep in a wait at 10 ms and the next sample comes at 11.2 ms, 1.2 ms are added,
// even if it woke in between.
Stretch watch_until_gone(pid_t pid, Clock::duration deadline)
{
    Stretch stretch;
    std::map<std::string, int> samples;
    auto start = Clock::now();
    auto previous = start;
    bool idle = false;
    // One sample every millisecond, the sampling period and not a wait on
    // the game: the time since the last one counts as idle if the game was
    // then asleep in a wait.
    auto gone = [&] {
        // The interval is closed before the state is looked at, so the last one, which leads up to
        // the game's end, is counted too.
        auto now = Clock::now();
        if (idle)
            stretch.idle += now - previous;
        previous = now;
        char state = state_of(pid);
        // A zombie counts as gone but is not reaped here, so the caller can still collect its exit
        // status.
        if (state == 0 || state == 'Z' || state == 'X')
            return true;
        ++samples[place_of(pid)];
        idle = asleep_in_wait(pid);
        // A reading that fails because the process has just vanished keeps the previous figure
        // instead of resetting it to zero.
        stretch.cpu = cpu_seconds(pid).value_or(stretch.cpu);
        return false;
    };
    stretch.gone = poll_until(gone, deadline, {pid}, 1ms);
    stretch.lasted = Clock::now() - start;
    for (const auto& [where, count] : samples)
        stretch.seen +=
            (stretch.seen.empty() ? "" : "; ") + where + ": " + std::to_string(count) + " samples";
    return stretch;
}

namespace {

// Polls /proc every millisecond, with no allowance: the children looked at
// here do nothing that a loaded machine could hold up.
bool seen_within(Clock::duration deadline, const std::function<bool()>& seen)
{
    return poll_until(seen, deadline, {}, 1ms);
}

}  // namespace

// An empty result means that the waits can be read. The static is initialised once even when
// several threads arrive together, and later calls return the same answer.
std::optional<std::string> unreadable_waits()
{
    static const std::optional<std::string> why = why_proc_cannot_show(
        [](int read_end, int) {
            // The child leaves through _exit, so it neither runs the exit handlers nor flushes the
            // buffers it inherited from the test process.
            char byte;
            ::_exit(static_cast<int>(::read(read_end, &byte, 1)));
        },
        [](Probe_child& child) -> std::optional<std::string> {
            pid_t pid = child.pid;
            if (seen_within(5s, [pid] { return asleep_in_wait(pid); }))
                return std::nullopt;
            return "/proc/PID/syscall does not show a child blocked in read() as waiting (under an "
                   "emulator such as qemu-user it shows the emulator's own host calls), so the time "
                   "the game sits waiting cannot be measured here";
        });
    return why;
}

namespace {

// The search includes the newline before the name, so a name cannot match in the middle of a line;
// callers put a newline in front of the text to let its first line match as well.
std::optional<unsigned long long> signal_mask(const std::string& status, const std::string& name)
{
    std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return std::nullopt;
    // For SigCgt the offset is 6 + 2 = 8, past the newline, the name and the colon. stoull skips
    // the tab and stops at the line's end.
    return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// Signal n is bit n - 1, so SIGINT (2) and SIGQUIT (3) together make the mask 0x6. The number must
// be at least 1, or the shift count is negative.
bool has(unsigned long long mask, int signal_number)
{
    return (mask >> (signal_number - 1)) & 1;
}

}  // namespace

bool handlers_installed(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::stringstream text;
    text << file.rdbuf();
    std::string status = "\n" + text.str();
    // Until the exec the child still carries the test program's name, and its handlers would say
    // nothing about the game. A process already gone gives an empty text and fails here as well.
    if (status.find("\nName:\tzarn\n") == std::string::npos)
        return false;
    auto caught = signal_mask(status, "SigCgt");
    return caught && has(*caught, SIGINT) && has(*caught, SIGQUIT);
}

std::optional<std::string> unreadable_handlers()
{
    // sleep catches no signal: whatever /proc says it catches is not its
    // own. An emulator sets up its handlers before it runs a program's first
    // instruction, so by the time sleep sleeps they show.
    static const std::optional<std::string> why = why_proc_cannot_show(
        [](int, int) { ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr)); },
        [](Probe_child& child) -> std::optional<std::string> {
            std::string path = "/proc/" + std::to_string(child.pid) + "/status";
            std::optional<unsigned long long> caught;
            // Finding the sleep and finding its mask are separate results: a status without a
            // SigCgt line ends the polling but leaves `caught` empty.
            bool started = seen_within(5s, [&] {
                if (state_of(child.pid) != 'S')
                    return false;
                std::ifstream file(path);
                std::stringstream text;
                text << file.rdbuf();
                std::string status = "\n" + text.str();
                if (status.find("\nName:\tsleep\n") == std::string::npos)
                    return false;
                caught = signal_mask(status, "SigCgt");
                return true;
            });
            if (!started || !caught)
                return "could not read the signals a plain sleep catches from /proc/PID/status";
            // Any bit at all counts, not just those of SIGINT and SIGQUIT.
            if (*caught == 0)
                return std::nullopt;
            std::ostringstream why_not;
            why_not << "/proc/PID/status shows SigCgt " << std::hex << *caught
                    << " for sleep, which catches no signal (an emulator such as qemu-user catches "
                       "them itself), so the moment the game takes over its signals cannot be seen here";
            return why_not.str();
        });
    return why;
}

std::optional<std::string> unkept_crash_signals()
{
    // As the game gets them: inherited as ignored across an exec, sent from
    // outside one after another while it sleeps.
    static const std::optional<std::string> why = why_proc_cannot_show(
        [](int, int) {
            ::execl("/bin/sh", "sh", "-c", "trap '' SEGV BUS ILL FPE ABRT; exec sleep 10",
                    static_cast<char*>(nullptr));
        },
        [](Probe_child& child) -> std::optional<std::string> {
            std::string path = "/proc/" + std::to_string(child.pid) + "/status";
            // The name shows that the shell has reached its exec, and so has already run the trap;
            // a sleeping shell would not do.
            bool asleep = seen_within(5s, [&] {
                std::ifstream file(path);
                std::stringstream text;
                text << file.rdbuf();
                return state_of(child.pid) == 'S' && text.str().find("Name:\tsleep\n") != std::string::npos;
            });
            if (!asleep)
                return "could not start a sleep that ignores the crash signals";
            for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
                ::kill(child.pid, signal_number);
            int status = 0;
            // Here running out of time is the good outcome. The sleep is at most about 5 + 2
            // seconds old by then, so its own end after 10 cannot be mistaken for a death by
            // signal.
            if (!seen_within(2s, [&] { return ::waitpid(child.pid, &status, WNOHANG) == child.pid; }))
                return std::nullopt;  // still asleep: the signals were kept ignored
            // waitpid has reaped the child, so its number may soon belong to another process and
            // must not be kept.
            child.pid = -1;
            if (!WIFSIGNALED(status))
                return "a sleep that ignores the crash signals ended early";
            return std::string("a sleep that ignores SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT died of ") +
                   sigabbrev_np(WTERMSIG(status)) +
                   " when they were sent to it one after another (an emulator such as qemu-user "
                   "takes them for faults of its own), so what the game does with them cannot be seen here";
        });
    return why;
}

namespace {

// False also covers a process that is gone or a status without that line, so it does not by itself
// prove that the signal is outside the set.
bool in_signal_set(pid_t pid, const std::string& set, int signal_number)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::stringstream text;
    text << file.rdbuf();
    auto mask = signal_mask("\n" + text.str(), set);
    return mask && has(*mask, signal_number);
}

}  // namespace

bool signal_ignored(pid_t pid, int signal_number)
{
    return in_signal_set(pid, "SigIgn", signal_number);
}

bool signal_caught(pid_t pid, int signal_number)
{
    return in_signal_set(pid, "SigCgt", signal_number);
}

// Unlike the other two sets, the blocked signals belong to a thread: this is the mask of the main
// one.
bool signal_blocked(pid_t pid, int signal_number)
{
    return in_signal_set(pid, "SigBlk", signal_number);
}

// The step is finer than the usual millisecond because the start-up cases pick their instant
// within 8 ms of this return, and a late sighting would shift it.
bool wait_for_handlers(const Terminal& t, Clock::duration deadline)
{
    pid_t pid = t.pid();
    return t.poll_while_running([pid] { return handlers_installed(pid); }, deadline, 100us);
}

// The terminal's own process comes first, so the list is never empty and a search by name meets it
// before its descendants.
std::vector<pid_t> job_of(const Terminal& t)
{
    std::vector<pid_t> job = descendants(t.pid());
    job.insert(job.begin(), t.pid());
    return job;
}

// The kernel cuts comm to 15 characters, so a longer name finds nothing. A process that ends
// during the search is passed over.
pid_t job_member(const Terminal& t, const std::string& name)
{
    for (pid_t pid : job_of(t)) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        if (std::getline(file, comm) && comm == name)
            return pid;
    }
    return -1;
}

bool job_stopped(const Terminal& t)
{
    std::vector<pid_t> job = job_of(t);
    // One member in another state, a zombie included, makes this false.
    return std::all_of(job.begin(), job.end(), [](pid_t pid) { return state_of(pid) == 'T'; });
}

std::string where_the_job_stands(const Terminal& t)
{
    std::string text;
    for (pid_t pid : job_of(t))
        text += whereabouts(pid) + "\n";
    return text;
}

// An instant already past returns at once, so the event is then injected late rather than skipped.
void at_instant(Clock::time_point instant)
{
    std::this_thread::sleep_until(instant);
}

// Both ends can be drawn, in ticks of the clock. `low` must not exceed `high`, but may be
// negative, as in the draw from -15 ms to 15 ms around the idle tick.
Clock::duration between(std::mt19937& random, Clock::duration low, Clock::duration high)
{
    std::uniform_int_distribution<long long> pick(low.count(), high.count());
    return Clock::duration(pick(random));
}

bool is_result_text(const std::string& text)
{
    for (const std::string& with_zero : {game_over_text(0), win_text(0)}) {
        // The texts for score 0 serve as patterns: cutting the last five characters, the zero and
        // two line ends, leaves what precedes any score.
        std::string before_score = with_zero.substr(0, with_zero.size() - std::string("0\r\n\r\n").size());
        // A text shorter than the pattern compares unequal too, so the substr below stays in
        // range.
        if (text.compare(0, before_score.size(), before_score) != 0)
            continue;
        std::string rest = text.substr(before_score.size());
        std::size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
            ++digits;
        // Accepts "0" and "120" but not "07" or an empty number; `digits` is tested first, so
        // rest[0] is read only when there is a digit.
        bool number = digits > 0 && (rest[0] != '0' || digits == 1);
        return number && rest.substr(digits) == "\r\n\r\n";
    }
    return false;
}

}  // namespace reliability
