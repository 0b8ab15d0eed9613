// A program on a pseudo-terminal of its own, as a player would run it: a
// session like a login shell's, the program in the foreground group, every
// byte it writes recorded with its arrival time and shown on an emulated
// screen. Keys, signals, resizes and hang-ups go in; screens, standard
// error, the exit, the terminal's modes and the process's costs come out.
// No test framework here: the benchmark uses it as the tests do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "proc.h"
#include "scratch.h"
#include "screen.h"
#include "wait.h"

namespace pty_harness {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long any wait for the program may take before the case fails.
inline constexpr auto generous = 10s;

// A condition on the screen, for waits and replays.
using Condition = std::function<bool(const Screen&)>;

struct Launch {
    std::string program;              // path of the binary; the game's by default
    std::vector<std::string> args;    // argv[1] on
    int rows = 24;
    int cols = 80;
    speed_t speed = B38400;           // what cfgetospeed, and so curses' baudrate, reports
    std::string term = "xterm";
    bool interrupt_char = true;       // false: VINTR disabled, so Ctrl-C is an ordinary byte
    bool keys_through_pipe = false;   // standard input a pipe instead of the terminal
    // true: started as `zarn &` is, its group not the terminal's foreground
    // group; bring_to_foreground then does what `fg` does before its SIGCONT.
    bool background = false;
    // true: the program's first write waits in the line, as on a terminal
    // that has not read anything yet: the line's output queue is filled with
    // NUL bytes (a terminal shows nothing for them) before the program runs,
    // and nothing is read until go_on_reading. wait_writing tells when the
    // program has come to that write.
    bool output_held = false;
    // Not empty: the program's standard output goes to this file, created or
    // emptied, and its standard error to the terminal, as after a shell's
    // `zarn > file`; standard_error() then stays empty.
    std::string output_file;
    // Extra NAME=value entries for the program's environment, each replacing
    // the default entry of the same NAME (TERM, PATH, LC_ALL=C, HOME, and
    // TMPDIR: a directory of the terminal's own, removed with it).
    std::vector<std::string> environment;
};

// One thing that happened to the program, as its parent saw it.
struct Event {
    enum Kind { started, stopped, continued, exited, killed, modes };
    Kind kind;
    int value;  // pid, stopping signal, exit status or killing signal
};

struct Exit {
    bool by_signal = false;
    int value = 0;  // the exit status, or the number of the signal that ended it
    friend bool operator==(const Exit&, const Exit&) = default;
};

inline Exit exit_status(int status) { return Exit{false, status}; }
inline Exit killed_by(int signal_number) { return Exit{true, signal_number}; }
std::string describe(const Exit& exit);

// One read from the terminal: when it arrived and what it held.
struct Chunk {
    Clock::time_point at;
    std::size_t offset;  // of its first byte in the whole output
    std::string bytes;
};

// The string the terminfo entry gives for a capability, e.g. "kcub1" or "rmcup".
std::string terminfo_string(const std::string& term, const char* capability);

// Whether output holds xterm's jump to a row or to a column alone (vpa, hpa:
// ESC [ n d, ESC [ n G). The game's trimmed description lacks both, and
// curses drawing the first frame with the terminal's own uses them along the
// border: their absence tells that curses loaded the trimmed one.
bool jumps_to_a_row_or_column(const std::string& output);

// The message curses itself ends with when it cannot start with TERM set to
// `term` (unset for nullopt), as this system's curses words it.
std::string curses_refusal(const std::optional<std::string>& term);

struct Relay_record;

class Terminal {
public:
    // Returns once the program has been let go to run (or could not be).
    explicit Terminal(Launch launch);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Input. Each write is recorded with its time.
    void send(std::string_view bytes);
    void key(const char* capability);  // a terminfo key such as "kcub1" (left arrow)
    void control(char letter);         // Ctrl-<letter>, e.g. control('L') sends 12
    void close_keys();                 // end of input on a piped standard input
    void hang_up();                    // the terminal goes away: the master side is closed
    void signal(int signal_number);            // to the program
    void signal_group(int signal_number);      // to its process group
    void resize(int rows, int cols);
    // The session leader makes the program's group the terminal's foreground
    // group (tcsetpgrp); returns once /proc shows it so. No SIGCONT is sent.
    bool bring_to_foreground(Clock::duration deadline = generous);
    // The session leader takes the terminal back for its own group, as a
    // shell does when its job stops; returns once /proc shows the program's
    // group out of the foreground. No signal goes to the program.
    bool take_terminal_back(Clock::duration deadline = generous);
    // What a shell's line editor does with the command typed at its prompt,
    // `fg` say, before it runs it: the keys waiting in the line are read
    // (the program gets none of them), and the line gets the modes it had
    // before the start back, as bash leaves them for the job it continues.
    // Done from outside the session, so no signal goes to anyone.
    bool read_typed_line_as_the_shell();
    // Leaves the program's output unread in the line, as a terminal that has
    // stopped reading would, until go_on_reading: once stop_reading returns,
    // not a byte more is read and nothing on this side wakes; go_on_reading
    // returns once what the line held has been read (its arrival times late).
    void stop_reading();
    void go_on_reading();
    // Waits, up to the deadline, until the program sits in a write (to the
    // held line, see Launch::output_held).
    bool wait_writing(Clock::duration deadline = generous) const;
    // Another program writes to the same terminal (as `write` or `wall` would),
    // spoiling the picture behind the program's back.
    void intrude(std::string_view bytes);

