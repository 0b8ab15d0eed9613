// A real curses screen on a pseudo-terminal of a chosen size, with the game's
// windows on it, plus helpers to lay out the board, read cells back and catch
// the exact bytes and status of an ending. Every case starts from fresh state.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/lifecycle.h"
#include "terminal/terminal.h"
#include "play/play.h"

namespace zarn_test {

using zarn::Point;

// What an ending left behind in the child process of a death test.
struct Ending {
    std::string out;          // every byte written to standard output
    std::string err;          // every byte written to standard error
    std::string curses_mode;  // "ended" or "active", as seen at exit
};

// Names for table rows, made of letters, digits and underscores, so that
// each row reads as a test name.
std::string key_label(int key);
std::string text_label(const std::string& text);

class ScreenTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Opens the terminal; with_windows also lays out the game's windows.
    void open_screen(int cols, int lines, const char* term = "xterm-256color",
                     bool with_windows = true);

    // Reading back. Corners (line-drawing characters) read as '+'. Reading
    // keeps the window's cursor where it was.
    static char cell(int x, int y);
    static std::vector<std::string> field_rows();
    static std::vector<std::string> field_rows(int first, int last);
    static std::string status_line();
    static std::string terminal_row(int row);  // what curses has sent to the terminal
    static int blank_interior_cells();

    // Arranging the board.
    static void put(int x, int y, char character);
    static void lay_crawler(const std::vector<Point>& cells);  // head first
    static void move_food_to(int x, int y, char digit);
    // On 18x5: the crawler filling the interior but (1, 2), head at (2, 2).
    static std::vector<Point> nearly_full_crawler();

    // Replays a key as the main loop would; returns the number of turns.
    static int play_run(int key);
    static double seconds_until_tick();

    // Terminal output since the last clear, waited for with a deadline.
    void clear_output();
    void stop_draining();
    bool wait_for_output(const std::string& wanted, double seconds = 2.0);

    // Death tests: call capture_ending() in the child right before the
    // ending; read_ending() in the parent afterwards.
    static void capture_ending();
    Ending read_ending();

private:
    void drain();
    static void release_crawler();
    static void reset_game_state();

    int master_ = -1;
    FILE* output_ = nullptr;
    FILE* input_ = nullptr;
    SCREEN* screen_ = nullptr;
    std::thread drainer_;
    std::atomic<bool> stop_draining_{false};
    std::mutex output_mutex_;
    std::string terminal_output_;
    bool owns_capture_ = false;
};

}  // namespace zarn_test
