// One turn of the game for one key code: the key table, the move with its
// growth and scoring, runs and the idle tick. The main loop drives turns;
// the key wait calls on_tick when the idle deadline passes.

#include <cctype>
#include <climits>
#include <cstdio>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn {

namespace {

// What a key asks for: a step (dx, dy) and, for a run, the steps replayed
// after the first (8 across, 4 up or down).
struct Direction {
    int dx;
    int dy;
    int replays;
};

bool find_direction(int key, Direction& direction) {
    switch (key) {
    case 'h': case KEY_LEFT:  direction = {-1, 0, 0}; return true;
    case 'j': case KEY_DOWN:  direction = {0, 1, 0};  return true;
    case 'k': case KEY_UP:    direction = {0, -1, 0}; return true;
    case 'l': case KEY_RIGHT: direction = {1, 0, 0};  return true;
    case 'H': direction = {-1, 0, 8}; return true;
    case 'J': direction = {0, 1, 4};  return true;
    case 'K': direction = {0, -1, 4}; return true;
    case 'L': direction = {1, 0, 8};  return true;
    default: return false;
    }
}

// The digit's value joins the owed growth, and the score counts all of it.
void eat_digit(int code) {
    pending_growth += code - '0';
    place_food();
    score += pending_growth;
    run_steps = 0;
    show_score();
}

void move_crawler(int key, const Direction& direction) {
    int x = crawler_head->x + direction.dx;
    int y = crawler_head->y + direction.dy;
    if (direction.replays != 0) {
        run_steps = direction.replays;
        last_key = std::tolower(key);
    } else {
        last_key = key;
    }
    if (pending_growth > 0)
        --pending_growth;
    else
        drop_tail();
    draw_cell(*crawler_head, 'o');

    wmove(field_win, y, x);
    int target = static_cast<int>(winch(field_win));
    if (target <= UCHAR_MAX && std::isdigit(target))
        eat_digit(target);
    else if (target != ' ')
        game_over();
    add_head(x, y);

    if (!(slow_terminal && run_steps > 0)) {
        wmove(field_win, y, x);
        wrefresh(field_win);
    }
    if (run_steps == 0)
        arm_tick();
}

}  // namespace

void take_turn(int key) {
    cancel_tick();
    Direction direction;
    if (find_direction(key, direction)) {
        move_crawler(key, direction);
        return;
    }
    switch (key) {
    case ctrl_l:
        redraw_screen();
        return;
    case ctrl_c: case ctrl_d: case ERR:
        game_over();
    default:
        if (run_steps == 0)
            arm_tick();
        return;
    }
}

// The main loop flushes standard output before it waits for a key; a tick's
// turn flushes it likewise, so that nothing the game wrote there (its own
// screen switches) waits behind what curses sends for the turn.
void on_tick() {
    std::fflush(stdout);
    take_turn(last_key);
}

}  // namespace zarn
