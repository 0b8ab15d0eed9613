// The game in tmux, a terminal people use: the board it shows, a move, and
// the game-over text left in the pane after Ctrl-D; and jobs of an
// interactive bash there, the game in a pipeline or under a wrapper script,
// suspended, sent to the background and back, and killed. A private server
// on a socket of its own is started for each case and killed at its end.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "checks.h"

namespace pty_harness {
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
    // Whatever still runs in the pane goes too: a game stopped with a hang-up
    // pending would outlive the server.
    ~Tmux_server()
    {
        for (pid_t left : descendants(pane_pid()))
            ::kill(left, SIGKILL);
        tmux("kill-server");
        shell("rm -rf '" + dir_ + "'");
    }
    const std::string& dir() const { return dir_; }
    pid_t pane_pid() const { return std::atoi(tmux("display-message -p -t game '#{pane_pid}'").c_str()); }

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
    // Types the text, then Enter.
    void type_line(const std::string& text) const
    {
        tmux("send-keys -t game -l '" + text + "'");
        tmux("send-keys -t game Enter");
    }
    // Until the cursor stands on the shell's prompt ("$ "): keys typed ahead
    // while a job still holds the terminal may be dropped with its modes.
    bool wait_for_prompt() const
    {
        return wait_for([this](const std::vector<std::string>& rows) {
            std::size_t row = std::atoi(tmux("display-message -p -t game '#{cursor_y}'").c_str());
            return row < rows.size() && rows[row].rfind("$", 0) == 0;
        });
    }
    // Polls the pane, as a person glancing at it would, until it shows `wanted`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& wanted) const
    {
        // Every 50 ms; the tmux server is not ours to watch, so no allowance.
        return poll_until([&] { return wanted(pane()); }, generous, {}, 50ms);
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

// --- Jobs of an interactive shell -----------------------------------------

// The first board, wherever the digit stands.
bool shows_first_board(const std::vector<std::string>& rows)
{
    return row_starts(rows, 0, " Zarn") && row_starts(rows, 13, "* ooooooo@ ");
}

bool shows_game_over(const std::vector<std::string>& rows)
{
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i] == "Well, you ran into something and the game is over." &&
            rows[i + 1].rfind("Your final score was ", 0) == 0)
            return true;
    return false;
}

struct Job_case {
    const char* name;
    const char* command;  // the job, as typed; $Z is the game
    bool suspended;       // started in the foreground and suspended with Ctrl-Z, else started with &
    // What the shell does with the job once it has stopped in the background.
    enum Then { bg_then_fg, fg, kill } then;
};

void PrintTo(const Job_case& c, std::ostream* os) { *os << c.name; }

class Shell_job : public testing::TestWithParam<Job_case> {};

// The job stops as a whole where the game waits for the foreground, so bash
// reports it stopped, its fg continues the game and its kill ends every
// process of the job. Nothing is left in TMPDIR.
TEST_P(Shell_job, StopsAsAWholeAndTheShellsFgAndKillReachIt)
{
    const Job_case& c = GetParam();
    // A real shell in tmux spoils an attempt now and then, about 1 in 5,000
    // on a loaded machine (a prompt hidden, a job not seen to stop again,
    // once a game that ended at the suspend), for reasons not pinned down;
    // a fault such as a job left hanging or running fails every attempt.
    retry_up_to_three_times_if_failed([&] {
        Tmux_server server;
        std::string tmp = server.dir() + "/tmp";
        std::filesystem::create_directory(tmp);
        server.tmux("new-session -d -s game -x 80 -y 24 \"env PS1='$ ' Z='" ZARN_BINARY "' TMPDIR='" +
                    tmp + "' /bin/bash --norc --noprofile -i\"");
        // Job changes are reported at once, not at the next prompt.
        ASSERT_TRUE(server.wait_for_prompt()) << server.dump();
        server.type_line("set -b");
        server.type_line(c.command);
        pid_t shell = server.pane_pid();
        // Every process of the job stopped, as the shell sees it: the pane
        // cannot tell, for what the game writes through `cat` comes late.
        auto job_stopped = [&](const auto&) {
            std::vector<pid_t> job = descendants(shell);
            return !job.empty() &&
                   std::all_of(job.begin(), job.end(), [](pid_t pid) { return state_of(pid) == 'T'; });
        };
        if (c.suspended) {
            ASSERT_TRUE(server.wait_for(shows_first_board)) << server.dump();
            server.tmux("send-keys -t game C-z");
            ASSERT_TRUE(server.wait_for(job_stopped)) << "not stopped by Ctrl-Z\n" << server.dump();
            // The wrapper shell stops at once, and bash may print its prompt
            // before the game has left its screen, which then hides it: an empty
            // line brings a fresh one, typed once every process has stopped and
            // so has written all it will.
            server.type_line("");
            ASSERT_TRUE(server.wait_for_prompt()) << server.dump();
            // The file tells that bg has sent its SIGCONT; the job then stops
            // again by itself. A job to be killed is killed as it stopped.
            if (c.then == Job_case::bg_then_fg) {
                std::string continued = server.dir() + "/continued";
                server.type_line("bg; : > '" + continued + "'");
                ASSERT_TRUE(server.wait_for([&](const auto&) { return std::filesystem::exists(continued); }))
                    << "bg did not run\n" << server.dump();
            }
        }
        auto where_the_job_stands = [&] {
            std::string text;
            for (pid_t pid : descendants(shell))
                text += whereabouts(pid) + "\n";
            return text;
        };
        ASSERT_TRUE(server.wait_for(job_stopped))
            << "the job was not seen stopped in the background:\n" << where_the_job_stands() << server.dump();
        if (c.then == Job_case::kill) {
            server.type_line("kill %1");
            // Every process of the job ends. Whether bash has yet reaped them and
            // said so is bash's affair: on a loaded machine a plain job of
            // `sh -c 'kill -TTOU 0; sleep 100' | cat` killed so was seen left as
            // two zombies, and bash still calling it stopped, 5 times in 60.
            auto ended = [](pid_t pid) { char state = state_of(pid); return state == 0 || state == 'Z'; };
            EXPECT_TRUE(server.wait_for([&](const auto&) {
                std::vector<pid_t> job = descendants(shell);
                return std::all_of(job.begin(), job.end(), ended);
            })) << "left running: " << descendants(shell).size() << " processes\n" << server.dump();
        } else {
            server.type_line("fg");
            ASSERT_TRUE(server.wait_for(shows_first_board)) << "the game did not come back\n" << server.dump();
            server.tmux("send-keys -t game C-d");
            EXPECT_TRUE(server.wait_for(shows_game_over)) << server.dump();
        }
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left in TMPDIR";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shell_job,
    testing::Values(Job_case{"pipeline_suspended_bg_fg", "$Z | cat", true, Job_case::bg_then_fg},
                    Job_case{"wrapper_suspended_bg_fg", "sh -c \"$Z; :\"", true, Job_case::bg_then_fg},
                    Job_case{"alone_suspended_killed", "$Z", true, Job_case::kill},
                    Job_case{"pipeline_suspended_killed", "$Z | cat", true, Job_case::kill},
                    Job_case{"pipeline_started_in_the_background_fg", "$Z | cat &", false, Job_case::fg},
                    Job_case{"pipeline_started_in_the_background_killed", "$Z | cat &", false,
                             Job_case::kill},
                    Job_case{"wrapper_started_in_the_background_killed", "sh -c \"$Z; :\" &", false,
                             Job_case::kill}),
    By_name());

}  // namespace
}  // namespace pty_harness
