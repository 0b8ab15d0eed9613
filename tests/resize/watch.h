// What a resize or suspend case looks at beyond the live screen: the screen
// drawn by the output since a mark alone (so a repaint shows even where the
// old picture was kept), when things first showed, and the line's modes now.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <termios.h>

#include "terminal.h"

namespace e2e {

using Condition = std::function<bool(const Screen&)>;

// A grid's width in cells: its rows hold UTF-8, and the border's corners
// take three bytes each.
int grid_cols(const Grid& grid);

// The screen that the output from offset `from` on draws by itself on a
// blank terminal of the given size.
Grid drawn_since(const Terminal& t, std::size_t from, int rows, int cols);

// Waits until the output from `from` on, drawn alone, shows the expected grid
// (which also gives the terminal's size).
bool wait_drawn(const Terminal& t, std::size_t from, const Grid& expected,
                Clock::duration deadline = generous);

// Arrival times of a sequence of conditions on the output from `from` on,
// drawn alone: each is sought only after the one before it held.
std::vector<std::optional<Clock::time_point>> times_of(const std::vector<Chunk>& chunks,
                                                       std::size_t from, int rows, int cols,
                                                       const std::vector<Condition>& conditions);

// True if the program writes not a single byte for the whole stretch.
bool quiet_for(const Terminal& t, Clock::duration stretch);

// The modes the terminal line has now, read from the program's standard
// output while it runs or is stopped.
std::optional<termios> line_modes_now(const Terminal& t);

double seconds_between(Clock::time_point from, Clock::time_point to);

}  // namespace e2e
