// The recorded output replayed through a screen of its own.
#include "replay.h"

namespace pty_harness {

Replay::Replay(const Terminal& t, std::size_t from, Seen seen)
    : Replay(t, from, seen, t.launch().rows, t.launch().cols)
{
}

Replay::Replay(const Terminal& t, std::size_t from, Seen seen, int rows, int cols)
    : terminal_(t), screen_(rows, cols), offset_(from)
{
    // The earlier bytes go in as one piece and leave made_at_ empty, so first() does not judge
    // this starting picture until a chunk has been fed.
    if (seen == Seen::as_it_stood)
        screen_.feed(t.output().substr(0, from));
}

bool Replay::feed_next(const Chunk& chunk)
{
    std::size_t end = chunk.offset + chunk.bytes.size();
    if (end <= offset_)
        return false;
    // A chunk may straddle offset_, and only its unseen tail is fed: with offset_ at 10 and a
    // chunk of 8 bytes at offset 6, end is 14 and start is 4, so bytes 10 to 13 go in.
    std::size_t start = offset_ > chunk.offset ? offset_ - chunk.offset : 0;
    screen_.feed(std::string_view(chunk.bytes).substr(start));
    offset_ = end;
    made_at_ = chunk.at;
    return true;
}

void Replay::each_byte(const std::function<void(const Screen&, const Chunk&)>& look)
{
    bool looked = false;
    for (const Chunk& chunk : terminal_.chunks(offset_)) {
        // The opening look comes once, before the first new byte; with no chunk to replay, `look`
        // is not called at all.
        if (!looked) {
            look(screen_, chunk);
            looked = true;
        }
        std::size_t start = offset_ > chunk.offset ? offset_ - chunk.offset : 0;
        for (std::size_t i = start; i < chunk.bytes.size(); ++i) {
            screen_.feed(std::string_view(chunk.bytes).substr(i, 1));
            look(screen_, chunk);
        }
        offset_ = chunk.offset + chunk.bytes.size();
        made_at_ = chunk.at;
    }
}

void Replay::each_chunk(const std::function<void(const Screen&, const Chunk&)>& look)
{
    for (const Chunk& chunk : terminal_.chunks(offset_))
        if (feed_next(chunk))
            look(screen_, chunk);
}

std::optional<Clock::time_point> Replay::first(const Condition& condition)
{
    // Asking again with a condition that still holds gives the same time and feeds nothing.
    // Without a chunk fed there is no time to return.
    if (made_at_ && condition(screen_))
        return made_at_;
    for (const Chunk& chunk : terminal_.chunks(offset_))
        if (feed_next(chunk) && condition(screen_))
            return made_at_;
    return std::nullopt;
}

std::optional<Clock::time_point> Replay::wait_for(const Condition& condition, Clock::duration deadline)
{
    std::optional<Clock::time_point> found;
    auto met = [&] {
        // Each try resumes at offset_, so chunks that failed the condition are not fed again.
        found = first(condition);
        return found.has_value();
    };
    // Asked again as soon as more output has come, and at least every 50 ms.
    poll_until(met, deadline, {terminal_.session_leader()}, 50ms,
               [&](Clock::time_point until) { terminal_.pause_until_output(offset_, until); });
    return found;
}

const Screen& Replay::to_the_end()
{
    for (const Chunk& chunk : terminal_.chunks(offset_))
        feed_next(chunk);
    return screen_;
}

Grid drawn_alone(const Terminal& t, std::size_t from, int rows, int cols)
{
    // The replay is a temporary, but text() builds a Grid by value, which outlives it.
    return Replay(t, from, Seen::drawn_alone, rows, cols).to_the_end().text();
}

bool wait_drawn_alone(const Terminal& t, std::size_t from, int rows, int cols, const Condition& condition,
                      Clock::duration deadline)
{
    Replay drawing(t, from, Seen::drawn_alone, rows, cols);
    std::size_t seen = 0;
    auto drawn = [&] {
        // Marked before the feed: output arriving during it lies beyond `seen`, so the pause does
        // not sleep through it. Only the latest drawing is judged, not each chunk's as in
        // wait_for.
        seen = t.mark();
        return condition(drawing.to_the_end());
    };
    // Asked again as soon as more output has come, and at least every 50 ms.
    return poll_until(drawn, deadline, {t.session_leader()}, 50ms,
                      [&](Clock::time_point until) { t.pause_until_output(seen, until); });
}

bool wait_drawn_alone(const Terminal& t, std::size_t from, const Grid& expected, Clock::duration deadline)
{
    return wait_drawn_alone(t, from, static_cast<int>(expected.size()), grid_cols(expected),
                            shows_grid(expected), deadline);
}

}  // namespace pty_harness
