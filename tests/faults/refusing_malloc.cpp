// Preloaded into the game (LD_PRELOAD): from the allocation numbered
// ZARN_REFUSE_ALLOCATIONS_FROM on, counted from 1 over malloc, calloc and
// realloc of every library, none gets memory. With ZARN_ALLOCATION_LOG set
// it also writes there how many allocations had been made when initscr was
// entered and when it returned, so that a case can aim inside initscr. With
// ZARN_CRASH_IN_INITSCR set to a signal's number, initscr crashes by it
// (by abort for SIGABRT) before curses starts.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

}  // extern "C"

namespace {

long refused_from = -1;
long allocations = 0;

bool refuse()
{
    if (refused_from < 0) {
        const char* setting = std::getenv("ZARN_REFUSE_ALLOCATIONS_FROM");
        refused_from = setting != nullptr ? std::atol(setting) : 0;
    }
    ++allocations;
    if (refused_from > 0 && allocations >= refused_from) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

void log_count(const char* what)
{
    const char* path = std::getenv("ZARN_ALLOCATION_LOG");
    if (path == nullptr)
        return;
    char line[64];
    int length = std::snprintf(line, sizeof line, "%s %ld\n", what, allocations);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || length <= 0)
        return;
    ssize_t ignored = write(fd, line, static_cast<std::size_t>(length));
    (void)ignored;
    close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return refuse() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return refuse() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    return refuse() ? nullptr : __libc_realloc(block, size);
}

// curses' own, wrapped so that the counts around it are known.
struct window;
window* initscr()
{
    using Initscr = window* (*)();
    auto real = reinterpret_cast<Initscr>(dlsym(RTLD_NEXT, "initscr"));
    log_count("entered");
    if (const char* crash = std::getenv("ZARN_CRASH_IN_INITSCR")) {
        int signal_number = std::atoi(crash);
        if (signal_number == SIGABRT)
            std::abort();
        std::raise(signal_number);
    }
    window* screen = real();
    log_count("returned");
    return screen;
}

}  // extern "C"
