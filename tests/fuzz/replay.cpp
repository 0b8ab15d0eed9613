// Replays fuzz inputs without libFuzzer, so that the committed seed and
// regression inputs run with any compiler: each argument is a file or a
// directory of them (names starting with '.' are skipped; a directory may
// be empty, a missing path is an error). One line per game on stderr.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& argument) {
    std::vector<fs::path> found;
    if (!fs::is_directory(argument))
        return {argument};
    std::fprintf(stderr, "%s:\n", argument.c_str());
    for (const fs::directory_entry& entry : fs::directory_iterator(argument))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

bool replay(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    fuzz::Tally before = fuzz::tally;
    fuzz::play_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const fuzz::Tally& after = fuzz::tally;
    std::fprintf(stderr, "%s: %zu bytes, %ld games: %ld game over, %ld won, %ld out of memory, %ld unfinished\n",
                 path.c_str(), bytes.size(), after.games - before.games, after.game_overs - before.game_overs,
                 after.wins - before.wins, after.allocation_failures - before.allocation_failures,
                 after.unfinished - before.unfinished);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fuzz::prepare();
    fuzz::report_games = true;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s input-file-or-directory...\n", argv[0]);
        return 2;
    }
    long replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& path : inputs_in(argv[i])) {
            if (!replay(path))
                return 1;
            ++replayed;
        }
    }
    std::fprintf(stderr, "%ld inputs replayed\n", replayed);
    return 0;
}
