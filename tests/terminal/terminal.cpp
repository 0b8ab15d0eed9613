// The pseudo-terminal behind every case and the benchmark. The program is
// started the way a login shell would start a job: a session leader of our
// own owns the terminal, puts the program in a process group of its own in
// the foreground, and reports each stop, continue and end back to us.
//
//   test process               session leader             program (the game)
//   (reader thread)            (a session of its own)     (a group of its own)
//
//   master ==================== the pty ==================== slave: 0, 1, 2
//     keys in, screen bytes out, through libvterm        (or keys from the key
//                                                         pipe, output to a file)
//   key pipe, write end ------------------------------------> 0
//   error pipe, read end <----------------------------------- 2
//   relay pipe, read end <------- started, stopped,
//                                 continued, exited or
//                                 killed, the line's modes
//                                 at the end (waitpid)
//                               sync pipe: "g" ---------------> waits for the go
//   SIGUSR1, SIGUSR2 ----------> the terminal handed to the
//                                program's group, taken back
//   wake pipe: our own, to wake the reader thread's poll
#include "terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pty_harness {

// What the session leader sends through the relay pipe, one record per write.
struct Relay_record {
    int kind;
    int value;
    termios modes;
    timespec at;  // for `started`: when the program was let go
};

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// From here to the end of the namespace: code run in forked children of a
// threaded process, so only async-signal-safe calls.

void relay(int fd, Event::Kind kind, int value, const termios* modes,
           const timespec* at = nullptr)
{
    Relay_record record{};
    record.kind = kind;
    record.value = value;
    if (modes != nullptr)
        record.modes = *modes;
    if (at != nullptr)
        record.at = *at;
    ssize_t ignored = ::write(fd, &record, sizeof record);
    (void)ignored;
}

void reset_signals()
{
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The file descriptors the session leader keeps, moved above everything the
// test process may hold so that all others can be closed at once.
struct Leader_fds {
    int slave, relay, errors, sync_read, sync_write, keys, output;
};

int keep(int fd, int at_least)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD, at_least);
}

[[noreturn]] void run_program(const Leader_fds& fds, char* const argv[], char* const envp[])
{
    ::setpgid(0, 0);
    ::close(fds.sync_write);
    char go = 0;
    while (::read(fds.sync_read, &go, 1) < 0 && errno == EINTR) {
    }
    ::dup2(fds.keys >= 0 ? fds.keys : fds.slave, 0);
    ::dup2(fds.output >= 0 ? fds.output : fds.slave, 1);
    ::dup2(fds.output >= 0 ? fds.slave : fds.errors, 2);
    ::close_range(3, ~0U, 0);
    reset_signals();
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// What the session leader's SIGUSR1 handler hands the terminal to.
int leader_terminal = -1;
pid_t leader_child = -1;

// tcsetpgrp is async-signal-safe; the wait for the child goes on after it.
void hand_over_terminal(int)
{
    ::tcsetpgrp(leader_terminal, leader_child);
}

void take_back_terminal(int)
{
    ::tcsetpgrp(leader_terminal, ::getpgrp());
}

// A hang-up of the terminal signals the session leader; it must live on to
// report how the program ended. Like a shell it ignores SIGTTOU, so that it
// can hand the terminal on from the background. The program resets every
// signal.
void ignore_hang_up_and_background_writes()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::sigaction(SIGTTOU, &ignore, nullptr);
}

// SIGUSR1 hands the terminal to the program's group, SIGUSR2 takes it back.
void handle_terminal_requests(int terminal, pid_t child)
{
    leader_terminal = terminal;
    leader_child = child;
    struct sigaction hand_over{};
    hand_over.sa_handler = hand_over_terminal;
    sigemptyset(&hand_over.sa_mask);
    hand_over.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &hand_over, nullptr);
    struct sigaction take_back = hand_over;
    take_back.sa_handler = take_back_terminal;
    ::sigaction(SIGUSR2, &take_back, nullptr);
}

// Lets the program go, and says when.
void release(const Leader_fds& fds, pid_t child)
{
    timespec go{};
    ::clock_gettime(CLOCK_MONOTONIC, &go);
    ssize_t ignored = ::write(fds.sync_write, "g", 1);
    (void)ignored;
    ::close(fds.sync_write);
    relay(fds.relay, Event::started, child, nullptr, &go);
}

