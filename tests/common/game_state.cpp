// Every variable of play.h and lifecycle.h at its value from program load.

#include "game_state.h"

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn_test {

void reset_game_state() {
    zarn::start_length = 7;
    zarn::crawler_head = nullptr;
    zarn::crawler_tail = nullptr;
    zarn::crawler_length = 0;
    zarn::pending_growth = 0;
    zarn::run_steps = 0;
    zarn::last_key = 0;
    zarn::slow_terminal = 0;
    zarn::score = 0;
    zarn::food_cell = {0, 0};
    zarn::tick_armed = false;
    zarn::tick_deadline = {0, 0};
    zarn::screen_paused = false;
    zarn::status_win = nullptr;
    zarn::field_win = nullptr;
    zarn::layout_lines = 0;
    zarn::layout_cols = 0;
}

}  // namespace zarn_test
