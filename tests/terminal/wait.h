// The one way the harness waits for a state (of the screen, a process, a
// file): ask a condition now and then until it holds, with the deadline
// stretched for a loaded machine. Waits that judge a stretch of time are
// not made here; they live beside what they watch and say "exactly".
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>

#include <sys/types.h>

namespace pty_harness {

// Asks `holds` at once and then every `every`, until it is true (then true)
// or the deadline has passed (then false). Between two asks `pause(until)`
// runs, returning by `until` at the latest and sooner once something may
// have changed; without one, a plain sleep.
//
// The allowance: the deadline is stretched by the time the loaded machine
// keeps the watched processes, and those under them, runnable without a CPU
// meanwhile (Cpu_queue_watch, up to two minutes); with sessions scheduled as
// groups of their own, a new session on two busy processors has been seen to
// get no CPU for a minute. A program that hangs, spinning or asleep, is not
// kept from the CPU, so it still runs into the deadline. With nothing
// watched there is no allowance.
bool poll_until(const std::function<bool()>& holds, std::chrono::steady_clock::duration deadline,
                std::initializer_list<pid_t> watched, std::chrono::steady_clock::duration every,
                const std::function<void(std::chrono::steady_clock::time_point)>& pause = nullptr);

}  // namespace pty_harness