// Relays every stop and continue of the program, and its end with the
// line's modes as it left them.
void relay_until_the_end(const Leader_fds& fds, pid_t child)
{
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(child, &status, WUNTRACED | WCONTINUED);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (WIFSTOPPED(status)) {
            relay(fds.relay, Event::stopped, WSTOPSIG(status), nullptr);
        } else if (WIFCONTINUED(status)) {
            relay(fds.relay, Event::continued, 0, nullptr);
        } else {
            termios after{};
            int read_ok = ::tcgetattr(fds.slave, &after) == 0;
            if (WIFEXITED(status))
                relay(fds.relay, Event::exited, WEXITSTATUS(status), nullptr);
            else
                relay(fds.relay, Event::killed, WTERMSIG(status), nullptr);
            if (read_ok)
                relay(fds.relay, Event::modes, 0, &after);
            return;
        }
    }
}

[[noreturn]] void lead_session(Leader_fds fds, bool background, char* const argv[], char* const envp[])
{
    ignore_hang_up_and_background_writes();
    ::setsid();
    ::ioctl(fds.slave, TIOCSCTTY, 0);
    pid_t child = ::fork();
    if (child == 0)
        run_program(fds, argv, envp);
    for (int fd : {fds.sync_read, fds.errors, fds.output, fds.keys})
        if (fd >= 0)
            ::close(fd);
    if (child < 0)
        ::_exit(1);
    // Both sides set the group, so that it exists before either relies on it;
    // the program waits for the go until its group owns the terminal.
    ::setpgid(child, child);
    handle_terminal_requests(fds.slave, child);
    if (!background)
        ::tcsetpgrp(fds.slave, child);
    release(fds, child);
    relay_until_the_end(fds, child);
    ::_exit(0);
}

}  // namespace

namespace {

// Puts NAME=value into the environment, in place of an entry of that NAME.
void set_entry(std::vector<std::string>& environment, const std::string& entry)
{
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (std::string& e : environment) {
        if (e.compare(0, name.size(), name) == 0) {
            e = entry;
            return;
        }
    }
    environment.push_back(entry);
}

}  // namespace

std::string describe(const Exit& exit)
{
    return exit.by_signal ? "killed by signal " + std::to_string(exit.value)
                          : "exit status " + std::to_string(exit.value);
}

Terminal::Terminal(Launch launch)
    : launch_(std::move(launch)), screen_(launch_.rows, launch_.cols)
{
    // A key written to a pipe whose reader has ended must fail, not kill the
    // test process. The program itself starts with every signal at default.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;
    if (launch_.program.empty())
        launch_.program = ZARN_BINARY;
    start();
    reader_ = std::thread([this] { read_loop(); });
    // Until the session leader reports the program let go, so that pid()
    // and started() never wait.
    std::unique_lock lock(mutex_);
    await(lock, generous, [this] { return program_pid_ >= 0 || events_closed_; });
}

namespace {

// Where the session leader moves the descriptors it keeps: above any the
// test process holds, so that everything below can be closed at once.
constexpr int leader_fd_floor = 900;

// The argv or envp form of the words, pointing into them.
std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// The master and the program's side of the line, which starts in the
// kernel's ordinary cooked mode with the chosen speed and size.
int Terminal::open_line()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        fail("posix_openpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        fail("ptsname_r");
    slave_name_ = name;
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail("open slave");
    termios modes{};
    if (::tcgetattr(slave, &modes) != 0)
        fail("tcgetattr");
    cfsetospeed(&modes, launch_.speed);
    cfsetispeed(&modes, launch_.speed);
    if (!launch_.interrupt_char)
        modes.c_cc[VINTR] = _POSIX_VDISABLE;
    if (::tcsetattr(slave, TCSANOW, &modes) != 0)
        fail("tcsetattr");
    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch_.rows);
    size.ws_col = static_cast<unsigned short>(launch_.cols);
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::tcgetattr(slave, &modes_before_);
    return slave;
}

// TERM, PATH, LC_ALL, HOME and a TMPDIR of the terminal's own, each replaced
// by the launch's entry of the same name.
std::vector<std::string> Terminal::environment_entries()
{
    std::vector<std::string> entries{"TERM=" + launch_.term, "PATH=/usr/bin:/bin", "LC_ALL=C",
                                     "HOME=/nonexistent"};
    tmp_ = std::make_unique<Scratch_dir>();
    if (!tmp_->path().empty())
        entries.push_back("TMPDIR=" + tmp_->path().string());
    for (const std::string& entry : launch_.environment)
        set_entry(entries, entry);
    return entries;
}

