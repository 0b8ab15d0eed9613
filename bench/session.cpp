// The benchmark's way through a game, played on the shared terminal library.
// Moves are read back from the screen: a plain move changes exactly three
// cells (tail blank, old head body, new head). Straight ones that begin and
// end with the cursor on the head are kept for pricing against the lower
// bound once every game is over.

#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

using namespace pty_harness;

namespace {

constexpr auto no_answer = 1s;  // longest wait for a key's first byte

// The field's interior: the cells the crawler may stand on.
struct Field {
    int top = 0, bottom = 0, first = 0, last = 0;
    bool inside(Cell cell) const {
        return cell.y >= top && cell.y <= bottom && cell.x >= first && cell.x <= last;
    }
};

Field field_of(const Launch& setup) {
    return {1, setup.rows - 3, 1, setup.cols - 3};
}

Clock::duration span(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The bytes one stimulus caused, up to a quiet period after the last of them.
struct Update {
    Clock::time_point sent;  // when the key was written
    std::optional<Clock::time_point> last;  // when the last byte arrived
    std::string bytes;
    long writes = 0;  // how many write calls the game made for it, where counted
    double latency() const { return last ? seconds(*last - sent) : 0; }
};

// Writes keys and collects the update they cause: before the first byte the
// wait may last to the limit; after it, the update is over at the first
// quiet period in which the screen shows it done.
Update press(Terminal& game, std::string_view keys, double quiet, Clock::duration limit,
             const Condition& done = nullptr) {
    Update update;
    std::size_t from = game.mark();
    update.sent = Clock::now();
    game.send(keys);
    auto give_up = update.sent + limit;
    if (!game.wait_output(from, give_up - Clock::now()))
        return update;
    game.wait_settled(span(quiet), done, give_up - Clock::now());
    std::vector<Chunk> chunks = game.chunks(from);
    update.last = chunks.back().at;
    update.bytes = game.output(from);
    return update;
}

Usage usage_of(const Terminal& game) {
    std::optional<Usage> now = usage(game.pid());
    if (!now)
        throw std::runtime_error("the game is gone");
    return *now;
}

bool frame_complete(const Screen& s) {
    return head(s) && food(s) && crawler_size(s) >= 2;
}

// The plain curses program's box: its corners and every cell between them.
bool box_complete(const Screen& s) {
    int bottom = s.rows() - 1, last = s.cols() - 1;
    bool whole = s.at(0, 0) == U'┌' && s.at(0, last) == U'┐' && s.at(bottom, 0) == U'└' &&
                 s.at(bottom, last) == U'┘';
    for (int col = 1; whole && col < last; ++col)
        whole = s.at(0, col) == U'─' && s.at(bottom, col) == U'─';
    for (int row = 1; whole && row < bottom; ++row)
        whole = s.at(row, 0) == U'│' && s.at(row, last) == U'│';
    return whole;
}

// From the start to the arrival of the bytes that completed the first frame,
// and everything up to the first quiet period after it.
StartSample first_frame(Terminal& game, double quiet, const Condition& complete = frame_complete) {
    StartSample start;
    if (!game.wait_until(complete, 3s - (Clock::now() - game.started())))
        throw std::runtime_error("no complete first frame within 3 s");
    const Launch& setup = game.launch();
    auto completed = Replay(game, 0, Seen::as_it_stood, setup.rows, setup.cols).first(complete);
    start.start_to_frame = seconds(*completed - game.started());
    game.wait_settled(span(quiet), nullptr, 3s);
    start.bytes = game.mark();
    start.sent = game.output(0);
    return start;
}

// The benchmark sleeps meanwhile and reads what came only afterwards, so
// that its own wakeups take no CPU from under the game (the terminal keeps
// far more than ten ticks' bytes).
IdleSample idle(Terminal& game, double seconds_idle, double quiet) {
    IdleSample sample;
    std::optional<Cell> was = game.look(head);
    std::size_t from = game.mark();
    game.stop_reading();
    Usage before = usage_of(game);
    auto began = Clock::now();
    std::this_thread::sleep_for(span(seconds_idle));
    Usage after = usage_of(game);
    sample.seconds = seconds(Clock::now() - began);
    game.go_on_reading();
    std::this_thread::sleep_for(span(quiet));
    sample.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
    sample.switches = after.switches - before.switches;
    sample.involuntary = after.involuntary - before.involuntary;
    sample.writes = after.writes - before.writes;
    sample.bytes = game.mark() - from;
    std::optional<Cell> moved_to = game.look(head);
    if (!was || !moved_to)
        throw std::runtime_error("the game ended while idle");
    sample.moved = std::abs(moved_to->x - was->x) + std::abs(moved_to->y - was->y);
    return sample;
}

// Sends the keys that end the program and waits for its exit; the
// terminal kills it when it has not gone within the limit.
int finish(Terminal& program, std::string_view keys, Clock::duration limit) {
    program.send(keys);
    std::optional<Exit> exit = program.wait_exit(limit);
    return exit ? exit->value : -1;
}

std::vector<Cell> rows_around(int mid, int x, std::initializer_list<int> offsets) {
    std::vector<Cell> starts;
    for (int offset : offsets)
        starts.push_back({x, mid + offset});
    return starts;
}

bool lane_clear(const Picture& shot, Cell start, Cell step, int length) {
    std::vector<Cell> lane = line_of(start, step, length);
    return std::all_of(lane.begin(), lane.end(), [&](Cell cell) { return is_blank(shot, cell); });
}

std::set<Cell> as_set(const std::vector<Cell>& cells) {
    return std::set<Cell>(cells.begin(), cells.end());
}

// An update is done when the head shows at its cell with the cursor on it.
Condition head_at(Cell cell) {
    return [cell](const Screen& s) { return head(s) == cell && s.cursor() == on_screen(cell); };
}

Burst burst_of(const Update& update) {
    return {static_cast<double>(update.bytes.size()), static_cast<double>(update.writes)};
}

class Player {
public:
    Player(Terminal& game, Terminal& echo, const PlayPlan& plan, GameResult& result)
        : game_(game), echo_(echo), plan_(plan), result_(result), field_(field_of(game.launch())),
          shot_(game.picture()) {}

    void play();

private:
    Cell head() const {
        std::optional<Cell> cell = pty_harness::head(shot_);
        if (!cell)
            throw std::runtime_error("the head is not on the screen");
        return *cell;
    }
    Update press(std::string_view keys, const Condition& done = nullptr);
    void single(Cell step);
    void time_the_line();
    void keep_if_straight(Picture before, Cell step, const Update& update);
    void steer_to(Cell target, const std::vector<Cell>& closed);
    bool pass(const std::vector<Cell>& starts, Cell step, int length);
    void run(const std::vector<Cell>& starts);
    void repaint();
    void eat();
    void aim_for_idle();
    bool straight_in_middle(const Picture& before, const Move& move) const;

    Terminal& game_;
    Terminal& echo_;
    const PlayPlan& plan_;
    GameResult& result_;
    Field field_;
    Picture shot_;
    int singles_ = 0;
};

// Sends keys and takes the update, with the write calls the game made for it.
Update Player::press(std::string_view keys, const Condition& done) {
    long writes = usage_of(game_).writes;
    Update update = bench::press(game_, keys, plan_.quiet, no_answer, done);
    update.writes = usage_of(game_).writes - writes;
    shot_ = game_.picture();
    if (!update.last)
        throw std::runtime_error("no answer to key '" + std::string(keys) + "'");
    return update;
}

// The middle keeps clear of the border by a row, and by more columns than
// curses' shortcut for long cursor jumps leaves out at either side.
bool Player::straight_in_middle(const Picture& before, const Move& move) const {
    Cell step = move.next - move.head;
    if (!(move.tail + step * (crawler_size(before) - 1) == move.head))
        return false;
    Field middle = {field_.top + 1, field_.bottom - 1, field_.first + 9, field_.last - 9};
    return middle.inside(move.tail) && middle.inside(move.head) && middle.inside(move.next);
}

void Player::single(Cell step) {
    Picture before = shot_;
    Update update = press(key_for(step), head_at(head() + step));
    result_.latencies.push_back(update.latency());
    if (++singles_ % 4 == 0)
        time_the_line();
    keep_if_straight(std::move(before), step, update);
}

void Player::time_the_line() {
    Update echoed = bench::press(echo_, "l", plan_.quiet, no_answer);
    if (!echoed.last)
        throw std::runtime_error("the echo program did not answer");
    result_.line_latencies.push_back(echoed.latency());
}

void Player::keep_if_straight(Picture before, Cell step, const Update& update) {
    std::optional<Move> move = plain_move(before, shot_);
    if (!move)
        return;
    if (!(move->next - move->head == step))
        throw std::runtime_error("the head went another way than the key asked");
    bool cursor_on_head =
        before.cursor() == on_screen(move->head) && shot_.cursor() == on_screen(move->next);
    if (!cursor_on_head || !straight_in_middle(before, *move))
        return;
    MoveSample sample;
    sample.step = step;
    sample.sent = update.bytes;
    sample.writes = update.writes;
    result_.moves.push_back(sample);
    result_.to_price.push_back({std::move(before), *move});
}

void Player::steer_to(Cell target, const std::vector<Cell>& closed) {
    for (int steps = 0; !(head() == target); ++steps) {
        std::optional<Cell> next = first_step(shot_, target, as_set(closed));
        if (!next || steps > 500)
            throw std::runtime_error("no way for the head to its next lane");
        single(*next - head());
    }
}

// Steers to the first start whose lane is clear, arriving from outside the
// lane, and goes along it one key per cell.
bool Player::pass(const std::vector<Cell>& starts, Cell step, int length) {
    for (Cell start : starts) {
        bool reachable = start == head() || is_blank(shot_, start);
        if (!reachable || !lane_clear(shot_, start, step, length))
            continue;
        steer_to(start, line_of(start, step, length));
        for (int i = 0; i < length; ++i)
            single(step);
        return true;
    }
    return false;
}

void Player::run(const std::vector<Cell>& starts) {
    for (Cell start : starts) {
        if (shot_.at(on_screen(start)) != U' ' || !lane_clear(shot_, start, right, 9))
            continue;
        steer_to(start, line_of(start, right, 9));
        Update update = press("L", head_at(start + right * 9));
        if (!(head() == start + right * 9))
            throw std::runtime_error("the run did not go 9 cells");
        result_.runs.push_back(burst_of(update));
        return;
    }
    throw std::runtime_error("no clear row for a run");
}

void Player::repaint() {
    Picture before = shot_;
    Update update = press("\x0c");
    if (!(before == shot_))
        throw std::runtime_error("the repaint changed the screen");
    result_.repaints.push_back(burst_of(update));
}

void Player::eat() {
    std::optional<Food> shown = food(shot_);
    if (!shown)
        throw std::runtime_error("no digit on the screen");
    std::optional<Cell> digit = shown->cell;
    for (int steps = 0; steps < 500; ++steps) {
        std::optional<Cell> next = first_step(shot_, *digit, {});
        if (!next)
            throw std::runtime_error("no way to the digit");
        if (!(*next == *digit)) {
            single(*next - head());
            continue;
        }
        Update update = press(key_for(*next - head()), head_at(*digit));
        if (!(head() == *digit))
            throw std::runtime_error("the head did not reach the digit");
        result_.eats.push_back(burst_of(update));
        return;
    }
    throw std::runtime_error("the digit is out of reach");
}

// Leaves the crawler heading along a clear lane, with room for the ticks.
void Player::aim_for_idle() {
    int mid = (field_.top + field_.bottom) / 2;
    int from_left = field_.first + 28;
    int from_right = field_.last - 28;
    for (int offset : {0, -2, 2, -4, 4, -6, 6, -8, 8}) {
        for (auto [start, step] : {std::pair{Cell{from_left, mid + offset}, right},
                                   std::pair{Cell{from_right, mid + offset}, left}}) {
            if (shot_.at(on_screen(start)) != U' ' || !lane_clear(shot_, start, step, 16))
                continue;
            steer_to(start, line_of(start, step, 16));
            single(step);
            return;
        }
    }
    throw std::runtime_error("no clear lane for idle ticking");
}

// Two horizontal passes across the field, vertical passes down and up
// columns, runs with repaints between them, eating, and a last key that
// leaves the crawler room to tick.
void Player::play() {
    int mid = (field_.top + field_.bottom) / 2 + 1;  // the starting row
    int west = field_.first + 8;
    int east = field_.last - 7;
    if (!pass(rows_around(mid, west, {0, -2, 2, -4, 4}), right, east - west) ||
        !pass(rows_around(mid, east, {2, 4, -2, -4, 6}), left, east - west))
        throw std::runtime_error("no clear row for a horizontal pass");

    int column = field_.first + 11;
    int length = field_.bottom - field_.top - 2;
    for (int pass_number = 0; pass_number < plan_.vertical_passes; ++pass_number) {
        bool downward = pass_number % 2 == 0;
        Cell step = downward ? down : up;
        int start_row = downward ? field_.top + 1 : field_.bottom - 1;
        bool done = false;
        for (; !done && column <= field_.last - 10; column += 4)
            done = pass({{column, start_row}}, step, length);
        if (!done)
            throw std::runtime_error("no clear column for a vertical pass");
    }

    std::vector<Cell> run_starts = rows_around(field_.top, field_.first + 19,
                                               {2, 5, 8, 11, 14, 17, 3, 6, 9, 12, 15, 18});
    for (int i = 0; i < plan_.runs; ++i) {
        run(run_starts);
        if (i < plan_.repaints)
            repaint();
    }
    for (int i = 0; i < plan_.eats; ++i)
        eat();
    aim_for_idle();
}

bool maps_newline(const termios& mode) {
    return (mode.c_oflag & OPOST) && (mode.c_oflag & ONLCR);
}

}  // namespace

GameResult play_game(const GameSetup& setup, const GameSetup& echo_setup, const PlayPlan& plan) {
    GameResult result;
    try {
        Terminal game(setup);
        result.start = first_frame(game, plan.quiet);
        std::optional<termios> mode = game.modes_now();
        if (!mode)
            throw std::runtime_error("the line's modes could not be read");
        result.newline_returns_carriage = maps_newline(*mode);
        Terminal echo(echo_setup);
        echo.wait_settled(span(plan.quiet), nullptr, 1s);
        Player(game, echo, plan, result).play();
        finish(echo, "\x04", 3s);
        result.peak_rss_kib = usage_of(game).peak_rss_kib;
        result.exit_status = finish(game, "\x04", 3s);
    } catch (const std::exception& failure) {
        result.error = failure.what();
    }
    return result;
}

// The first key sends the crawler right along its starting row, where ten
// ticks find room.
IdleResult idle_game(const GameSetup& setup, double seconds_idle, double quiet) {
    IdleResult result;
    try {
        Terminal game(setup);
        first_frame(game, quiet);
        result.before_first_key = idle(game, seconds_idle, quiet);
        if (!press(game, "l", quiet, no_answer).last)
            throw std::runtime_error("no answer to the first key");
        result.ticking = idle(game, seconds_idle, quiet);
        finish(game, "\x04", 3s);
    } catch (const std::exception& failure) {
        result.error = failure.what();
    }
    return result;
}

void price_moves(GameResult& result, const Motions& motions) {
    BoundOptions near;
    near.newline_returns_carriage = result.newline_returns_carriage;
    BoundOptions no_newline = near;
    no_newline.use_newline = false;
    BoundOptions anywhere = near;
    anywhere.whole_screen = true;
    std::vector<Cell> checked;
    for (std::size_t i = 0; i < result.to_price.size(); ++i) {
        const MoveToPrice& m = result.to_price[i];
        Position tail = on_screen(m.move.tail), head = on_screen(m.move.head),
                 next = on_screen(m.move.next);
        std::vector<CellChange> changes = {{tail, U' '}, {head, U'o'}, {next, U'@'}};
        Route best = fewest_bytes(motions, m.before, changes, head, next, near);
        MoveSample& sample = result.moves[i];
        sample.bound = best.bytes;
        sample.bound_route = best.sent;
        sample.bound_no_newline =
            fewest_bytes(motions, m.before, changes, head, next, no_newline).bytes;
        if (std::find(checked.begin(), checked.end(), sample.step) == checked.end()) {
            checked.push_back(sample.step);
            ++result.bounds_checked;
            Route whole = fewest_bytes(motions, m.before, changes, head, next, anywhere);
            result.bounds_differing += whole.bytes != best.bytes;
        }
    }
    result.to_price.clear();
}

int echo_keys() {
    termios mode;
    if (tcgetattr(0, &mode) != 0)
        return 1;
    cfmakeraw(&mode);
    tcsetattr(0, TCSANOW, &mode);
    static const char update[] = "\033[5G \033[12Go@\b";
    char key = 0;
    while (read(0, &key, 1) == 1 && key != 4)
        if (write(1, update, sizeof update - 1) < 0)
            return 1;
    return 0;
}

StartSample start_only(const GameSetup& setup, double quiet) {
    Terminal game(setup);
    StartSample start = first_frame(game, quiet);
    start.rss_kib = usage_of(game).peak_rss_kib;
    finish(game, "\x04", 3s);
    return start;
}

StartSample plain_curses_start(const GameSetup& setup, double quiet) {
    Terminal program(setup);
    StartSample start = first_frame(program, quiet, box_complete);
    start.rss_kib = usage_of(program).peak_rss_kib;
    finish(program, "\x04", 3s);
    return start;
}

}  // namespace bench
