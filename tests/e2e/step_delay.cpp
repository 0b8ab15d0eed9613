// A test-only library preloaded into the game: it slows every step of the
// crawler by holding each drawing of the "@" head for ZARN_TEST_STEP_DELAY_MS
// milliseconds, so that a case can aim a resize or a signal into a run.
// Curses' waddch is taken over by name, so it serves the narrow and the wide library alike.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <curses.h>
#include <dlfcn.h>

namespace {

using Draw = int (*)(WINDOW*, const chtype);

Draw real_waddch()
{
    static Draw real = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "waddch"));
    return real;
}

long step_delay_ms()
{
    static const long delay = [] {
        const char* text = std::getenv("ZARN_TEST_STEP_DELAY_MS");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return delay;
}

// Sleeps to an absolute deadline, so that a signal cannot shorten the hold.
void hold(long milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

extern "C" int waddch(WINDOW* window, const chtype character)
{
    if ((character & A_CHARTEXT) == '@' && step_delay_ms() > 0)
        hold(step_delay_ms());
    Draw real = real_waddch();
    return real != nullptr ? real(window, character) : ERR;
}