void Terminal::start()
{
    int slave = open_line();
    if (launch_.output_held) {
        fill_output_queue(slave_name_.c_str());
        reading_stopped_ = true;  // until go_on_reading, as after stop_reading
    }
    int output = -1;
    if (!launch_.output_file.empty()) {
        output = ::open(launch_.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output < 0)
            fail("open " + launch_.output_file);
    }
    int error_pipe[2], relay_pipe[2], sync_pipe[2], key_pipe[2] = {-1, -1};
    if (::pipe2(error_pipe, O_CLOEXEC) != 0 || ::pipe2(relay_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(sync_pipe, O_CLOEXEC) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        fail("pipe2");
    if (launch_.keys_through_pipe && ::pipe2(key_pipe, O_CLOEXEC) != 0)
        fail("pipe2");

    // Everything the children use is built before the fork.
    std::vector<std::string> arg_text{launch_.program};
    arg_text.insert(arg_text.end(), launch_.args.begin(), launch_.args.end());
    std::vector<std::string> env_text = environment_entries();
    std::vector<char*> argv = pointers_to(arg_text), envp = pointers_to(env_text);

    forked_ = Clock::now();
    session_ = ::fork();
    if (session_ < 0)
        fail("fork");
    if (session_ == 0) {
        auto kept = [](int fd) { return keep(fd, leader_fd_floor); };
        Leader_fds fds{kept(slave),       kept(relay_pipe[1]), kept(error_pipe[1]), kept(sync_pipe[0]),
                       kept(sync_pipe[1]), kept(key_pipe[0]),  kept(output)};
        ::close_range(3, leader_fd_floor - 1, 0);
        lead_session(fds, launch_.background, argv.data(), envp.data());
    }
    for (int fd :
         {slave, error_pipe[1], relay_pipe[1], sync_pipe[0], sync_pipe[1], key_pipe[0], output})
        if (fd >= 0)
            ::close(fd);
    errors_ = error_pipe[0];
    events_ = relay_pipe[0];
    keys_ = launch_.keys_through_pipe ? key_pipe[1] : master_;
}

// Fills the line's output queue through a second opening of the slave that
// does not wait, until it takes no more; the reader leaves it unread. The
// kernel moves written bytes on to the master's side a little later, which
// makes room again, so the queue counts as full only once it has stayed
// without room for a while.
void Terminal::fill_output_queue(const char* slave_name)
{
    int fd = ::open(slave_name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("open slave");
    const std::string filler(256, '\0');
    for (;;) {
        while (::write(fd, filler.data(), filler.size()) > 0) {
        }
        pollfd room = {fd, POLLOUT, 0};
        if (::poll(&room, 1, 200) <= 0)
            break;
    }
    ::close(fd);
}

Terminal::~Terminal()
{
    // A pid of -1 (none reported) must not reach kill: it would mean every
    // process we may signal.
    if (pid_t program = running() ? pid() : -1; program > 0) {
        ::kill(-program, SIGKILL);
        ::kill(program, SIGKILL);
    }
    {
        std::lock_guard lock(mutex_);
        hang_up_asked_ = true;
    }
    wake();
    // The session leader ends as soon as the program has.
    int status = 0;
    while (::waitpid(session_, &status, 0) < 0 && errno == EINTR) {
    }
    reader_.join();
    for (int fd : {master_, errors_, events_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
    if (launch_.keys_through_pipe && keys_ >= 0)
        ::close(keys_);
}

void Terminal::wake()
{
    ssize_t ignored = ::write(wake_[1], "w", 1);
    (void)ignored;
}

void Terminal::read_loop()
{
    take_everything();
    std::lock_guard lock(mutex_);
    reader_done_ = true;
    changed_.notify_all();
}

bool Terminal::read_master(char* buffer, std::size_t size)
{
    // Called with the lock held. The master is read only while reading is
    // on, so that nothing is read once stop_reading has taken the lock,
    // though poll may already have found the master readable; and only when
    // a look without waiting finds bytes (or the end) there, so that no read
    // ever blocks with the lock held.
    if (reading_stopped_ || output_closed_ || master_ < 0)
        return false;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0)
        return false;
    ssize_t n = ::read(master_, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    auto now = Clock::now();
    if (n <= 0) {
        output_closed_ = true;
    } else {
        std::string bytes(buffer, static_cast<std::size_t>(n));
        chunks_.push_back(Chunk{now, received_, bytes});
        received_ += bytes.size();
        screen_.feed(bytes);
        std::string replies = screen_.take_replies();
        if (!replies.empty())
            write_all(master_, replies);
    }
    changed_.notify_all();
    return n > 0;
}

// Called with the lock held: once a hang-up is asked, the master is closed
// here, so that the reader never polls a closed descriptor.
void Terminal::close_master_if_hung_up()
{
    if (!hang_up_asked_ || master_ < 0)
        return;
    ::close(master_);
    master_ = -1;
    if (!launch_.keys_through_pipe)
        keys_ = -1;
    output_closed_ = true;
    changed_.notify_all();
}

// Called with the lock held, for each whole record from the session leader.
void Terminal::take_record(const Relay_record& record)
{
    auto kind = static_cast<Event::Kind>(record.kind);
    if (kind == Event::modes)
        modes_after_ = record.modes;
    else
        events_seen_.push_back(Event{kind, record.value});
    if (kind == Event::started) {
        program_pid_ = record.value;
        // steady_clock is CLOCK_MONOTONIC, shared by every process.
        released_ = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(record.at.tv_sec) + std::chrono::nanoseconds(record.at.tv_nsec)));
    }
}

// Called with the lock held: the relay's bytes, which come in whole records
// or in parts of them.
void Terminal::take_relay(std::string_view bytes)
{
    relay_pending_.append(bytes);
    while (relay_pending_.size() >= sizeof(Relay_record)) {
        Relay_record record{};
        std::memcpy(&record, relay_pending_.data(), sizeof record);
        relay_pending_.erase(0, sizeof record);
        take_record(record);
    }
}

// Until the screen's output, standard error and the relay have all ended,
// takes in whatever comes on any of them; the wake pipe interrupts the poll
// when a hang-up or a stop of reading asks for another poll set.
void Terminal::take_everything()
{
    char buffer[4096];
    for (;;) {
        int master_fd = -1;
        {
            std::lock_guard lock(mutex_);
            close_master_if_hung_up();
            master_fd = output_closed_ || reading_stopped_ ? -1 : master_;
            if (output_closed_ && errors_closed_ && events_closed_)
                return;
        }
        pollfd fds[4];
        int count = 0;
        fds[count++] = {wake_[0], POLLIN, 0};
        if (master_fd >= 0)
            fds[count++] = {master_fd, POLLIN, 0};
        if (!errors_closed_)
            fds[count++] = {errors_, POLLIN, 0};
        if (!events_closed_)
            fds[count++] = {events_, POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == master_fd) {
                std::lock_guard lock(mutex_);
                read_master(buffer, sizeof buffer);
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            std::lock_guard lock(mutex_);
            if (fds[i].fd == wake_[0])
                continue;
            std::string_view got(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (fds[i].fd == errors_) {
                errors_closed_ = errors_closed_ || n <= 0;
                errors_text_.append(got);
            } else if (fds[i].fd == events_) {
                events_closed_ = events_closed_ || n <= 0;
                take_relay(got);
            }
            changed_.notify_all();
        }
    }
}

void Terminal::send(std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    inputs_.emplace_back(Clock::now(), std::string(bytes));
    if (keys_ >= 0)
        write_all(keys_, bytes);
}

void Terminal::key(const char* capability)
{
    std::string bytes = terminfo_string(launch_.term, capability);
    if (bytes.empty())
        throw std::runtime_error(std::string("no terminfo string for ") + capability);
    send(bytes);
}

void Terminal::control(char letter)
{
    send(std::string(1, static_cast<char>(letter & 0x1F)));
}

void Terminal::close_keys()
{
    std::lock_guard lock(mutex_);
    if (launch_.keys_through_pipe && keys_ >= 0) {
        ::close(keys_);
        keys_ = -1;
    }
}

// The reader closes the master; once it has finished (the program and its
// session leader gone), nobody else would, so the caller does.
void Terminal::hang_up()
{
    {
        std::lock_guard lock(mutex_);
        hang_up_asked_ = true;
    }
    wake();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return master_ < 0 || reader_done_; });
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
        if (!launch_.keys_through_pipe)
            keys_ = -1;
    }
}

// Never to pid -1 or group 1, should no pid have been reported.
void Terminal::signal(int signal_number)
{
    if (pid_t program = pid(); program > 0)
        ::kill(program, signal_number);
}

void Terminal::signal_group(int signal_number)
{
    if (pid_t program = pid(); program > 0)
        ::kill(-program, signal_number);
}

void Terminal::resize(int rows, int cols)
{
    std::lock_guard lock(mutex_);
    screen_.resize(rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (master_ >= 0)
        ::ioctl(master_, TIOCSWINSZ, &size);
}

namespace {

// Field 8 of /proc/PID/stat: the foreground group of its terminal; -1 when
// it cannot be read.
pid_t foreground_group_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    std::size_t close = stat.rfind(')');
    std::istringstream fields(close == std::string::npos ? "" : stat.substr(close + 2));
    std::string field;
    for (int number = 3; number <= 8 && fields >> field; ++number) {
    }
    return field.empty() ? -1 : static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
}

// How often the waits on /proc look.
constexpr auto every_proc_look = 2ms;

}  // namespace

bool Terminal::bring_to_foreground(Clock::duration deadline)
{
    pid_t program = pid();
    ::kill(session_, SIGUSR1);
    return poll_until([program] { return foreground_group_of(program) == program; }, deadline,
                      {session_}, every_proc_look);
}

bool Terminal::take_terminal_back(Clock::duration deadline)
{
    pid_t program = pid();
    ::kill(session_, SIGUSR2);
    return poll_until(
        [program] {
            pid_t group = foreground_group_of(program);
            return group != -1 && group != program;
        },
        deadline, {session_}, every_proc_look);
}

namespace {

bool blocked_writing(pid_t pid)
{
    auto call = system_call_of(pid);
    return call && (*call == SYS_write || *call == SYS_writev);
}

}  // namespace

bool Terminal::wait_writing(Clock::duration deadline) const
{
    pid_t program = pid();
    return poll_until([program] { return blocked_writing(program); }, deadline, {program}, every_proc_look);
}

std::optional<std::string> unreadable_writes()
{
    static const std::optional<std::string> why = why_proc_cannot_show(
        [](int, int write_end) {
            // Fills the pipe, then blocks in write() until killed.
            static const char block[4096] = {};
            for (;;)
                if (::write(write_end, block, sizeof block) < 0)
                    ::_exit(1);
        },
        [](Probe_child& child) -> std::optional<std::string> {
            pid_t pid = child.pid;
            if (poll_until([pid] { return blocked_writing(pid); }, 5s, {pid}, every_proc_look))
                return std::nullopt;
            return "/proc/PID/syscall does not show a child blocked in write() as writing (under an "
                   "emulator such as qemu-user it shows the emulator's own host calls), so the moment "
                   "the game waits in its first write cannot be seen here";
        });
    return why;
}

// The reader reads the master only under the lock with the flag clear, so
// once the flag is set here nothing more is read; the wake makes it leave
// the master out of its next poll.
void Terminal::stop_reading()
{
    {
        std::lock_guard lock(mutex_);
        reading_stopped_ = true;
    }
    wake();
}

// Returns once the bytes the line held have been read: only the reader
// takes them out, so the count the master shows now is what it must read.
void Terminal::go_on_reading()
{
    std::unique_lock lock(mutex_);
    reading_stopped_ = false;
    int held = 0;
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &held) != 0)
        held = 0;
    std::size_t until = received_ + static_cast<std::size_t>(held);
    wake();
    await(lock, generous, [&] { return received_ >= until || output_closed_ || reader_done_; });
}

