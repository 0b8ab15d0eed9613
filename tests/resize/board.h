// The game's screen as the resize and suspend cases know it: the head as a
// screen position, the notice shown on a terminal too small for the board,
// the board as a larger terminal shows it, and the steps that start a game
// and bring it into its ticks.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "game.h"
#include "terminal.h"

namespace e2e {

struct Size {
    int rows;
    int cols;
};
void PrintTo(const Size& size, std::ostream* out);  // as "80x24"

// The screen cell where the head stands on a fresh 80x24 game with the
// default length.
inline const Position start_head_at = on_screen(start_head);

// The screen cell of the "@" head, if one is shown.
std::optional<Position> head_of(const Screen& s);
std::optional<Position> head_now(const Terminal& t);

// True once the head is drawn at the position and the cursor, placed last by
// each refresh of the field, rests on it.
Condition head_at(Position position);

// The top-left corner of a screen, as a grid.
Grid corner_of(const Screen& s, int rows, int cols);

// The screen's text, cursor and head at one moment.
struct Snapshot {
    Grid grid;
    Position cursor;
    std::optional<Position> head;
};
Snapshot snapshot(const Terminal& t);

// Seconds from the moment the output from `from` on, drawn alone, first
// shows the board to the first step of its head away from `head` after that.
std::optional<double> seconds_to_next_step(const Terminal& t, std::size_t from, const Grid& board,
                                           std::optional<Position> head);

// Starts a game on an 80x24 terminal and waits for its first board.
void wait_start(const Terminal& t);

// Plays a first move to the right and waits for the idle tick after it, so
// that the idle wait runs and the next tick is about a second away.
void play_into_ticks(Terminal& t);

}  // namespace e2e
