// The rules of the game: the crawler as a chain of segments, the turn that
// moves it for one key (with runs and the idle tick), and the food digits with
// the random numbers that place them. All game-wide state is declared here.
#pragma once

#include <ctime>

namespace zarn {

// One cell of the crawler; one heap allocation each.
struct Segment {
    int x;                 // column in field-window coordinates
    int y;                 // row in field-window coordinates
    Segment* toward_tail;  // neighbour one step nearer the tail; null at the tail
    Segment* toward_head;  // neighbour one step nearer the head; null at the head
};

// A cell position in field-window coordinates.
struct Point {
    int x;
    int y;
};

// Game-wide state. Each lives for the whole run and starts at 0 unless noted.
extern int start_length;      // body segments behind the head at start; 7 unless the argument says otherwise; settled by start-up
extern Segment* crawler_head; // changed only by spawn_crawler, add_head and drop_tail
extern Segment* crawler_tail; // likewise
extern int crawler_length;    // segments on the field, head included; at least 2 between turns
extern int pending_growth;    // segments still owed; raised by eating, spent one per move
extern int run_steps;         // replays left in a run: set by a run key, cleared by eating, lowered by the main loop
extern int last_key;          // last direction key a turn accepted, a run key stored lowercase
extern int slow_terminal;     // 1 when the line runs at 1200 baud or less; set once at start-up
extern int score;             // raised only when a digit is eaten
extern Point food_cell;       // cell of the current digit, written by pick_food_cell

// The idle tick: a deadline on the monotonic clock, one second after the
// last turn, ignored key or repaint. The main loop's key wait watches it.
extern bool tick_armed;          // false before the first arming and inside every turn
extern timespec tick_deadline;   // when the next idle turn falls due, while armed

// The control keys of the key table, by their codes.
enum Control_key : int {
    ctrl_c = 3,   // arrives as a key where the line does not make it an interrupt: game over
    ctrl_d = 4,   // game over
    ctrl_l = 12,  // repaint
};

// Crawler body.
bool start_length_fits(int length, int screen_lines, int screen_cols);
void spawn_crawler();
void add_head(int x, int y);
void drop_tail();

// Turn and idle tick.
void take_turn(int key);
void on_tick();
void arm_tick();
void cancel_tick();
void restart_tick();  // a pending wait starts afresh; an unarmed one stays unarmed

// Food and random numbers.
int random_below(int n);
void pick_food_cell(Point& cell);
void place_food();

}  // namespace zarn
