// The board checked cell by cell after every turn. The chain is walked from
// the head, each segment marked on a map of the field, and then every cell
// of field_win is read back and compared with what the map says it must show.

#include "board.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "harness.h"
#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace fuzz {

namespace {

// free_cell comes first and so has the value zero; a cell keeps it unless walk_chain finds a
// segment there.
enum Mark : unsigned char { free_cell, body_cell, head_cell };

// Valid for one check_board call: each call refills it before the chain is walked.
std::vector<Mark> marks;  // one per cell of field_win, row by row
int rows = 0;             // field_win's size: the border's rows and columns
int cols = 0;

// Row-major lookup without a bounds check, so callers test interior() first. With cols at 79, cell
// (9, 12) is entry 12 * 79 + 9 = 957.
Mark& mark(int x, int y) {
    return marks[static_cast<std::size_t>(y * cols + x)];
}

bool interior(int x, int y) {
    return x >= 1 && x <= cols - 2 && y >= 1 && y <= rows - 2;
}

// The order matters: fail() does not return, so a segment outside the interior never reaches the
// unchecked index in mark().
void mark_segment(const zarn::Segment& segment, int index, const zarn::Segment* previous) {
    if (!interior(segment.x, segment.y))
        fail("segment %d stands on (%d, %d), outside the interior", index, segment.x, segment.y);
    // The distances along x and y must add up to 1: a diagonal step gives 2 and a repeated cell 0,
    // and both are refused.
    if (previous != nullptr && std::abs(segment.x - previous->x) + std::abs(segment.y - previous->y) != 1)
        fail("segment %d at (%d, %d) is no neighbour of the one before it at (%d, %d)", index,
             segment.x, segment.y, previous->x, previous->y);
    if (mark(segment.x, segment.y) != free_cell)
        fail("segment %d shares (%d, %d) with another", index, segment.x, segment.y);
    mark(segment.x, segment.y) = index == 0 ? head_cell : body_cell;
}

// Links both ways, ends null, length as counted, nothing but interior cells.
void walk_chain() {
    using zarn::crawler_head, zarn::crawler_tail, zarn::crawler_length;
    if (crawler_head == nullptr || crawler_tail == nullptr)
        fail("the crawler has no head or no tail");
    if (crawler_head->toward_head != nullptr)
        fail("the head has a segment toward the head");
    if (crawler_tail->toward_tail != nullptr)
        fail("the tail has a segment toward the tail");
    if (crawler_length < 2)
        fail("crawler_length is %d between turns", crawler_length);
    int index = 0;
    const zarn::Segment* previous = nullptr;
    for (const zarn::Segment* s = crawler_head; s != nullptr; s = s->toward_tail) {
        // Tested before the segment is counted, so the walk ends even if the links form a loop.
        if (index == crawler_length)
            fail("the chain is longer than crawler_length %d", crawler_length);
        // For the head, previous is still null, which matches the null link already required of
        // it.
        if (s->toward_head != previous)
            fail("segment %d does not link back to the one before it", index);
        mark_segment(*s, index, previous);
        previous = s;
        ++index;
    }
    // previous now holds the last segment reached; a crawler_tail pointing elsewhere would pass
    // the link checks above.
    if (previous != crawler_tail)
        fail("following the chain from the head does not end at crawler_tail");
    if (index != crawler_length)
        fail("the chain has %d segments, crawler_length says %d", index, crawler_length);
}

// The result is compared with the whole chtype read from the window, so a stray attribute on a
// border cell counts as a mismatch too.
chtype border_cell(int x, int y) {
    bool top = y == 0;
    bool bottom = y == rows - 1;
    bool left = x == 0;
    bool right = x == cols - 1;
    if (top && left)
        return ACS_ULCORNER;
    if (top && right)
        return ACS_URCORNER;
    if (bottom && left)
        return ACS_LLCORNER;
    if (bottom && right)
        return ACS_LRCORNER;
    return static_cast<chtype>('*');
}

// Reads one row of field_win, leaving its cursor where it was.
void read_row(int y, chtype* row) {
    int cursor_y = 0;
    int cursor_x = 0;
    getyx(zarn::field_win, cursor_y, cursor_x);
    // Reading moves the window's cursor, hence the save and restore around it. curses adds a
    // terminating zero after the cells, so row needs cols + 1 entries.
    mvwinchnstr(zarn::field_win, y, 0, row, cols);
    wmove(zarn::field_win, cursor_y, cursor_x);
}

struct Field {
    int blanks;
    int digits;
    zarn::Point digit;
};

// Border cells are settled first, since only interior ones may carry a mark. What remains unmarked
// must be a blank or a digit from 1 to 9, and is tallied in field.
void check_cell(int x, int y, chtype shown, Field& field) {
    if (!interior(x, y)) {
        if (shown != border_cell(x, y))
            fail("the border at (%d, %d) shows %#x", x, y, static_cast<unsigned>(shown));
        return;
    }
    Mark m = mark(x, y);
    if (m == head_cell && shown != static_cast<chtype>('@'))
        fail("the head's cell (%d, %d) shows %#x, not '@'", x, y, static_cast<unsigned>(shown));
    if (m == body_cell && shown != static_cast<chtype>('o'))
        fail("a body segment's cell (%d, %d) shows %#x, not 'o'", x, y, static_cast<unsigned>(shown));
    if (m != free_cell)
        return;
    if (shown == static_cast<chtype>(' ')) {
        ++field.blanks;
    } else if (shown >= static_cast<chtype>('1') && shown <= static_cast<chtype>('9')) {
        ++field.digits;
        // A later digit overwrites an earlier one; check_board looks at the position only once it
        // knows there was exactly one.
        field.digit = {x, y};
    } else {
        fail("the free cell (%d, %d) shows %#x", x, y, static_cast<unsigned>(shown));
    }
}

void scan_row(int y, Field& field) {
    static chtype row[1024];
    // The extra entry is for the terminating zero: 1023 columns still fit, 1024 do not.
    if (cols + 1 > static_cast<int>(sizeof row / sizeof row[0]))
        fail("a field %d columns wide is wider than the harness reads", cols);
    read_row(y, row);
    for (int x = 0; x < cols; ++x)
        check_cell(x, y, row[x], field);
}

}  // namespace

