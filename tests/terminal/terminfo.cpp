// Strings from the terminfo database, looked up in the test process itself.
// Kept apart because <term.h> defines macros that clash with ordinary names.
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace pty_harness {

std::string terminfo_string(const std::string& term, const char* capability)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> cache;
    // The lock is held to the end, since cur_term is shared by the whole process and is swapped
    // below.
    std::lock_guard lock(mutex);
    auto key = std::make_pair(term, std::string(capability));
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    TERMINAL* before = cur_term;
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Given somewhere to put its error code, setupterm returns on failure; with a null pointer it
    // would print a message and exit the process.
    int error = 0;
    std::string value;
    if (setupterm(term.c_str(), fd, &error) == OK) {
        const char* found = tigetstr(capability);
        // Null means an absent capability, (char*)-1 one that is not a string; both leave the
        // value empty, and so does an unknown terminal.
        if (found != nullptr && found != reinterpret_cast<const char*>(-1))
            value = found;
        del_curterm(cur_term);
    }
    set_curterm(before);
    if (fd >= 0)
        ::close(fd);
    cache[key] = value;
    return value;
}

bool jumps_to_a_row_or_column(const std::string& output)
{
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 1)) {
        // At least one digit must precede the final letter: ESC [ 12 d matches, while ESC [ 5;3H
        // stops at the semicolon and does not.
        std::size_t end = output.find_first_not_of("0123456789", at + 2);
        if (end != std::string::npos && end > at + 2 && (output[end] == 'd' || output[end] == 'G'))
            return true;
    }
    return false;
}

}  // namespace pty_harness
