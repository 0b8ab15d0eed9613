// Replays of recorded output from a mark, waits on new output, and the
// line's modes read through the program's own terminal.
#include "watch.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace e2e {

namespace {

// Returns at the next change the terminal reports (new bytes, an event) or
// after the stretch. The predicate is asked once before the wait and again
// after every wake-up, so its second answer ends the wait.
void wait_for_news(const Terminal& t, Clock::duration stretch)
{
    int asked = 0;
    t.wait_until([&asked](const Screen&) { return ++asked > 1; }, stretch);
}

// Output may arrive between a look and the wait that follows it; a short
// bound on each wait keeps such a miss from costing the whole deadline.
constexpr auto news_bound = std::chrono::milliseconds(50);

}  // namespace

int grid_cols(const Grid& grid)
{
    if (grid.empty())
        return 0;
    const std::string& row = grid[0];
    return static_cast<int>(std::count_if(row.begin(), row.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

Grid drawn_since(const Terminal& t, std::size_t from, int rows, int cols)
{
    Screen screen(rows, cols);
    screen.feed(t.output(from));
    return screen.text();
}

bool wait_drawn(const Terminal& t, std::size_t from, const Grid& expected, Clock::duration deadline)
{
    int rows = static_cast<int>(expected.size());
    int cols = grid_cols(expected);
    auto end = Clock::now() + deadline;
    for (;;) {
        if (drawn_since(t, from, rows, cols) == expected)
            return true;
        auto now = Clock::now();
        if (now >= end)
            return false;
        wait_for_news(t, std::min<Clock::duration>(end - now, news_bound));
    }
}

std::vector<std::optional<Clock::time_point>> times_of(const std::vector<Chunk>& chunks,
                                                       std::size_t from, int rows, int cols,
                                                       const std::vector<Condition>& conditions)
{
    std::vector<std::optional<Clock::time_point>> times(conditions.size());
    Screen screen(rows, cols);
    std::size_t next = 0;
    for (const Chunk& chunk : chunks) {
        std::size_t end = chunk.offset + chunk.bytes.size();
        if (end <= from)
            continue;
        std::size_t start = from > chunk.offset ? from - chunk.offset : 0;
        screen.feed(std::string_view(chunk.bytes).substr(start));
        while (next < conditions.size() && conditions[next](screen))
            times[next++] = chunk.at;
    }
    return times;
}

bool quiet_for(const Terminal& t, Clock::duration stretch)
{
    std::size_t before = t.mark();
    auto end = Clock::now() + stretch;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        wait_for_news(t, end - now);
        if (t.mark() != before)
            return false;
    }
    return t.mark() == before;
}

std::optional<termios> line_modes_now(const Terminal& t)
{
    std::string link = "/proc/" + std::to_string(t.pid()) + "/fd/1";
    char name[256];
    ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    if (length <= 0)
        return std::nullopt;
    name[length] = '\0';
    // Held open only for the one look: an open slave would keep the
    // harness from seeing the terminal close when the program ends.
    int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios modes{};
    bool read_ok = ::tcgetattr(fd, &modes) == 0;
    ::close(fd);
    if (!read_ok)
        return std::nullopt;
    return modes;
}

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace e2e
