// What /proc shows of a running process: its state, where it waits, what it
// has cost, and how long a loaded machine has kept it from a CPU. The waits
// read it, and failure messages say with it where a program stands.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pty_harness {

// The process state letter from /proc/PID/stat ('S', 'T', ...), 0 once it is gone.
char state_of(pid_t pid);

// The command's name from /proc/PID/comm ("zarn"), empty once it is gone.
std::string name_of(pid_t pid);

// The foreground process group of the process's controlling terminal, as
// the process sees it; 0 once it is gone or has no terminal.
pid_t terminal_foreground_of(pid_t pid);

// Whether `signal` waits to be delivered to the process, as a stopped one's
// does until it is continued; false once it is gone.
bool signal_pending(pid_t pid, int signal);

// The number of the system call it is blocked in, from /proc/PID/syscall;
// nothing while it runs or once it is gone.
std::optional<long> system_call_of(pid_t pid);

// The kernel function it sleeps in, from /proc/PID/wchan ("do_sys_poll"):
// the same under an emulator such as qemu-user, whose system calls are the
// host's; empty once it is gone.
std::string kernel_wait_of(pid_t pid);

// How long the process has been runnable without a CPU, in all, as the
// kernel counts it: a wait in the queue counts only once it is over.
std::chrono::steady_clock::duration kept_from_cpu(pid_t pid);

// The processes under `pid`, children first found first.
std::vector<pid_t> descendants(pid_t pid);

// The descriptors the process holds open, each with what it refers to
// ("3 -> /dev/pts/4"), in order of number; empty once it is gone.
std::vector<std::string> open_descriptors(pid_t pid);

// The time a loaded machine has kept the watched processes (and those under
// them) runnable without a CPU since the watch began, up to two minutes:
// what a wait on them does not count against them. A busy machine has been
// seen to leave the processes of a new session without a CPU for a minute.
// Each look samples them: a stretch between two looks counts as far as some
// process was runnable at both and got no CPU in it, and a wait in the
// queue that is over counts as the kernel measured it. A process that
// spins, sleeps or waits for anything else is not kept from the CPU, so a
// hang still runs into its deadline.
class Cpu_queue_watch {
public:
    std::chrono::steady_clock::duration look(std::initializer_list<pid_t> pids);

private:
    struct Sample {
        char state = 0;
        double cpu = 0;                                       // seconds on a CPU, in all
        std::chrono::steady_clock::duration queued{};        // in the queue, in all
        std::chrono::steady_clock::duration queued_first{};  // as first seen
    };
    std::map<pid_t, Sample> last_;
    std::chrono::steady_clock::time_point last_look_{};
    std::chrono::steady_clock::duration sampled_{};
    std::chrono::steady_clock::duration kept_{};
};

// Where a process stands: its state, the system call it is in and the
// kernel function it waits in; "gone" once it is gone.
std::string place_of(pid_t pid);
// The same for a failure message, with its name, the CPU time it has had
// and the time it was kept from one.
std::string whereabouts(pid_t pid);

// A child of ours for learning what /proc shows on this machine, with a pipe
// it may read or write; killed and reaped when it goes, unless already
// reaped (its pid then set to -1), and the pipe closed.
struct Probe_child {
    pid_t pid = -1;
    int pipe_ends[2] = {-1, -1};
    ~Probe_child();
};
// Why /proc cannot show something here, if it cannot, learnt from a child
// of ours: `in_child` runs in it after the fork, given the pipe's read and
// write ends (async-signal-safe calls only, ending in an exec or _exit),
// then `judge` looks at it from here and gives the reason a case must skip
// itself, or nothing. Each question is asked once, by a function that keeps
// the answer.
std::optional<std::string> why_proc_cannot_show(
    const std::function<void(int read_end, int write_end)>& in_child,
    const std::function<std::optional<std::string>(Probe_child&)>& judge);

// What the process has cost so far, read from /proc; nothing once it is gone.
struct Usage {
    double cpu_seconds = 0;  // on a CPU, user and system
    long switches = 0;       // voluntary and involuntary context switches
    long involuntary = 0;
    long writes = 0;         // write system calls
    long peak_rss_kib = 0;   // peak resident memory (VmHWM)
};
std::optional<Usage> usage(pid_t pid);
std::optional<double> cpu_seconds(pid_t pid);

}  // namespace pty_harness
