// The libvterm side of the screen model: a terminal of the game's size fed
// byte for byte, and a full copy of its cells taken on demand.

#include "screen_model.h"

#include <stdexcept>

namespace bench {

ScreenModel::ScreenModel(int rows, int cols)
    : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    if (vt_ == nullptr)
        throw std::runtime_error("vterm_new failed");
    // The game runs in the C locale: every byte is one character.
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
    vterm_free(vt_);
}

void ScreenModel::feed(std::string_view bytes) {
    if (!bytes.empty())
        vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {

Glyph glyph_of(const VTermScreenCell& cell) {
    Glyph glyph;
    glyph.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    const VTermScreenCellAttrs& a = cell.attrs;
    bool attributes = a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike || a.font;
    bool colours = !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    glyph.plain = glyph.ch >= 0x20 && glyph.ch < 0x7f && !attributes && !colours;
    return glyph;
}

}  // namespace

Snapshot ScreenModel::snapshot() const {
    Snapshot shot;
    shot.rows = rows_;
    shot.cols = cols_;
    shot.glyphs.resize(static_cast<std::size_t>(rows_ * cols_));
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < cols_; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
            shot.glyphs[shot.index({row, col})] = glyph_of(cell);
        }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    shot.cursor = {cursor.row, cursor.col};
    return shot;
}

}  // namespace bench
