// Link-time wrappers (-Wl,--wrap=...) for the game's calls that end it, its
// malloc and its refreshes. Inside a game an ending is recorded and jumps back
// to the harness, so one process plays game after game; outside, libc acts.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <curses.h>
#include <err.h>

#include "harness.h"

namespace fuzz {

std::jmp_buf ending_jump;
bool inside_game = false;
Ending ending = {};
long allocations_made = 0;
long refused_allocation = 0;
bool allocation_refused = false;

namespace {

void record(Ending::Kind kind, int status, int error_number) {
    inside_game = false;
    ending.kind = kind;
    ending.status = status;
    ending.error_number = error_number;
    ending.has_format = false;
    ending.message[0] = '\0';
    ending.curses_ended = isendwin() == TRUE;
}

void record_message(const char* format, va_list args) {
    ending.has_format = format != nullptr;
    if (format != nullptr)
        std::vsnprintf(ending.message, sizeof ending.message, format, args);
}

}  // namespace

}  // namespace fuzz

extern "C" {

[[noreturn]] void __real_exit(int status);
void* __real_malloc(std::size_t size);

[[noreturn]] void __wrap_exit(int status) {
    if (!fuzz::inside_game)
        __real_exit(status);
    fuzz::record(fuzz::Ending::by_exit, status, errno);
    std::longjmp(fuzz::ending_jump, 1);
}

[[noreturn]] void __wrap_err(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!fuzz::inside_game)
        verr(status, format, args);
    fuzz::record(fuzz::Ending::by_err, status, errno);
    fuzz::record_message(format, args);
    va_end(args);
    std::longjmp(fuzz::ending_jump, 1);
}

[[noreturn]] void __wrap_errx(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!fuzz::inside_game)
        verrx(status, format, args);
    fuzz::record(fuzz::Ending::by_errx, status, errno);
    fuzz::record_message(format, args);
    va_end(args);
    std::longjmp(fuzz::ending_jump, 1);
}

// Only the statically linked objects reach this: the game's and the
// harness's, never curses or libc.
void* __wrap_malloc(std::size_t size) {
    if (fuzz::inside_game && ++fuzz::allocations_made == fuzz::refused_allocation) {
        fuzz::allocation_refused = true;
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

// The screen goes to /dev/null, where nobody sees it: the windows are copied
// to curses' picture of the screen as usual, but nothing is sent, which would
// cost most of the time of a turn.
int __wrap_wrefresh(WINDOW* window) {
    return wnoutrefresh(window);
}

}  // extern "C"
