// Cursor motions read from terminfo, and a shortest path over (cursor
// position, cells written so far) for the lower bound: costs are small whole
// numbers, so the queue is buckets by distance, and motions with one price for
// every target (cup, hpa, vpa) are tried once per group, from its first state.

#include "move_bound.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace bench {

namespace {

// The bytes sent for a capability string, its padding left out.
std::string as_sent(const char* text) {
    // An absent capability comes in as null and leaves as an empty string, which motion() later
    // takes to mean there is no such motion.
    std::string sent;
    if (text == nullptr)
        return sent;
    for (const char* p = text; *p != '\0'; ++p) {
        // Padding is skipped only when its closing bracket exists: "\E[H$<5>" becomes "\E[H",
        // while a "$<" that is never closed is copied byte for byte.
        const char* close = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (close != nullptr)
            p = close;
        else
            sent += *p;
    }
    return sent;
}

const char* capability(const char* name) {
    char* text = tigetstr(name);
    // tigetstr answers -1 for a name that is no string capability and null for one the entry
    // lacks; both become null here, so callers have one case to test.
    return text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

// tiparm(name, n) for n from `first` to `last`, at index n.
std::vector<std::string> by_parameter(const char* name, int first, int last) {
    // Slots below `first` stay empty, so the counted motions can be indexed by n itself with slot
    // 0 unused. A missing capability leaves the whole table empty but still of full size, so
    // indexing needs no check.
    std::vector<std::string> sent(static_cast<std::size_t>(last + 1));
    if (const char* text = capability(name))
        for (int n = first; n <= last; ++n)
            sent[static_cast<std::size_t>(n)] = as_sent(tiparm(text, n));
    return sent;
}

}  // namespace

Motions load_motions(const std::string& term, int rows, int cols) {
    // setupterm gets a descriptor of its own, so loading an entry doesn't touch the bench's
    // standard output. Passing `failure` makes it return an error where a null pointer would have
    // it print a message and exit.
    int devnull = open("/dev/null", O_WRONLY);
    int failure = 0;
    if (setupterm(term.c_str(), devnull, &failure) != OK) {
        close(devnull);
        throw std::runtime_error("no terminfo entry for " + term);
    }
    Motions m;
    m.rows = rows;
    m.cols = cols;
    m.cup.resize(static_cast<std::size_t>(rows * cols));
    // Row and column go in counted from 0; an entry that counts from 1 has its own increment in
    // the string, which tiparm applies.
    if (const char* cup = capability("cup"))
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                m.cup[static_cast<std::size_t>(row * cols + col)] = as_sent(tiparm(cup, row, col));
    m.hpa = by_parameter("hpa", 0, cols - 1);
    m.vpa = by_parameter("vpa", 0, rows - 1);
    // Relative motions start at a count of 1 and end one short of the screen's size, the longest
    // move that can stay on it.
    m.cuf = by_parameter("cuf", 1, cols - 1);
    m.cub = by_parameter("cub", 1, cols - 1);
    m.cuu = by_parameter("cuu", 1, rows - 1);
    m.cud = by_parameter("cud", 1, rows - 1);
    m.cuf1 = as_sent(capability("cuf1"));
    m.cub1 = as_sent(capability("cub1"));
    m.cuu1 = as_sent(capability("cuu1"));
    m.cud1 = as_sent(capability("cud1"));
    m.home = as_sent(capability("home"));
    m.cr = as_sent(capability("cr"));
    m.backspace = tigetflag("OTbs") == 1 || m.cub1 == "\b";
    // as_sent has copied every string by now. The pointers tigetstr gave belong to the loaded
    // entry, so it can be freed only after the last capability is read.
    del_curterm(cur_term);
    close(devnull);
    return m;
}

std::string printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == '\033')
            text += "\\E";
        else if (static_cast<unsigned char>(c) < 0x20)
            text += std::string("^") + static_cast<char>(c + 64);
        else if (c == ' ')
            text += "\u2423";  // an open box, so that a sent blank shows
        else
            text += c;
    }
    return text;
}

