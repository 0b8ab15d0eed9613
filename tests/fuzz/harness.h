// What the fuzz harness's files share: the set-up of the process, playing
// one input, the failure report, and the state of the link-time wrappers:
// the record of an ending caught in exit, err or errx, and the malloc count.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Once per process: the streams curses writes to and a captured standard output.
void prepare();
// Plays every game the input holds; aborts with a report on a broken rule.
void play_input(const std::uint8_t* data, std::size_t size);

// How the games played so far ended, for the replayer's summary.
struct Tally {
    long games;
    long game_overs;
    long wins;
    long allocation_failures;
    long unfinished;  // the input ran out first
};
extern Tally tally;
extern bool report_games;  // one line per game on standard error

// Prints the message and where in the input it happened, then aborts.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

// What a game asked for when it ended. Inside a game the wrappers fill it and
// jump back to ending_jump; outside one they pass the call on to libc.
struct Ending {
    enum Kind { by_exit, by_err, by_errx } kind;
    int status;
    int error_number;   // errno at the call
    bool has_format;    // err and errx: a message format was given
    char message[128];  // that message, formatted
    bool curses_ended;  // isendwin() at the call
};
extern std::jmp_buf ending_jump;
extern bool inside_game;
extern Ending ending;

// The game's own malloc calls (one per crawler segment) in the current game.
// The one numbered refused_allocation, from 1, gets no memory; 0 refuses none.
extern long allocations_made;
extern long refused_allocation;
extern bool allocation_refused;

}  // namespace fuzz
