// The rules the board obeys between turns: the crawler's chain, the cells
// it stands on, the one digit and the whole border.
#pragma once

namespace fuzz {

// Aborts through fail() on a broken rule. The chain is always checked in
// full; the field's cells in full when rows is null (the blank interior
// cells are then returned), else only those of the rows listed (returns -1).
int check_board(const int* rows = nullptr, int count = 0);

// The field's rows as text, for failure reports; corners show as '+'.
void print_field();

}  // namespace fuzz
