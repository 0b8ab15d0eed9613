// Starting the game on its own terminal with posix_spawn (a new session whose
// first opened terminal becomes the controlling one), reading what it writes
// with timestamps, and reading its CPU time, wakeups and peak memory.

#include "pty_game.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace bench {

// The monotonic clock is not moved by setting the system time, so differences are true durations:
// 12 s and 500000000 ns give 12.5. The readers below use 0 to mean that nothing arrived.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

// Games start from several threads; descriptors made for one game must be
// close-on-exec before any other game is spawned.
std::mutex spawn_mutex;

// Fits calls that return -1 and set errno. ptsname_r and posix_spawn return the error number
// itself, so their results are checked separately.
void must(int result, const char* what) {
    if (result == -1)
        throw std::system_error(errno, std::generic_category(), what);
}

// 0.25 becomes 0 s and 250000000 ns. Negative time counts as none, since ppoll rejects a negative
// timeout.
timespec span(double seconds) {
    if (seconds < 0)
        seconds = 0;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    return ts;
}

// A file that cannot be opened gives an empty string, not an exception; cpu_seconds relies on that
// to choose its fallback.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long status_field(const std::string& status, const std::string& name) {
    // The newline and colon make the whole name match: "voluntary_ctxt_switches" would otherwise
    // be found inside "nonvoluntary_ctxt_switches". A field on the very first line is thus not
    // found. strtol skips the blanks after the colon and stops at a unit.
    std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

// Run time in nanoseconds from schedstat; utime + stime in clock ticks
// (10 ms grains) where the kernel keeps no schedstat.
double cpu_seconds(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid);
    std::string schedstat = read_file(base + "/schedstat");
    if (!schedstat.empty())
        return std::strtod(schedstat.c_str(), nullptr) * 1e-9;
    std::string stat = read_file(base + "/stat");
    // The command name stands in parentheses and may itself contain blanks or parentheses, so
    // fields are counted from the last ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The first field after the name is number 3, and 14 and 15 are the two times. At 100 ticks a
    // second, 12 and 3 ticks make 0.15 s.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

PtyGame::PtyGame(const GameSetup& setup) : screen_(setup.rows, setup.cols) {
    // Held from opening the terminal to the end of the spawn: a game started by another thread
    // between openpty and FD_CLOEXEC would inherit these descriptors.
    std::lock_guard<std::mutex> lock(spawn_mutex);
    open_terminal(setup);
    try {
        spawn(setup);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptors are closed
        // here.
        close(master_);
        close(slave_);
        throw;
    }
}

void PtyGame::open_terminal(const GameSetup& setup) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(setup.rows);
    size.ws_col = static_cast<unsigned short>(setup.cols);
    // The size is set as the terminal is made, so the game finds it when it starts.
    must(openpty(&master_, &slave_, nullptr, nullptr, &size), "openpty");
    must(fcntl(master_, F_SETFD, FD_CLOEXEC), "fcntl");
    must(fcntl(slave_, F_SETFD, FD_CLOEXEC), "fcntl");
    // A read with nothing waiting then fails with EAGAIN instead of blocking past the deadline in
    // read_chunk.
    must(fcntl(master_, F_SETFL, O_NONBLOCK), "fcntl");
    termios mode;
    // The current mode is read first, so that only the output speed changes.
    must(tcgetattr(slave_, &mode), "tcgetattr");
    cfsetospeed(&mode, setup.speed);
    must(tcsetattr(slave_, TCSANOW, &mode), "tcsetattr");
}

// A session of its own, so that the terminal it opens first becomes its
// controlling terminal; default signal handling and nothing blocked.
void PtyGame::spawn(const GameSetup& setup) {
    char name[128];
    int named = ptsname_r(master_, name, sizeof name);
    if (named != 0)
        throw std::system_error(named, std::generic_category(), "ptsname_r");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run after the new session is made, so this opening by name is what gives the
    // child its controlling terminal. Descriptors 1 and 2 are copies of 0 and must follow it.
    posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    // The same set serves twice: empty as the mask, then filled as the list of signals to reset.
    // The mask must be stored before the signals are added.
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU,
                              SIGPIPE, SIGALRM, SIGCHLD, SIGWINCH})
        sigaddset(&signals, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<std::string> words = {"zarn"};
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    // Pointers are taken only once `words` is complete, since a growing vector would move its
    // strings. The list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string term = "TERM=" + setup.term;
    // TERM is the child's whole environment, so nothing set in the caller's, such as LINES or
    // COLUMNS, reaches the game.
    char* envp[] = {term.data(), nullptr};
    // Taken before the spawn, so times measured from it include starting the process.
    started_ = now();
    int spawned = posix_spawn(&pid_, setup.zarn.c_str(), &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + setup.zarn);
}

