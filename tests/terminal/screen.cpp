// The emulated terminal: libvterm does the decoding; the Picture it keeps up
// to date is a plain copy of the cells and the cursor, so that looking at the
// screen after every single byte stays cheap and a look can be kept.
#include "screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pty_harness {

std::string describe(Position position)
{
    return "(row " + std::to_string(position.row) + ", col " + std::to_string(position.col) + ")";
}

std::string utf8(char32_t glyph)
{
    std::string out;
    auto code = static_cast<unsigned long>(glyph);
    auto put = [&out](unsigned long byte) { out.push_back(static_cast<char>(byte)); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
    return out;
}

int grid_cols(const Grid& grid)
{
    if (grid.empty())
        return 0;
    const std::string& row = grid[0];
    return static_cast<int>(std::count_if(row.begin(), row.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

std::string grid_difference(const Grid& expected, const Grid& shown)
{
    std::string out;
    std::size_t rows = std::max(expected.size(), shown.size());
    for (std::size_t row = 0; row < rows; ++row) {
        std::string want = row < expected.size() ? expected[row] : "<none>";
        std::string got = row < shown.size() ? shown[row] : "<none>";
        char label[32];
        std::snprintf(label, sizeof label, "%3zu ", row);
        if (want == got) {
            out += std::string(label) + "  |" + got + "|\n";
        } else {
            out += std::string(label) + "- |" + want + "|\n";
            out += std::string(label) + "+ |" + got + "|\n";
        }
    }
    return out;
}

char32_t Picture::at(int row, int col) const
{
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        return U'\0';
    return mirror_[static_cast<std::size_t>(row * cols_ + col)].glyph;
}

bool Picture::plain(int row, int col) const
{
    return mirror_[static_cast<std::size_t>(row * cols_ + col)].plain;
}

std::string Picture::row_text(int row) const
{
    std::string out;
    for (int col = 0; col < cols_; ++col)
        out += utf8(at(row, col));
    return out;
}

Grid Picture::text() const
{
    Grid grid;
    for (int row = 0; row < rows_; ++row)
        grid.push_back(row_text(row));
    return grid;
}

Screen::Screen(int rows, int cols) : vt_(vterm_new(rows, cols)), region_bottom_(rows - 1)
{
    rows_ = rows;
    cols_ = cols;
    mirror_.resize(static_cast<std::size_t>(rows * cols));
    if (vt_ == nullptr)
        throw std::runtime_error("vterm_new failed");
    // Like a terminal in a UTF-8 locale: text the program sends in UTF-8
    // shows as its characters; the line-drawing switch works as before.
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Screen::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // Value-initialised, then filled: libvterm versions differ in how many
    // callbacks the struct has, and the ones not named here stay null.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks wanted{};
        wanted.damage = &Screen::on_damage;
        wanted.settermprop = &Screen::on_settermprop;
        return wanted;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    refresh_all();
    settle();
}

Screen::~Screen()
{
    vterm_free(vt_);
}

void Screen::feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    std::string passed;
    for (char byte : bytes) {
        if (held_.empty() && byte != '\x1b') {
            passed += byte;
            continue;
        }
        held_ += byte;
        bool whole = held_.size() == 2 ? held_[1] != '[' : held_.size() > 2 && byte >= 0x40 && byte <= 0x7e;
        if (held_ == "\x1b" "c") {
            region_top_ = 0;
            region_bottom_ = rows_ - 1;
        }
        if (whole && held_.size() > 2)
            feed_csi(passed);
        else if (whole)
            passed += held_;
        if (whole)
            held_.clear();
    }
    if (!passed.empty())
        vterm_input_write(vt_, passed.data(), passed.size());
    settle();
}

namespace {

// A numeric parameter of a control sequence up to its first ';', 0 when
// missing; a huge one stays huge without overflowing.
int parameter(const std::string& digits)
{
    long value = 0;
    for (char digit : digits) {
        if (digit == ';')
            break;
        value = std::min(value * 10 + (digit - '0'), 1L << 20);
    }
    return static_cast<int>(value);
}

}  // namespace

// A whole control sequence, ESC [ parameters final: tracks the scroll region,
// drops one that does not fit the screen, and lets cursor-up and cursor-down
// go no further than its margins when the cursor starts inside it; a repeat
// leaves the cursor as a terminal does.
void Screen::feed_csi(std::string& passed)
{
    char final = held_.back();
    std::string parameters = held_.substr(2, held_.size() - 3);
    bool plain = parameters.find_first_not_of("0123456789;") == std::string::npos;
    if (!plain || (final != 'r' && final != 'A' && final != 'B' && final != 'b')) {
        passed += held_;
        return;
    }
    std::size_t split = parameters.find(';');
    int count = parameter(parameters.substr(0, split));
    if (final == 'b') {
        feed_repeat(passed, std::max(count, 1));
        return;
    }
    if (final == 'r') {
        // Margins from 1, a missing or 0 one meaning the screen's edge. One
        // that does not fit the screen is ignored, cursor and all, as the
        // Linux console and a VT100 do (xterm and libvterm would clamp it).
        int top = count == 0 ? 1 : count;
        int bottom = split == std::string::npos ? 0 : parameter(parameters.substr(split + 1));
        if (bottom == 0)
            bottom = rows_;
        if (top >= bottom || bottom > rows_)
            return;
        region_top_ = top - 1;
        region_bottom_ = bottom - 1;
        passed += held_;
        return;
    }
    vterm_input_write(vt_, passed.data(), passed.size());
    passed.clear();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    int row = pos.row;
    int moved = std::max(count, 1);
    int to = 0;
    if (final == 'B')
        to = std::min(row + moved, row <= region_bottom_ ? region_bottom_ : rows_ - 1);
    else
        to = std::max(row - moved, row >= region_top_ ? region_top_ : 0);
    if (to != row)
        passed += "\x1b[" + std::to_string(std::abs(to - row)) + final;
}

// A repeat (REP) that ends just short of the last column leaves the cursor
// there with a wrap pending in libvterm 0.1.4, as if the last column had been
// written: the next character then lands on the next row, scrolling at the
// bottom. A terminal writes it in the last column. A cursor-forward, which
// goes no further from the last column, clears the pending wrap there, and
// changes nothing where there is none.
void Screen::feed_repeat(std::string& passed, int count)
{
    vterm_input_write(vt_, passed.data(), passed.size());
    passed.clear();
    VTermState* state = vterm_obtain_state(vt_);
    VTermPos before{};
    vterm_state_get_cursorpos(state, &before);
    vterm_input_write(vt_, held_.data(), held_.size());
    VTermPos after{};
    vterm_state_get_cursorpos(state, &after);
    if (after.col == cols_ - 1 && before.row == after.row && before.col + count == after.col)
        passed += "\x1b[C";
}

void Screen::resize(int rows, int cols)
{
    rows_ = rows;
    cols_ = cols;
    region_top_ = 0;
    region_bottom_ = rows - 1;
    mirror_.assign(static_cast<std::size_t>(rows * cols), Mirror{});
    vterm_set_size(vt_, rows, cols);
    refresh_all();
    settle();
}

void Screen::refresh(int row, int col)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    Mirror& copy = mirror_[static_cast<std::size_t>(row * cols_ + col)];
    copy.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    const VTermScreenCellAttrs& a = cell.attrs;
    copy.plain = !a.bold && !a.underline && !a.italic && !a.blink && !a.reverse && !a.strike &&
                 !a.font && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

void Screen::refresh_all()
{
    for (int row = 0; row < rows_; ++row)
        for (int col = 0; col < cols_; ++col)
            refresh(row, col);
    stale_ = false;
}

// After each feed: the buffers swapped by a change of screen are read
// afresh, and the cursor is copied out.
void Screen::settle()
{
    if (stale_)
        refresh_all();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    cursor_ = Position{pos.row, pos.col};
}

int Screen::on_damage(VTermRect rect, void* self)
{
    auto* screen = static_cast<Screen*>(self);
    for (int row = rect.start_row; row < rect.end_row && row < screen->rows_; ++row)
        for (int col = rect.start_col; col < rect.end_col && col < screen->cols_; ++col)
            screen->refresh(row, col);
    return 1;
}

int Screen::on_settermprop(VTermProp prop, VTermValue* value, void* self)
{
    auto* screen = static_cast<Screen*>(self);
    if (prop == VTERM_PROP_CURSORVISIBLE)
        screen->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
        screen->alternate_screen_ = value->boolean != 0;
        // The buffers swap after this call returns; read them afresh then.
        screen->stale_ = true;
    }
    return 1;
}

void Screen::on_output(const char* bytes, std::size_t length, void* self)
{
    static_cast<Screen*>(self)->replies_.append(bytes, length);
}

std::string Screen::take_replies()
{
    std::string out;
    out.swap(replies_);
    return out;
}

}  // namespace pty_harness
