// The terminal's description as the game hands it to curses: a terminal that
// cannot place the cursor is refused before the screen is touched, curses
// loads a copy of the compiled description trimmed so that few bytes go down
// the wire, and the game itself sends what curses then no longer can.
// Kept apart because term.h defines a macro for every capability name.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <err.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "lifecycle/lifecycle.h"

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

// A compiled description, as term(5) lays it out: a header of six 16-bit
// little-endian counts, the names, the booleans (padded to an even length),
// the numbers (2 bytes each, or 4 with the second magic number) and then the
// 16-bit offsets of the strings, -1 for a capability the terminal lacks.
// Extended capabilities follow the string table and are left as they are.
constexpr int legacy_magic = 0432;
constexpr int wide_number_magic = 01036;
constexpr std::size_t largest_entry = 32768;

unsigned char entry[largest_entry];  // the description being trimmed
std::size_t entry_size = 0;

// The terminal's own strings for what the trimmed description leaves out;
// each is emptied when curses turns out to have it after all.
char scroll_region[128];     // csr: curses no longer resets the region
char enter_alternate[128];   // smcup
char leave_alternate[128];   // rmcup
bool on_alternate = false;   // the game has sent smcup and not yet rmcup

char private_dir[4096];      // the trimmed copy's TERMINFO directory, while curses loads it
char private_subdir[4096];
char private_file[4096];
char saved_terminfo[4096];   // TERMINFO as it was, to put back
bool had_terminfo = false;
bool terminfo_replaced = false;

