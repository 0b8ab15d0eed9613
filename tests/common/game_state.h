// Puts every piece of the game's process-wide state back to how a freshly
// loaded program has it, so that one test process can play many games.
// The caller frees the crawler's segments first.
#pragma once

namespace zarn_test {

void reset_game_state();

}  // namespace zarn_test
