// A test-only library preloaded into the game to stand where curses starts:
// it can hold initscr back for ZARN_TEST_INITSCR_DELAY_MS milliseconds, as
// a loaded machine does, raise the signal ZARN_TEST_SIGNAL_BEFORE_INITSCR
// at the moment curses would start, and report the curses version
// ZARN_TEST_CURSES_VERSION in place of the real one. Curses' calls are taken
// over by name, so it serves the narrow and the wide library alike.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <curses.h>
#include <dlfcn.h>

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

}  // namespace

extern "C" WINDOW* initscr()
{
    using Start = WINDOW* (*)();
    static Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "initscr"));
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
