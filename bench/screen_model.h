// The terminal as the player sees it: libvterm decodes what the game sends,
// and the benchmark copies the cells and the cursor out of it to find the
// crawler, the digit and what one update changed.
#pragma once

#include <string_view>
#include <vector>

#include <vterm.h>

namespace bench {

// A screen position, both counted from 0 at the top-left.
struct Cell {
    int row = 0;
    int col = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
    Cell operator+(Cell other) const { return {row + other.row, col + other.col}; }
    Cell operator-(Cell other) const { return {row - other.row, col - other.col}; }
    Cell operator*(int times) const { return {row * times, col * times}; }
};

// What one position shows.
struct Glyph {
    char32_t ch = U' ';
    bool plain = true;  // printable ASCII without attributes: typing it again changes nothing
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The whole screen at one moment.
struct Snapshot {
    int rows = 0;
    int cols = 0;
    std::vector<Glyph> glyphs;
    Cell cursor;

    const Glyph& at(Cell cell) const { return glyphs[index(cell)]; }
    char32_t ch(Cell cell) const { return at(cell).ch; }
    bool on_screen(Cell cell) const {
        return cell.row >= 0 && cell.row < rows && cell.col >= 0 && cell.col < cols;
    }
    std::size_t index(Cell cell) const {
        return static_cast<std::size_t>(cell.row * cols + cell.col);
    }
};

class ScreenModel {
public:
    ScreenModel(int rows, int cols);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void feed(std::string_view bytes);
    Snapshot snapshot() const;

private:
    int rows_;
    int cols_;
    VTerm* vt_;
    VTermScreen* screen_;
};

}  // namespace bench
