// The benchmark's games. A played game goes from its first frame through
// single moves along straight lanes, runs, repaints and eating; an idle game
// waits ten seconds before its first key and ten seconds after it, ticking.
// The plain curses program's starts are the floor for the game's.
#pragma once

#include <string>
#include <vector>

#include "game.h"
#include "move_bound.h"
#include "terminal.h"

namespace bench {

using pty_harness::Cell;
using pty_harness::Picture;
// What a game is started with: the program, TERM, the line's speed, the size.
using GameSetup = pty_harness::Launch;

// A straight single move: the whole crawler on the move's line, in the
// middle of the field, the cursor on the head before and after.
struct MoveSample {
    Cell step;                    // the move's direction
    std::string sent;             // what the game sent for it
    long writes = 0;              // in how many write calls
    double bound = 0;             // fewest bytes the terminal needs
    double bound_no_newline = 0;  // the same without a bare line feed for cursor down
    std::string bound_route;      // the bytes of one cheapest way
    double bytes() const { return static_cast<double>(sent.size()); }
};

// What pricing a move needs, kept until the games are over.
struct MoveToPrice {
    Picture before;
    pty_harness::Move move;
};

struct IdleSample {
    double seconds = 0;
    double cpu_seconds = 0;
    long switches = 0;      // voluntary and involuntary
    long involuntary = 0;
    long writes = 0;
    int moved = 0;  // cells the head went meanwhile
    std::size_t bytes = 0;
};

// What one update of several cells cost.
struct Burst {
    double bytes = 0;
    double writes = 0;  // write calls the game made
};

struct StartSample {
    double start_to_frame = 0;  // seconds from the spawn to the read that completed the frame
    std::size_t bytes = 0;      // everything up to the first quiet period after it
    std::string sent;           // those bytes themselves
    long rss_kib = 0;
};

struct GameResult {
    std::string error;  // empty when every phase went through
    StartSample start;
    bool newline_returns_carriage = false;
    std::vector<MoveSample> moves;
    std::vector<MoveToPrice> to_price;  // one for each move, until priced
    int bounds_checked = 0;             // priced again over the whole screen
    int bounds_differing = 0;           // ... with a different result
    std::vector<double> latencies;       // every single-cell key
    std::vector<double> line_latencies;  // the echo program's, taken between them
    std::vector<Burst> runs, eats, repaints;
    long peak_rss_kib = 0;
    int exit_status = -1;
};

struct IdleResult {
    std::string error;  // empty when both waits went through
    IdleSample before_first_key, ticking;
};

struct PlayPlan {
    double quiet = 0.015;       // an update has ended when no byte came for this long
    int vertical_passes = 6;    // alternately down and up
    int runs = 4;
    int repaints = 3;
    int eats = 3;
};

// Plays one game. Every fourth single move is followed by a key to `echo`
// (see echo_keys), whose latency shows what the line and the machine cost
// at that moment.
GameResult play_game(const GameSetup& setup, const GameSetup& echo, const PlayPlan& plan);

// Starts a game, waits `seconds` before the first key ("l") and `seconds`
// after it, and ends it. Idle games may run side by side.
IdleResult idle_game(const GameSetup& setup, double seconds, double quiet);

// Works out the lower bound of every move the game recorded.
void price_moves(GameResult& result, const Motions& motions);

// The echo program: raw mode, and for every byte read one 13-byte update
// written at once, until Ctrl-D.
int echo_keys();

// Starts a game, waits for its first frame and ends it.
StartSample start_only(const GameSetup& setup, double quiet);

// The same for the plain curses program (tests/terminal/plain_curses.cpp), whose
// first complete frame is its box, drawn whole round the screen.
StartSample plain_curses_start(const GameSetup& setup, double quiet);

}  // namespace bench
