// Reading the board off the emulated screen, drawing expected boards, and
// steering the crawler. The test framework's side is in checks.cpp.
#include "game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

namespace pty_harness {

std::string describe(Cell cell)
{
    std::string out = "(";
    out += std::to_string(cell.x) + ", " + std::to_string(cell.y) + ")";
    return out;
}

std::string describe(const std::vector<Cell>& cells)
{
    std::string out;
    for (Cell c : cells)
        out += describe(c) + " ";
    return out;
}

Launch game(int cols, int lines, std::vector<std::string> args)
{
    Launch launch;
    launch.cols = cols;
    launch.rows = lines;
    launch.args = std::move(args);
    return launch;
}

Launch with_start_hooks(Launch launch, const std::vector<std::string>& settings)
{
    auto& entries = launch.environment;
    entries.push_back("LD_PRELOAD=" ZARN_START_HOOKS);
    entries.insert(entries.end(), settings.begin(), settings.end());
    const std::string sanitizer = "ASAN_OPTIONS=";
    auto options = std::find_if(entries.begin(), entries.end(),
                                [&](const std::string& e) { return e.starts_with(sanitizer); });
    if (options == entries.end())
        entries.push_back(sanitizer + "verify_asan_link_order=0");
    else
        *options += ":verify_asan_link_order=0";
    return launch;
}

Launch Start_hold::launch(Launch launch, Hold_in call) const
{
    std::vector<std::string> settings = {
        std::string("ZARN_TEST_HOLD_IN=") + (call == Hold_in::setlocale ? "setlocale" : "initscr"),
        "ZARN_TEST_HOLD_MARK=" + mark().string(), "ZARN_TEST_HOLD_UNTIL=" + until().string()};
    // What with_start_hooks adds or changes becomes env's settings.
    Launch hooked = with_start_hooks(launch, settings);
    std::vector<std::string> args;
    for (const std::string& entry : hooked.environment)
        if (std::find(launch.environment.begin(), launch.environment.end(), entry) == launch.environment.end())
            args.push_back(entry);
    args.push_back(launch.program.empty() ? ZARN_BINARY : launch.program);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    launch.program = "/usr/bin/env";
    launch.args = std::move(args);
    return launch;
}

bool Start_hold::wait_held(const Terminal& t) const
{
    return t.poll_while_running([&] { return std::filesystem::exists(mark()); });
}

void Start_hold::release() const
{
    std::ofstream created(until());
}

namespace {

char32_t glyph(const Picture& screen, Cell cell)
{
    // Field row 0 is screen row 1, so cell {9, 12} is read at row 13, column 9.
    return screen.at(on_screen(cell));
}

// Scans row by row from screen row 1 down, leaving out the status line and the last column. That
// keeps the score's digits from passing for food and the "o" of "Score:" from counting as body. On
// 80x24 it covers x 0 to 78 and y 0 to 22, borders included.
template <typename Match>
std::vector<Cell> field_cells(const Picture& screen, Match match)
{
    std::vector<Cell> found;
    for (int y = 0; y + 1 < screen.rows(); ++y)
        for (int x = 0; x + 1 < screen.cols(); ++x)
            if (match(glyph(screen, Cell{x, y})))
                found.push_back(Cell{x, y});
    return found;
}

}  // namespace

std::optional<Cell> head(const Picture& screen)
{
    auto heads = field_cells(screen, [](char32_t g) { return g == U'@'; });
    // A half-drawn update can show no head or two; both give nothing, so callers must allow for an
    // empty result on a live screen.
    if (heads.size() != 1)
        return std::nullopt;
    return heads[0];
}

std::optional<Food> food(const Picture& screen)
{
    auto digits = field_cells(screen, [](char32_t g) { return g >= U'0' && g <= U'9'; });
    if (digits.size() != 1)
        return std::nullopt;
    return Food{digits[0], static_cast<int>(glyph(screen, digits[0]) - U'0')};
}

int crawler_size(const Picture& screen)
{
    return static_cast<int>(field_cells(screen, [](char32_t g) { return g == U'o' || g == U'@'; }).size());
}

bool interior(const Picture& screen, Cell cell)
{
    // The right border stands at cols - 2 and the bottom one at rows - 2 in field rows, so on
    // 80x24 the interior is x 1 to 77 and y 1 to 21.
    return cell.x >= 1 && cell.x <= screen.cols() - 3 && cell.y >= 1 && cell.y <= screen.rows() - 3;
}

bool is_blank(const Picture& screen, Cell cell)
{
    return interior(screen, cell) && glyph(screen, cell) == U' ';
}

bool ready(const Picture& screen)
{
    // The first refresh ends by leaving the cursor just right of the digit;
    // before that the board may be only partly drawn.
    auto digit = food(screen);
    return screen.row_text(0).rfind(" Zarn", 0) == 0 && head(screen) && digit &&
           screen.cursor() == Position{digit->cell.y + 1, digit->cell.x + 1};
}

Condition head_away_from(Cell cell)
{
    // Captures the cell by value, since the condition is used after this call has returned.
    return [cell](const Screen& s) {
        auto h = head(s);
        return h && *h != cell;
    };
}

Condition head_on(Cell cell)
{
    return [cell](const Screen& s) {
        return s.at(on_screen(cell)) == U'@' && s.cursor() == on_screen(cell);
    };
}

int shown_score(const Grid& shown)
{
    std::size_t at = shown[0].find("Score:");
    // Skips the six characters of "Score:"; std::stoi passes over the padding, so "Score:   7"
    // gives 7.
    return at == std::string::npos ? 0 : std::stoi(shown[0].substr(at + 6));
}

Grid without_digit(const Picture& screen)
{
    Grid grid = screen.text();
    if (auto digit = food(screen)) {
        // Rows hold UTF-8; the digit's row has the two corners only on the
        // border rows, never on its own, so byte and cell columns agree.
        grid[static_cast<std::size_t>(digit->cell.y + 1)][static_cast<std::size_t>(digit->cell.x)] = ' ';
    }
    return grid;
}

// Compares the pictures glyph by glyph, status line included, so a changed score also rules out a
// plain move. Both must have the same size, as `after` is read within the bounds of `before`.
// Eating does not qualify: the new head then replaces a digit, not a blank, and `next` stays
// empty.
std::optional<Move> plain_move(const Picture& before, const Picture& after)
{
    std::optional<Cell> tail, head, next;
    int changed = 0;
    for (int row = 0; row < before.rows(); ++row) {
        for (int col = 0; col < before.cols(); ++col) {
            char32_t was = before.at(row, col);
            char32_t is = after.at(row, col);
            if (was == is)
                continue;
            ++changed;
            Cell cell{col, row - 1};
            if (was == U'o' && is == U' ')
                tail = cell;
            else if (was == U'@' && is == U'o')
                head = cell;
            else if (was == U' ' && is == U'@')
                next = cell;
        }
    }
    // Three changes with all three roles filled means each role occurred exactly once and nothing
    // else changed.
    if (changed != 3 || !tail || !head || !next)
        return std::nullopt;
    // The distances in x and y must add up to 1, which excludes diagonals and jumps: {9, 12} to
    // {10, 12} gives 1 + 0.
    if (std::abs(next->x - head->x) + std::abs(next->y - head->y) != 1)
        return std::nullopt;
    return Move{*tail, *head, *next};
}

std::string status_line(int cols, std::optional<int> score)
{
    std::string line = " Zarn";
    line.resize(static_cast<std::size_t>(cols), ' ');
    if (score) {
        char text[32];
        std::snprintf(text, sizeof text, "Score: %3d", *score);
        std::string s = text;
        // The status window ends one column short of the edge.
        s = s.substr(0, static_cast<std::size_t>(cols - 1 - (cols - 12)));
        // At 80 columns the score starts at column 68 and may fill 11 cells, up to column 78. A
        // score of 7 gives the ten characters "Score:   7"; a fifth digit would be cut off. With a
        // score, `cols` must be at least 12.
        line.replace(static_cast<std::size_t>(cols - 12), s.size(), s);
    }
    return line;
}

Grid board(int cols, int lines, const std::vector<Cell>& crawler, std::optional<Food> digit,
           std::optional<int> score)
{
    // One char32_t per cell keeps columns and indexes equal while drawing; the rows become UTF-8
    // at the end, where a corner takes three bytes.
    std::vector<std::u32string> rows(static_cast<std::size_t>(lines),
                                     std::u32string(static_cast<std::size_t>(cols), U' '));
    auto put = [&](Cell c, char32_t g) {
        rows[static_cast<std::size_t>(c.y + 1)][static_cast<std::size_t>(c.x)] = g;
    };
    int right_border = cols - 2;
    int bottom_border = lines - 2;
    for (int x = 0; x <= right_border; ++x) {
        put(Cell{x, 0}, U'*');
        put(Cell{x, bottom_border}, U'*');
    }
    for (int y = 0; y <= bottom_border; ++y) {
        put(Cell{0, y}, U'*');
        put(Cell{right_border, y}, U'*');
    }
    // Drawn after the stars, which also cover the four corner cells.
    put(Cell{0, 0}, U'┌');
    put(Cell{right_border, 0}, U'┐');
    put(Cell{0, bottom_border}, U'└');
    put(Cell{right_border, bottom_border}, U'┘');
    // Goes from tail to head, so that the head is on top if cells coincide. An empty crawler draws
    // nothing.
    for (std::size_t i = crawler.size(); i-- > 0;)
        put(crawler[i], i == 0 ? U'@' : U'o');
    if (digit)
        put(digit->cell, static_cast<char32_t>(U'0' + digit->value));
    Grid grid;
    grid.push_back(status_line(cols, score));
    // Starts at 1 because the status line has already taken the place of row 0.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string row;
        for (char32_t g : rows[r])
            row += utf8(g);
        grid.push_back(row);
    }
    return grid;
}