    // The screen, under the terminal's lock.
    template <typename F>
    auto look(F&& f) const
    {
        std::lock_guard lock(mutex_);
        return f(static_cast<const Screen&>(screen_));
    }
    Picture picture() const;  // what it shows now, kept
    Grid text() const;
    char32_t at(int row, int col) const;
    Position cursor() const;
    bool cursor_visible() const;
    // The screen as a Grid ready to paste into a case as its expected screen,
    // then the cursor: for failure messages, and to start a new case from.
    std::string dump() const;

    // Two kinds of wait. A wait for a state (wait_*, poll_while_running,
    // and bring_to_foreground and the other waits below that take a
    // deadline) goes through poll_until and gets its allowance: the deadline
    // is stretched by the time the loaded machine keeps the session's
    // processes from the CPU. A wait that judges a stretch of time
    // (*_exactly_for) gets none: the stretch is what it checks.
    // Waits, up to the deadline, until the condition holds on the screen.
    bool wait_until(const Condition& condition, Clock::duration deadline = generous) const;
    // True if the condition stays false for the whole stretch.
    bool stays_false_exactly_for(const Condition& condition, Clock::duration stretch) const;
    // Waits, up to the deadline, until no byte has come for `quiet` at a
    // moment when the condition (if any) holds: an update has settled.
    bool wait_settled(Clock::duration quiet, const Condition& condition = nullptr,
                      Clock::duration deadline = generous) const;
    // True if the program writes not a single byte for the whole stretch.
    bool quiet_exactly_for(Clock::duration stretch) const;
    // Waits, up to the deadline, until more than `from` bytes have come.
    bool wait_output(std::size_t from, Clock::duration deadline = generous) const;
    // Returns once more than `from` bytes have come, or at `until`: a pause
    // between two looks of a wait, with no allowance of its own.
    void pause_until_output(std::size_t from, Clock::time_point until) const;
    // Bytes the program has written that the line still holds, not yet read
    // on this side: how far the screen lags behind the program.
    std::size_t unread() const;

    // The end. wait_exit also waits for the last byte the program wrote.
    std::optional<Exit> wait_exit(Clock::duration deadline = generous);
    bool running() const;
    pid_t pid() const;  // -1 if the session leader could not start it
    pid_t session_leader() const { return session_; }  // the program's parent
    std::vector<Event> events() const;
    bool wait_event(Event::Kind kind, Clock::duration deadline = generous) const;
    // Waits, up to the deadline, until `holds` is true, asking it every
    // `every` (a look at /proc, a directory, a file); false as soon as the
    // program has ended without it. The allowance is the terminal's own.
    bool poll_while_running(const std::function<bool()>& holds, Clock::duration deadline = generous,
                            Clock::duration every = 1ms) const;
    // When the program was let go to run: its exec follows at once.
    Clock::time_point started() const;

