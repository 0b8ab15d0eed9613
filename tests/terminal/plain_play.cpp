// A plain curses program, for the cases that hold the game to what one does
// with job control and signals: the locale, initscr, cbreak, noecho, keypad,
// a box and a key loop, with curses' own handlers. Each key shows as its
// number; q or Ctrl-D ends it.
#include <clocale>

#include <curses.h>

int main()
{
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    box(stdscr, 0, 0);
    mvaddstr(1, 2, "plain");
    for (int key = getch(); key != 'q' && key != 4; key = getch())
        mvprintw(2, 2, "key %d   ", key);
    endwin();
    return 0;
}