// Returns length + 1 cells, the head included. For 80x24 and length 7 the head is at x = 7 % 75 +
// 2 = 9, y = 12, and seven steps left end at {2, 12}. A longer crawler drops one row at column 2
// or cols - 4 and runs back the other way; the step down counts as one of its cells. `cols` must
// be greater than 5.
std::vector<Cell> start_layout(int cols, int lines, int length)
{
    Cell previous{length % (cols - 5) + 2, lines / 2};
    std::vector<Cell> cells{previous};
    int direction = 1;
    for (int i = 0; i < length; ++i) {
        bool turn = (direction == 1 && previous.x <= 2) || (direction == -1 && previous.x >= cols - 4);
        Cell next = turn ? Cell{previous.x, previous.y + 1} : Cell{previous.x - direction, previous.y};
        if (turn)
            direction = -direction;
        cells.push_back(next);
        previous = next;
    }
    return cells;
}

std::vector<Cell> crawler_after(const std::vector<Cell>& path)
{
    // Turned tail first, the start layout and the path form one trail whose last eight cells are
    // the crawler, read backwards to put the head first. The path {10, 12} alone drops the old
    // tail {2, 12} and leaves {10, 12} to {3, 12}; an empty path gives the start layout.
    std::vector<Cell> cells = start_layout(80, 24, 7);
    std::reverse(cells.begin(), cells.end());
    cells.insert(cells.end(), path.begin(), path.end());
    return std::vector<Cell>(cells.rbegin(), cells.rbegin() + 8);
}

