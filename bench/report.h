// Printing what the games measured: each figure as a median with its spread,
// the lower bound and ratio for single moves, the verdicts, and a markdown
// table of the headline figures.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "session.h"

namespace bench {

struct LineSetup {
    std::string label;  // how the report names this terminal
    GameSetup game;
    int games = 0;
    // Bytes a single move sends beyond its bound today (right, left, down,
    // up): the guard against a move that costs more than it does now.
    std::array<double, 4> move_excess{};
};

struct LineResult {
    LineSetup setup;
    std::vector<GameResult> games;
    std::vector<IdleResult> idles;
    std::vector<StartSample> starts;  // games started only for their first frame
};

int processors();           // as nproc counts them
std::string load_average();  // of the last 1 and 5 minutes

// Prints everything; returns false when a game could not be measured or
// curses no longer draws as the game arranges it.
bool print_report(const std::vector<LineResult>& lines, const std::string& load_before);

}  // namespace bench