PtyGame::~PtyGame() {
    // Once reaped, the process number may belong to another process and must not be signalled.
    // Waiting after the kill keeps a zombie from being left behind.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

// Asks through the slave side held open here, so it also works after the game has exited. The mode
// is all zeros if the call fails.
termios PtyGame::line_mode() const {
    termios mode = {};
    tcgetattr(slave_, &mode);
    return mode;
}

// Call this before finish(): the /proc entry disappears once the process has been reaped.
ProcessCounters PtyGame::counters() const {
    ProcessCounters counters;
    std::string status = read_file("/proc/" + std::to_string(pid_) + "/status");
    counters.cpu_seconds = cpu_seconds(pid_);
    counters.switches = status_field(status, "voluntary_ctxt_switches") +
                        status_field(status, "nonvoluntary_ctxt_switches");
    counters.involuntary = status_field(status, "nonvoluntary_ctxt_switches");
    std::string io = "\n";  // status_field looks for a name at the start of a line
    io += read_file("/proc/" + std::to_string(pid_) + "/io");
    counters.writes = status_field(io, "syscw");
    counters.peak_rss_kib = status_field(status, "VmHWM");
    return counters;
}

// One read of whatever has arrived; returns its arrival time, 0 at the deadline.
double PtyGame::read_chunk(double deadline, std::string& bytes) {
    for (;;) {
        // The remaining time is worked out anew on each round, so interruptions do not extend the
        // deadline.
        double left = deadline - now();
        if (left <= 0)
            return 0;
        timespec timeout = span(left);
        pollfd input = {master_, POLLIN, 0};
        int ready = ppoll(&input, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        // Stamped before the read, so copying the bytes is not counted in the arrival time.
        double arrived = now();
        char buffer[65536];
        ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) {
            bytes.assign(buffer, static_cast<std::size_t>(count));
            return arrived;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // End of input and other read errors look like the deadline to callers: 0, with `bytes`
        // untouched.
        return 0;
    }
}

// The quiet period also runs from the call itself, so silence at the start ends it too. With quiet
// at 0.05, a chunk at 10.00 allows the next until 10.05, or until the deadline if that is sooner.
// The bytes are not fed to screen_, so its picture does not follow them.
std::vector<Chunk> PtyGame::read_raw(double quiet, double deadline) {
    std::vector<Chunk> chunks;
    double last = now();
    for (;;) {
        Chunk chunk;
        chunk.time = read_chunk(std::min(deadline, last + quiet), chunk.bytes);
        if (chunk.time == 0)
            return chunks;
        last = chunk.time;
        chunks.push_back(std::move(chunk));
    }
}

// Before the first byte the wait may last to the limit; after it, an update
// is over at the first quiet period in which the screen shows it done.
void PtyGame::collect(Update& update, double quiet, double limit, const Done& done) {
    double give_up = update.sent + limit;
    for (;;) {
        std::string bytes;
        // update.last stays 0 until something arrives, which makes it the mark for the first wait.
        double arrived = read_chunk(update.last > 0 ? update.last + quiet : give_up, bytes);
        if (arrived == 0) {
            // Silence ends the update if nothing came at all, if there is no test for completion,
            // or if the screen passes it. Otherwise the wait goes on to the limit, and a further
            // chunk starts a new quiet period.
            if (update.last == 0 || !done || done(screen_.snapshot()))
                return;
            arrived = read_chunk(give_up, bytes);
            if (arrived == 0)
                return;
        }
        screen_.feed(bytes);
        update.bytes += bytes;
        update.last = arrived;
        ++update.reads;
    }
}

void PtyGame::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw std::system_error(errno, std::generic_category(), "write to the terminal");
        // A write may take only part of the keys; the rest goes out on the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

Update PtyGame::press(std::string_view keys, double quiet, double limit, const Done& done) {
    Update update;
    // Set before writing, so the delay includes the write; collect() also counts its limit from
    // this time.
    update.sent = now();
    write_all(keys);
    collect(update, quiet, limit, done);
    return update;
}

// Pauses do not end this one: it gathers output until the deadline, however many updates that
// covers, and keeps the screen current.
Update PtyGame::listen_until(double deadline) {
    Update update;
    update.sent = now();
    for (;;) {
        std::string bytes;
        double arrived = read_chunk(deadline, bytes);
        if (arrived == 0)
            return update;
        screen_.feed(bytes);
        update.bytes += bytes;
        update.last = arrived;
        ++update.reads;
    }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives. A game killed
// at the limit shows up as ended by a signal.
int PtyGame::finish(std::string_view keys, double limit) {
    write_all(keys);
    double deadline = now() + limit;
    int status = 0;
    while (now() < deadline) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        std::string ignored;
        // Output is drained while waiting, since a game blocked on a full terminal could not exit.
        // Each wait lasts at most 10 ms, so an exit is noticed soon. The bytes are thrown away and
        // do not reach the screen.
        read_chunk(std::min(deadline, now() + 0.01), ignored);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    // Tells the destructor that there is no process left to kill or wait for.
    reaped_ = true;
    return status;
}

}  // namespace bench
