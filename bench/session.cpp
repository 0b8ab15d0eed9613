// The benchmark's way through a game. Moves are read back from the screen:
// a plain move changes exactly three cells (tail blank, old head body, new
// head). Straight ones that begin and end with the cursor on the head are
// kept for pricing against the lower bound once every game is over.

#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "board.h"

namespace bench {

namespace {

constexpr double no_answer = 1.0;  // longest wait for a key's first byte

StartSample first_frame(PtyGame& game, const Field& field, double quiet) {
    StartSample start;
    double deadline = game.started() + 3.0;
    while (start.start_to_frame == 0 && now() < deadline) {
        for (const Chunk& chunk : game.read_raw(quiet, deadline)) {
            game.feed(chunk);
            start.bytes += chunk.bytes.size();
            if (start.start_to_frame == 0 && frame_complete(game.snapshot(), field))
                start.start_to_frame = chunk.time - game.started();
        }
    }
    if (start.start_to_frame == 0)
        throw std::runtime_error("no complete first frame within 3 s");
    return start;
}

// The benchmark sleeps meanwhile and reads what came only afterwards, so
// that its own wakeups take no CPU from under the game (the terminal keeps
// far more than ten ticks' bytes).
IdleSample idle(PtyGame& game, const Field& field, double seconds, double quiet) {
    IdleSample sample;
    std::optional<Cell> head = find_head(game.snapshot(), field);
    ProcessCounters before = game.counters();
    double began = now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ProcessCounters after = game.counters();
    sample.seconds = now() - began;
    Update update = game.listen_until(now() + quiet);
    sample.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
    sample.switches = after.switches - before.switches;
    sample.involuntary = after.involuntary - before.involuntary;
    sample.writes = after.writes - before.writes;
    sample.bytes = update.bytes.size();
    std::optional<Cell> moved_to = find_head(game.snapshot(), field);
    if (!head || !moved_to)
        throw std::runtime_error("the game ended while idle");
    sample.moved = std::abs(moved_to->row - head->row) + std::abs(moved_to->col - head->col);
    return sample;
}

std::vector<Cell> rows_around(int mid, int col, std::initializer_list<int> offsets) {
    std::vector<Cell> starts;
    for (int offset : offsets)
        starts.push_back({mid + offset, col});
    return starts;
}

// An update is done when the head shows at its cell with the cursor on it.
PtyGame::Done head_at(Cell cell) {
    return [cell](const Snapshot& shot) {
        Field field = field_of(shot.rows, shot.cols);
        std::optional<Cell> head = find_head(shot, field);
        return head && *head == cell && shot.cursor == cell;
    };
}

Burst burst_of(const Update& update) {
    return {static_cast<double>(update.bytes.size()), static_cast<double>(update.writes)};
}

class Player {
public:
    Player(PtyGame& game, PtyGame& echo, const PlayPlan& plan, GameResult& result,
           const Field& field)
        : game_(game), echo_(echo), plan_(plan), result_(result), field_(field),
          shot_(game.snapshot()) {}

    void play();

private:
    Cell head() const {
        std::optional<Cell> cell = find_head(shot_, field_);
        if (!cell)
            throw std::runtime_error("the head is not on the screen");
        return *cell;
    }
    Update press(std::string_view keys, const PtyGame::Done& done = {});
    void single(Cell step);
    void time_the_line();
    void keep_if_straight(Snapshot before, Cell step, const Update& update);
    void steer_to(Cell target, const std::vector<Cell>& closed);
    bool pass(const std::vector<Cell>& starts, Cell step, int length);
    void run(const std::vector<Cell>& starts);
    void repaint();
    void eat();
    void aim_for_idle();
    bool straight_in_middle(const Snapshot& before, const PlainMove& move) const;

