// A plain curses program that starts curses as any would, with curses' own
// handlers, draws a box round the screen and waits for Ctrl-D. The benchmark
// sets the game's start-up against it, and the job-control cases hold the
// game to what it does. None of the game's own start-up is here.

#include <clocale>

#include <curses.h>

namespace {

constexpr int ctrl_d = 4;

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    box(stdscr, 0, 0);
    refresh();
    // ERR once the terminal has gone: nothing more will come.
    for (int key = getch(); key != ctrl_d && key != ERR; key = getch()) {
    }
    endwin();
    return 0;
}
