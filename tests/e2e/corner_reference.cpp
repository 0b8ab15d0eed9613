// What curses itself sends for the border's corners: a plain ncursesw
// program that draws a border where the game draws its own, with curses'
// default corners, in the locale the environment gives. It waits for a key
// before it ends, so that its screen can be read.
#include <clocale>

#include <curses.h>

int main()
{
    std::setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    WINDOW* field = newwin(LINES - 1, COLS - 1, 1, 0);
    wborder(field, '*', '*', '*', '*', 0, 0, 0, 0);
    wrefresh(stdscr);
    wrefresh(field);
    wgetch(field);
    endwin();
    return 0;
}
