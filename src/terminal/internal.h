// What the terminal's files share: the compiled description as read, the
// curses-style settings from the environment and the screen switches kept
// from the description. Only this folder's files include term.h, which
// defines a macro for every capability name; the rest of the game never does.
#pragma once

#include <cstddef>

namespace zarn {

// The compiled description, read from where curses finds it: up to 32 KiB,
// as much as curses itself reads from a file.
constexpr std::size_t largest_entry = 32768;
constexpr std::size_t largest_entry_in_base64 = (largest_entry + 2) / 3 * 4;
bool read_compiled_entry(const char* name);
const char* entry_long_name();
bool entry_named(const char* name);
bool entry_flag(const char* capability);
const char* entry_string(const char* capability);
void remove_entry_string(const char* capability);
bool holds_inline_entry(const char* terminfo);
bool entry_in_base64(char* text, std::size_t size);
bool has_capability(const char* value);

// A number from the environment as curses reads one, -1 for none.
int curses_setting(const char* name);

// The locale, chosen once the type is known.
void choose_locale();

// The switches the game sends itself, taken from the description as read.
void keep_switches(const char* region, const char* enter, const char* leave);
void forget_loaded_switches();

}  // namespace zarn
