// One game in tmux, a terminal people use: the board it shows, a move, and
// the game-over text left in the pane after Ctrl-D. A private server on a
// socket of its own is started for the case and killed at its end.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "checks.h"

namespace e2e {
namespace {

std::string shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

class Tmux_server {
public:
    Tmux_server()
        : socket_("zarn-e2e-" + std::to_string(::getpid())),
          dir_(testing::TempDir() + socket_)
    {
        shell("mkdir -p '" + dir_ + "'");
        std::ofstream(dir_ + "/tmux.conf") << "set -g remain-on-exit on\nset -g status off\n";
    }
    ~Tmux_server() { tmux("kill-server"); shell("rm -rf '" + dir_ + "'"); }

    std::string tmux(const std::string& args) const
    {
        return shell("env -u TMUX TMUX_TMPDIR='" + dir_ + "' " TMUX_BINARY " -L " + socket_ + " -f '" + dir_ +
                   "/tmux.conf' " + args);
    }
    std::vector<std::string> pane() const
    {
        std::vector<std::string> rows;
        std::istringstream text(tmux("capture-pane -p -t game"));
        for (std::string row; std::getline(text, row);)
            rows.push_back(row);
        return rows;
    }
    // Polls the pane, as a person glancing at it would, until it shows `wanted`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& wanted) const
    {
        auto deadline = Clock::now() + generous;
        while (Clock::now() < deadline) {
            if (wanted(pane()))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string dump() const
    {
        std::string out;
        for (const std::string& row : pane())
            out += "|" + row + "|\n";
        return out;
    }

private:
    std::string socket_;
    std::string dir_;
};

// Cells in a captured row: the corners may come as UTF-8 box characters.
std::size_t glyphs(const std::string& row)
{
    std::size_t count = 0;
    for (unsigned char c : row)
        count += (c & 0xc0) != 0x80;
    return count;
}

// The digit lands on a random cell, perhaps inside the part compared: it
// counts as a blank there.
bool row_starts(const std::vector<std::string>& rows, std::size_t row, const std::string& text)
{
    if (rows.size() <= row)
        return false;
    std::string shown = rows[row].substr(0, text.size());
    for (char& c : shown)
        if (c >= '1' && c <= '9')
            c = ' ';
    return shown == text;
}

// The field cell of the digit the pane shows. Only the border rows hold box
// characters, so in the others a byte's place is its column.
std::optional<Cell> digit_in(const std::vector<std::string>& rows)
{
    for (std::size_t row = 2; row + 1 < rows.size(); ++row)
        for (std::size_t col = 0; col < rows[row].size(); ++col)
            if (rows[row][col] >= '1' && rows[row][col] <= '9')
                return Cell{static_cast<int>(col), static_cast<int>(row) - 1};
    return std::nullopt;
}

TEST(Tmux, PlaysAFewKeysInARealTerminal)
{
    Tmux_server server;
    // The game runs under a shell that stays, as a player's does: tmux can
    // take a pane whose only program ended for dead before it has read that
    // program's last bytes, here the game-over text (1 run in 3,000 lost it
    // on a loaded machine).
    server.tmux("new-session -d -s game -x 80 -y 24 '" ZARN_BINARY "; sleep 600'");
    ASSERT_TRUE(server.wait_for([](const std::vector<std::string>& rows) {
        return row_starts(rows, 0, " Zarn") && row_starts(rows, 13, "* ooooooo@ ") && digit_in(rows);
    })) << server.dump();
    // Up and right, or down and right where the digit stands on the way up:
    // eaten, it would keep the tail where the rows below expect it gone.
    auto digit = digit_in(server.pane());
    bool way_down = digit == Cell{9, 11} || digit == Cell{10, 11};
    std::size_t moved_row = way_down ? 14 : 12;
    // capture-pane drops trailing blanks: every field row ends with the
    // border in column 78, and column 79 stays empty. Without a client
    // attached tmux shows corners drawn through the line-drawing switch by
    // their ACS letters; in a UTF-8 locale they come as box characters.
    auto rows = server.pane();
    ASSERT_GE(rows.size(), 24u);
    for (std::size_t row = 1; row < 24; ++row)
        EXPECT_EQ(glyphs(rows[row]), 79u) << row << ": " << rows[row];
    auto corner = [&](std::size_t row, bool at_end) {
        std::string text = rows[row];
        return at_end ? text.substr(text.rfind('*') + 1) : text.substr(0, text.find('*'));
    };
    EXPECT_TRUE(corner(1, false) == "l" || corner(1, false) == "┌") << rows[1];
    EXPECT_TRUE(corner(1, true) == "k" || corner(1, true) == "┐") << rows[1];
    EXPECT_TRUE(corner(23, false) == "m" || corner(23, false) == "└") << rows[23];
    EXPECT_TRUE(corner(23, true) == "j" || corner(23, true) == "┘") << rows[23];
    server.tmux(way_down ? "send-keys -t game j l" : "send-keys -t game k l");
    EXPECT_TRUE(server.wait_for([&](const std::vector<std::string>& now) {
        if (row_starts(now, moved_row, "*        o@") && row_starts(now, 13, "*   oooooo "))
            return true;
        // The head went up (or down), then right. Each capture is a tmux
        // command of its own; one more than a second late (as under an
        // emulator) finds idle ticks carrying the head on along that row.
        if (now.size() <= moved_row || !row_starts(now, moved_row, "*        oo"))
            return false;
        std::size_t head = now[moved_row].find_first_not_of('o', 9);
        return head != std::string::npos && now[moved_row][head] == '@';
    })) << server.dump();
    server.tmux("send-keys -t game C-d");
    EXPECT_TRUE(server.wait_for([](const std::vector<std::string>& now) {
        for (std::size_t i = 0; i + 1 < now.size(); ++i)
            // Idle ticks that carried the head on may have eaten a digit:
            // any score will do.
            if (now[i] == "Well, you ran into something and the game is over." &&
                now[i + 1].rfind("Your final score was ", 0) == 0)
                return true;
        return false;
    })) << server.dump();
}

}  // namespace
}  // namespace e2e
