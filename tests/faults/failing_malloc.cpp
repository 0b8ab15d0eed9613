// The malloc of the test-only binary zarn_malloc_fails, linked in front of
// libc's for the game's own objects (-Wl,--wrap=malloc): the call numbered
// ZARN_FAILING_ALLOCATION, counted from 1, gets no memory. Every malloc the
// game makes is for a crawler segment, so N picks the segment that fails.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {

void* __real_malloc(std::size_t size);

void* __wrap_malloc(std::size_t size) {
    static long failing = -1;
    static long calls = 0;
    if (failing < 0) {
        const char* setting = std::getenv("ZARN_FAILING_ALLOCATION");
        failing = setting != nullptr ? std::atol(setting) : 0;
    }
    if (++calls == failing) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

}  // extern "C"
