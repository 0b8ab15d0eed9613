// The cost of choosing the digit's cell (pick_food_cell) and of placing the
// digit (place_food), on curses screens of 80x24 and 500x200 writing to
// /dev/null, with the interior full but for 1, 10 or 1000 free cells, or
// nearly empty (only a starting crawler's cells taken).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lifecycle/lifecycle.h"
#include "play/play.h"

namespace {

constexpr long nearly_empty = -1;

struct FieldCase {
    int cols;
    int lines;
    long free_cells;  // or nearly_empty
};

const FieldCase cases[] = {
    {80, 24, 1},    {80, 24, 10},    {80, 24, 1000},    {80, 24, nearly_empty},
    {500, 200, 1},  {500, 200, 10},  {500, 200, 1000},  {500, 200, nearly_empty},
};

std::string name_of(const char* function, const FieldCase& c) {
    std::string free = c.free_cells == nearly_empty ? "nearly_empty"
                                                    : std::to_string(c.free_cells) + "_free";
    return std::string(function) + "/" + std::to_string(c.cols) + "x" + std::to_string(c.lines) +
           "/" + free;
}

// A curses screen of the case's size on /dev/null, laid out as the game lays
// it out, its interior filled with body cells but for the free ones.
class FoodField {
public:
    explicit FoodField(const FieldCase& c) {
        setenv("COLUMNS", std::to_string(c.cols).c_str(), 1);
        setenv("LINES", std::to_string(c.lines).c_str(), 1);
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        screen_ = newterm("xterm-256color", out_, in_);
        if (screen_ == nullptr) {
            std::fprintf(stderr, "zarn_food_bench: newterm failed\n");
            std::exit(1);
        }
        set_term(screen_);
        zarn::open_windows();
        fill(c.free_cells);
        wrefresh(zarn::field_win);
        // The win test compares the crawler's length with the whole interior.
        zarn::crawler_length = 2;
        std::srand(1);
    }

    ~FoodField() {
        delwin(zarn::field_win);
        delwin(zarn::status_win);
        endwin();
        delscreen(screen_);
        std::fclose(out_);
        std::fclose(in_);
    }

    FoodField(const FoodField&) = delete;
    FoodField& operator=(const FoodField&) = delete;

    long interior() const { return interior_; }
    long free_cells() const { return free_; }

private:
    void fill(long free_cells) {
        int rows = zarn::layout_lines - 3;
        int cols = zarn::layout_cols - 3;
        interior_ = static_cast<long>(rows) * cols;
        std::vector<char> taken(static_cast<std::size_t>(interior_), 1);
        if (free_cells == nearly_empty) {
            std::fill(taken.begin(), taken.end(), 0);
            long middle = (rows / 2) * static_cast<long>(cols);
            for (long i = 0; i < 8; ++i)
                taken[static_cast<std::size_t>(middle + 2 + i)] = 1;
        } else {
            std::vector<long> order(static_cast<std::size_t>(interior_));
            for (long i = 0; i < interior_; ++i)
                order[static_cast<std::size_t>(i)] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
            for (long i = 0; i < free_cells; ++i)
                taken[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = 0;
        }
        free_ = std::count(taken.begin(), taken.end(), 0);
        for (long i = 0; i < interior_; ++i)
            mvwaddch(zarn::field_win, static_cast<int>(1 + i / cols), static_cast<int>(1 + i % cols),
                     taken[static_cast<std::size_t>(i)] ? 'o' : ' ');
    }

    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    SCREEN* screen_ = nullptr;
    long interior_ = 0;
    long free_ = 0;
};

void expected_tries(benchmark::State& state, const FoodField& field) {
    char label[48];
    std::snprintf(label, sizeof label, "%.0f tries expected",
                  static_cast<double>(field.interior()) / static_cast<double>(field.free_cells()));
    state.SetLabel(label);
}

void time_pick_food_cell(benchmark::State& state, const FieldCase& c) {
    FoodField field(c);
    zarn::Point cell = {0, 0};
    for (auto _ : state) {
        zarn::pick_food_cell(cell);
        benchmark::DoNotOptimize(cell);
    }
    expected_tries(state, field);
}

// Each placing takes a free cell; it is blanked again outside the timing.
void time_place_food(benchmark::State& state, const FieldCase& c) {
    FoodField field(c);
    for (auto _ : state) {
        zarn::place_food();
        state.PauseTiming();
        mvwaddch(zarn::field_win, zarn::food_cell.y, zarn::food_cell.x, ' ');
        wrefresh(zarn::field_win);
        state.ResumeTiming();
    }
    expected_tries(state, field);
}

void register_all() {
    for (const FieldCase& c : cases) {
        for (auto [function, body] : {std::pair{"pick_food_cell", &time_pick_food_cell},
                                      std::pair{"place_food", &time_place_food}}) {
            benchmark::RegisterBenchmark(name_of(function, c).c_str(),
                                         [c, body = body](benchmark::State& state) { body(state, c); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

// Five short repetitions of each, aggregates only, unless the command line
// says otherwise (later flags win).
int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                              "--benchmark_min_time=0.1"};
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    register_all();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
