// The game on a terminal, as the cases and the benchmark see it: the board
// read off the screen (head, body, digit, score), expected boards drawn from
// a crawler's cells, steering the head, when things showed, the texts of
// the endings, and the start-up under a preload that stands where the game
// starts (start_hooks.cpp). With terminal.h and screen.h, the whole of what a test
// can do to the game and see of it; checks.h adds the test framework's side.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "replay.h"
#include "scratch.h"
#include "terminal.h"

namespace pty_harness {

// A field cell: column x and row y of the field window, whose top-left corner
// is the border's corner; it is shown at screen row y + 1, column x.
struct Cell {
    int x = 0;
    int y = 0;
    friend auto operator<=>(const Cell&, const Cell&) = default;
};

std::string describe(Cell cell);
std::string describe(const std::vector<Cell>& cells);
inline Position on_screen(Cell cell) { return Position{cell.y + 1, cell.x}; }
inline Cell operator+(Cell a, Cell b) { return Cell{a.x + b.x, a.y + b.y}; }
inline Cell operator-(Cell a, Cell b) { return Cell{a.x - b.x, a.y - b.y}; }
inline Cell operator*(Cell a, int times) { return Cell{a.x * times, a.y * times}; }

inline constexpr Cell left{-1, 0}, right{1, 0}, up{0, -1}, down{0, 1};
// The step a letter key asks for: h, l, k, and j for down.
inline Cell direction_of(char key)
{
    return key == 'h' ? left : key == 'l' ? right : key == 'k' ? up : down;
}
// The head of the crawler a game starts with on 80 x 24 at the default length.
inline constexpr Cell start_head{9, 12};

struct Food {
    Cell cell;
    int value;
};

// Launch options for the game on a terminal of the given size.
Launch game(int cols = 80, int lines = 24, std::vector<std::string> args = {});

// The launch with start_hooks.cpp preloaded into the game and the hooks'
// NAME=value settings added; a sanitizer's runtime is told to let it come
// first.
Launch with_start_hooks(Launch launch, const std::vector<std::string>& settings);

// The start-up held by start_hooks.cpp at one call until the case lets it
// go, for as long as the case needs, as a loaded machine might hold it there
// for a while: in the locale's setting, before the game asks whether it is
// in the foreground, or in initscr, after that and before curses has touched
// the line. The hold's two files live in a directory of its own.
enum class Hold_in { setlocale, initscr };
class Start_hold {
public:
    // The launch's program (the game if none) with the hold, the preload
    // handed to it alone through env in front of it: a wrapper put round the
    // launch afterwards (a shell, timeout, which sets its locale too) is not
    // held. env execs the program, so the launch's process is still it.
    Launch launch(Launch launch, Hold_in call) const;
    // Until the program sits in the hold; false if it ended first.
    bool wait_held(const Terminal& t) const;
    void release() const;

private:
    std::filesystem::path mark() const { return dir_.path() / "held"; }
    std::filesystem::path until() const { return dir_.path() / "go"; }
    Scratch_dir dir_;
};

// Reading the board. Each returns nothing unless the screen shows exactly one.
std::optional<Cell> head(const Picture& screen);
std::optional<Food> food(const Picture& screen);
int crawler_size(const Picture& screen);        // "@" and "o" cells
bool interior(const Picture& screen, Cell cell);
bool is_blank(const Picture& screen, Cell cell);
bool ready(const Picture& screen);  // the whole first board: title, crawler, digit, cursor after it
// True once a head is shown elsewhere than on `cell`. A screen caught in the
// middle of a redraw, with no head at all, does not count as a move.
Condition head_away_from(Cell cell);
// True once a head is drawn on `cell` and the cursor, placed last by each
// refresh of the field, rests on it.
Condition head_on(Cell cell);
// The score shown on the status line, 0 while none is shown yet.
int shown_score(const Grid& shown);

// The screen text with the field's one digit drawn as a blank, for comparing
// with a board that cannot know where the digit landed.
Grid without_digit(const Picture& screen);

// What one update did, if it was a plain move: exactly three cells changed,
// the tail left blank, the old head now body, and the new head beside it.
struct Move {
    Cell tail, head, next;
};
std::optional<Move> plain_move(const Picture& before, const Picture& after);

// The board a player should see: title (and score), border with line-drawing
// corners, the crawler (head first) and perhaps a digit; the last column blank.
Grid board(int cols, int lines, const std::vector<Cell>& crawler,
           std::optional<Food> digit = std::nullopt, std::optional<int> score = std::nullopt);
std::string status_line(int cols, std::optional<int> score);

// The crawler a start length gives: a serpentine from the head, leftward
// first, filling rows downward between columns 2 and cols - 4. Head first.
std::vector<Cell> start_layout(int cols, int lines, int length);
// The crawler of the default start (80x24, length 7) after its head has
// walked `path` without eating, head first.
std::vector<Cell> crawler_after(const std::vector<Cell>& path);

// The whole screen while the game waits for the terminal to grow back to
// 80x24: the notice, cut to the width less one column.
Grid size_notice(int rows, int cols);
// An 80x24 board in the top-left corner of a larger screen, the rest blank.
Grid widened(const Grid& board, int rows, int cols);

// True when the digit stands on none of the given cells.
Condition digit_not_on(std::vector<Cell> cells);
// The cells from `from` (excluded) on, `count` steps in direction `step`.
std::vector<Cell> line_of(Cell from, Cell step, int count);

// The letter key for a single step.
std::string key_for(Cell step);

// Sends the key for one step and waits until the head stands on the new
// cell with the cursor on it (or the game has ended). Returns whether it did.
bool step(Terminal& t, Cell direction);
// The first cell of a shortest path of blank cells from the head to `goal`
// (which may hold a digit), never through `avoid`.
std::optional<Cell> first_step(const Picture& screen, Cell goal, const std::set<Cell>& avoid);
// True when steer could take the head to `goal`: it stands there already,
// or a path of blank cells leads there that never crosses `avoid`. A plan
// that needs the head on a cell must ask this first; a free cell can still
// be out of reach, such as a corner whose two neighbours the plan itself
// takes.
bool reachable(const Picture& screen, Cell goal, const std::set<Cell>& avoid);
// Walks the head along a shortest path of blank cells to `goal` (which may
// hold a digit), never through `avoid` or another digit. Replans each step.
bool steer(Terminal& t, Cell goal, const std::set<Cell>& avoid = {}, int max_steps = 400);

// Cases that steer the crawler key by key expect no idle tick. If the test
// process stalled for most of a second between two keys, the tick may have
// moved the crawler (or ended the game) first; such an attempt proves
// nothing either way. overtaken_by_tick tells, from the arrival times, whether
// the head moved or the game ended longer after a key than a turn takes,
// before the case sent its next key (checks.h retries such a case).
bool overtaken_by_tick(const Terminal& t);
// True when two keys in a row were sent further apart than `gap`.
std::function<bool(const Terminal&)> keys_further_apart_than(Clock::duration gap);

// The next cell of a ring round the two interior rows of an 18 x 5 field:
// rightward along the lower row, leftward along the upper one. The starting
// crawler already lies on it, head foremost, so following it never runs
// into anything but digits, and as the crawler grows they come ever nearer.
Cell ring_next(Cell at);

// The head's positions as the screen showed them, byte by byte, from output
// offset `from` on: each cell once per visit, the head at `from` first.
std::vector<Cell> head_trail(const Terminal& t, std::size_t from);
// When the head first stood on `cell`, by the arrival time of the bytes.
std::optional<Clock::time_point> head_arrival(const Terminal& t, std::size_t from, Cell cell);
double seconds(Clock::duration d);

// The exact texts of the endings, as the line shows them (ONLCR on).
std::string game_over_text(int score);
std::string win_text(int score);
inline constexpr const char* too_small_text = "zarn: screen too small\n";

}  // namespace pty_harness