bool Terminal::read_typed_line_as_the_shell()
{
    // Held open only for the two calls, as in intrude.
    int fd = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::tcflush(fd, TCIFLUSH) == 0 && ::tcsetattr(fd, TCSANOW, &modes_before_) == 0;
    ::close(fd);
    return done;
}

void Terminal::intrude(std::string_view bytes)
{
    int fd = ::open(slave_name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + slave_name_);
    write_all(fd, bytes);
    ::close(fd);
}

Picture Terminal::picture() const
{
    return look([](const Screen& s) { return s.picture(); });
}

Grid Terminal::text() const
{
    return look([](const Screen& s) { return s.text(); });
}

char32_t Terminal::at(int row, int col) const
{
    return look([&](const Screen& s) { return s.at(row, col); });
}

Position Terminal::cursor() const
{
    return look([](const Screen& s) { return s.cursor(); });
}

bool Terminal::cursor_visible() const
{
    return look([](const Screen& s) { return s.cursor_visible(); });
}

// The screen as an expected grid ready to paste into a case (one quoted
// string a row, as expect_screen and the Grid literals take them), then the
// cursor as a case would check it.
std::string Terminal::dump() const
{
    return look([](const Screen& s) {
        std::string out = "screen:\n    {\n";
        for (int row = 0; row < s.rows(); ++row) {
            std::string text = s.row_text(row);
            std::string quoted;
            for (char c : text)
                quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            out += "        \"" + quoted + "\",\n";
        }
        out += "    }\ncursor at " + describe(s.cursor()) + (s.cursor_visible() ? ", visible" : ", hidden") + "\n";
        return out;
    });
}

