// The game's screen as the resize and suspend cases know it: the head now,
// the notice shown on a terminal too small for the board,
// the board as a larger terminal shows it, and the steps that start a game
// and bring it into its ticks.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "game.h"
#include "terminal.h"

namespace pty_harness {

struct Size {
    int rows;
    int cols;
};
void PrintTo(const Size& size, std::ostream* out);  // as "80x24"

// The field cell of the "@" head as the terminal shows it now, if one is shown.
std::optional<Cell> head_now(const Terminal& t);

// The top-left corner of a screen, as a grid.
Grid corner_of(const Screen& s, int rows, int cols);

// The screen's text, cursor and head at one moment.
struct Snapshot {
    Grid grid;
    Position cursor;
    std::optional<Cell> head;
};
Snapshot snapshot(const Terminal& t);

// Seconds from the moment the output from `from` on, drawn alone, first
// shows the board to the first step of its head away from `head` after that.
std::optional<double> seconds_to_next_step(const Terminal& t, std::size_t from, const Grid& board,
                                           std::optional<Cell> head);

// After a pause in the ticks: the head takes its next step, onto
// start_head + right * 3, between 0.8 and 2.5 s after the output from `from`
// on, drawn alone, first showed the board.
void expect_next_tick_a_second_on(const Terminal& t, std::size_t from, const Grid& board,
                                  std::optional<Cell> head);

// Starts a game on an 80x24 terminal and waits for its first board.
void wait_start(const Terminal& t);

// Plays a first move to the right and waits for the idle tick after it, so
// that the idle wait runs and the next tick is about a second away.
// The resize and suspend cases play on whatever board they get: their head
// goes only right along its row and a step down, and they compare with
// boards read after those moves, the shown score or head positions, so a
// digit eaten on the way changes nothing they check.
void play_into_ticks(Terminal& t);

}  // namespace pty_harness
