// The recorded output seen again on a screen of its own, so that a case can
// ask what the screen showed in between and when: byte by byte, chunk by
// chunk, to the end, or following the record as it grows.
#pragma once

#include <functional>
#include <optional>

#include "terminal.h"

namespace pty_harness {

// Where a replay from output offset `from` begins. `as_it_stood`: every byte
// before `from` is on the screen first, so that it shows what the player
// saw at that moment. `drawn_alone`: the screen starts blank and gets only
// the bytes from `from` on, as if drawn on a fresh terminal, so that a
// repaint shows even where the old picture was kept.
enum class Seen { as_it_stood, drawn_alone };

class Replay {
public:
    // Of a terminal's record, on a screen of the size it was started with
    // or of the size given; it can follow the record as more arrives.
    Replay(const Terminal& t, std::size_t from, Seen seen);
    Replay(const Terminal& t, std::size_t from, Seen seen, int rows, int cols);

    // The views. Each goes on from where the one before stopped.
    // Byte by byte: `look` sees the screen as it stands first, then after
    // each byte, with the chunk that byte came in.
    void each_byte(const std::function<void(const Screen&, const Chunk&)>& look);
    // Chunk by chunk: `look` sees the screen after each chunk.
    void each_chunk(const std::function<void(const Screen&, const Chunk&)>& look);
    // Chunk by chunk, through what has been recorded: the arrival time of the
    // chunk after which the condition held (as the screen stands now, if a
    // chunk has put it so, or after a later one); stops there.
    std::optional<Clock::time_point> first(const Condition& condition);
    // The same, waiting for more of the terminal's output up to the deadline.
    // A live wait sees the screen only as it stands when this side wakes, and
    // a process that wakes late misses a picture that stood for a moment
    // between two repaints; this sees the screen as it stood after every
    // chunk, however late it looks.
    std::optional<Clock::time_point> wait_for(const Condition& condition,
                                              Clock::duration deadline = generous);
    // Everything recorded so far, fed; the screen then.
    const Screen& to_the_end();
    const Screen& screen() const { return screen_; }

private:
    bool feed_next(const Chunk& chunk);  // false if it held nothing new

    const Terminal& terminal_;
    Screen screen_;
    std::size_t offset_;                        // of the next byte to feed
    std::optional<Clock::time_point> made_at_;  // when the screen came to stand as it does
};

// The output from offset `from` on, drawn alone on a blank terminal: a
// replay's end, for a failure message or a wait.
Grid drawn_alone(const Terminal& t, std::size_t from, int rows, int cols);
// Waits until that drawing, of all the output so far, meets the condition,
// or shows the expected grid (which also gives the size).
bool wait_drawn_alone(const Terminal& t, std::size_t from, int rows, int cols, const Condition& condition,
                      Clock::duration deadline = generous);
bool wait_drawn_alone(const Terminal& t, std::size_t from, const Grid& expected,
                      Clock::duration deadline = generous);

}  // namespace pty_harness