Grid size_notice(int rows, int cols)
{
    Grid grid(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' '));
    // Cut to the width less one column, so that it never wraps.
    const std::string notice = "enlarge the terminal to 80x24";
    // At 20 columns this shows 19 characters; at one column it still shows one.
    std::size_t shown = std::min(notice.size(), static_cast<std::size_t>(std::max(cols - 1, 1)));
    grid[0].replace(0, shown, notice, 0, shown);
    return grid;
}

Grid widened(const Grid& board, int rows, int cols)
{
    Grid grid;
    // Pads by a fixed number of cells instead of resizing to `cols`, because the border rows have
    // more bytes than cells. The board must be 80 wide, and the new size no smaller than 80x24.
    for (const std::string& row : board)
        grid.push_back(row + std::string(static_cast<std::size_t>(cols - 80), ' '));
    grid.resize(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' '));
    return grid;
}

Condition digit_not_on(std::vector<Cell> cells)
{
    return [cells](const Screen& s) {
        auto digit = food(s);
        // A screen without exactly one digit does not satisfy the condition, so a wait goes on
        // through a half-drawn board.
        if (!digit)
            return false;
        for (Cell c : cells)
            if (c == digit->cell)
                return false;
        return true;
    };
}

std::vector<Cell> line_of(Cell from, Cell step_by, int count)
{
    std::vector<Cell> cells;
    for (int i = 0; i < count; ++i) {
        // Steps before storing, which leaves the start out: from {9, 12}, two steps right give
        // {10, 12} and {11, 12}.
        from = from + step_by;
        cells.push_back(from);
    }
    return cells;
}

std::string key_for(Cell direction)
{
    if (direction == left)
        return "h";
    if (direction == right)
        return "l";
    if (direction == up)
        return "k";
    // Anything other than left, right or up ends here, so callers must pass a single unit step.
    return "j";
}

bool step(Terminal& t, Cell direction)
{
    auto from = t.look([](const Screen& s) { return head(s); });
    if (!from)
        return false;
    // The target is fixed from the head seen before the key is sent; read afterwards, the head
    // might already have moved.
    Cell to = *from + direction;
    t.send(key_for(direction));
    // The turn is over on the screen once the cursor rests on the new head.
    auto done = [&](const Screen& s) { return head(s) == to && s.cursor() == on_screen(to); };
    // Leaving the alternate screen also ends the wait, so a crawler that dies does not hold the
    // case until the deadline. The second look then tells the two outcomes apart.
    t.wait_until([&](const Screen& s) { return done(s) || !s.alternate_screen(); });
    return t.look([&](const Screen& s) { return done(s) && s.alternate_screen(); });
}

