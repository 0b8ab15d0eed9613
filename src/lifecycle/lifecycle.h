// Everything around one game: start-up and the main loop, the two windows and
// the drawing on them, the full repaint, signals, resizes and suspends, and
// the ways the process ends. The rules of the game live in play/, the
// terminal's description and screen switches in terminal/.
#pragma once

#include <curses.h>
#include <ctime>

namespace zarn {

struct Segment;

// Screen state, set up once by open_windows and kept for the whole game.
extern WINDOW* status_win;  // one row: the title and, once a digit is eaten, the score
extern WINDOW* field_win;   // the bordered field; its cells are the game board
extern int layout_lines;    // terminal size the windows were laid out for; every
extern int layout_cols;     //   rule of the game uses these, whatever the terminal does later
extern bool screen_paused;  // the terminal is smaller than the layout; set and cleared by fit_screen

// Start-up and the main loop.
[[noreturn]] void run_game(int argc, char** argv);
int length_argument(const char* text);
void settle_start_length(int argc, char** argv);
[[noreturn]] void main_loop();
int read_key();

// Signals: handlers only take note; the main flow acts between turns.
void install_signal_handlers();
void act_on_endings();
void act_on_signals();
int wait_for_input(const timespec* timeout);
void wait_for_foreground();
bool wait_to_read();
void stop_process();

// Screen layout and drawing.
void pin_screen_size(int screen_rows, int screen_cols);
void open_windows();
void draw_cell(const Segment& segment, char character);
void show_score();
void repaint_windows();
void redraw_screen();

// A terminal that changes size or is suspended.
void fit_screen();
void suspend_game();
void resume_after_a_stop();

// Endings; none returns.
[[noreturn]] void end_game();
[[noreturn]] void game_over();
[[noreturn]] void win_game();
[[noreturn]] void fail_allocation();
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace zarn