// The lock is held while `done` is asked and while the pause waits for a
// change, and let go for the looks at /proc in between, so that the reader
// is never held up by them.
bool Terminal::await(std::unique_lock<std::mutex>& lock, Clock::duration deadline,
                     const std::function<bool()>& done) const
{
    auto locked_done = [&] {
        if (!lock.owns_lock())
            lock.lock();
        return done();
    };
    auto pause = [&](Clock::time_point until) {
        changed_.wait_until(lock, until);
        lock.unlock();
    };
    // The leader, the program and anything it started.
    return poll_until(locked_done, deadline, {session_}, 10ms, pause);
}

void Terminal::pause_until_output(std::size_t from, Clock::time_point until) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return received_ > from || reader_done_; });
}

bool Terminal::wait_until(const Condition& condition, Clock::duration deadline) const
{
    std::unique_lock lock(mutex_);
    return await(lock, deadline, [&] { return condition(screen_); });
}

bool Terminal::stays_false_exactly_for(const Condition& condition, Clock::duration stretch) const
{
    // The stretch is what is judged: no allowance for a loaded machine.
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, stretch, [&] { return condition(screen_); });
}

bool Terminal::wait_settled(Clock::duration quiet, const Condition& condition,
                            Clock::duration deadline) const
{
    std::unique_lock lock(mutex_);
    return await(lock, deadline, [&] {
        auto last = chunks_.empty() ? forked_ : chunks_.back().at;
        return Clock::now() - last >= quiet && (!condition || condition(screen_));
    });
}