std::optional<Cell> first_step(const Picture& screen, Cell goal, const std::set<Cell>& avoid)
{
    auto start = head(screen);
    // Standing on the goal gives nothing, just like a blocked path, so steer tests for arrival
    // first.
    if (!start || *start == goal || !interior(screen, goal) || avoid.count(goal))
        return std::nullopt;
    auto open = [&](Cell cell) {
        // The goal is exempt from the blank test because it may hold a digit; other digits are not
        // blank and so block the way.
        return !avoid.count(cell) && (cell == goal || is_blank(screen, cell));
    };
    // Search back from the goal, so that the answer is a neighbour of the head.
    std::set<Cell> seen{goal};
    // The queue yields cells in order of their distance from the goal, so the first one found
    // beside the head starts a shortest path. With the head at {9, 12} and the goal at {11, 12},
    // the goal is expanded first, then {10, 12}, which touches the head and is returned.
    std::deque<Cell> queue{goal};
    while (!queue.empty()) {
        Cell at = queue.front();
        queue.pop_front();
        for (Cell d : {left, right, up, down}) {
            Cell near = at + d;
            // Must come before the open test, which would reject the head's own cell as not blank.
            if (near == *start)
                return at;
            if (!open(near) || seen.count(near))
                continue;
            seen.insert(near);
            queue.push_back(near);
        }
    }
    return std::nullopt;
}

bool reachable(const Picture& screen, Cell goal, const std::set<Cell>& avoid)
{
    return head(screen) == goal || first_step(screen, goal, avoid).has_value();
}

bool steer(Terminal& t, Cell goal, const std::set<Cell>& avoid, int max_steps)
{
    for (int i = 0; i < max_steps; ++i) {
        // Head and next cell come from the same look, so their difference below is a single step
        // that key_for can name.
        auto [at, next] = t.look([&](const Screen& s) {
            return std::make_pair(head(s), first_step(s, goal, avoid));
        });
        if (at == goal)
            return true;
        if (!at || !next)
            return false;
        if (!step(t, *next - *at))
            return false;
    }
    // Arrival is noticed at the start of a round, so a goal N steps away needs `max_steps` of at
    // least N + 1.
    return false;
}

namespace {

// A move long after the last key, with a key after it: the case went on from
// a board it had not expected. A tick after the case's last key is left
// alone, so that a case failing in its last wait fails.
bool long_after_a_key(const std::vector<std::pair<Clock::time_point, std::string>>& inputs,
                      Clock::time_point at)
{
    std::optional<Clock::time_point> last_key;
    bool key_after = false;
    for (const auto& input : inputs) {
        if (input.first <= at)
            last_key = input.first;
        else
            key_after = true;
    }
    return last_key && key_after && at - *last_key > 800ms;
}

}  // namespace

bool overtaken_by_tick(const Terminal& t)
{
    auto inputs = t.inputs();
    std::optional<Cell> shown;
    bool in_curses = false;
    bool overtaken = false;
    Replay(t, 0, Seen::as_it_stood).each_chunk([&](const Screen& screen, const Chunk& chunk) {
        auto now_head = head(screen);
        bool ended = in_curses && !screen.alternate_screen();
        in_curses = screen.alternate_screen();
        bool moved = now_head && shown && *now_head != *shown;
        if (now_head)
            shown = now_head;
        if ((moved || ended) && long_after_a_key(inputs, chunk.at))
            overtaken = true;
    });
    return overtaken;
}

std::function<bool(const Terminal&)> keys_further_apart_than(Clock::duration gap)
{
    return [gap](const Terminal& t) {
        auto inputs = t.inputs();
        // Starts at the second key, so no keys or a single one gives false.
        for (std::size_t i = 1; i < inputs.size(); ++i)
            if (inputs[i].first - inputs[i - 1].first > gap)
                return true;
        return false;
    };
}

// The corners are {15, 2}, which goes up to {15, 1}, and {1, 1}, which goes down to {1, 2}. Any
// row but 2 is treated as the upper one, so `at` must lie on the ring.
Cell ring_next(Cell at)
{
    if (at.y == 2)
        return at.x < 15 ? at + right : at + up;
    return at.x > 1 ? at + left : at + down;
}

std::vector<Cell> head_trail(const Terminal& t, std::size_t from)
{
    std::vector<Cell> trail;
    Replay(t, from, Seen::as_it_stood).each_byte([&](const Screen& s, const Chunk&) {
        if (trail.empty() || head(s) != trail.back()) {
            if (auto h = head(s))
                trail.push_back(*h);
        }
    });
    return trail;
}

std::optional<Clock::time_point> head_arrival(const Terminal& t, std::size_t from, Cell cell)
{
    return Replay(t, from, Seen::as_it_stood).first([cell](const Screen& s) { return head(s) == cell; });
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string game_over_text(int score)
{
    return "\r\nWell, you ran into something and the game is over.\r\nYour final score was " +
           std::to_string(score) + "\r\n\r\n";
}

std::string win_text(int score)
{
    return "\r\nYou won!\r\nYour final score was " + std::to_string(score) + "\r\n\r\n";
}

}  // namespace pty_harness
