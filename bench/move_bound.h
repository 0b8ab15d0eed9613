// The fewest bytes a terminal needs for one move of the crawler, worked out
// from its terminfo entry: a shortest path over cursor positions and over
// which of the cells are written yet, with every cursor motion the entry
// offers plus plain characters typed over cells whose content is known.
#pragma once

#include <string>
#include <vector>

#include "screen.h"

namespace bench {

using pty_harness::Position;

// The entry's cursor motions as sent on a screen of one size, empty where
// the entry lacks the capability. Padding ($<..>) is left out: the entries
// measured here either have none or have xon, so none is sent.
struct Motions {
    int rows = 0;
    int cols = 0;
    std::vector<std::string> cup;       // by row * cols + col
    std::vector<std::string> hpa;       // by column
    std::vector<std::string> vpa;       // by row
    std::vector<std::string> cuf, cub;  // by count, 1 .. cols - 1
    std::vector<std::string> cuu, cud;  // by count, 1 .. rows - 1
    std::string cuf1, cub1, cuu1, cud1, home, cr;
    bool backspace = false;  // ^H moves one left
    bool cud1_is_newline() const { return cud1 == "\n"; }
};

// Reads the entry for `term` through the terminfo library.
Motions load_motions(const std::string& term, int rows, int cols);

// One cell the move must turn into another character.
struct CellChange {
    Position cell;
    char32_t after = U' ';
};

struct Route {
    int bytes = -1;    // -1: no way
    std::string sent;  // the bytes themselves
};

struct BoundOptions {
    bool newline_returns_carriage = false;  // the line maps a sent NL to CR-NL, so a
                                            // cud1 of "\n" also goes to column 0
    bool use_newline = true;                // false: no cud1 of "\n" at all
    // The cursor may go anywhere. Otherwise it keeps to the rows and columns
    // spanned by the cells, one beyond, and row 0 and column 0 (home, cr):
    // going further out only pays where an address has a digit fewer, and
    // that digit's saving is spent again on the extra step back.
    bool whole_screen = false;
};

// The cheapest bytes that make every change, starting with the cursor at
// `start` and leaving it at `end`.
Route fewest_bytes(const Motions& motions, const pty_harness::Picture& before,
                   const std::vector<CellChange>& changes, Position start, Position end,
                   const BoundOptions& options);

std::string printable(const std::string& bytes);  // \E for escape, ^H for control codes

}  // namespace bench
