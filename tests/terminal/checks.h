// The test framework's side of the game on a terminal: starting a game as a
// case needs it (a failure when it does not come up), running a case afresh
// when a stalled test process spoiled it, and what every ending must leave.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "game.h"
#include "terminal.h"

namespace pty_harness {

void PrintTo(const Cell& cell, std::ostream* os);  // for the test framework's messages

// Starts the game and waits for its first board (a failure, and nothing,
// if it does not come).
std::unique_ptr<Terminal> start_game(const Launch& launch);
// Starts games one after another, up to 40, each with a new pid and so a
// new seed, until the first board satisfies `accept`.
std::unique_ptr<Terminal> start_up_to_40_games_until(const Launch& launch, const Condition& accept);

// Runs a case afresh, up to three times in all, when `spoiled` says its
// attempt proves nothing; only the failures of the attempt that counts are
// reported, the earlier ones dropped. The _overtaken form does so when a
// tick overtook the case's keys (see overtaken_by_tick) or when two of its
// keys were sent far apart.
void retry_up_to_three_times_if(const std::function<bool(const Terminal&)>& spoiled,
                                const std::function<void(std::unique_ptr<Terminal>&)>& attempt);
void retry_up_to_three_times_if_overtaken(const std::function<void(std::unique_ptr<Terminal>&)>& attempt);
// Runs a case afresh, up to three times in all, until an attempt passes,
// and reports the failures of the last one: for cases that drive a real
// shell in tmux, whose own races with the keys typed into it spoil an
// attempt now and then without a sign. A fault of the game fails every
// attempt.
void retry_up_to_three_times_if_failed(const std::function<void()>& attempt);

// After any ending: the line's modes exactly as before the start, the
// cursor visible, the normal screen back.
void expect_terminal_restored(const Terminal& t);
// Only the first of those, for an ending that never drew (or could not
// draw) on the terminal: the line's modes as the program left them exactly
// as before the start.
void expect_modes_as_before(const Terminal& t);
// The line's modes while the program is stopped, exactly as before the start.
void expect_modes_now_as_before(const Terminal& t);

// Once the game has been told to end: it exits with status 0, leaves exactly
// the game-over text with this score and nothing on standard error, and the
// terminal comes back restored.
void expect_game_over(Terminal& t, int score);

// A start turned down before the screen is touched: the program ends by
// itself with status 1 and exactly `message` on standard error, writes
// nothing to the terminal, and leaves the line's modes as they were.
void expect_refused(Terminal& t, const std::string& message);

// Names parameterised cases after their table entry's `name`.
struct By_name {
    template <typename Info>
    std::string operator()(const Info& entry) const
    {
        return entry.param.name;
    }
};

}  // namespace pty_harness
