// The food digit and the game's random numbers. A free cell is found by
// reading cells back from field_win, which is the only record of the board.

#include <cstdlib>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn {

// The sum of two rand values, as the game has always drawn its numbers, so
// that a seed deals the boards it always has (the seeded tests and the fuzz
// replays count on it). Shifted right by 5, each is below 2^26, so the sum
// never overflows and never turns negative.
int random_below(int n) {
    int a = std::rand() >> 5;
    int b = std::rand() >> 5;
    int s = a + b;
    return std::abs(s) % n;
}

// Picks a free cell for the digit, or ends the game as won where none is left.
// Draws cells from the whole interior until one is blank. The win test comes
// first: a crawler one short of the interior leaves no blank beside the digit.
void pick_food_cell(Point& cell) {
    int interior_rows = layout_lines - 3;
    int interior_cols = layout_cols - 3;
    if (crawler_length == interior_cols * interior_rows - 1)
        win_game();
    for (;;) {
        cell.y = random_below(interior_rows) + 1;
        cell.x = random_below(interior_cols) + 1;
        wmove(field_win, cell.y, cell.x);
        if (winch(field_win) == ' ')
            return;
    }
}

void place_food() {
    int value = random_below(9);
    pick_food_cell(food_cell);
    waddch(field_win, static_cast<chtype>('1' + value));
    wrefresh(field_win);
}

}  // namespace zarn