    PtyGame& game_;
    PtyGame& echo_;
    const PlayPlan& plan_;
    GameResult& result_;
    Field field_;
    Snapshot shot_;
    int singles_ = 0;
};

// Sends keys and takes the update, with the write calls the game made for it.
Update Player::press(std::string_view keys, const PtyGame::Done& done) {
    long writes = game_.counters().writes;
    Update update = game_.press(keys, plan_.quiet, no_answer, done);
    update.writes = game_.counters().writes - writes;
    shot_ = game_.snapshot();
    if (update.last == 0)
        throw std::runtime_error("no answer to key '" + std::string(keys) + "'");
    return update;
}

// The middle keeps clear of the border by a row, and by more columns than
// curses' shortcut for long cursor jumps leaves out at either side.
bool Player::straight_in_middle(const Snapshot& before, const PlainMove& move) const {
    Cell step = move.next - move.head;
    if (!(move.tail + step * (crawler_length(before, field_) - 1) == move.head))
        return false;
    Field middle = {field_.top + 1, field_.bottom - 1, field_.first + 9, field_.last - 9};
    return middle.inside(move.tail) && middle.inside(move.head) && middle.inside(move.next);
}

void Player::single(Cell step) {
    Snapshot before = shot_;
    Update update = press(std::string(1, key_for(step)), head_at(head() + step));
    result_.latencies.push_back(update.latency());
    if (++singles_ % 4 == 0)
        time_the_line();
    keep_if_straight(std::move(before), step, update);
}

void Player::time_the_line() {
    Update echoed = echo_.press("l", plan_.quiet, no_answer);
    if (echoed.last == 0)
        throw std::runtime_error("the echo program did not answer");
    result_.line_latencies.push_back(echoed.latency());
}

void Player::keep_if_straight(Snapshot before, Cell step, const Update& update) {
    std::optional<PlainMove> move = plain_move(before, shot_);
    if (!move)
        return;
    if (!(move->next - move->head == step))
        throw std::runtime_error("the head went another way than the key asked");
    bool cursor_on_head = before.cursor == move->head && shot_.cursor == move->next;
    if (!cursor_on_head || !straight_in_middle(before, *move))
        return;
    MoveSample sample;
    sample.step = step;
    sample.sent = update.bytes;
    sample.writes = update.writes;
    result_.moves.push_back(sample);
    result_.to_price.push_back({std::move(before), move->tail, move->head, move->next});
}

void Player::steer_to(Cell target, const std::vector<Cell>& closed) {
    for (int steps = 0; !(head() == target); ++steps) {
        std::optional<Cell> next = first_step(shot_, field_, head(), target, closed);
        if (!next || steps > 500)
            throw std::runtime_error("no way for the head to its next lane");
        single(*next - head());
    }
}

// Steers to the first start whose lane is clear, arriving from outside the
// lane, and goes along it one key per cell.
bool Player::pass(const std::vector<Cell>& starts, Cell step, int length) {
    for (Cell start : starts) {
        bool reachable = start == head() || (field_.inside(start) && shot_.ch(start) == U' ');
        if (!reachable || !lane_clear(shot_, field_, start, step, length))
            continue;
        steer_to(start, lane(start, step, length));
        for (int i = 0; i < length; ++i)
            single(step);
        return true;
    }
    return false;
}

void Player::run(const std::vector<Cell>& starts) {
    for (Cell start : starts) {
        if (shot_.ch(start) != U' ' || !lane_clear(shot_, field_, start, right, 9))
            continue;
        steer_to(start, lane(start, right, 9));
        Update update = press("L", head_at(start + right * 9));
        if (!(head() == start + right * 9))
            throw std::runtime_error("the run did not go 9 cells");
        result_.runs.push_back(burst_of(update));
        return;
    }
    throw std::runtime_error("no clear row for a run");
}

void Player::repaint() {
    Snapshot before = shot_;
    Update update = press("\x0c");
    if (before.glyphs != shot_.glyphs || !(before.cursor == shot_.cursor))
        throw std::runtime_error("the repaint changed the screen");
    result_.repaints.push_back(burst_of(update));
}

void Player::eat() {
    std::optional<Cell> digit = find_digit(shot_, field_);
    if (!digit)
        throw std::runtime_error("no digit on the screen");
    for (int steps = 0; steps < 500; ++steps) {
        std::optional<Cell> next = first_step(shot_, field_, head(), *digit, {});
        if (!next)
            throw std::runtime_error("no way to the digit");
        if (!(*next == *digit)) {
            single(*next - head());
            continue;
        }
        Update update = press(std::string(1, key_for(*next - head())), head_at(*digit));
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
        for (auto [start, step] : {std::pair{Cell{mid + offset, from_left}, right},
                                   std::pair{Cell{mid + offset, from_right}, left}}) {
            if (shot_.ch(start) != U' ' || !lane_clear(shot_, field_, start, step, 16))
                continue;
            steer_to(start, lane(start, step, 16));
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
            done = pass({{start_row, column}}, step, length);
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
        Field field = field_of(setup.rows, setup.cols);
        PtyGame game(setup);
        result.start = first_frame(game, field, plan.quiet);
        result.newline_returns_carriage = maps_newline(game.line_mode());
        PtyGame echo(echo_setup);
        echo.read_raw(plan.quiet, now() + 1.0);
        Player(game, echo, plan, result, field).play();
        echo.finish("\x04", 3.0);
        result.peak_rss_kib = game.counters().peak_rss_kib;
        result.exit_status = game.finish("\x04", 3.0);
    } catch (const std::exception& failure) {
        result.error = failure.what();
    }
    return result;
}

// The first key sends the crawler right along its starting row, where ten
// ticks find room.
IdleResult idle_game(const GameSetup& setup, double seconds, double quiet) {
    IdleResult result;
    try {
        Field field = field_of(setup.rows, setup.cols);
        PtyGame game(setup);
        first_frame(game, field, quiet);
        result.before_first_key = idle(game, field, seconds, quiet);
        if (game.press("l", quiet, no_answer).last == 0)
            throw std::runtime_error("no answer to the first key");
        result.ticking = idle(game, field, seconds, quiet);
        game.finish("\x04", 3.0);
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
        std::vector<CellChange> changes = {{m.tail, U' '}, {m.head, U'o'}, {m.next, U'@'}};
        Route best = fewest_bytes(motions, m.before, changes, m.head, m.next, near);
        MoveSample& sample = result.moves[i];
        sample.bound = best.bytes;
        sample.bound_route = best.sent;
        sample.bound_no_newline =
            fewest_bytes(motions, m.before, changes, m.head, m.next, no_newline).bytes;
        if (std::find(checked.begin(), checked.end(), sample.step) == checked.end()) {
            checked.push_back(sample.step);
            ++result.bounds_checked;
            Route whole = fewest_bytes(motions, m.before, changes, m.head, m.next, anywhere);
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
    PtyGame game(setup);
    StartSample start = first_frame(game, field_of(setup.rows, setup.cols), quiet);
    start.rss_kib = game.counters().peak_rss_kib;
    game.finish("\x04", 3.0);
    return start;
}

}  // namespace bench
