// The crawler as a chain of segments: building it at start-up and moving its
// two ends. Drawing goes through draw_cell; nothing here refreshes the screen.

#include <cstdlib>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace zarn {

namespace {

Segment* new_segment() {
    auto* segment = static_cast<Segment*>(std::malloc(sizeof(Segment)));
    if (segment == nullptr)
        fail_allocation();
    return segment;
}

}  // namespace

// Whether a crawler of this many body segments may start on a screen of this
// size: at most a third of the field, counted with cols - 2 as the game
// always has, and a serpentine (below) that, filling rows downward from the
// middle row, stops short of the bottom border.
bool start_length_fits(int length, int screen_lines, int screen_cols) {
    int cap = (screen_cols - 2) * (screen_lines - 3) / 3;
    return length >= 1 && length <= cap &&
           screen_lines / 2 + length / (screen_cols - 5) <= screen_lines - 3;
}

// A serpentine from the head leftward, then row by row downward, always
// between columns 2 and layout_cols - 4.
void spawn_crawler() {
    Segment* head = new_segment();
    crawler_head = head;
    head->toward_head = nullptr;
    head->x = start_length % (layout_cols - 5) + 2;
    head->y = layout_lines / 2;
    draw_cell(*head, '@');

    int direction = 1;
    Segment* previous = head;
    for (int i = 0; i < start_length; ++i) {
        Segment* segment = new_segment();
        segment->toward_head = previous;
        previous->toward_tail = segment;
        bool turn = (direction == 1 && previous->x <= 2) ||
                    (direction == -1 && previous->x >= layout_cols - 4);
        if (turn) {
            segment->x = previous->x;
            segment->y = previous->y + 1;
            direction = -direction;
        } else {
            segment->x = previous->x - direction;
            segment->y = previous->y;
        }
        draw_cell(*segment, 'o');
        previous = segment;
    }
    crawler_tail = previous;
    crawler_tail->toward_tail = nullptr;
    crawler_length = start_length + 1;
}

void add_head(int x, int y) {
    Segment* segment = new_segment();
    segment->toward_head = nullptr;
    segment->toward_tail = crawler_head;
    crawler_head->toward_head = segment;
    segment->y = y;
    segment->x = x;
    draw_cell(*segment, '@');
    ++crawler_length;
    crawler_head = segment;
}

void drop_tail() {
    draw_cell(*crawler_tail, ' ');
    Segment* new_tail = crawler_tail->toward_head;
    new_tail->toward_tail = nullptr;
    std::free(crawler_tail);
    crawler_tail = new_tail;
    --crawler_length;
}

}  // namespace zarn
