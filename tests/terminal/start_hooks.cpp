// A test-only library preloaded into the game to stand where it starts, as a
// loaded machine would stand it there: it can hold initscr back for
// ZARN_TEST_INITSCR_DELAY_MS milliseconds, raise the signal
// ZARN_TEST_SIGNAL_BEFORE_INITSCR at the moment curses would start, report
// the curses version ZARN_TEST_CURSES_VERSION in place of the real one, and
// hold the start-up at one call for as long as a case needs: with
// ZARN_TEST_HOLD_IN=initscr in the first initscr, before curses has done
// anything, or with ZARN_TEST_HOLD_IN=setlocale in the first
// setlocale(LC_CTYPE or LC_ALL, ""), as the game and a plain curses program
// set their locale. That hold makes the file ZARN_TEST_HOLD_MARK as it
// begins and goes on once the file ZARN_TEST_HOLD_UNTIL exists. Curses'
// calls are taken over by name, so it serves the narrow and the wide
// library alike.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <curses.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

long setting(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
}

void hold_for(long ms)
{
    timespec left = {ms / 1000, ms % 1000 * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool held_in(const char* call)
{
    const char* chosen = std::getenv("ZARN_TEST_HOLD_IN");
    return chosen != nullptr && std::strcmp(chosen, call) == 0;
}

// Until the release file exists, looking every millisecond; the signals that
// come meanwhile run their handlers and the hold goes on, and a stop stops it
// where it stands, as it would stop the call it holds.
void hold_until_released()
{
    const char* mark = std::getenv("ZARN_TEST_HOLD_MARK");
    const char* until = std::getenv("ZARN_TEST_HOLD_UNTIL");
    if (mark == nullptr || until == nullptr)
        return;
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    const timespec a_millisecond = {0, 1000000L};
    while (access(until, F_OK) != 0)
        clock_nanosleep(CLOCK_MONOTONIC, 0, &a_millisecond, nullptr);
}

}  // namespace

extern "C" WINDOW* initscr()
{
    using Start = WINDOW* (*)();
    static Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "initscr"));
    static bool first = true;
    if (first && held_in("initscr"))
        hold_until_released();
    first = false;
    if (long signal_number = setting("ZARN_TEST_SIGNAL_BEFORE_INITSCR"); signal_number > 0)
        std::raise(static_cast<int>(signal_number));
    if (long ms = setting("ZARN_TEST_INITSCR_DELAY_MS"); ms > 0)
        hold_for(ms);
    return real();
}

extern "C" const char* curses_version()
{
    using Version = const char* (*)();
    static Version real = reinterpret_cast<Version>(dlsym(RTLD_NEXT, "curses_version"));
    const char* given = std::getenv("ZARN_TEST_CURSES_VERSION");
    return given != nullptr ? given : real();
}

// glibc declares it as not throwing.
extern "C" char* setlocale(int category, const char* locale) noexcept
{
    using Set = char* (*)(int, const char*);
    static Set real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "setlocale"));
    static bool first = true;
    if (first && (category == LC_CTYPE || category == LC_ALL) && locale != nullptr && *locale == '\0') {
        first = false;
        if (held_in("setlocale"))
            hold_until_released();
    }
    if (real == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return real(category, locale);
}