namespace {

// Larger than any real distance, yet far enough below the limit of int that adding a string's
// length to it can't overflow.
constexpr int unreached = 1 << 29;

// Dijkstra's search in which a state is a cursor cell plus a mask of the changes already written,
// and an edge costs the length of the string sent. The tables are filled by the constructor and
// used up by one run(), so each search needs a new object. The motions, picture and changes are
// held by reference and must outlive it.
class BoundSearch {
public:
    BoundSearch(const Motions& motions, const pty_harness::Picture& before,
                const std::vector<CellChange>& changes, const BoundOptions& options)
        : m_(motions), before_(before), changes_(changes),
          nl_cr_(options.newline_returns_carriage), use_newline_(options.use_newline),
          masks_(1 << changes.size()),
          states_(motions.rows * motions.cols * masks_),
          dist_(static_cast<std::size_t>(states_), unreached),
          from_(static_cast<std::size_t>(states_), -1),
          sent_(static_cast<std::size_t>(states_), nullptr),
          cup_done_(static_cast<std::size_t>(masks_), false),
          hpa_done_(static_cast<std::size_t>(masks_ * motions.rows), false),
          vpa_done_(static_cast<std::size_t>(masks_ * motions.cols), false) {
        // sent_ keeps pointers to these strings, so the list must not grow once the search has
        // begun. Each new character is narrowed to one byte, which also fits its price of 1 in
        // typing().
        for (const CellChange& change : changes)
            typed_.push_back(std::string(1, static_cast<char>(change.after)));
        row_open_.assign(static_cast<std::size_t>(motions.rows), options.whole_screen);
        col_open_.assign(static_cast<std::size_t>(motions.cols), options.whole_screen);
    }

    // Opens the rows and columns around the cells the way must touch.
    void span(const std::vector<Position>& cells) {
        // The list must not be empty. For cells (5,10) and (5,12) this opens rows 4 to 6 and
        // columns 9 to 13, clipped to the screen, besides row 0 and column 0.
        Position low = cells.front(), high = cells.front();
        for (Position cell : cells) {
            low = {std::min(low.row, cell.row), std::min(low.col, cell.col)};
            high = {std::max(high.row, cell.row), std::max(high.col, cell.col)};
        }
        for (int row = std::max(0, low.row - 1); row <= std::min(m_.rows - 1, high.row + 1); ++row)
            row_open_[static_cast<std::size_t>(row)] = true;
        for (int col = std::max(0, low.col - 1); col <= std::min(m_.cols - 1, high.col + 1); ++col)
            col_open_[static_cast<std::size_t>(col)] = true;
        row_open_[0] = true;
        col_open_[0] = true;
    }

    Route run(Position start, Position end) {
        // The start has no predecessor; its -1 is what ends the walk back in route_to().
        relax(-1, start, 0, 0, nullptr);
        // The goal asks for the end cell and for every bit of the mask, so reaching the cell with
        // a change still unwritten doesn't count.
        int goal = state_of(end, masks_ - 1);
        for (std::size_t d = 0; d < buckets_.size(); ++d) {
            // Both loops go by index because expand() may append to buckets_ and move its storage,
            // which would break iterators and references.
            for (std::size_t i = 0; i < buckets_[d].size(); ++i) {
                int state = buckets_[d][i];
                // A state whose distance was lowered later stays in its old bucket too; only the
                // entry that matches its final distance is expanded.
                if (dist_[static_cast<std::size_t>(state)] != static_cast<int>(d))
                    continue;
                if (state == goal)
                    return route_to(goal);
                expand(state);
            }
        }
        return {};
    }

private:
    // The mask is the lowest digit. With 80 columns and 8 masks, cell (2,5) with mask 3 is (2 * 80
    // + 5) * 8 + 3 = 1323, and expand() takes it apart in the same order.
    int state_of(Position cell, int mask) const { return (cell.row * m_.cols + cell.col) * masks_ + mask; }

