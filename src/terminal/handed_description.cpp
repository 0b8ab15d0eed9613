// The trimmed description handed to curses in its environment: TERMINFO holds
// the compiled entry itself, in base64 after "b64:", for the moment initscr
// loads it, and is put back as it was right after. Nothing touches the disk.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "terminal/internal.h"
#include "terminal/terminal.h"

namespace zarn {

namespace {

// The board never scrolls, but curses takes a crawler stepping up or down a
// column for rows shifting and scrolls a region of the screen to follow it,
// which costs several times the bytes of redrawing the three cells. Without
// the scrolling capabilities curses redraws only the cells that changed.
// It also prices a jump to a column or row alone as if the number always had
// two digits, and so takes it where a shorter relative move would do.
// The alternate screen's switches go too: the game sends them itself, so that
// curses mode can be left and resumed once before the first frame without
// the terminal flashing (see settle_output).
constexpr const char* unwanted[] = {"csr", "ind", "ri",  "indn", "rin",   "il1", "dl1",
                                    "il",  "dl",  "hpa", "vpa",  "smcup", "rmcup"};

// "TERMINFO=b64:" and the largest entry the game reads, in base64.
char handed_entry[sizeof "TERMINFO=b64:" + largest_entry_in_base64];
char* terminfo_before = nullptr;  // the player's own TERMINFO entry of the environment, if any
bool entry_handed = false;        // TERMINFO holds handed_entry until initscr has loaded it

// ncurses reads an entry inline in TERMINFO from 6.1 on. An older or another
// curses would take the text for a directory's name, and load the terminal's
// own description from the other places it looks: no harm, but no trimming
// either, so the game does not try.
bool curses_reads_inline_entries() {
    int major = 0;
    int minor = 0;
    return std::sscanf(curses_version(), "ncurses %d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 1));
}

// Where curses would not load an entry handed inline, the terminal's own
// description is drawn with. While TERMCAP is set, ncurses passes over an
// inline TERMINFO; and an inline TERMINFO of the player's own is kept as it
// is, since curses loads it in preference to anything the game could read.
bool inline_entry_would_be_loaded() {
    return curses_reads_inline_entries() && std::getenv("TERMCAP") == nullptr &&
           !holds_inline_entry(std::getenv("TERMINFO"));
}

// The entry read must be the one curses has loaded (the same long name), and
// one that curses takes inline: one of its names the type asked for. Then
// the trimmed entry is what initscr loads.
bool trim_entry(const char* name) {
    if (std::strcmp(entry_long_name(), longname()) != 0 || !entry_named(name))
        return false;
    keep_switches(entry_string("csr"), entry_string("smcup"), entry_string("rmcup"));
    for (const char* capability : unwanted)
        remove_entry_string(capability);
    return true;
}

// The environment's own string, so that putting it back restores it exactly.
char* environment_entry(const char* name) {
    std::size_t length = std::strlen(name);
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry;
    return nullptr;
}

void put_back_terminfo() {
    if (terminfo_before != nullptr)
        putenv(terminfo_before);
    else
        unsetenv("TERMINFO");
    entry_handed = false;
}

}  // namespace

// Hands curses the trimmed description for initscr to load. Without it (an
// entry not found, not understood, too large or under another name, or a
// curses that would not load it) curses loads the terminal's own
// description: the game is the same, only dearer to draw.
void hand_trimmed_description() {
    const char* name = std::getenv("TERM");
    bool trimmed = name != nullptr && cur_term != nullptr && inline_entry_would_be_loaded() &&
                   read_compiled_entry(name) && trim_entry(name);
    if (cur_term != nullptr)
        del_curterm(cur_term);
    std::strcpy(handed_entry, "TERMINFO=b64:");
    std::size_t prefix = std::strlen(handed_entry);
    if (!trimmed || !entry_in_base64(handed_entry + prefix, sizeof handed_entry - prefix))
        return;
    terminfo_before = environment_entry("TERMINFO");
    entry_handed = putenv(handed_entry) == 0;
}

// Curses reads the description once, in initscr; the player's TERMINFO comes
// back right after, before anything else can see the change.
void take_back_description() {
    forget_loaded_switches();
    if (entry_handed)
        put_back_terminfo();
}

}  // namespace zarn
