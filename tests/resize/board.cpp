// The game's screen as the resize and suspend cases know it: where its
// pieces stand, and the pictures the cases expect.
#include "board.h"

#include <gtest/gtest.h>

namespace e2e {

void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.cols << "x" << size.rows;
}

std::optional<Position> head_of(const Screen& s)
{
    auto cell = head(s);
    return cell ? std::optional<Position>(on_screen(*cell)) : std::nullopt;
}

std::optional<Position> head_now(const Terminal& t)
{
    return t.look([](const Screen& s) { return head_of(s); });
}

Condition head_at(Position position)
{
    return [position](const Screen& s) {
        return s.at(position) == U'@' && s.cursor() == position;
    };
}

Grid corner_of(const Screen& s, int rows, int cols)
{
    Grid grid(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            grid[static_cast<std::size_t>(row)] += utf8(s.at(row, col));
    return grid;
}

Snapshot snapshot(const Terminal& t)
{
    return t.look([](const Screen& s) { return Snapshot{s.text(), s.cursor(), head_of(s)}; });
}

std::optional<double> seconds_to_next_step(const Terminal& t, std::size_t from, const Grid& board,
                                           std::optional<Position> head)
{
    // A second repaint would blank the screen for a moment; only a head in
    // a new place is a step.
    auto stepped = [head](const Screen& s) {
        std::optional<Position> now = head_of(s);
        return now && *now != head;
    };
    Replay drawing(t, from, Seen::drawn_alone, static_cast<int>(board.size()), grid_cols(board));
    auto shown = drawing.first(shows_grid(board));
    auto moved = shown ? drawing.first(stepped) : std::nullopt;
    if (!shown || !moved)
        return std::nullopt;
    return seconds(*moved - *shown);
}

void wait_start(const Terminal& t)
{
    auto started = [](const Screen& s) { return ready(s) && s.at(start_head_at) == U'@'; };
    ASSERT_TRUE(t.wait_until(started)) << t.dump();
}

void play_into_ticks(Terminal& t)
{
    ASSERT_NO_FATAL_FAILURE(wait_start(t));
    t.send("l");
    ASSERT_TRUE(t.wait_until(head_at({13, 10}))) << t.dump();
    ASSERT_TRUE(t.wait_until(head_at({13, 11}))) << t.dump();
}

}  // namespace e2e
