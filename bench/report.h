// Printing what the games measured: each figure as a median with its spread,
// the lower bound and ratio for single moves, the start-up against the plain
// curses program's, the verdicts, and a markdown table of the headline
// figures.
#pragma once

#include <array>
#include <optional>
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
    // The plain curses program, when the game's starts alternate with its
    // own on this terminal.
    std::optional<GameSetup> plain_curses;
    // Where the game cannot write, for games played with each as TMPDIR: the
    // trimmed description must reach curses without a file.
    std::vector<std::string> unwritable_tmpdirs;
};

// Games played with one TMPDIR the game cannot write to.
struct UnwritableTmp {
    std::string tmpdir;
    std::vector<GameResult> games;
};

struct LineResult {
    LineSetup setup;
    std::vector<GameResult> games;
    std::vector<IdleResult> idles;
    std::vector<StartSample> starts;  // games started only for their first frame
    std::vector<StartSample> plain_curses_starts;  // one after each of those
    std::vector<UnwritableTmp> unwritable;  // one for each of the setup's TMPDIRs
};

int processors();           // as nproc counts them
std::string load_average();  // of the last 1 and 5 minutes

// Prints everything; returns false when a game could not be measured or
// curses no longer draws as the game arranges it.
bool print_report(const std::vector<LineResult>& lines, const std::string& load_before);

}  // namespace bench