bool Terminal::quiet_exactly_for(Clock::duration stretch) const
{
    // The stretch is what is judged: no allowance for a loaded machine.
    std::unique_lock lock(mutex_);
    std::size_t from = received_;
    return !changed_.wait_for(lock, stretch, [&] { return received_ > from; });
}

bool Terminal::wait_output(std::size_t from, Clock::duration deadline) const
{
    std::unique_lock lock(mutex_);
    return await(lock, deadline, [&] { return received_ > from; });
}

std::size_t Terminal::unread() const
{
    std::lock_guard lock(mutex_);
    int held = 0;
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &held) != 0)
        return 0;
    return static_cast<std::size_t>(held);
}

std::optional<Exit> Terminal::wait_exit(Clock::duration deadline)
{
    std::unique_lock lock(mutex_);
    auto ended = [this] {
        bool exit_seen = false;
        for (const Event& e : events_seen_)
            exit_seen = exit_seen || e.kind == Event::exited || e.kind == Event::killed;
        return exit_seen && output_closed_ && errors_closed_ && events_closed_;
    };
    if (!await(lock, deadline, ended))
        return std::nullopt;
    for (const Event& e : events_seen_) {
        if (e.kind == Event::exited)
            return exit_status(e.value);
        if (e.kind == Event::killed)
            return killed_by(e.value);
    }
    return std::nullopt;
}

bool Terminal::running() const
{
    std::lock_guard lock(mutex_);
    if (program_pid_ < 0)
        return !events_closed_;
    for (const Event& e : events_seen_)
        if (e.kind == Event::exited || e.kind == Event::killed)
            return false;
    return true;
}

bool Terminal::poll_while_running(const std::function<bool()>& holds, Clock::duration deadline,
                                  Clock::duration every) const
{
    bool ended = false;
    bool met = poll_until(
        [&] {
            if (holds())
                return true;
            ended = !running();
            return ended;
        },
        deadline, {session_}, every);
    return met && !ended;
}

int stop_count(const Terminal& t)
{
    int count = 0;
    for (const Event& e : t.events())
        count += e.kind == Event::stopped;
    return count;
}

