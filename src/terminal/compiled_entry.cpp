// The terminal's compiled description, read from where curses looks for it
// and held in memory: its capabilities looked up by name, strings marked
// absent for the trimmed description, and the whole in base64 for curses.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "terminal/internal.h"

#ifndef ZARN_TERMINFO_DIRS
#define ZARN_TERMINFO_DIRS "/etc/terminfo:/lib/terminfo:/usr/share/terminfo"
#endif

namespace zarn {

namespace {

// A compiled description, as term(5) lays it out: a header of six 16-bit
// little-endian counts, the names, the booleans (padded to an even length),
// the numbers (2 bytes each, or 4 with the second magic number), the 16-bit
// offsets of the strings (negative for a capability the terminal lacks) and
// the string table. Extended capabilities follow and are left as they are.
constexpr int legacy_magic = 0432;
constexpr int wide_number_magic = 01036;

struct Layout {
    std::size_t booleans_at;
    std::size_t booleans;
    std::size_t offsets_at;
    std::size_t strings;
    std::size_t table_at;
    std::size_t table_size;
};

unsigned char entry[largest_entry];  // the description as read, then as trimmed
std::size_t entry_size = 0;
Layout layout = {};

int count_at(std::size_t offset) {
    return entry[offset] | entry[offset + 1] << 8;
}

// The layout of what was read, false when curses would not take it for a
// description either (a wrong magic number, counts that overrun the file).
bool lay_out_entry() {
    if (entry_size < 12)
        return false;
    int magic = count_at(0);
    if (magic != legacy_magic && magic != wide_number_magic)
        return false;
    std::size_t names = static_cast<std::size_t>(count_at(2));
    layout.booleans_at = 12 + names;
    layout.booleans = static_cast<std::size_t>(count_at(4));
    std::size_t numbers = static_cast<std::size_t>(count_at(6));
    layout.strings = static_cast<std::size_t>(count_at(8));
    layout.table_size = static_cast<std::size_t>(count_at(10));
    layout.offsets_at = layout.booleans_at + layout.booleans;
    layout.offsets_at += layout.offsets_at % 2;
    layout.offsets_at += numbers * (magic == legacy_magic ? 2 : 4);
    layout.table_at = layout.offsets_at + 2 * layout.strings;
    return names > 0 && layout.table_at + layout.table_size <= entry_size &&
           std::memchr(entry + 12, '\0', names) != nullptr;
}

// dir/name, false when it does not fit.
bool join_path(char* path, std::size_t size, const char* dir, const char* name) {
    int length = std::snprintf(path, size, "%s/%s", dir, name);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

// A name fit to stand in a path: curses itself accepts no other.
bool plain_name(const char* name) {
    std::size_t length = std::strlen(name);
    return length > 0 && length < 256 && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// What a look in one directory found.
enum class Found { nothing, description, too_large };

Found read_entry(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Found::nothing;
    ssize_t got = read(fd, entry, sizeof entry);
    unsigned char more;
    bool too_large = got == static_cast<ssize_t>(sizeof entry) && read(fd, &more, 1) != 0;
    close(fd);
    entry_size = got >= 0 && !too_large ? static_cast<std::size_t>(got) : 0;
    if (too_large)
        return Found::too_large;
    return lay_out_entry() ? Found::description : Found::nothing;
}

Found read_entry_in(const char* dir, const char* name) {
    char letter[2] = {name[0], '\0'};
    char subdir[4096];
    char path[4096];
    if (dir[0] == '\0' || !join_path(subdir, sizeof subdir, dir, letter) ||
        !join_path(path, sizeof path, subdir, name))
        return Found::nothing;
    return read_entry(path);
}

// The position of a capability among the standard ones of its kind, or -1.
int index_of(NCURSES_CONST char* const* names, std::size_t count, const char* capability) {
    for (std::size_t i = 0; i < count && names[i] != nullptr; ++i)
        if (std::strcmp(names[i], capability) == 0)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// A string capability as tigetstr gives it: neither absent nor no string.
bool has_capability(const char* value) {
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Reads the description of the type named where curses looks for it, in
// curses' order: TERMINFO, ~/.terminfo, each of TERMINFO_DIRS, then the
// system's directories, each with the entries under their first letter. As
// curses does, a file that is no description is passed over. One larger
// than the game reads may be the one curses loads: the search ends there,
// with none, so that a same-named entry further on is never taken for it.
bool read_compiled_entry(const char* name) {
    if (!plain_name(name))
        return false;
    const char* terminfo = std::getenv("TERMINFO");
    if (holds_inline_entry(terminfo))
        terminfo = nullptr;  // an entry, not a directory: curses looks in the others next
    const char* home = std::getenv("HOME");
    const char* dirs = std::getenv("TERMINFO_DIRS");
    char home_dir[4096] = "";
    if (home != nullptr && !join_path(home_dir, sizeof home_dir, home, ".terminfo"))
        home_dir[0] = '\0';
    char list[16384];
    int length = std::snprintf(list, sizeof list, "%s:%s:%s:%s", terminfo != nullptr ? terminfo : "",
                               home_dir, dirs != nullptr ? dirs : "", ZARN_TERMINFO_DIRS);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof list)
        return false;
    for (char* dir = std::strtok(list, ":"); dir != nullptr; dir = std::strtok(nullptr, ":")) {
        Found found = read_entry_in(dir, name);
        if (found != Found::nothing)
            return found == Found::description;
    }
    return false;
}

// The last of the names, the one that describes the terminal in words.
const char* entry_long_name() {
    const char* names = reinterpret_cast<const char*>(entry + 12);
    const char* last = std::strrchr(names, '|');
    return last != nullptr ? last + 1 : names;
}

// Whether the type is one of the entry's names, as curses asks of an entry
// given inline: a file read under another name (a renamed entry) is not one.
bool entry_named(const char* name) {
    std::size_t length = std::strlen(name);
    for (const char* field = reinterpret_cast<const char*>(entry + 12);; ++field) {
        const char* end = std::strchr(field, '|');
        std::size_t field_length = end != nullptr ? static_cast<std::size_t>(end - field) : std::strlen(field);
        if (field_length == length && std::strncmp(field, name, length) == 0)
            return true;
        if (end == nullptr)
            return false;
        field = end;
    }
}

bool entry_flag(const char* capability) {
    int i = index_of(boolnames, layout.booleans, capability);
    return i >= 0 && entry[layout.booleans_at + static_cast<std::size_t>(i)] == 1;
}

// The string as the entry holds it, or null when the terminal lacks it. It
// stays valid for the whole run: the entry is never read over once trimmed.
const char* entry_string(const char* capability) {
    int i = index_of(strnames, layout.strings, capability);
    if (i < 0)
        return nullptr;
    std::size_t at = layout.offsets_at + 2 * static_cast<std::size_t>(i);
    if (entry[at + 1] & 0x80)
        return nullptr;  // absent or cancelled
    std::size_t offset = static_cast<std::size_t>(count_at(at));
    const void* end = std::memchr(entry + layout.table_at + offset, '\0',
                                  offset < layout.table_size ? layout.table_size - offset : 0);
    return end != nullptr ? reinterpret_cast<const char*>(entry + layout.table_at + offset) : nullptr;
}

void remove_entry_string(const char* capability) {
    int i = index_of(strnames, layout.strings, capability);
    if (i < 0)
        return;
    std::size_t at = layout.offsets_at + 2 * static_cast<std::size_t>(i);
    entry[at] = 0xff;
    entry[at + 1] = 0xff;
}

// TERMINFO holding an entry itself rather than naming a directory, as ncurses
// reads it: "b64:" or "hex:" and the compiled bytes.
bool holds_inline_entry(const char* terminfo) {
    return terminfo != nullptr &&
           (std::strncmp(terminfo, "b64:", 4) == 0 || std::strncmp(terminfo, "hex:", 4) == 0);
}

// The entry as read or trimmed, in base64 with its padding, ended by a NUL;
// false where text cannot hold it, or curses would not take it inline: it
// reads an inline entry only under 32 KiB, one byte less than from a file.
bool entry_in_base64(char* text, std::size_t size) {
    if (entry_size >= largest_entry || size <= (entry_size + 2) / 3 * 4)
        return false;
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t out = 0;
    for (std::size_t at = 0; at < entry_size; at += 3) {
        std::size_t left = entry_size - at;
        unsigned group = unsigned{entry[at]} << 16;
        if (left > 1)
            group |= unsigned{entry[at + 1]} << 8;
        if (left > 2)
            group |= entry[at + 2];
        text[out++] = digits[group >> 18 & 63];
        text[out++] = digits[group >> 12 & 63];
        text[out++] = left > 1 ? digits[group >> 6 & 63] : '=';
        text[out++] = left > 2 ? digits[group & 63] : '=';
    }
    text[out] = '\0';
    return true;
}

}  // namespace zarn
