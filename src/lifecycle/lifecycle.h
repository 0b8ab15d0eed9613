// Everything around one game: start-up and the main loop, the two windows and
// the drawing on them, the full repaint, and the ways the process ends.
// The rules of the game live in play/.
#pragma once

#include <curses.h>
#include <cstddef>
#include <ctime>

namespace zarn {

struct Segment;

// Screen state, set up once by open_windows and kept for the whole game.
extern WINDOW* status_win;  // one row: the title and, once a digit is eaten, the score
extern WINDOW* field_win;   // the bordered field; its cells are the game board
extern int layout_lines;    // terminal size the windows were laid out for; every
extern int layout_cols;     //   rule of the game uses these, whatever the terminal does later
extern bool screen_paused;  // the terminal is smaller than the layout; set and cleared by fit_screen
extern char output_buffer[8192];  // standard output's buffer, handed over at start-up

// Start-up and the main loop.
[[noreturn]] void run_game(int argc, char** argv);
int length_argument(const char* text);
void settle_start_length(int argc, char** argv);
[[noreturn]] void main_loop();
int read_key();

// Signals: handlers only take note; the main flow acts between turns.
void install_signal_handlers();
bool signal_noted();
void act_on_endings();
void act_on_signals();
int wait_for_input(const timespec* timeout);
void wait_for_foreground();
void wait_to_read();
void stop_process();

// The terminal's description: refused when it cannot place the cursor,
// drawn in the locale its corners need, handed to curses trimmed so that few
// bytes go down the wire; the game itself sends what the trimmed copy keeps
// from curses.
void check_terminal_type();
void choose_locale();
int curses_setting(const char* name);
void trim_terminal_type();
void take_back_terminal_type();
void keep_switches(const char* region, const char* enter, const char* leave);
void forget_loaded_switches();
void settle_output();
void enter_screen(int screen_rows);
void leave_curses();

// The compiled description, read from where curses finds it: up to 32 KiB,
// as much as curses itself reads.
constexpr std::size_t largest_entry = 32768;
constexpr std::size_t largest_entry_in_base64 = (largest_entry + 2) / 3 * 4;
bool read_compiled_entry(const char* name);
const char* entry_long_name();
bool entry_flag(const char* capability);
const char* entry_string(const char* capability);
void remove_entry_string(const char* capability);
bool holds_inline_entry(const char* terminfo);
bool entry_in_base64(char* text, std::size_t size);
bool has_capability(const char* value);
bool plain_name(const char* name);
bool join_path(char* path, std::size_t size, const char* dir, const char* name);

// Screen layout and drawing.
void pin_screen_size(int screen_rows, int screen_cols);
void open_windows();
void draw_cell(const Segment& segment, char character);
void show_score();
void repaint_screen();
void redraw_screen();

// A terminal that changes size or is suspended.
bool terminal_size(int& rows, int& cols);
void fit_screen();
void suspend_game();
void resume_after_a_stop();

// Endings; none returns.
[[noreturn]] void end_game(int signal_number);
[[noreturn]] void game_over();
[[noreturn]] void win_game();
[[noreturn]] void fail_allocation();
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace zarn
