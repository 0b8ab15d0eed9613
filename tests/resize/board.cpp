// The game's screen as the resize and suspend cases know it: where its
// pieces stand, and the pictures the cases expect.
#include "board.h"

#include <gtest/gtest.h>

namespace pty_harness {

void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.cols << "x" << size.rows;
}

std::optional<Cell> head_now(const Terminal& t)
{
    return t.look([](const Screen& s) { return head(s); });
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
    return t.look([](const Screen& s) { return Snapshot{s.text(), s.cursor(), head(s)}; });
}

std::optional<double> seconds_to_next_step(const Terminal& t, std::size_t from, const Grid& board,
                                           std::optional<Cell> head)
{
    // A second repaint would blank the screen for a moment; only a head in
    // a new place is a step.
    auto stepped = [head](const Screen& s) {
        std::optional<Cell> now = pty_harness::head(s);
        return now && *now != head;
    };
    Replay drawing(t, from, Seen::drawn_alone, static_cast<int>(board.size()), grid_cols(board));
    auto shown = drawing.first(shows_grid(board));
    auto moved = shown ? drawing.first(stepped) : std::nullopt;
    if (!shown || !moved)
        return std::nullopt;
    return seconds(*moved - *shown);
}

void expect_next_tick_a_second_on(const Terminal& t, std::size_t from, const Grid& board,
                                  std::optional<Cell> head)
{
    ASSERT_TRUE(t.wait_until(head_on(start_head + right * 3))) << t.dump();
    auto gap = seconds_to_next_step(t, from, board, head);
    ASSERT_TRUE(gap.has_value());
    EXPECT_GT(*gap, 0.8);
    EXPECT_LT(*gap, 2.5);
}

void wait_start(const Terminal& t)
{
    auto started = [](const Screen& s) { return ready(s) && s.at(on_screen(start_head)) == U'@'; };
    ASSERT_TRUE(t.wait_until(started)) << t.dump();
}

void play_into_ticks(Terminal& t)
{
    ASSERT_NO_FATAL_FAILURE(wait_start(t));
    t.send("l");
    ASSERT_TRUE(t.wait_until(head_on(start_head + right))) << t.dump();
    ASSERT_TRUE(t.wait_until(head_on(start_head + right * 2))) << t.dump();
}

}  // namespace pty_harness