int last_stop_signal(const Terminal& t)
{
    int signal_number = 0;
    for (const Event& e : t.events())
        if (e.kind == Event::stopped)
            signal_number = e.value;
    return signal_number;
}

bool wait_stop_count(const Terminal& t, int times, Clock::duration deadline)
{
    return t.poll_while_running([&] { return stop_count(t) >= times; }, deadline);
}

Clock::time_point Terminal::started() const
{
    std::lock_guard lock(mutex_);
    return released_;
}

pid_t Terminal::pid() const
{
    std::lock_guard lock(mutex_);
    return program_pid_;
}

std::vector<Event> Terminal::events() const
{
    std::lock_guard lock(mutex_);
    return events_seen_;
}

bool Terminal::wait_event(Event::Kind kind, Clock::duration deadline) const
{
    std::unique_lock lock(mutex_);
    return await(lock, deadline, [&] {
        for (const Event& e : events_seen_)
            if (e.kind == kind)
                return true;
        return false;
    });
}

std::size_t Terminal::mark() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::string Terminal::output(std::size_t from) const
{
    std::lock_guard lock(mutex_);
    std::string all;
    for (const Chunk& c : chunks_)
        all += c.bytes;
    return from < all.size() ? all.substr(from) : std::string();
}

std::vector<Chunk> Terminal::chunks(std::size_t from) const
{
    std::lock_guard lock(mutex_);
    auto first = std::find_if(chunks_.begin(), chunks_.end(), [from](const Chunk& c) {
        return c.offset + c.bytes.size() > from;
    });
    return std::vector<Chunk>(first, chunks_.end());
}

namespace {

std::size_t last_exit_ca(const std::string& all, const std::string& rmcup)
{
    if (rmcup.empty())
        return std::string::npos;
    return all.rfind(rmcup);
}

}  // namespace

bool Terminal::left_curses() const
{
    return last_exit_ca(output(), terminfo_string(launch_.term, "rmcup")) != std::string::npos;
}

std::string Terminal::after_curses() const
{
    std::string all = output();
    std::string rmcup = terminfo_string(launch_.term, "rmcup");
    std::size_t at = last_exit_ca(all, rmcup);
    if (at == std::string::npos)
        return {};
    std::string rest = all.substr(at + rmcup.size());
    // endwin ends its mode change with a carriage return and the keypad-local
    // and cursor-normal sequences; those are not the program's output.
    std::string keypad_local = terminfo_string(launch_.term, "rmkx");
    std::string cursor_normal = terminfo_string(launch_.term, "cnorm");
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const std::string& seq : {keypad_local, cursor_normal}) {
            for (const std::string& form : {seq, "\r" + seq}) {
                if (!seq.empty() && rest.compare(0, form.size(), form) == 0) {
                    rest.erase(0, form.size());
                    stripped = true;
                }
            }
        }
    }
    return rest;
}

std::string Terminal::standard_error() const
{
    std::lock_guard lock(mutex_);
    return errors_text_;
}

std::vector<std::pair<Clock::time_point, std::string>> Terminal::inputs() const
{
    std::lock_guard lock(mutex_);
    return inputs_;
}

// Through standard output, or standard error where output goes to a file.
std::optional<termios> Terminal::modes_now() const
{
    std::string link = "/proc/" + std::to_string(pid()) + "/fd/" +
                       (launch_.output_file.empty() ? "1" : "2");
    char name[256];
    ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    if (length <= 0)
        return std::nullopt;
    name[length] = '\0';
    // Held open only for the one look: an open slave would keep the
    // harness from seeing the terminal close when the program ends.
    int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios modes{};
    bool read_ok = ::tcgetattr(fd, &modes) == 0;
    ::close(fd);
    if (!read_ok)
        return std::nullopt;
    return modes;
}

std::optional<termios> Terminal::modes_after() const
{
    std::lock_guard lock(mutex_);
    return modes_after_;
}

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe(const termios& modes)
{
    char text[256];
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o ospeed %u cc",
                  modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag,
                  static_cast<unsigned>(cfgetospeed(&modes)));
    std::string out = text;
    for (unsigned char c : modes.c_cc) {
        out += ' ';
        out += std::to_string(c);
    }
    return out;
}

Condition shows_grid(const Grid& grid)
{
    return [grid](const Screen& s) { return s.text() == grid; };
}

}  // namespace pty_harness