bool usable(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

void keep_string(const char* capability, char* kept, std::size_t size) {
    const char* value = tigetstr(capability);
    kept[0] = '\0';
    if (usable(value) && std::strlen(value) < size)
        std::strcpy(kept, value);
}

// Empties a kept string that the description curses loaded has after all.
void forget_if_loaded(const char* capability, char* kept) {
    if (usable(tigetstr(capability)))
        kept[0] = '\0';
}

int count_at(std::size_t offset) {
    return entry[offset] | entry[offset + 1] << 8;
}

// A name fit to stand in a path: curses itself accepts no other.
bool plain_name(const char* name) {
    std::size_t length = std::strlen(name);
    return length > 0 && length < 256 && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// dir/name, false when it does not fit.
bool join_path(char* path, std::size_t size, const char* dir, const char* name) {
    int length = std::snprintf(path, size, "%s/%s", dir, name);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

bool read_entry(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, entry, sizeof entry);
    unsigned char more;
    bool whole = got < static_cast<ssize_t>(sizeof entry) || read(fd, &more, 1) == 0;
    close(fd);
    if (got < 12 || !whole)
        return false;
    entry_size = static_cast<std::size_t>(got);
    return true;
}

// Finds the compiled description where curses looks for it (terminfo(5)):
// TERMINFO alone when it is set, else ~/.terminfo, the TERMINFO_DIRS, then
// the system's directories; each with the entry under its first letter, or
// under that letter in hexadecimal. Remembers the subdirectory's name.
bool find_entry(const char* name, char* subdir_name) {
    const char* terminfo = std::getenv("TERMINFO");
    const char* home = std::getenv("HOME");
    const char* dirs = std::getenv("TERMINFO_DIRS");
    char list[8192];
    if (terminfo != nullptr)
        std::snprintf(list, sizeof list, "%s", terminfo);
    else
        std::snprintf(list, sizeof list, "%s/.terminfo:%s:/etc/terminfo:/lib/terminfo:/usr/share/terminfo",
                      home != nullptr ? home : "/nonexistent", dirs != nullptr ? dirs : "");
    char subdirs[2][3] = {{name[0], '\0', '\0'}, {}};
    std::snprintf(subdirs[1], sizeof subdirs[1], "%02x", static_cast<unsigned char>(name[0]));
    for (char* dir = std::strtok(list, ":"); dir != nullptr; dir = std::strtok(nullptr, ":")) {
        for (const char* sub : subdirs) {
            char subdir[4096];
            char path[4096];
            if (join_path(subdir, sizeof subdir, dir, sub) &&
                join_path(path, sizeof path, subdir, name) && read_entry(path)) {
                std::memcpy(subdir_name, sub, 3);
                return true;
            }
        }
    }
    return false;
}

// Marks the unwanted strings absent; false when the entry is not one curses
// would read as the terminal (an unknown layout, or another description).
bool trim_entry() {
    int magic = count_at(0);
    if (magic != legacy_magic && magic != wide_number_magic)
        return false;
    std::size_t names = static_cast<std::size_t>(count_at(2));
    std::size_t booleans = static_cast<std::size_t>(count_at(4));
    std::size_t numbers = static_cast<std::size_t>(count_at(6));
    std::size_t strings = static_cast<std::size_t>(count_at(8));
    std::size_t offsets = 12 + names + booleans;
    offsets += offsets % 2;
    offsets += numbers * (magic == legacy_magic ? 2 : 4);
    if (offsets + strings * 2 > entry_size || names == 0)
        return false;
    // The long name closes the names: it must be the one curses has loaded.
    const char* all_names = reinterpret_cast<const char*>(entry + 12);
    if (std::memchr(all_names, '\0', names) == nullptr)
        return false;
    const char* long_name = std::strrchr(all_names, '|');
    long_name = long_name != nullptr ? long_name + 1 : all_names;
    if (std::strcmp(long_name, longname()) != 0)
        return false;
    for (const char* capability : unwanted) {
        for (std::size_t i = 0; i < strings && strnames[i] != nullptr; ++i) {
            if (std::strcmp(strnames[i], capability) == 0) {
                entry[offsets + 2 * i] = 0xff;
                entry[offsets + 2 * i + 1] = 0xff;
            }
        }
    }
    return true;
}

void remove_copy() {
    if (private_file[0] != '\0')
        unlink(private_file);
    if (private_subdir[0] != '\0')
        rmdir(private_subdir);
    if (private_dir[0] != '\0')
        rmdir(private_dir);
    private_dir[0] = private_subdir[0] = private_file[0] = '\0';
    if (terminfo_replaced && had_terminfo)
        setenv("TERMINFO", saved_terminfo, 1);
    else if (terminfo_replaced)
        unsetenv("TERMINFO");
    terminfo_replaced = false;
}

bool write_trimmed_copy(const char* name, const char* subdir_name) {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/')
        tmp = "/tmp";
    if (!join_path(private_dir, sizeof private_dir, tmp, "zarn-XXXXXX") ||
        mkdtemp(private_dir) == nullptr) {
        private_dir[0] = '\0';
        return false;
    }
    if (!join_path(private_subdir, sizeof private_subdir, private_dir, subdir_name) ||
        mkdir(private_subdir, 0700) != 0) {
        private_subdir[0] = '\0';
        return false;
    }
    if (!join_path(private_file, sizeof private_file, private_subdir, name)) {
        private_file[0] = '\0';
        return false;
    }
    int fd = open(private_file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = write(fd, entry, entry_size) == static_cast<ssize_t>(entry_size);
    return close(fd) == 0 && written;
}

// Curses draws the corners as Unicode box characters only in a UTF-8
// locale, and there only for a terminal that ignores the line-drawing switch
// (ncurses(3X): NCURSES_NO_UTF8_ACS when set, else the U8 capability, else a
// TERM that names the Linux console or screen).
bool ignores_line_drawing_switch() {
    const char* forced = std::getenv("NCURSES_NO_UTF8_ACS");
    if (forced != nullptr)
        return std::atoi(forced) != 0;
    int broken = tigetnum("U8");
    if (broken >= 0)
        return broken > 0;
    const char* name = std::getenv("TERM");
    return name != nullptr && (std::strstr(name, "linux") != nullptr ||
                               std::strstr(name, "screen") != nullptr);
}

// For any other terminal a UTF-8 locale would only cost bytes: curses then
// repeats no character with rep, and a repaint sends each row of the border
// star by star. Curses gets the C locale there and draws as it always did.
void choose_locale() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && !ignores_line_drawing_switch())
        std::setlocale(LC_CTYPE, "C");
}

[[noreturn]] void refuse_terminal_type(const char* name) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", name);
    for (char* c = shown; *c != '\0'; ++c)
        if (*c < ' ' || *c > '~')
            *c = '?';
    errx(1, "TERM=%s cannot move the cursor; set TERM to your terminal's type", shown);
}

}  // namespace

