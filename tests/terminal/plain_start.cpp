// A plain curses program that only starts curses and ends it: run with a
// terminal type curses cannot use, it prints curses' own message, whose
// wording changes from one ncurses release to the next.
#include <curses.h>

int main()
{
    initscr();
    endwin();
    return 0;
}
