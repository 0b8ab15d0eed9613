// A test-only library preloaded into the game (LD_PRELOAD) that holds it at
// one moment of its start-up for as long as a case needs, as a loaded
// machine would hold it there for a while: in the first initscr, before
// curses has done anything, or in the first setlocale(LC_CTYPE, "") (or
// LC_ALL, as a plain curses program sets its locale). It
// creates the file ZARN_TEST_HOLD_MARK as the hold begins and goes on once
// the file ZARN_TEST_HOLD_UNTIL exists; ZARN_TEST_HOLD_IN names the call.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <curses.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool held_in(const char* call)
{
    const char* chosen = std::getenv("ZARN_TEST_HOLD_IN");
    return chosen != nullptr && std::strcmp(chosen, call) == 0;
}

// Until the release file exists, looking every millisecond; the signals
// that come meanwhile run their handlers and the hold goes on.
void hold()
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

template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" WINDOW* initscr()
{
    static bool first = true;
    if (first && held_in("initscr"))
        hold();
    first = false;
    auto call = real<WINDOW* (*)()>("initscr");
    return call != nullptr ? call() : nullptr;
}

// glibc declares it as not throwing.
extern "C" char* setlocale(int category, const char* locale) noexcept
{
    static bool first = true;
    if (first && (category == LC_CTYPE || category == LC_ALL) && locale != nullptr && *locale == '\0') {
        first = false;
        if (held_in("setlocale"))
            hold();
    }
    auto call = real<char* (*)(int, const char*)>("setlocale");
    if (call == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return call(category, locale);
}
