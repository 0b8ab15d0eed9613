// The report. The verdicts guard today's figures: a straight move passes when
// the median of what it sends beyond its bound is no more than today's in each
// of the four directions (the bound is printed beside it for reference), and
// with TMPDIR not writable when it sends what it does with a writable one; the
// wakeups before the first key and the peak memory count the worst game, the
// latency what the game adds to the echo program's at the median, the ticking
// its own wakeups, the start-up its median against plain curses' median,
// everything else the median over all samples.

#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sched.h>
#include <sys/wait.h>

#include "move_bound.h"
#include "stats.h"

namespace bench {

namespace {

using pty_harness::down;
using pty_harness::left;
using pty_harness::right;
using pty_harness::up;

// The latency's tail is the machine's: on a loaded one the echo program, timed
// between the game's moves, misses a millisecond at p99 as the game does. What
// the game adds is its work for a key, 30-90 us at the median today.
constexpr double latency_target = 1e-3;
// In seconds. It bounds the difference of two medians, the game's and the echo program's, while
// the target above is only printed and decides nothing.
constexpr double latency_over_echo = 150e-6;
// Wakeups per second, preemptions not counted. The printed budget texts in report_costs and
// print_table spell the number out, so they have to change with it.
constexpr double tick_wakeup_budget = 1.5;
// In seconds, held against the median of all starts; its printed texts spell out 10 ms as well.
constexpr double start_budget = 10e-3;
// The game's start to its first frame against a plain curses program's, at
// the median: the goal is within 5 %, but a single run's medians move by
// more than that with the machine's load, so only beyond 15 % fails.
constexpr double plain_curses_goal = 1.05;
// A ratio of medians: 6.6 ms against 6.0 ms is 1.10, beyond the goal but a pass, while 7.2 ms is
// 1.20 and fails.
constexpr double plain_curses_budget = 1.15;
// 4096 KiB are the 4 MiB named in the printed budgets, in the unit VmHWM is kept in.
constexpr double rss_budget_kib = 4096;

const char* verdict(bool pass) {
    return pass ? "PASS" : "FAIL";
}

// The arguments are always doubles, so a format may hold only floating-point conversions, three at
// most; those it doesn't use are ignored. Text beyond 95 characters is cut off.
std::string formatted(const char* format, double a, double b = 0, double c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

using Take = std::function<void(const GameResult&, std::vector<double>&)>;

// One list of values from every game that went through.
std::vector<double> collect(const std::vector<GameResult>& games, const Take& take) {
    // A game that failed adds nothing, so its partial samples can't shift a median. The Take
    // decides how many values a good game gives: a whole list, one per burst, or just one.
    std::vector<double> values;
    for (const GameResult& game : games)
        if (game.error.empty())
            take(game, values);
    return values;
}

// Takes a pointer to a member, so one function serves every list of numbers in GameResult, such as
// the game's latencies and the echo program's.
Take each(const std::vector<double> GameResult::*list) {
    return [list](const GameResult& g, std::vector<double>& v) {
        v.insert(v.end(), (g.*list).begin(), (g.*list).end());
    };
}

// Picks one field out of every burst in a list; called twice on the same list, it gives the bytes
// and the write calls for the same bursts.
Take bursts(const std::vector<Burst> GameResult::*list, double Burst::*field) {
    return [list, field](const GameResult& g, std::vector<double>& v) {
        for (const Burst& burst : g.*list)
            v.push_back(burst.*field);
    };
}

// The counterpart of collect() for idle games: one value from each game without an error, nothing
// from the others.
std::vector<double> idle_values(const std::vector<IdleResult>& idles,
                                const std::function<double(const IdleResult&)>& value) {
    std::vector<double> values;
    for (const IdleResult& idle : idles)
        if (idle.error.empty())
            values.push_back(value(idle));
    return values;
}

// Wraps a function of the whole game, for figures that exist once per game such as its peak
// memory.
Take one(const std::function<double(const GameResult&)>& value) {
    return [value](const GameResult& g, std::vector<double>& v) { v.push_back(value(g)); };
}

// The scale is applied only on printing. Times stay in seconds in the Spread, and a scale of 1e3
// shows them as milliseconds.
void print_spread(const char* label, const Spread& s, const char* unit, double scale = 1) {
    std::printf("  %-42s %8.1f %-3s [%.1f-%.1f]  n=%zu\n", label, s.median * scale, unit,
                s.low * scale, s.high * scale, s.n);
}

void print_burst(const char* label, const Spread& bytes, const Spread& writes) {
    std::printf("  %-42s %8.1f B   [%.1f-%.1f]  n=%zu  in %.0f write calls\n", label,
                bytes.median, bytes.low, bytes.high, bytes.n, writes.median);
}

// Straight single moves in one direction, against their bound.
struct MoveFigure {
    std::string label;
    // All six spreads are taken over the same moves, so their sample counts agree.
    Spread bytes, bound, bound_no_newline, ratio, excess, writes;
    double guard = 0;                     // today's excess
    // Points into the games the figure was made from, so those have to outlive it.
    const MoveSample* example = nullptr;  // one whose bytes are nearest the median
    bool pass = false;
};

MoveFigure move_figure(const std::vector<GameResult>& games, const char* label, Cell step,
                       double guard) {
    // Gathers one direction's moves from every good game, spreads each quantity over them, then
    // picks the example and gives the verdict.
    MoveFigure figure;
    figure.label = label;
    figure.guard = guard;
    std::vector<double> bytes, bound, bound_no_newline, ratio, excess, writes;
    std::vector<const MoveSample*> samples;
    for (const GameResult& game : games) {
        if (!game.error.empty())
            continue;
        for (const MoveSample& move : game.moves) {
            // A move without a positive bound is left out: there is nothing to hold it against,
            // and the ratio below divides by it.
            if (!(move.step == step) || move.bound <= 0)
                continue;
            // Every list gets exactly one entry per accepted move. A move of 14 bytes with a bound
            // of 11 adds a ratio of 1.27 and an excess of 3.
            bytes.push_back(move.bytes());
            bound.push_back(move.bound);
            bound_no_newline.push_back(move.bound_no_newline);
            ratio.push_back(move.bytes() / move.bound);
            excess.push_back(move.bytes() - move.bound);
            writes.push_back(static_cast<double>(move.writes));
            samples.push_back(&move);
        }
    }
    figure.bytes = spread_of(bytes);
    figure.bound = spread_of(bound);
    figure.bound_no_newline = spread_of(bound_no_newline);
    figure.ratio = spread_of(ratio);
    // This is the spread of each move's own excess; its median need not equal the median of the
    // bytes less the median of the bounds.
    figure.excess = spread_of(excess);
    figure.writes = spread_of(writes);
    // Starts above any real distance, so the first sample is always taken; among equally near ones
    // the earliest stays.
    double nearest = 1e9;
    for (const MoveSample* sample : samples) {
        double off = std::abs(sample->bytes() - figure.bytes.median);
        if (off < nearest) {
            nearest = off;
            figure.example = sample;
        }
    }
    // No samples means a failure and not an empty pass. An excess equal to the guard still passes.
    figure.pass = figure.excess.n > 0 && figure.excess.median <= guard;
    return figure;
}

void print_move(const MoveFigure& f) {
    std::printf("  %-42s %5.0f B  [%.0f-%.0f]  n=%-4zu bound %2.0f (%.0f w/o bare LF)"
                "  ratio %.2f  beyond it %.0f B, today %.0f: %s\n",
                f.label.c_str(), f.bytes.median, f.bytes.low, f.bytes.high, f.bytes.n,
                f.bound.median, f.bound_no_newline.median, f.ratio.median, f.excess.median,
                f.guard, verdict(f.pass));
    std::printf("      in %.0f write calls [%.0f-%.0f]\n", f.writes.median, f.writes.low,
                f.writes.high);
    // The example is null when no move in this direction was accepted.
    if (f.example != nullptr)
        std::printf("      sent      %s\n      cheapest  %s\n", printable(f.example->sent).c_str(),
                    printable(f.example->bound_route).c_str());
}

// Straight single moves with one TMPDIR the game cannot write to, against
// those with a writable one.
struct UnwritableFigure {
    std::string tmpdir;
    // The order matches Headline::moves, and report_unwritable compares the two index by index.
    std::vector<MoveFigure> moves;  // right, left, down, up
    bool pass = false;
};

// The headline figures of one terminal, for the table at the end.
struct Headline {
    // Filled step by step by the report functions and read again by print_table, so that the table
    // repeats the figures of the detailed report without computing them anew.
    std::string label;
    std::vector<MoveFigure> moves;  // right, left, down, up
    std::vector<UnwritableFigure> unwritable;
    // The starts that alternated with plain curses', and plain curses' own.
    Spread alternate_start, plain_curses_start;
    // Stays 0 when plain curses was not measured.
    double over_plain_curses = 0;  // the ratio of their medians
    bool plain_curses_measured = false, plain_curses_pass = false;
    Spread run, eat, repaint, first_frame, start, rss, wait_switches, tick_rate, tick_preempted,
        tick_cpu, wait_cpu, latency, line_latency, tick_writes, run_writes, eat_writes, repaint_writes;
    // Every flag starts out false, so a figure that is never worked out shows as a failure.
    bool latency_pass = false, wait_pass = false, tick_pass = false, start_pass = false,
         rss_pass = false, arranged = false;
    // Horizontal looks at entries 0 and 1, vertical at 2 and 3, so `moves` must have been filled
    // by move_figures before.
    bool axis_pass(bool vertical) const {
        bool pass = true;
        for (std::size_t i = vertical ? 2 : 0; i < (vertical ? 4u : 2u); ++i)
            pass = pass && moves[i].pass;
        return pass;
    }
};

std::vector<MoveFigure> move_figures(const std::vector<GameResult>& games,
                                     const std::array<double, 4>& excess) {
    // The order right, left, down, up is relied on by axis_pass, move_cell, move_guard and the
    // printed captions, and the guards in `excess` follow it too.
    return {move_figure(games, "straight single move, to the right", right, excess[0]),
            move_figure(games, "straight single move, to the left", left, excess[1]),
            move_figure(games, "straight single move, down", down, excess[2]),
            move_figure(games, "straight single move, up", up, excess[3])};
}

void report_moves(const LineResult& line, Headline& h) {
    const std::vector<GameResult>& games = line.games;
    // Must be set before report_unwritable runs, which takes these medians as its reference.
    h.moves = move_figures(games, line.setup.move_excess);
    std::printf("  bytes (guard: no more beyond the bound than today, each direction):\n");
    for (const MoveFigure& figure : h.moves)
        print_move(figure);
    // Only counted and printed: a bound that differs over the whole screen changes no verdict
    // here.
    int checked = 0, differing = 0;
    for (const GameResult& game : games) {
        checked += game.bounds_checked;
        differing += game.bounds_differing;
    }
    std::printf("  the bound near the cells, checked over the whole screen on %d moves: %d differ\n",
                checked, differing);

    // Bytes and write calls are spread separately over the same bursts, so a printed pair of
    // medians need not come from one and the same burst.
    h.run = spread_of(collect(games, bursts(&GameResult::runs, &Burst::bytes)));
    h.eat = spread_of(collect(games, bursts(&GameResult::eats, &Burst::bytes)));
    h.repaint = spread_of(collect(games, bursts(&GameResult::repaints, &Burst::bytes)));
    h.run_writes = spread_of(collect(games, bursts(&GameResult::runs, &Burst::writes)));
    h.eat_writes = spread_of(collect(games, bursts(&GameResult::eats, &Burst::writes)));
    h.repaint_writes = spread_of(collect(games, bursts(&GameResult::repaints, &Burst::writes)));
    // Pools the frames of the separate starts with the first frame of each played game that did
    // not fail.
    std::vector<double> frame_bytes;
    for (const StartSample& s : line.starts)
        frame_bytes.push_back(static_cast<double>(s.bytes));
    for (double bytes : collect(games, one([](const GameResult& g) {
             return static_cast<double>(g.start.bytes);
         })))
        frame_bytes.push_back(bytes);
    h.first_frame = spread_of(frame_bytes);
    print_burst("run \"L\" (9 cells)", h.run, h.run_writes);
    print_burst("the move that eats (and its score)", h.eat, h.eat_writes);
    print_burst("Ctrl-L repaint", h.repaint, h.repaint_writes);
    print_spread("first frame", h.first_frame, "B");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Finds do not overlap, as the search resumes behind each match: "ab" is in "abab" twice. An
    // empty part counts as absent; find would match it at the same place over and over and the
    // loop would never end.
    for (std::size_t at = text.find(part); !part.empty() && at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Every wire figure rests on how the game arranges curses' drawing: curses
// loads the terminal's description without the scrolling capabilities and
// the alternate screen's switches, and curses mode is left and resumed once
// before the first frame (src/terminal/).
// A curses that no longer goes along scrolls for vertical moves, splits a
// move into several writes or flashes the alternate screen at start-up.
bool report_arrangement(const LineResult& line) {
    // Matches the control sequences that set a scrolling region (r), insert or delete lines (L, M)
    // or scroll (S, T), and the two-character ESC M and ESC D, which move up or down a line and
    // scroll at the edge.
    const std::regex scrolling(R"(\x1b\[[0-9;]*[rLMST]|\x1b[MD])");
    int vertical = 0, scrolled = 0, single = 0, split = 0;
    for (const GameResult& game : line.games) {
        for (const MoveSample& move : game.moves) {
            ++single;
            // Anything but exactly one write counts as split, and that includes a move for which
            // no write was counted.
            split += move.writes != 1;
            // Only vertical moves are searched for scrolling, and the printed share is of these
            // alone.
            if (move.step.y != 0) {
                ++vertical;
                scrolled += std::regex_search(move.sent, scrolling);
            }
        }
    }
    std::string enter = pty_harness::terminfo_string(line.setup.game.term, "smcup");
    std::string leave = pty_harness::terminfo_string(line.setup.game.term, "rmcup");
    // Both the separate starts and the played games' own starts are looked at, through pointers to
    // avoid copying the bytes they sent.
    std::vector<const StartSample*> starts;
    for (const StartSample& start : line.starts)
        starts.push_back(&start);
    for (const GameResult& game : line.games)
        starts.push_back(&game.start);
    int flashed = 0;
    // Entering the alternate screen once is the normal start. A second entry, or any exit before
    // the first frame is complete, means the screen was switched back and forth.
    for (const StartSample* start : starts)
        flashed += occurrences(start->sent, enter) > 1 || occurrences(start->sent, leave) > 0;
    // With no moves at all there is no evidence, so that fails as well.
    bool pass = single > 0 && scrolled == 0 && split == 0 && flashed == 0;
    std::printf("  %-42s %d of %d vertical moves scrolled, %d of %d moves in more than one write,"
                " %d of %zu first frames flashed the alternate screen  %s\n",
                "curses drawing as the game arranges it", scrolled, vertical, split, single,
                flashed, starts.size(), verdict(pass));
    if (!pass)
        std::printf("  *** the wire figures above no longer hold: curses has stopped taking the"
                    " game's arrangement (a new curses?); see src/terminal/ ***\n");
    return pass;
}

std::string move_bytes(const std::vector<MoveFigure>& moves) {
    // Gives the medians in the order of the list, joined by commas, such as "12, 10, 9, 9".
    std::string text;
    for (const MoveFigure& f : moves)
        text += (text.empty() ? "" : ", ") + formatted("%.0f", f.bytes.median);
    return text;
}

// The description curses loads must be the trimmed one even where the game
// cannot write a file: a move then sends the same bytes in each direction.
void report_unwritable(const LineResult& line, Headline& h) {
    // Leaves h.unwritable empty when nothing was measured, which print_table shows as a blank
    // cell.
    if (line.unwritable.empty())
        return;
    std::printf("  straight single moves with TMPDIR not writable (right, left, down, up), guard:"
                " the bytes as with a writable one (%s B):\n", move_bytes(h.moves).c_str());
    for (const UnwritableTmp& tmp : line.unwritable) {
        // The pass flag starts true and each direction can only clear it. The guards are handed
        // over to fill the figures, but the verdict here rests on the bytes alone.
        UnwritableFigure figure{tmp.tmpdir, move_figures(tmp.games, line.setup.move_excess), true};
        std::vector<const MoveFigure*> differing;
        std::string counts;
        for (std::size_t i = 0; i < figure.moves.size(); ++i) {
            const MoveFigure& f = figure.moves[i];
            // The medians must be equal, not merely close: fewer bytes than with a writable
            // directory fail just as more do. A direction without samples fails too.
            bool same = f.bytes.n > 0 && f.bytes.median == h.moves[i].bytes.median;
            figure.pass = figure.pass && same;
            if (!same)
                differing.push_back(&f);
            counts += (counts.empty() ? "" : ", ") + std::to_string(f.bytes.n);
        }
        std::string label = "TMPDIR=" + tmp.tmpdir;
        std::printf("  %-42s %s B  n=%s  %s\n", label.c_str(), move_bytes(figure.moves).c_str(),
                    counts.c_str(), verdict(figure.pass));
        // These pointers lead into figure.moves, so they are used up before the figure goes out of
        // scope at the end of the round.
        for (const MoveFigure* f : differing)
            if (f->example != nullptr)
                std::printf("      %s: %s\n", f->label.c_str(),
                            printable(f->example->sent).c_str());
        h.unwritable.push_back(figure);
    }
}

// The game's starts against the plain curses program's, which alternated
// with them on the same terminal.
void report_plain_curses(const LineResult& line, Headline& h) {
    // The measured flag stays false and the table's cell stays empty when the comparison was not
    // run.
    if (line.plain_curses_starts.empty())
        return;
    // Takes the separate starts only. The played games' starts, which report_costs adds to its own
    // figure, did not take turns with plain curses and would skew the comparison.
    std::vector<double> game, plain;
    for (const StartSample& s : line.starts)
        game.push_back(s.start_to_frame);
    for (const StartSample& s : line.plain_curses_starts)
        plain.push_back(s.start_to_frame);
    h.alternate_start = spread_of(game);
    h.plain_curses_start = spread_of(plain);
    // Also guards the division below: a median of 0 would give no usable ratio.
    h.plain_curses_measured = h.alternate_start.n > 0 && h.plain_curses_start.median > 0;
    if (h.plain_curses_measured)
        h.over_plain_curses = h.alternate_start.median / h.plain_curses_start.median;
    h.plain_curses_pass = h.plain_curses_measured && h.over_plain_curses <= plain_curses_budget;
    std::printf("  start to first complete frame, the game and plain curses (its box) in turn:\n");
    auto print_start = [](const char* label, const Spread& s) {
        std::printf("  %-42s %8.2f ms  [%.2f-%.2f]  n=%zu\n", label, s.median * 1e3, s.low * 1e3,
                    s.high * 1e3, s.n);
    };
    print_start("  the game", h.alternate_start);
    print_start("  plain curses", h.plain_curses_start);
    std::printf("  %-42s %8.3fx    budget <= %.2fx (goal %.2fx): %s\n",
                "  the game over plain curses, at the median", h.over_plain_curses,
                plain_curses_budget, plain_curses_goal, verdict(h.plain_curses_pass));
}

void report_costs(const LineResult& line, Headline& h) {
    const std::vector<GameResult>& games = line.games;
    h.latency = spread_of(collect(games, each(&GameResult::latencies)));
    h.line_latency = spread_of(collect(games, each(&GameResult::line_latencies)));
    // Passes on the difference of the medians, and only when both programs have samples. With 400
    // us for the game and 320 us for the echo program, the game's part is 80 us, within the 150.
    h.latency_pass = h.latency.n > 0 && h.line_latency.n > 0 &&
                     h.latency.median - h.line_latency.median <= latency_over_echo;
    std::printf("  %-42s p50 %.0f us, p99 %.0f us, max %.0f us  n=%zu  (target p99 <= %.0f ms)\n",
                "key to last byte (single moves)", h.latency.median * 1e6, h.latency.p99 * 1e6,
                h.latency.max * 1e6, h.latency.n, latency_target * 1e3);
    std::printf("  %-42s p50 %.0f us, p99 %.0f us, max %.0f us  n=%zu\n",
                "  the same for a program answering at once", h.line_latency.median * 1e6,
                h.line_latency.p99 * 1e6, h.line_latency.max * 1e6, h.line_latency.n);
    std::printf("  %-42s %8.0f us  guard <= %.0f us: %s\n", "  the game's own part, p50 beyond it",
                (h.latency.median - h.line_latency.median) * 1e6, latency_over_echo * 1e6,
                verdict(h.latency_pass));

    const std::vector<IdleResult>& idles = line.idles;
    Spread window = spread_of(idle_values(idles, [](const IdleResult& r) {
        return r.ticking.seconds;
    }));
    std::printf("  idle games, %.1f s without a key and %.1f s ticking after the first:\n",
                window.median, window.median);
    h.wait_cpu = spread_of(idle_values(idles, [](const IdleResult& r) {
        return r.before_first_key.cpu_seconds;
    }));
    h.wait_switches = spread_of(idle_values(idles, [](const IdleResult& r) {
        return static_cast<double>(r.before_first_key.switches);
    }));
    // The maximum decides, so a single switch in a single game fails even though the median stays
    // 0.
    h.wait_pass = h.wait_switches.n > 0 && h.wait_switches.max == 0;
    print_spread("before the first key: CPU time", h.wait_cpu, "ms", 1e3);
    // The bracket ends at the maximum and not at the spread's upper value, to show the figure the
    // verdict was given on.
    std::printf("  %-42s %8.0f     [%.0f-%.0f]  n=%zu  budget 0 in every game: %s\n",
                "before the first key: wakeups", h.wait_switches.median, h.wait_switches.low,
                h.wait_switches.max, h.wait_switches.n, verdict(h.wait_pass));

    h.tick_cpu = spread_of(idle_values(idles, [](const IdleResult& r) {
        return r.ticking.cpu_seconds;
    }));
    // The game's own wakeups: a preemption when its write wakes the
    // terminal's reader is the machine's doing, and follows its load.
    h.tick_rate = spread_of(idle_values(idles, [](const IdleResult& r) {
        // Example: 14 switches in 10 s, 2 of them involuntary, make (14 - 2) / 10 = 1.2 wakeups a
        // second, within the budget of 1.5.
        return static_cast<double>(r.ticking.switches - r.ticking.involuntary) /
               r.ticking.seconds;
    }));
    // The preemptions taken off above are reported on their own, so a loaded machine still shows
    // in the report without failing the game.
    Spread involuntary = spread_of(idle_values(idles, [](const IdleResult& r) {
        return static_cast<double>(r.ticking.involuntary) / r.ticking.seconds;
    }));
    Spread moved = spread_of(idle_values(idles, [](const IdleResult& r) {
        return static_cast<double>(r.ticking.moved) / r.ticking.seconds;
    }));
    h.tick_writes = spread_of(idle_values(idles, [](const IdleResult& r) {
        // At least one move is assumed, so a crawler that never moved while ticking doesn't cause
        // a division by zero; its writes are then shown undivided.
        return static_cast<double>(r.ticking.writes) / std::max(1, r.ticking.moved);
    }));
    // The median over the idle games decides here, unlike the wakeups before the first key, where
    // the worst game does.
    h.tick_pass = h.tick_rate.n > 0 && h.tick_rate.median <= tick_wakeup_budget;
    print_spread("idle ticking: CPU time", h.tick_cpu, "ms", 1e3);
    h.tick_preempted = involuntary;
    std::printf("  %-42s %8.2f /s  [%.2f-%.2f]  n=%zu  (and %.2f/s preempted; %.2f moves/s,"
                " %.1f writes each)  budget <= 1.5/s: %s\n",
                "idle ticking: the game's own wakeups", h.tick_rate.median, h.tick_rate.low,
                h.tick_rate.high, h.tick_rate.n, involuntary.median, moved.median,
                h.tick_writes.median, verdict(h.tick_pass));

    // Unlike the comparison with plain curses, this figure takes in the played games' starts too,
    // so its median can differ from the one printed there.
    std::vector<double> start_seconds;
    for (const StartSample& s : line.starts)
        start_seconds.push_back(s.start_to_frame);
    for (double seconds : collect(games, one([](const GameResult& g) {
             return g.start.start_to_frame;
         })))
        start_seconds.push_back(seconds);
    h.start = spread_of(start_seconds);
    // Judged at the median, so a few slow starts on a busy machine don't fail it.
    h.start_pass = h.start.n > 0 && h.start.median <= start_budget;
    std::printf("  %-42s %8.2f ms  [%.2f-%.2f]  n=%zu  budget <= 10 ms: %s\n",
                "start to first complete frame", h.start.median * 1e3, h.start.low * 1e3,
                h.start.high * 1e3, h.start.n, verdict(h.start_pass));

    report_plain_curses(line, h);

    h.rss = spread_of(collect(games, one([](const GameResult& g) {
        return static_cast<double>(g.peak_rss_kib);
    })));
    // The worst game decides, so every single one has to stay within the budget.
    h.rss_pass = h.rss.n > 0 && h.rss.max <= rss_budget_kib;
    std::printf("  %-42s %8.0f KiB [%.0f-%.0f]  n=%zu  budget <= 4 MiB in every game: %s\n",
                "peak resident memory (VmHWM)", h.rss.median, h.rss.low, h.rss.max, h.rss.n,
                verdict(h.rss_pass));
}

Headline report_line(const LineResult& line) {
    Headline h;
    h.label = line.setup.label;
    // Counts played and idle games with an error. Games with an unwritable TMPDIR are not in this
    // number; their errors are listed below.
    int failed = 0;
    for (const GameResult& game : line.games)
        failed += !game.error.empty();
    for (const IdleResult& idle : line.idles)
        failed += !idle.error.empty();
    // Read from the first game alone and taken as false when there is none; it serves only the
    // heading.
    bool nl_cr = !line.games.empty() && line.games.front().newline_returns_carriage;
    std::printf("\n== %s: %zu played and %zu idle games (%d failed); the game's line mode %s"
                " NL to CR-NL\n",
                h.label.c_str(), line.games.size(), line.idles.size(), failed,
                nl_cr ? "maps" : "does not map");
    for (const GameResult& game : line.games) {
        // A game that ran through but ended badly is listed without counting as failed. The number
        // printed is the raw wait status, so on Linux an exit code of 1 shows as 256 and a death
        // by signal 9 as 9.
        if (!game.error.empty())
            std::printf("  a game failed: %s\n", game.error.c_str());
        else if (!(WIFEXITED(game.exit_status) && WEXITSTATUS(game.exit_status) == 0))
            std::printf("  a game ended with status %d\n", game.exit_status);
    }
    for (const IdleResult& idle : line.idles)
        if (!idle.error.empty())
            std::printf("  an idle game failed: %s\n", idle.error.c_str());
    for (const UnwritableTmp& tmp : line.unwritable)
        for (const GameResult& game : tmp.games)
            if (!game.error.empty())
                std::printf("  a game with TMPDIR=%s failed: %s\n", tmp.tmpdir.c_str(),
                            game.error.c_str());
    // The moves come first because the comparison with an unwritable TMPDIR reads their medians.
    // The arrangement check follows the byte figures, as its warning speaks of "the wire figures
    // above".
    report_moves(line, h);
    report_unwritable(line, h);
    h.arranged = report_arrangement(line);
    report_costs(line, h);
    return h;
}

std::string move_cell(const Headline& h, bool vertical) {
    std::string text;
    // Writes median bytes over median bound for the axis's two directions and one verdict for
    // both, such as "14/11, 9/8 PASS"; one failing direction fails the cell.
    for (std::size_t i = vertical ? 2 : 0; i < (vertical ? 4u : 2u); ++i) {
        const MoveFigure& f = h.moves[i];
        text += (text.empty() ? "" : ", ") + formatted("%.0f/%.0f", f.bytes.median, f.bound.median);
    }
    return text + " " + verdict(h.axis_pass(vertical));
}

// Today's bytes beyond the bound on one axis, named by terminal where they
// differ between terminals.
std::string move_guard(const std::vector<Headline>& lines, bool vertical) {
    // Turns the two guards of an axis into text such as "+3, +1". Terminals are compared by this
    // text, so guards that round to the same whole numbers count as equal.
    auto guard = [vertical](const Headline& h) {
        std::size_t first = vertical ? 2 : 0;
        return formatted("+%.0f, +%.0f", h.moves[first].guard, h.moves[first + 1].guard);
    };
    // The first terminal's guard is the common one, and only terminals that differ from it are
    // named. If the second, labelled B, has +4, the result is "bound +3, +1; B +4, +1, as today".
    std::string common = lines.empty() ? "" : guard(lines.front()), text = common;
    for (const Headline& h : lines)
        if (guard(h) != common)
            text += "; " + h.label + " " + guard(h);
    return "bound " + text + ", as today";
}

void print_table(const std::vector<Headline>& lines) {
    // Prints a Markdown table with a column per terminal between the figure's name and its budget;
    // the dashes below need one group for each of these columns.
    std::printf("\n| figure (median) |");
    for (const Headline& h : lines)
        std::printf(" %s |", h.label.c_str());
    std::printf(" budget |\n|---|");
    for (std::size_t i = 0; i < lines.size(); ++i)
        std::printf("---|");
    std::printf("---|\n");
    // Prints one line of the table, calling `value` once per terminal in the order of the heading.
    // A figure without a budget passes an empty string.
    auto row = [&](const char* figure, const std::string& budget,
                   const std::function<std::string(const Headline&)>& value) {
        std::printf("| %s |", figure);
        for (const Headline& h : lines)
            std::printf(" %s |", value(h).c_str());
        std::printf(" %s |\n", budget.c_str());
    };
    row("single move right, left: bytes / bound", move_guard(lines, false),
        [](const Headline& h) { return move_cell(h, false); });
    row("single move down, up: bytes / bound", move_guard(lines, true),
        [](const Headline& h) { return move_cell(h, true); });
    row("single move right, left, down, up with TMPDIR not writable: bytes",
        "as with a writable one", [](const Headline& h) {
            // Joins the directories' results and gives one verdict for all of them; the text stays
            // empty, without a verdict, when none was tried.
            std::string text;
            bool pass = true;
            for (const UnwritableFigure& f : h.unwritable) {
                text += (text.empty() ? "" : "; ") + f.tmpdir + " " + move_bytes(f.moves);
                pass = pass && f.pass;
            }
            return text.empty() ? text : text + " " + verdict(pass);
        });
    auto burst = [](const Spread& bytes, const Spread& writes) {
        return formatted("%.0f B in %.0f writes", bytes.median, writes.median);
    };
    row("run \"L\"", "", [&](const Headline& h) { return burst(h.run, h.run_writes); });
    row("move that eats", "", [&](const Headline& h) { return burst(h.eat, h.eat_writes); });
    row("Ctrl-L repaint", "", [&](const Headline& h) { return burst(h.repaint, h.repaint_writes); });
    row("first frame", "",
        [](const Headline& h) { return formatted("%.0f B", h.first_frame.median); });
    row("drawn as the game arranges it", "always",
        [](const Headline& h) { return std::string(verdict(h.arranged)); });
    row("key to last byte, p50 / p99; p50 beyond the next row's",
        formatted("+%.0f us at p50 (target p99 <= %.0f ms)", latency_over_echo * 1e6,
                  latency_target * 1e3),
        [](const Headline& h) {
            return formatted("%.0f / %.0f us; +%.0f us ", h.latency.median * 1e6,
                             h.latency.p99 * 1e6,
                             (h.latency.median - h.line_latency.median) * 1e6) +
                   verdict(h.latency_pass);
        });
    row("the same for a program answering at once", "", [](const Headline& h) {
        return formatted("%.0f / %.0f us", h.line_latency.median * 1e6, h.line_latency.p99 * 1e6);
    });
    row("before the first key: CPU, wakeups (10 s)", "0 wakeups", [](const Headline& h) {
        // Sets the median CPU time beside the highest number of wakeups, the one its verdict rests
        // on.
        return formatted("%.2f ms, %.0f ", h.wait_cpu.median * 1e3, h.wait_switches.max) +
               verdict(h.wait_pass);
    });
    row("idle ticking: CPU, own wakeups, preemptions (10 s)", "own <= 1.5/s",
        [](const Headline& h) {
            return formatted("%.2f ms, %.2f/s, %.2f/s ", h.tick_cpu.median * 1e3,
                             h.tick_rate.median, h.tick_preempted.median) +
                   verdict(h.tick_pass);
        });
    row("write calls per single move", "", [](const Headline& h) {
        // Shown for information without a verdict; that each move takes one write is judged by the
        // arrangement check.
        std::string text;
        for (const MoveFigure& f : h.moves)
            text += (text.empty() ? "" : ", ") + formatted("%.0f", f.writes.median);
        return text + " (right, left, down, up)";
    });
    row("start to first frame", "<= 10 ms", [](const Headline& h) {
        return formatted("%.2f ms ", h.start.median * 1e3) + verdict(h.start_pass);
    });
    row("start to first frame in turn with plain curses: game / plain curses",
        formatted("<= %.2fx (goal %.2fx)", plain_curses_budget, plain_curses_goal),
        [](const Headline& h) {
            // Without starts of plain curses the cell stays blank and shows no failure.
            if (h.plain_curses_start.n == 0)
                return std::string();
            return formatted("%.2f / %.2f ms, %.3fx ", h.alternate_start.median * 1e3,
                             h.plain_curses_start.median * 1e3, h.over_plain_curses) +
                   verdict(h.plain_curses_pass);
        });
    row("peak resident memory (worst game)", "<= 4 MiB", [](const Headline& h) {
        // The maximum over the games and not the median, as the row's name says.
        return formatted("%.0f KiB ", h.rss.max) + verdict(h.rss_pass);
    });
}

}  // namespace

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, so pinning it to two of eight gives 2. It
    // returns 0 when the mask can't be read.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    // Takes the first two numbers of the file and leaves the rest. If it can't be read, both stay
    // empty and only the captions are printed.
    std::string one, five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

bool print_report(const std::vector<LineResult>& lines, const std::string& load_before) {
    std::time_t t = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&t));
    std::printf("\nmachine: %d processors (nproc), %s; load average %s before, %s after\n",
                processors(), date, load_before.c_str(), load_average().c_str());
    // The headlines point to example moves inside `lines`, which the caller keeps alive
    // throughout.
    std::vector<Headline> headlines;
    // Tells whether the measurement can be relied on, not whether the budgets were met: a failed
    // latency or memory verdict leaves it true.
    bool measured = true;
    for (const LineResult& line : lines) {
        headlines.push_back(report_line(line));
        // The arrangement is the one verdict that counts here, because the wire figures mean
        // nothing without it.
        measured = measured && headlines.back().arranged;
        // Any game with an error makes the result false, be it played, idle or run with an
        // unwritable TMPDIR. The report is still printed in full, from the games that went
        // through.
        for (const GameResult& game : line.games)
            measured = measured && game.error.empty();
        for (const IdleResult& idle : line.idles)
            measured = measured && idle.error.empty();
        for (const UnwritableTmp& tmp : line.unwritable)
            for (const GameResult& game : tmp.games)
                measured = measured && game.error.empty();
    }
    std::printf("\n== Summary: %d processors (nproc), %s\n", processors(), date);
    print_table(headlines);
    return measured;
}

}  // namespace bench
