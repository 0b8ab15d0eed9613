// What /proc shows of a running process, read afresh at each call.
#include "proc.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace pty_harness {

namespace {

// A file that cannot be opened gives an empty string, with no error raised; the callers take that
// as the process being gone or the kernel not offering the file.
std::string read_file(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string first_line(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Looks for the name with a newline before it and a colon after, so voluntary_ctxt_switches is not
// found inside nonvoluntary_ctxt_switches. Gives -1 when the field is absent.
long status_field(const std::string& status, const std::string& name)
{
    std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return -1;
    // The 2 skips that newline and colon; strtol passes over the blanks that follow and stops at a
    // unit such as kB.
    return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

}  // namespace

// Run time in nanoseconds from schedstat; utime + stime in clock ticks
// (10 ms grains) where the kernel keeps no schedstat.
std::optional<double> cpu_seconds(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    std::string schedstat = read_file(base + "/schedstat");
    if (!schedstat.empty())
        return std::strtod(schedstat.c_str(), nullptr) * 1e-9;
    std::string stat = read_file(base + "/stat");
    // The command name may hold blanks; the fields after it are plain.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // From the last parenthesis, skipping it and one blank, the text starts at the state letter,
    // even when the command name holds a parenthesis itself.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // State is field 3 of the whole line; utime and stime are 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nothing is returned unless both the status file and the CPU time could be read; a single count
// that is missing from the files shows as -1 instead.
std::optional<Usage> usage(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    std::string status = read_file(base + "/status");
    auto cpu = cpu_seconds(pid);
    if (status.empty() || !cpu)
        return std::nullopt;
    Usage u;
    u.cpu_seconds = *cpu;
    u.involuntary = status_field(status, "nonvoluntary_ctxt_switches");
    u.switches = status_field(status, "voluntary_ctxt_switches") + u.involuntary;
    // Appended rather than "\n" + ...: g++ 12 at -O3 takes that for an
    // overlapping copy (a false -Werror=restrict).
    std::string io = "\n";
    // The newline put in front lets status_field find a name on the first line of io too.
    io += read_file(base + "/io");
    u.writes = status_field(io, "syscw");
    u.peak_rss_kib = status_field(status, "VmHWM");
    return u;
}

// The letter two places after the last parenthesis: in "7 (sh) S 1" that is index 5, so index 7,
// S. Gives 0 when the process has no stat to read.
char state_of(pid_t pid)
{
    std::string text = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

std::string name_of(pid_t pid)
{
    return first_line("/proc/" + std::to_string(pid) + "/comm");
}

pid_t terminal_foreground_of(pid_t pid)
{
    // The eighth field of stat; the command name before it may hold blanks.
    std::string text = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The kernel shows -1 here for a process without a terminal; that becomes 0, the same answer
    // as for a process that is gone.
    for (int number = 3; number <= 8 && fields >> field; ++number)
        if (number == 8)
            return std::max(0, std::atoi(field.c_str()));
    return 0;
}

bool signal_pending(pid_t pid, int signal)
{
    // SigPnd is the thread's own, ShdPnd the whole process's (where kill
    // puts it): masks in hexadecimal, signal n at bit n - 1.
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
        std::size_t at = status.find(field);
        if (at == std::string::npos)
            continue;
        unsigned long long mask = std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16);
        // Signal 15 is bit 14, so a mask of 4000 holds it. The range check comes first because a
        // shift by a negative count or by 64 and more is undefined.
        if (signal >= 1 && signal <= 64 && (mask >> (signal - 1)) & 1)
            return true;
    }
    return false;
}

std::optional<long> system_call_of(pid_t pid)
{
    // "running" while on a CPU, else the call's number and its arguments.
    std::string call = first_line("/proc/" + std::to_string(pid) + "/syscall");
    // A line starting with -1, for a process blocked outside any system call, gives nothing as
    // well.
    if (call.empty() || !std::isdigit(static_cast<unsigned char>(call[0])))
        return std::nullopt;
    return std::strtol(call.c_str(), nullptr, 10);
}

// A total since the process began, so a caller wanting a span must subtract an earlier reading, as
// look does. Stays zero where there is no schedstat.
std::chrono::steady_clock::duration kept_from_cpu(pid_t pid)
{
    // /proc/PID/schedstat: time on a CPU, then time runnable in a queue (ns).
    std::istringstream fields(first_line("/proc/" + std::to_string(pid) + "/schedstat"));
    unsigned long long on_cpu = 0, queued = 0;
    fields >> on_cpu >> queued;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(queued));
}

// Depth first, each child followed by its own descendants; pid itself is not in the list.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> found;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child; children >> child;) {
        found.push_back(child);
        auto below = descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::vector<std::string> open_descriptors(pid_t pid)
{
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
    // A process that ends meanwhile ends the listing, without an exception.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code unread;
        std::string target = std::filesystem::read_symlink(it->path(), unread).string();
        found.emplace_back(std::atoi(name.c_str()), name + " -> " + target);
    }
    // Sorted by number rather than by text, so descriptor 2 comes before 10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> described;
    for (auto& [number, text] : found)
        described.push_back(std::move(text));
    return described;
}

// Estimates in two ways how long the processes and their descendants waited for a CPU, and keeps
// the larger: the kernel's queue times, and the time between looks that a runnable process did not
// spend running.
std::chrono::steady_clock::duration Cpu_queue_watch::look(std::initializer_list<pid_t> pids)
{
    using namespace std::chrono;
    auto now = steady_clock::now();
    duration<double> since = now - last_look_;
    duration<double> longest{};
    steady_clock::duration queued{};
    std::map<pid_t, Sample> samples;
    for (pid_t root : pids) {
        if (root <= 0)
            continue;
        std::vector<pid_t> family = descendants(root);
        family.push_back(root);
        for (pid_t pid : family) {
            Sample sample{state_of(pid), cpu_seconds(pid).value_or(0), kept_from_cpu(pid), {}};
            auto before = last_.find(pid);
            // The queue time at the first sight of a process is carried along as its baseline, so
            // waiting done before the watch saw it does not count.
            sample.queued_first = before == last_.end() ? sample.queued : before->second.queued_first;
            queued = std::max(queued, sample.queued - sample.queued_first);
            // Only a process runnable at both looks counts, since a sleeping one is not kept from
            // anything. With looks 0.5 s apart and 0.1 s of CPU used between them, it waited 0.4
            // s. The longest is taken, not the sum, so processes waiting side by side are not
            // added up.
            if (before != last_.end() && sample.state == 'R' && before->second.state == 'R')
                longest = std::max(longest, since - duration<double>(sample.cpu - before->second.cpu));
            samples[pid] = sample;
        }
    }
    if (!last_.empty())
        sampled_ += duration_cast<steady_clock::duration>(longest);
    // With kept_ among the candidates the answer does not drop when the process that queued
    // longest ends. It stops growing at 120 s.
    kept_ = std::min(std::max({kept_, sampled_, queued}), duration_cast<steady_clock::duration>(120s));
    last_ = std::move(samples);
    last_look_ = now;
    return kept_;
}

Probe_child::~Probe_child()
{
    // The check matters: kill with 0 would signal the caller's own process group, and with -1,
    // what a failed fork leaves here, every process it may signal. The waitpid reaps the child so
    // that no zombie stays.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (int fd : pipe_ends)
        if (fd >= 0)
            ::close(fd);
}

std::optional<std::string> why_proc_cannot_show(
    const std::function<void(int read_end, int write_end)>& in_child,
    const std::function<std::optional<std::string>(Probe_child&)>& judge)
{
    Probe_child child;
    if (::pipe(child.pipe_ends) != 0)
        return "no pipe for checking what /proc shows";
    child.pid = ::fork();
    if (child.pid == 0) {
        // Both pipe ends are open on both sides, so a child that reads the empty pipe blocks
        // rather than seeing its end, unless in_child closes the write end. Should in_child
        // return, _exit ends the child without running the parent's exit handlers or flushing its
        // copied buffers.
        in_child(child.pipe_ends[0], child.pipe_ends[1]);
        ::_exit(127);
    }
    if (child.pid < 0)
        return "no child could be started for checking what /proc shows";
    // The child is killed and the pipe closed only after judge has returned, when child goes out
    // of scope.
    return judge(child);
}

std::string kernel_wait_of(pid_t pid)
{
    return first_line("/proc/" + std::to_string(pid) + "/wchan");
}

// State, call and wait are read one after another, so a process that moves meanwhile may show a
// mixture. whereabouts compares against the exact word "gone".
std::string place_of(pid_t pid)
{
    char state = state_of(pid);
    if (state == 0)
        return "gone";
    auto call = system_call_of(pid);
    return std::string("state ") + state + ", system call " +
           (call ? std::to_string(*call) : "running") + ", waiting in " + kernel_wait_of(pid);
}

std::string whereabouts(pid_t pid)
{
    std::string place = place_of(pid);
    if (place == "gone")
        return place;
    std::ostringstream where;
    where << name_of(pid) << " in " << place << std::fixed
          << std::setprecision(3) << ", " << cpu_seconds(pid).value_or(0) << " s on a CPU, "
          << std::chrono::duration<double>(kept_from_cpu(pid)).count() << " s kept from one";
    return where.str();
}

}  // namespace pty_harness
