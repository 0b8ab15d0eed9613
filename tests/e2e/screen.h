// A terminal screen as a person sees it: libvterm fed with the bytes a
// program writes, read back as rows of text, single cells and the cursor.
// Line-drawing characters keep their Unicode form (the corners show as ┌ ┐ └ ┘).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace e2e {

// A screen position: row and column, both from 0 at the top-left.
struct Position {
    int row = 0;
    int col = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

std::string describe(Position position);

// An expected screen: one string per row, each exactly as wide as the terminal.
using Grid = std::vector<std::string>;

// The emulated terminal. Not thread-safe: the owner serialises access.
class Screen {
public:
    Screen(int rows, int cols);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The character shown in one cell, a blank for an empty one.
    char32_t at(int row, int col) const;
    char32_t at(Position position) const { return at(position.row, position.col); }
    // True when the cell has no attribute (bold, reverse, ...) and default colours.
    bool plain(int row, int col) const;
    std::string row_text(int row) const;  // UTF-8, one glyph per cell
    Grid text() const;

    Position cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }

    // Bytes the terminal itself sent back (answers to queries), taken once.
    std::string take_replies();

private:
    struct Mirror {
        char32_t glyph = U' ';
        bool plain = true;
    };

    void refresh(int row, int col) const;
    void refresh_all() const;
    void refresh_if_stale() const;

    static int on_damage(VTermRect rect, void* self);
    static int on_settermprop(VTermProp prop, VTermValue* value, void* self);
    static void on_output(const char* bytes, std::size_t length, void* self);

    int rows_;
    int cols_;
    VTerm* vt_;
    VTermScreen* screen_;
    mutable std::vector<Mirror> mirror_;
    mutable bool stale_ = false;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    std::string replies_;
};

std::string utf8(char32_t glyph);

}  // namespace e2e
