// The harness's one wait for a state, and its allowance for a loaded machine.
#include "wait.h"

#include <algorithm>
#include <thread>

#include "proc.h"

namespace pty_harness {

bool poll_until(const std::function<bool()>& holds, std::chrono::steady_clock::duration deadline,
                std::initializer_list<pid_t> watched, std::chrono::steady_clock::duration every,
                const std::function<void(std::chrono::steady_clock::time_point)>& pause)
{
    using std::chrono::steady_clock;
    auto start = steady_clock::now();
    Cpu_queue_watch watch;
    for (steady_clock::duration kept{};; kept = watch.look(watched)) {
        // Asked before the clock is read, so a state reached during the last pause still counts,
        // even past the deadline.
        if (holds())
            return true;
        auto now = steady_clock::now();
        // Counted from the start each round, as kept is replaced, not added to: a 10 s deadline
        // with 3 s kept ends 13 s after the start.
        auto end = start + deadline + kept;
        if (now >= end)
            return false;
        auto until = std::min(end, now + every);
        if (pause)
            pause(until);
        else
            std::this_thread::sleep_until(until);
    }
}

}  // namespace pty_harness
