// The board as the screen shows it: the field's interior, the crawler's head,
// body and the digit, what one update changed, and the next step of a
// shortest way for the head to a cell.
#pragma once

#include <optional>
#include <vector>

#include "screen_model.h"

namespace bench {

constexpr Cell left = {0, -1}, right = {0, 1}, up = {-1, 0}, down = {1, 0};

// The field's interior in screen coordinates: the status line takes row 0,
// the border the row and column around it, and the last column stays blank.
struct Field {
    int top = 0, bottom = 0, first = 0, last = 0;
    bool inside(Cell cell) const {
        return cell.row >= top && cell.row <= bottom && cell.col >= first && cell.col <= last;
    }
};
Field field_of(int rows, int cols);

std::optional<Cell> find_head(const Snapshot& shot, const Field& field);
std::optional<Cell> find_digit(const Snapshot& shot, const Field& field);
int crawler_length(const Snapshot& shot, const Field& field);
bool frame_complete(const Snapshot& shot, const Field& field);

// The three cells of a plain move: the tail left blank, the old head now
// body, the new head.
struct PlainMove {
    Cell tail, head, next;
};
std::optional<PlainMove> plain_move(const Snapshot& before, const Snapshot& after);

std::vector<Cell> lane(Cell start, Cell step, int length);  // start + step, ... start + length * step
bool lane_clear(const Snapshot& shot, const Field& field, Cell start, Cell step, int length);

// The first cell on a shortest way from `from` to `to` through blank cells
// (and `to` itself), avoiding `closed`; nothing when there is no way.
std::optional<Cell> first_step(const Snapshot& shot, const Field& field, Cell from, Cell to,
                               const std::vector<Cell>& closed);

char key_for(Cell step);  // h j k l

}  // namespace bench