// A terminal that can only print line after line would show the board as a
// stream of blanks and stars, so it is refused with advice instead: one that
// lacks cup, and the hard-copy and generic types that setupterm turns down
// (status 1, and status 0 for an entry that exists). A type curses does not
// know is left to initscr, which says so in its own words.
void check_terminal_type() {
    const char* name = std::getenv("TERM");
    int status = -1;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        char subdir_name[3];
        if (name != nullptr && (status == 1 || (status == 0 && plain_name(name) &&
                                                find_entry(name, subdir_name))))
            refuse_terminal_type(name);
        return;
    }
    if (!usable(tigetstr("cup")) || tigetflag("hc") > 0 || tigetflag("gn") > 0)
        refuse_terminal_type(termname());
    choose_locale();
    keep_string("csr", scroll_region, sizeof scroll_region);
    keep_string("smcup", enter_alternate, sizeof enter_alternate);
    keep_string("rmcup", leave_alternate, sizeof leave_alternate);
}

// Points curses at a trimmed copy of the description for initscr to load.
// Without one (an entry not found or not understood) curses loads the
// terminal's own description: the game is the same, only dearer to draw.
void trim_terminal_type() {
    const char* name = std::getenv("TERM");
    const char* terminfo = std::getenv("TERMINFO");
    char subdir_name[3];
    bool trimmed = (terminfo == nullptr || std::strlen(terminfo) < sizeof saved_terminfo) &&
                   name != nullptr && plain_name(name) && cur_term != nullptr &&
                   find_entry(name, subdir_name) && trim_entry() &&
                   write_trimmed_copy(name, subdir_name);
    if (cur_term != nullptr)
        del_curterm(cur_term);
    if (!trimmed) {
        remove_copy();
        return;
    }
    had_terminfo = terminfo != nullptr;
    if (had_terminfo)
        std::strcpy(saved_terminfo, terminfo);
    setenv("TERMINFO", private_dir, 1);
    terminfo_replaced = true;
}

// Curses reads the description once, in initscr; the copy goes right after.
// Whatever curses loaded, the game sends only what curses will not.
void drop_trimmed_copy() {
    forget_if_loaded("csr", scroll_region);
    forget_if_loaded("smcup", enter_alternate);
    forget_if_loaded("rmcup", leave_alternate);
    remove_copy();
}

// What curses sends on entering its mode, where the trimmed description no
// longer tells it how: the alternate screen, and the whole screen as the
// scroll region, which another program may have left smaller (one killed
// while it drew a progress bar, say). Setting the region moves the cursor
// home, so this comes right before a repaint, which begins by clearing.
// putp writes to standard output, not through curses: flushed at once, it
// goes ahead of whatever curses sends next.
void enter_screen(int screen_rows) {
    if (enter_alternate[0] != '\0' && !on_alternate) {
        putp(enter_alternate);
        on_alternate = true;
    }
    if (scroll_region[0] != '\0')
        putp(tiparm(scroll_region, 0, screen_rows - 1));
    std::fflush(stdout);
}

// endwin, then back to the shell's screen. Curses has flushed its own output
// by then, so the switch goes through standard output, ahead of any text the
// caller prints there.
void leave_curses() {
    endwin();
    if (on_alternate && leave_alternate[0] != '\0') {
        putp(leave_alternate);
        std::fflush(stdout);
    }
    on_alternate = false;
}

// Until curses mode has once been left and resumed, curses flushes its output
// at every cursor jump, so that a single move reaches the terminal in several
// writes (and over a network in several packets). Leaving and resuming once,
// while the alternate screen's switches are the game's own and so not sent,
// makes every later refresh go out in one write.
void settle_output() {
    enter_screen(LINES);
    if (usable(tigetstr("smcup")))
        return;  // curses' own switches would flash the screen: more writes instead
    endwin();
    wrefresh(stdscr);
}

}  // namespace zarn