    // Recorded output.
    std::size_t mark() const;  // bytes received so far
    std::string output(std::size_t from = 0) const;
    std::vector<Chunk> chunks(std::size_t from = 0) const;  // those with bytes at or after `from`
    // Bytes written after curses mode was left: everything after the last
    // exit-ca (rmcup) sequence, less the keypad-local (rmkx) and cursor-normal
    // (cnorm) sequences, each perhaps after a carriage return, with which
    // endwin finishes the same mode change. Raw bytes: the line's ONLCR turns
    // each newline into "\r\n".
    std::string after_curses() const;
    bool left_curses() const;
    std::string standard_error() const;
    std::vector<std::pair<Clock::time_point, std::string>> inputs() const;

    // Terminal modes of the line: as set up before the start, as they are
    // now (read through the running or stopped program's standard output),
    // and as the program left them (read by its parent once it had ended).
    const termios& modes_before() const { return modes_before_; }
    std::optional<termios> modes_now() const;
    std::optional<termios> modes_after() const;

    const Launch& launch() const { return launch_; }

private:
    void start();
    int open_line();
    std::vector<std::string> environment_entries();
    void fill_output_queue(const char* slave_name);
    void read_loop();
    void take_everything();
    void close_master_if_hung_up();
    void take_relay(std::string_view bytes);
    void take_record(const Relay_record& record);
    bool read_master(char* buffer, std::size_t size);
    void wake();
    // Waits on the record until `done` holds, asked with the lock held after
    // every change and at least every 10 ms: poll_until, watching the session
    // leader, the program and its children. Returns with the lock held.
    bool await(std::unique_lock<std::mutex>& lock, Clock::duration deadline,
               const std::function<bool()>& done) const;

    Launch launch_;
    int master_ = -1;
    std::string slave_name_;
    int keys_ = -1;       // where keys go: the master, or the write end of the pipe
    int errors_ = -1;     // read end of the program's standard error
    int events_ = -1;     // read end of the relay from the program's parent
    int wake_[2] = {-1, -1};
    pid_t session_ = -1;  // the parent, leader of the terminal's session
    Clock::time_point forked_;  // when the session leader was made
    // The program's TMPDIR unless the launch names one: a program kept from
    // the CPU while it creates something in a shared /tmp would hold up
    // every other program's creations there.
    std::unique_ptr<Scratch_dir> tmp_;
    termios modes_before_{};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Screen screen_;
    std::vector<Chunk> chunks_;
    std::size_t received_ = 0;
    std::string errors_text_;
    std::string relay_pending_;  // the start of a record still to come whole
    std::vector<Event> events_seen_;
    std::optional<termios> modes_after_;
    std::vector<std::pair<Clock::time_point, std::string>> inputs_;
    pid_t program_pid_ = -1;
    Clock::time_point released_;
    bool output_closed_ = false;
    bool errors_closed_ = false;
    bool events_closed_ = false;
    bool hang_up_asked_ = false;
    bool reading_stopped_ = false;
    bool reader_done_ = false;  // the reader has finished: everything closed
    std::thread reader_;
};

// How many times the program has stopped so far, and by which signal last
// (0 if never).
int stop_count(const Terminal& t);
int last_stop_signal(const Terminal& t);
// Waits, up to the deadline, until the program has stopped `times` times in
// all; false as soon as it has ended short of that.
bool wait_stop_count(const Terminal& t, int times, Clock::duration deadline = generous);

bool same_modes(const termios& a, const termios& b);
std::string describe(const termios& modes);

// True once the screen shows exactly the grid.
Condition shows_grid(const Grid& grid);

// Why wait_writing cannot tell here, if it cannot: /proc/PID/syscall must
// show a child of ours blocked in write() as in that call (an emulator such
// as qemu-user shows its own host calls). Checked once; a case that relies
// on wait_writing skips itself with the reason.
std::optional<std::string> unreadable_writes();

}  // namespace pty_harness
