// A terminal screen as a person sees it: libvterm fed with the bytes a
// program writes (UTF-8 decoded), read back as rows of text, single cells and
// the cursor.
// A Picture is what the screen shows at one moment, a plain value that can
// be kept and compared. Line-drawing characters keep their Unicode form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vterm.h>

namespace pty_harness {

// A screen position: row and column, both from 0 at the top-left.
struct Position {
    int row = 0;
    int col = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

std::string describe(Position position);

// An expected screen: one string per row, each exactly as wide as the terminal.
using Grid = std::vector<std::string>;

// A grid's width in cells: its rows hold UTF-8, and the border's corners
// take three bytes each.
int grid_cols(const Grid& grid);

// An expected screen compared with the shown one, with a readable difference.
std::string grid_difference(const Grid& expected, const Grid& shown);

std::string utf8(char32_t glyph);

// What a screen shows at one moment: every cell, the cursor and the modes.
class Picture {
public:
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The character shown in one cell, a blank for an empty one, and
    // U'\0' off the screen.
    char32_t at(int row, int col) const;
    char32_t at(Position position) const { return at(position.row, position.col); }
    // True when the cell has no attribute (bold, reverse, ...) and default colours.
    bool plain(int row, int col) const;
    std::string row_text(int row) const;  // UTF-8, one glyph per cell
    Grid text() const;

    Position cursor() const { return cursor_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }

    // The same cells, the same cursor and the same modes.
    friend bool operator==(const Picture&, const Picture&) = default;

protected:
    struct Mirror {
        char32_t glyph = U' ';
        bool plain = true;
        friend bool operator==(const Mirror&, const Mirror&) = default;
    };

    int rows_ = 0;
    int cols_ = 0;
    std::vector<Mirror> mirror_;
    Position cursor_;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
};

// The emulated terminal: a Picture kept up to date with every byte fed.
// Not thread-safe: the owner serialises access.
class Screen : public Picture {
public:
    Screen(int rows, int cols);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    // The scroll region's first and last row, from 0; a resize makes it the
    // whole screen again, as on xterm or the Linux console.
    std::pair<int, int> scroll_region() const { return {region_top_, region_bottom_}; }

    // What the screen shows now, as a value to keep.
    Picture picture() const { return *this; }

    // Bytes the terminal itself sent back (answers to queries), taken once.
    std::string take_replies();

private:
    void feed_csi(std::string& passed);
    void feed_repeat(std::string& passed, int count);
    void refresh(int row, int col);
    void refresh_all();
    void settle();

    static int on_damage(VTermRect rect, void* self);
    static int on_settermprop(VTermProp prop, VTermValue* value, void* self);
    static void on_output(const char* bytes, std::size_t length, void* self);

    VTerm* vt_;
    VTermScreen* screen_;
    bool stale_ = false;
    std::string replies_;
    // Cursor-up and cursor-down stop at the scroll region's margins, as on a
    // VT100 or xterm but not in libvterm, and a region that does not fit the
    // screen is ignored, as on a VT100 or the Linux console; a repeat that
    // ends short of the last column leaves no wrap pending there, as on
    // xterm: each control sequence is held until it is whole, and those four
    // are adjusted.
    std::string held_;
    int region_top_ = 0;     // first row of the scroll region
    int region_bottom_ = 0;  // last row of the scroll region
};

}  // namespace pty_harness