    void relax(int from, Position to, int mask, int distance, const std::string* sent) {
        if (to.row < 0 || to.row >= m_.rows || to.col < 0 || to.col >= m_.cols ||
            !row_open_[static_cast<std::size_t>(to.row)] ||
            !col_open_[static_cast<std::size_t>(to.col)])
            return;
        int state = state_of(to, mask);
        auto index = static_cast<std::size_t>(state);
        // A tie keeps the way found first, so the order of the attempts in expand() decides which
        // of several equally cheap routes is printed.
        if (distance >= dist_[index])
            return;
        dist_[index] = distance;
        from_[index] = from;
        sent_[index] = sent;
        if (buckets_.size() <= static_cast<std::size_t>(distance))
            buckets_.resize(static_cast<std::size_t>(distance) + 1);
        buckets_[static_cast<std::size_t>(distance)].push_back(state);
    }

    Route route_to(int goal) const {
        Route route;
        route.bytes = dist_[static_cast<std::size_t>(goal)];
        std::vector<const std::string*> steps;
        // The walk stops at the start, whose null string is therefore never collected; the steps
        // come out last to first and are joined in reverse.
        for (int state = goal; from_[static_cast<std::size_t>(state)] >= 0;
             state = from_[static_cast<std::size_t>(state)])
            steps.push_back(sent_[static_cast<std::size_t>(state)]);
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            route.sent += **step;
        return route;
    }

    void motion(int from, Position to, int mask, const std::string& sent) {
        // An empty string means the entry lacks the motion; letting it through would move the
        // cursor for nothing.
        if (!sent.empty())
            relax(from, to, mask, dist_[static_cast<std::size_t>(from)] + static_cast<int>(sent.size()), &sent);
    }

    void expand(int state) {
        int mask = state % masks_;
        Position at = {state / masks_ / m_.cols, state / masks_ % m_.cols};
        typing(state, at, mask);
        // Targets off the screen need no test here or below, since relax() drops them.
        motion(state, {at.row, at.col + 1}, mask, m_.cuf1);
        motion(state, {at.row, at.col - 1}, mask, m_.cub1);
        if (m_.backspace)
            motion(state, {at.row, at.col - 1}, mask, backspace_);
        motion(state, {at.row - 1, at.col}, mask, m_.cuu1);
        // A line feed on the last row would scroll the screen.
        if (at.row + 1 < m_.rows && (use_newline_ || !m_.cud1_is_newline())) {
            // With the line mapping NL to CR-NL, a line feed sent as cud1 lands in column 0 of the
            // next row and not below the cursor.
            bool to_margin = m_.cud1_is_newline() && nl_cr_;
            motion(state, {at.row + 1, to_margin ? 0 : at.col}, mask, m_.cud1);
        }
        motion(state, {at.row, 0}, mask, m_.cr);
        motion(state, {0, 0}, mask, m_.home);
        for (int n = 1; n < m_.cols; ++n) {
            motion(state, {at.row, at.col + n}, mask, m_.cuf[static_cast<std::size_t>(n)]);
            motion(state, {at.row, at.col - n}, mask, m_.cub[static_cast<std::size_t>(n)]);
        }
        for (int n = 1; n < m_.rows; ++n) {
            motion(state, {at.row - n, at.col}, mask, m_.cuu[static_cast<std::size_t>(n)]);
            motion(state, {at.row + n, at.col}, mask, m_.cud[static_cast<std::size_t>(n)]);
        }
        addressing(state, at, mask);
    }

    static bool first_time(std::vector<bool>& done, int index) {
        bool was = done[static_cast<std::size_t>(index)];
        done[static_cast<std::size_t>(index)] = true;
        return !was;
    }