// Marks the chain first, then compares the window with the marks, as check_cell relies on a
// complete map. A layout of 80x24 must give a field of 79x23.
int check_board(const int* rows_to_scan, int count) {
    rows = getmaxy(zarn::field_win);
    cols = getmaxx(zarn::field_win);
    if (rows != zarn::layout_lines - 1 || cols != zarn::layout_cols - 1)
        fail("field_win is %dx%d on a layout of %dx%d", cols, rows, zarn::layout_cols, zarn::layout_lines);
    marks.assign(static_cast<std::size_t>(rows * cols), free_cell);
    walk_chain();
    Field field = {0, 0, {0, 0}};
    if (rows_to_scan != nullptr) {
        std::vector<bool> scanned(static_cast<std::size_t>(rows), false);
        for (int i = 0; i < count; ++i) {
            int y = rows_to_scan[i];
            // Rows outside the field are ignored and a row listed twice is scanned once; otherwise
            // its digit would be counted twice.
            if (y >= 0 && y < rows && !scanned[static_cast<std::size_t>(y)])
                scan_row(y, field);
            if (y >= 0 && y < rows)
                scanned[static_cast<std::size_t>(y)] = true;
        }
    } else {
        for (int y = 0; y < rows; ++y)
            scan_row(y, field);
    }
    // This holds for a partial scan too, so the caller's list must include the row the digit
    // stands on.
    if (field.digits != 1)
        fail("%d digits on the field", field.digits);
    if (field.digit.x != zarn::food_cell.x || field.digit.y != zarn::food_cell.y)
        fail("the digit stands on (%d, %d) but food_cell is (%d, %d)", field.digit.x, field.digit.y,
             zarn::food_cell.x, zarn::food_cell.y);
    return rows_to_scan != nullptr ? -1 : field.blanks;
}

// Returns quietly where the checks would call fail(), and needs no earlier check_board call.
void print_field() {
    if (zarn::field_win == nullptr)
        return;
    static chtype row[1024];
    int height = getmaxy(zarn::field_win);
    int width = getmaxx(zarn::field_win);
    if (width + 1 > static_cast<int>(sizeof row / sizeof row[0]))
        return;
    for (int y = 0; y < height; ++y) {
        // read_row takes its width from cols, which is still 0 if no board has been checked yet.
        cols = width;
        read_row(y, row);
        std::fputs("  |", stderr);
        for (int x = 0; x < width; ++x) {
            chtype c = row[x];
            std::fputc((c & A_ALTCHARSET) ? '+' : static_cast<int>(c & A_CHARTEXT), stderr);
        }
        std::fputs("|\n", stderr);
    }
}

}  // namespace fuzz
