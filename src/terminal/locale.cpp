// The locale curses draws in. A UTF-8 locale changes how curses draws the
// field's corners on some terminals and costs bytes on all of them, so the
// game keeps it only where it changes the corners.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include <curses.h>
#include <term.h>

#include "terminal/internal.h"

namespace zarn {

namespace {

bool has_shift_character(const char* capability) {
    return has_capability(capability) && (std::strchr(capability, '\016') != nullptr ||
                                  std::strchr(capability, '\017') != nullptr);
}

// GNU screen's own TERMCAP tells a screen that maps the line-drawing set
// itself, if its switch is a shift character.
bool screen_maps_line_drawing() {
    const char* name = std::getenv("TERM");
    const char* termcap = std::getenv("TERMCAP");
    return name != nullptr && std::strstr(name, "screen") != nullptr && termcap != nullptr &&
           std::strstr(termcap, "screen") != nullptr && std::strstr(termcap, "hhII00") != nullptr &&
           (has_shift_character(tigetstr("smacs")) || has_shift_character(tigetstr("sgr")));
}

// A terminal that ignores the line-drawing switch in a UTF-8 locale, as
// curses judges it (ncurses(3X)): NCURSES_NO_UTF8_ACS when set, where
// anything but a number counts as yes; else the U8 capability; else a TERM
// that names the Linux console, or a screen that says so.
bool ignores_line_drawing_switch() {
    if (std::getenv("NCURSES_NO_UTF8_ACS") != nullptr)
        return curses_setting("NCURSES_NO_UTF8_ACS") != 0;
    int broken = tigetnum("U8");
    if (broken >= 0)
        return broken > 0;
    const char* name = std::getenv("TERM");
    return (name != nullptr && std::strstr(name, "linux") != nullptr) || screen_maps_line_drawing();
}

bool maps_character(const char* pairs, char character) {
    for (std::size_t i = 0; has_capability(pairs) && pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2)
        if (pairs[i] == character)
            return true;
    return false;
}

// The four corners through the switch: each in the terminal's line-drawing
// set, and no attribute that takes a cell of its own (curses uses none then).
bool draws_corners_through_switch() {
    const char* pairs = tigetstr("acsc");
    return tigetnum("xmc") <= 0 && maps_character(pairs, 'l') && maps_character(pairs, 'k') &&
           maps_character(pairs, 'm') && maps_character(pairs, 'j');
}

}  // namespace

// In a UTF-8 locale curses draws the corners as Unicode box characters where
// the switch would not draw them; elsewhere the locale would only cost bytes:
// curses then repeats no character with rep, and a repaint sends each row of
// the border star by star. So curses gets the C locale there, and draws the
// same corners through the switch.
void choose_locale() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && !ignores_line_drawing_switch() &&
        draws_corners_through_switch())
        std::setlocale(LC_CTYPE, "C");
}

}  // namespace zarn
