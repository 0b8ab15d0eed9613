// What Zarn sends down the wire and takes from the machine: games on an
// 80x24 pseudo-terminal as xterm-256color, as vt100 and at 1200 baud. Starts
// are timed one at a time, on xterm-256color each followed by a start of a
// plain curses program; idle games run side by side with nothing else, and
// played games follow one after another, on xterm-256color also some with a
// TMPDIR the game cannot write to.
// Usage: zarn_wire_bench [--zarn PATH] [--games N] [--starts N] [--tmpdir DIR] [--quick]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "move_bound.h"
#include "report.h"
#include "session.h"

namespace {

struct Options {
    std::string zarn = ZARN_BINARY;
    int games = 5;    // for xterm-256color; the other lines get 3
    // Extra games per line that only time their start. On a shared machine
    // the game's median over plain curses' moved by 10 % and more from one
    // run to the next with 15 of each, more than the margin it is judged by.
    int starts = 41;
    int unwritable_games = 2;  // for each TMPDIR the game cannot write to
    std::string tmpdir;  // the games' TMPDIR; by default one of each terminal's own
    double idle_seconds = 10;
    bench::PlayPlan plan;
};

// Enough single moves in each direction to compare their bytes: the
// horizontal passes and two vertical passes each way.
bench::PlayPlan moves_only(const bench::PlayPlan& plan) {
    bench::PlayPlan moves = plan;
    moves.vertical_passes = 4;
    moves.runs = moves.repaints = moves.eats = 0;
    return moves;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--zarn" && has_value) {
            options.zarn = argv[++i];
        } else if (arg == "--games" && has_value) {
            options.games = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--starts" && has_value) {
            options.starts = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--tmpdir" && has_value) {
            options.tmpdir = argv[++i];
        } else if (arg == "--quick") {
            options.games = 1;
            options.starts = 3;
            options.unwritable_games = 1;
            options.idle_seconds = 3;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--zarn PATH] [--games N] [--starts N] [--tmpdir DIR] [--quick]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

std::string own_path() {
    char path[4096];
    // readlink writes no terminator, so the returned length marks the end; a failure gives an
    // empty path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::vector<bench::LineSetup> lines_for(const Options& options) {
    auto setup = [&](const char* term, speed_t speed) {
        bench::GameSetup game;
        game.program = options.zarn;
        game.term = term;
        game.speed = speed;
        if (!options.tmpdir.empty())
            game.environment.push_back("TMPDIR=" + options.tmpdir);
        return game;
    };
    int others = options.games == 1 ? 1 : std::max(2, (options.games * 3 + 4) / 5);
    // Curses jumps more than eight cells to a middle column by a full address
    // and sends changed rows from the top down, where the bound moves
    // relatively and from the cursor: so left, down and up cost more.
    std::array<double, 4> xterm_excess{1, 4, 7, 12}, vt100_excess{1, 4, 7, 13};
    std::vector<bench::LineSetup> lines = {
        {"xterm-256color", setup("xterm-256color", B38400), options.games, xterm_excess, {}, {}},
        {"vt100", setup("vt100", B38400), others, vt100_excess, {}, {}},
        {"xterm-256color, 1200 baud", setup("xterm-256color", B1200), others, xterm_excess, {}, {}},
    };
    bench::LineSetup& xterm = lines.front();
    xterm.plain_curses = xterm.game;
    xterm.plain_curses->program = ZARN_PLAIN_CURSES;
    // A directory that is not there, and one that even root cannot create
    // anything in.
    xterm.unwritable_tmpdirs = {"/nonexistent", "/proc/self"};
    return lines;
}

// Runs every job at once and waits for all of them.
void side_by_side(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::thread> threads;
    for (const std::function<void()>& job : jobs)
        threads.emplace_back(job);
    for (std::thread& thread : threads)
        thread.join();
}

void measure(const Options& options, std::vector<bench::LineResult>& results,
             const std::vector<bench::Motions>& motions) {
    bench::GameSetup echo = results.front().setup.game;
    echo.program = own_path();
    echo.args = {"--echo"};
    std::printf("timing %d starts per terminal, one after another, on %s each followed by one"
                " of plain curses\n", options.starts, results.front().setup.label.c_str());
    std::fflush(stdout);
    for (bench::LineResult& line : results) {
        const std::optional<bench::GameSetup>& plain = line.setup.plain_curses;
        for (int n = 0; n < options.starts; ++n) {
            line.starts.push_back(bench::start_only(line.setup.game, options.plan.quiet));
            if (plain)
                line.plain_curses_starts.push_back(
                    bench::plain_curses_start(*plain, options.plan.quiet));
        }
    }

    // Their starts are spread over a second, so that their ticks do not
    // fall due all at once.
    std::vector<std::function<void()>> jobs;
    std::size_t idle_count = 0;
    for (bench::LineResult& line : results)
        idle_count += static_cast<std::size_t>(line.setup.games);
    for (bench::LineResult& line : results) {
        line.idles.resize(static_cast<std::size_t>(line.setup.games));
        for (bench::IdleResult& idle : line.idles) {
            double delay = static_cast<double>(jobs.size()) / static_cast<double>(idle_count);
            jobs.push_back([&line, &idle, &options, delay] {
                std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                idle = bench::idle_game(line.setup.game, options.idle_seconds, options.plan.quiet);
            });
        }
    }
    std::printf("%zu idle games side by side, %.0f s before the first key and %.0f s after\n",
                jobs.size(), options.idle_seconds, options.idle_seconds);
    std::fflush(stdout);
    side_by_side(jobs);

    std::printf("%zu games played one after another\n", jobs.size());
    std::fflush(stdout);
    for (bench::LineResult& line : results)
        for (int n = 0; n < line.setup.games; ++n)
            line.games.push_back(bench::play_game(line.setup.game, echo, options.plan));

    for (bench::LineResult& line : results) {
        for (const std::string& tmpdir : line.setup.unwritable_tmpdirs) {
            std::printf("%d games on %s with TMPDIR=%s, one after another\n",
                        options.unwritable_games, line.setup.label.c_str(), tmpdir.c_str());
            std::fflush(stdout);
            bench::GameSetup game = line.setup.game;
            game.environment.push_back("TMPDIR=" + tmpdir);
            line.unwritable.push_back({tmpdir, {}});
            for (int n = 0; n < options.unwritable_games; ++n)
                line.unwritable.back().games.push_back(
                    bench::play_game(game, echo, moves_only(options.plan)));
        }
    }

    jobs.clear();
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (bench::GameResult& game : results[i].games)
            jobs.push_back([&game, &motions, i] { bench::price_moves(game, motions[i]); });
        for (bench::UnwritableTmp& tmp : results[i].unwritable)
            for (bench::GameResult& game : tmp.games)
                jobs.push_back([&game, &motions, i] { bench::price_moves(game, motions[i]); });
    }
    side_by_side(jobs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--echo") == 0)
        return bench::echo_keys();
    Options options = parse(argc, argv);
    std::string load_before = bench::load_average();
    std::printf("zarn_wire_bench: %s on an 80x24 pseudo-terminal\n", options.zarn.c_str());
    if (std::stod(load_before) > bench::processors() / 2.0)
        std::printf("note: the machine is busy (load average %s on %d processors); timings will"
                    " show it\n", load_before.c_str(), bench::processors());
    std::vector<bench::LineResult> results;
    std::vector<bench::Motions> motions;
    try {
        for (const bench::LineSetup& setup : lines_for(options)) {
            results.push_back({setup, {}, {}, {}, {}, {}});
            motions.push_back(bench::load_motions(setup.game.term, setup.game.rows, setup.game.cols));
        }
        measure(options, results, motions);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zarn_wire_bench: %s\n", failure.what());
        return 1;
    }
    return bench::print_report(results, load_before) ? 0 : 1;
}
