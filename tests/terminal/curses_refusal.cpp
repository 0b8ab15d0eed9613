// What this system's curses prints when it cannot start with a terminal
// type, asked of a plain curses program rather than written down, since
// the words differ between ncurses releases.
#include <cerrno>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "terminal.h"

extern char** environ;

namespace pty_harness {

namespace {

// A name no description has, in directories that do not exist, so that the
// program can only fail; its message then names the type asked about.
constexpr const char* stand_in = "zarn-stand-in-for-the-type";

std::string run_plain_start(const std::vector<std::string>& environment)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> env;
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    char program[] = ZARN_PLAIN_START;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            message.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    while (spawned == 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return message;
}

}  // namespace

std::string curses_refusal(const std::optional<std::string>& term)
{
    static std::mutex mutex;
    static std::map<std::optional<std::string>, std::string> cache;
    std::lock_guard lock(mutex);
    if (auto found = cache.find(term); found != cache.end())
        return found->second;
    // Built with the sanitizers, the program would add curses' one leaked
    // block to what it prints.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/nonexistent",
                                            "TERMINFO=/nonexistent", "TERMINFO_DIRS=/nonexistent",
                                            "ASAN_OPTIONS=detect_leaks=0"};
    if (term && term->empty())
        environment.push_back("TERM=");
    else if (term)
        environment.push_back(std::string("TERM=") + stand_in);
    std::string message = run_plain_start(environment);
    if (term && !term->empty())
        for (std::size_t at; (at = message.find(stand_in)) != std::string::npos;)
            message.replace(at, std::string(stand_in).size(), *term);
    cache[term] = message;
    return message;
}

}  // namespace pty_harness
