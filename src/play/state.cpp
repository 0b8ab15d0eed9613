// Storage for the game-wide state declared in play.h.

#include "play/play.h"

namespace zarn {

int start_length = 7;
Segment* crawler_head = nullptr;
Segment* crawler_tail = nullptr;
int crawler_length = 0;
int pending_growth = 0;
int run_steps = 0;
int last_key = 0;
int slow_terminal = 0;
int score = 0;
Point food_cell = {0, 0};
bool tick_armed = false;
timespec tick_deadline = {0, 0};

}  // namespace zarn
