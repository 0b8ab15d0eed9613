// Reading the board off a snapshot, and breadth-first search for steering.
// The search treats the crawler's body as fixed: it only ever frees cells,
// so a way that avoids all of it now stays safe while the head follows it.

#include "board.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace bench {

// An 80x24 screen gives rows 2 to 22 and columns 1 to 77, both ends included: 21 rows of 77 cells.
// The loops below therefore run with <= up to bottom and last.
Field field_of(int rows, int cols) {
    return {2, rows - 2, 1, cols - 3};
}

namespace {

// Scans row by row from the top and left to right, so with several matches the uppermost wins,
// then the leftmost. Characters outside the field, such as digits on the status line, are not
// considered.
std::optional<Cell> find_first(const Snapshot& shot, const Field& field, bool (*wanted)(char32_t)) {
    for (int row = field.top; row <= field.bottom; ++row)
        for (int col = field.first; col <= field.last; ++col)
            if (wanted(shot.ch({row, col})))
                return Cell{row, col};
    return std::nullopt;
}

bool is_head(char32_t ch) { return ch == U'@'; }
bool is_digit(char32_t ch) { return ch >= U'1' && ch <= U'9'; }

}  // namespace

std::optional<Cell> find_head(const Snapshot& shot, const Field& field) {
    return find_first(shot, field, is_head);
}

std::optional<Cell> find_digit(const Snapshot& shot, const Field& field) {
    return find_first(shot, field, is_digit);
}

// Counts head and body cells over the whole interior without following the body, each comparison
// adding 0 or 1.
int crawler_length(const Snapshot& shot, const Field& field) {
    int length = 0;
    for (int row = field.top; row <= field.bottom; ++row)
        for (int col = field.first; col <= field.last; ++col)
            length += shot.ch({row, col}) == U'@' || shot.ch({row, col}) == U'o';
    return length;
}

// The crawler and the digit arrive with the last refresh of start-up.
bool frame_complete(const Snapshot& shot, const Field& field) {
    // The head counts as one, so a length of at least 2 also demands a body cell.
    return find_head(shot, field) && find_digit(shot, field) && crawler_length(shot, field) >= 2;
}

// Both snapshots must have the same size. For "oo@ " turning into " oo@" three cells differ: the
// first is the tail, the third the old head, the fourth the new head, while the second stays 'o'.
std::optional<PlainMove> plain_move(const Snapshot& before, const Snapshot& after) {
    std::optional<Cell> tail, head, next;
    int changed = 0;
    for (int row = 0; row < before.rows; ++row) {
        for (int col = 0; col < before.cols; ++col) {
            Cell cell = {row, col};
            char32_t was = before.ch(cell);
            char32_t is = after.ch(cell);
            if (was == is)
                continue;
            ++changed;
            if (was == U'o' && is == U' ')
                tail = cell;
            else if (was == U'@' && is == U'o')
                head = cell;
            else if (was == U' ' && is == U'@')
                next = cell;
        }
    }
    // Three changes with three roles filled means each role occurred once. The whole screen is
    // compared, so a changed status line rules the move out, and so does a head landing on a
    // digit, which leaves `next` unset.
    if (changed != 3 || !tail || !head || !next)
        return std::nullopt;
    if (std::abs(next->row - head->row) + std::abs(next->col - head->col) != 1)
        return std::nullopt;
    return PlainMove{*tail, *head, *next};
}

// A length of 0 or less gives an empty lane, which lane_clear then reports as clear.
std::vector<Cell> lane(Cell start, Cell step, int length) {
    std::vector<Cell> cells;
    for (int i = 1; i <= length; ++i)
        cells.push_back(start + step * i);
    return cells;
}

bool lane_clear(const Snapshot& shot, const Field& field, Cell start, Cell step, int length) {
    for (Cell cell : lane(start, step, length))
        if (!field.inside(cell) || shot.ch(cell) != U' ')
            return false;
    return true;
}

std::optional<Cell> first_step(const Snapshot& shot, const Field& field, Cell from, Cell to,
                               const std::vector<Cell>& closed) {
    // Being there already gives the same empty answer as having no way.
    if (from == to || !field.inside(to))
        return std::nullopt;
    auto open = [&](Cell cell) {
        if (!field.inside(cell) || std::find(closed.begin(), closed.end(), cell) != closed.end())
            return false;
        return cell == to || shot.ch(cell) == U' ';
    };
    // Search back from the target, so that the answer is a neighbour of `from`.
    std::vector<int> seen(static_cast<std::size_t>(shot.rows * shot.cols), 0);
    std::deque<Cell> queue = {to};
    // Cells are marked when queued, not when taken out, so none enters the queue twice.
    seen[shot.index(to)] = 1;
    while (!queue.empty()) {
        Cell cell = queue.front();
        queue.pop_front();
        for (Cell step : {left, right, up, down}) {
            Cell near = cell + step;
            // This must precede the open() test, because the cell at `from` shows the head and is
            // not blank. Cells leave the queue in order of distance from the target, so the first
            // one beside `from` starts a shortest way: from column 5 to column 8 of a free row, 8,
            // 7 and 6 are taken out and 6 is returned.
            if (near == from)
                return cell;
            if (!open(near) || seen[shot.index(near)])
                continue;
            seen[shot.index(near)] = 1;
            queue.push_back(near);
        }
    }
    return std::nullopt;
}

char key_for(Cell step) {
    if (step == left)
        return 'h';
    if (step == down)
        return 'j';
    if (step == up)
        return 'k';
    // Anything that is not left, down or up ends here, so callers must pass one of the four unit
    // steps.
    return 'l';
}

}  // namespace bench
