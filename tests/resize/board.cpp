// The game's screen as the resize and suspend cases know it: where its
// pieces stand, and the pictures and texts the cases expect.
#include "board.h"

#include <gtest/gtest.h>

namespace e2e {

void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.cols << "x" << size.rows;
}

std::optional<Position> head_of(const Screen& s)
{
    for (int row = 0; row < s.rows(); ++row)
        for (int col = 0; col < s.cols(); ++col)
            if (s.at(row, col) == U'@')
                return Position{row, col};
    return std::nullopt;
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

Grid size_notice(int rows, int cols)
{
    Grid grid(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' '));
    grid[0].replace(0, 29, "enlarge the terminal to 80x24");
    return grid;
}

Grid corner_of(const Screen& s, int rows, int cols)
{
    Grid grid(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            grid[static_cast<std::size_t>(row)] += utf8(s.at(row, col));
    return grid;
}

Grid widened(const Grid& board, int rows, int cols)
{
    Grid grid;
    for (const std::string& row : board)
        grid.push_back(row + std::string(static_cast<std::size_t>(cols - 80), ' '));
    while (grid.size() < static_cast<std::size_t>(rows))
        grid.push_back(std::string(static_cast<std::size_t>(cols), ' '));
    return grid;
}

int shown_score(const Grid& shown)
{
    std::size_t at = shown[0].find("Score:");
    return at == std::string::npos ? 0 : std::stoi(shown[0].substr(at + 6));
}

std::string game_over_text(int score)
{
    return "\r\nWell, you ran into something and the game is over.\r\nYour final score was " +
           std::to_string(score) + "\r\n\r\n";
}

Snapshot snapshot(const Terminal& t)
{
    return t.look([](const Screen& s) { return Snapshot{s.text(), s.cursor(), head_of(s)}; });
}

Condition shows_grid(const Grid& grid)
{
    return [grid](const Screen& s) { return s.text() == grid; };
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
    auto times = times_of(t.chunks(), from, static_cast<int>(board.size()), grid_cols(board),
                          {shows_grid(board), stepped});
    if (!times[0] || !times[1])
        return std::nullopt;
    return seconds_between(*times[0], *times[1]);
}

void wait_start(const Terminal& t)
{
    // The first digit is drawn last, and the cursor stays beside it.
    auto started = [](const Screen& s) {
        Position cursor = s.cursor();
        char32_t before_cursor = s.at(cursor.row, cursor.col - 1);
        return s.row_text(0).starts_with(" Zarn") && s.at(start_head) == U'@' &&
               before_cursor >= U'1' && before_cursor <= U'9';
    };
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
