// A zarn process on a pseudo-terminal that is its controlling terminal. Every
// byte it writes is read as soon as it arrives, timestamped and fed to a
// screen model; the kernel's counts for the process are read from /proc.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "screen_model.h"

namespace bench {

double now();  // seconds on the monotonic clock

struct GameSetup {
    std::string zarn;        // path of the binary
    std::vector<std::string> args;  // after the program's name
    std::string term;        // TERM for the game
    speed_t speed = B38400;  // output speed of the line, as the game reads it
    int rows = 24;
    int cols = 80;
};

// The bytes one stimulus caused, up to a quiet period after the last of them.
struct Update {
    double sent = 0;  // when the key was written (or the wait began)
    double last = 0;  // when the last byte arrived; 0 when nothing came
    std::string bytes;
    int reads = 0;    // how many reads it took
    long writes = 0;  // how many write calls the game made for it, where counted
    double latency() const { return last - sent; }
};

// What arrived in one read.
struct Chunk {
    double time = 0;
    std::string bytes;
};

struct ProcessCounters {
    double cpu_seconds = 0;  // time on a CPU, user and system
    long switches = 0;       // voluntary and involuntary context switches
    long involuntary = 0;
    long writes = 0;         // write system calls (syscw)
    long peak_rss_kib = 0;   // VmHWM
};

class PtyGame {
public:
    explicit PtyGame(const GameSetup& setup);
    ~PtyGame();
    PtyGame(const PtyGame&) = delete;
    PtyGame& operator=(const PtyGame&) = delete;

    double started() const { return started_; }
    Snapshot snapshot() const { return screen_.snapshot(); }
    termios line_mode() const;  // the terminal mode as the game has set it
    ProcessCounters counters() const;

    // Raw reads until no byte has come for `quiet` seconds, or the deadline;
    // nothing is decoded meanwhile, so the timestamps stay tight.
    std::vector<Chunk> read_raw(double quiet, double deadline);
    void feed(const Chunk& chunk) { screen_.feed(chunk.bytes); }

    // Writes keys and collects the update they cause: until `quiet` seconds
    // pass without a byte once `done` holds for the screen (or at once,
    // without `done`); `limit` bounds the whole wait.
    using Done = std::function<bool(const Snapshot&)>;
    Update press(std::string_view keys, double quiet, double limit, const Done& done = {});
    // Everything that arrives until the deadline, decoded.
    Update listen_until(double deadline);

    // Sends the keys that end the game and waits for its exit status;
    // kills it when it has not gone within `limit` seconds.
    int finish(std::string_view keys, double limit);

private:
    void open_terminal(const GameSetup& setup);
    void spawn(const GameSetup& setup);
    double read_chunk(double deadline, std::string& bytes);
    void collect(Update& update, double quiet, double limit, const Done& done);
    void write_all(std::string_view bytes);

    ScreenModel screen_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    double started_ = 0;
};

}  // namespace bench