    void addressing(int state, Position at, int mask) {
        // States are expanded in order of distance, so the first one with this mask is the
        // cheapest place to send cup from. Its price depends on the target alone, and no later
        // state with the mask could do better. For hpa the group is mask and row, for vpa mask and
        // column, as those stay fixed.
        if (first_time(cup_done_, mask))
            for (int row = 0; row < m_.rows; ++row)
                for (int col = 0; col < m_.cols; ++col)
                    motion(state, {row, col}, mask, m_.cup[static_cast<std::size_t>(row * m_.cols + col)]);
        if (first_time(hpa_done_, mask * m_.rows + at.row))
            for (int col = 0; col < m_.cols; ++col)
                motion(state, {at.row, col}, mask, m_.hpa[static_cast<std::size_t>(col)]);
        if (first_time(vpa_done_, mask * m_.cols + at.col))
            for (int row = 0; row < m_.rows; ++row)
                motion(state, {row, at.col}, mask, m_.vpa[static_cast<std::size_t>(row)]);
    }

    // Typing moves the cursor one right. The last column is left out: what
    // the cursor does there depends on the margin flags.
    void typing(int state, Position at, int mask) {
        if (at.col + 1 >= m_.cols)
            return;
        Position next = {at.row, at.col + 1};
        int distance = dist_[static_cast<std::size_t>(state)] + 1;
        char32_t shown = before_.at(at);
        // Printable ASCII without attributes: typing it again changes nothing.
        bool plain = shown >= 0x20 && shown < 0x7f && before_.plain(at.row, at.col);
        for (std::size_t k = 0; k < changes_.size(); ++k) {
            if (!(changes_[k].cell == at))
                continue;
            int bit = 1 << k;
            // Typing the new character sets the bit; where it is set already, this is a plain step
            // right for one byte.
            relax(state, next, mask | bit, distance, &typed_[k]);
            // The old character may be typed over only while the change is pending, since
            // afterwards it would undo the cell without the mask showing it.
            if ((mask & bit) == 0 && plain)
                relax(state, next, mask, distance, retype(shown));
            return;
        }
        if (plain)
            relax(state, next, mask, distance, retype(shown));
    }

    // A plain glyph is printable ASCII, so its own code indexes the table.
    static const std::string* retype(char32_t glyph) {
        // Built once and kept for the program's life, so the pointers stored in sent_ stay valid.
        static const std::vector<std::string> characters = [] {
            std::vector<std::string> table(128);
            for (std::size_t c = 0; c < table.size(); ++c)
                table[c] = std::string(1, static_cast<char>(c));
            return table;
        }();
        return &characters[static_cast<std::size_t>(glyph)];
    }

    const Motions& m_;
    const pty_harness::Picture& before_;
    const std::vector<CellChange>& changes_;
    bool nl_cr_;
    bool use_newline_;
    // Declared ahead of states_ and the tables because members are initialized in this order and
    // each size is computed from the one before. Three changes on 24x80 give 8 masks and 15360
    // states.
    int masks_;
    int states_;
    std::vector<int> dist_;
    std::vector<int> from_;
    std::vector<const std::string*> sent_;
    std::vector<bool> cup_done_, hpa_done_, vpa_done_;
    std::vector<std::vector<int>> buckets_;
    std::vector<std::string> typed_;
    std::vector<bool> row_open_, col_open_;
    // A member and not a literal, since relax() stores the address of the string it is given.
    const std::string backspace_ = "\b";
};

}  // namespace

Route fewest_bytes(const Motions& motions, const pty_harness::Picture& before,
                   const std::vector<CellChange>& changes, Position start, Position end,
                   const BoundOptions& options) {
    BoundSearch search(motions, before, changes, options);
    // Start and end are always in the list, so span() has cells to work on even without changes.
    // The route returned holds its own copy of the bytes and doesn't depend on the search.
    std::vector<Position> cells = {start, end};
    for (const CellChange& change : changes)
        cells.push_back(change.cell);
    search.span(cells);
    return search.run(start, end);
}

}  // namespace bench
