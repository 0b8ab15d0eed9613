// The game in tmux, a terminal people use: the board it shows, a move, and
// the game-over text left in the pane after Ctrl-D; and jobs of the
// interactive shells people use there (bash, zsh, dash, mksh, fish), the
// game alone, in a pipeline or under a wrapper script, started in the
// background or suspended, brought back and killed. A private server on a
// socket of its own is started for each case and killed at its end.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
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
    // Starts the server with the session "game" running `command` in its
    // pane; what tmux said, if anything.
    std::string new_session(const std::string& command)
    {
        std::string said = tmux("new-session -d -s game -x 80 -y 24 \"" + command + "\"");
        server_pid_ = std::atoi(tmux("display-message -p -t game '#{pid}'").c_str());
        return said;
    }
    pid_t pane_pid() const { return std::atoi(tmux("display-message -p -t game '#{pane_pid}'").c_str()); }
    pid_t server_pid() const { return server_pid_; }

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
    // Until the cursor stands just after the shell's prompt ("$ "): keys
    // typed ahead while a job still holds the terminal may be dropped with
    // its modes. A line just typed and not yet read is no prompt; an empty
    // one is, but the shell stood at its prompt already. The rest of the row
    // may hold a board that a pipeline's cat had yet to take away.
    bool wait_for_prompt() const
    {
        return wait_for([this](const std::vector<std::string>& rows) {
            std::istringstream cursor(tmux("display-message -p -t game '#{cursor_y} #{cursor_x}'"));
            std::size_t row = rows.size(), column = 0;
            cursor >> row >> column;
            return row < rows.size() && rows[row].rfind("$", 0) == 0 && column == 2;
        });
    }
    // Polls the pane, as a person glancing at it would, until it shows
    // `wanted`: every 50 ms, with the allowance for the time the machine
    // keeps the server and all under it (the pane's shell, the game) from a
    // CPU.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& wanted) const
    {
        auto holds = [&] { return wanted(pane()); };
        return server_pid_ > 0 ? poll_until(holds, generous, {server_pid_}, 50ms)
                               : poll_until(holds, generous, {}, 50ms);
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
    pid_t server_pid_ = 0;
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
    server.new_session(ZARN_BINARY "; sleep 600");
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

// What a shell's kill of a stopped job sends to its process group, as
// strace shows it; the job's end follows from it, and a plain curses
// program meets the same.
enum class Kill_of_stopped {
    term_then_cont,  // the job wakes with SIGTERM waiting and ends at once
    // The job ends at once, unless the game, continued first, has stopped
    // again before SIGTERM came: then it waits, stopped, for fg (seen under
    // strace, and in 3 of 150 kills on one busy CPU).
    cont_then_term,
    term_alone,  // the job waits stopped with SIGTERM pending, and ends at fg
};

// An interactive shell of a kind, with none of the user's start-up files
// read and "$ " for its prompt.
struct Shell_kind {
    const char* name;  // also the program, looked for on PATH
    const char* start;  // run by sh, with $RC naming a file that holds `rc`
    const char* rc;     // the shell's start-up file of ours, if it needs one
    // Tells of a job's stop as it comes, else at its next prompt. A notice
    // that comes so may leave the prompt above it, or the cursor on a row
    // after it with no prompt drawn again, as bash and mksh do.
    bool notifies_at_once;
    const char* kill_job;  // kill of job 1, as typed
    Kill_of_stopped kill;
};

const Shell_kind shell_kinds[] = {
    // bash as most have it, without notify (set -b): with it bash tells of a
    // job's change from its SIGCHLD handler, and was seen to abort there
    // once in malloc.
    {"bash", "bash --norc --noprofile -i", "", false, "kill %1", Kill_of_stopped::term_then_cont},
    // zsh still reads /etc/zsh/zshenv, which Debian leaves empty.
    {"zsh", "zsh -f -o notify -i", "", true, "kill %1", Kill_of_stopped::term_then_cont},
    // dash has no notify option: its notices wait for a prompt.
    {"dash", "dash -i", "", false, "kill %1", Kill_of_stopped::term_alone},
    // With ENV unset mksh reads ~/.mkshrc, and as root it takes no prompt
    // without a # from the environment: our file sets it.
    {"mksh", "env ENV=\"$RC\" mksh -o notify -i", "PS1='$ '", true, "kill %1", Kill_of_stopped::cont_then_term},
    // fish 3 has no kill of its own and /bin/kill knows no %1; fish 4's kill
    // function takes %1 but not a group. The job's process group, where the
    // others' kill sends, goes to /bin/kill, whose procps 4.0.7 (Debian
    // unstable) takes a group after -- only with the signal named. No
    // history is kept.
    {"fish", "fish --no-config --private -C 'source \"$RC\"' -i", "function fish_prompt; printf '$ '; end", true,
     "command kill -TERM -- -(jobs -g %1)", Kill_of_stopped::term_alone},
};

struct Job_case {
    const char* name;
    const char* command;  // the job, as typed; $Z is the game
    bool suspended;       // started in the foreground and suspended with Ctrl-Z, else started with &
    // What the shell does with the job once it has stopped in the background.
    enum Then { bg_then_fg, fg, kill } then;
    // The game's output goes through cat, which Ctrl-Z may stop, and a kill
    // end, before it has passed on the game's last bytes.
    bool through_cat;
};

// A job started with & stops at start-up, where the game waits for the
// foreground; one suspended stops in play.
const Job_case job_cases[] = {
    {"alone_started_in_the_background_fg", "$Z &", false, Job_case::fg, false},
    {"alone_suspended_fg", "$Z", true, Job_case::fg, false},
    {"pipeline_suspended_bg_fg", "$Z | cat", true, Job_case::bg_then_fg, true},
    {"wrapper_suspended_bg_fg", "sh -c \"$Z; :\"", true, Job_case::bg_then_fg, false},
    {"alone_started_in_the_background_killed", "$Z &", false, Job_case::kill, false},
    {"alone_suspended_killed", "$Z", true, Job_case::kill, false},
    {"pipeline_suspended_killed", "$Z | cat", true, Job_case::kill, true},
    {"pipeline_started_in_the_background_fg", "$Z | cat &", false, Job_case::fg, true},
    {"pipeline_started_in_the_background_killed", "$Z | cat &", false, Job_case::kill, true},
    {"wrapper_started_in_the_background_killed", "sh -c \"$Z; :\" &", false, Job_case::kill, false},
};

// A row of the table: a job case in a shell of a kind, named for the case
// (the shell names the instantiation).
struct Shell_job_row {
    const Shell_kind* shell;
    const Job_case* job;
    const char* name;
};

void PrintTo(const Shell_job_row& row, std::ostream* os) { *os << row.shell->name << ", " << row.name; }

std::vector<Shell_job_row> rows_of(const std::string& shell)
{
    std::vector<Shell_job_row> rows;
    for (const Shell_kind& kind : shell_kinds)
        if (kind.name == shell)
            for (const Job_case& c : job_cases)
                rows.push_back({&kind, &c, c.name});
    return rows;
}

bool ended(pid_t pid)
{
    char state = state_of(pid);
    return state == 0 || state == 'Z';
}

// Stopped with SIGTERM waiting for the continue that delivers it.
bool waits_for_its_end(pid_t pid)
{
    return state_of(pid) == 'T' && signal_pending(pid, SIGTERM);
}

bool stop_pending(pid_t pid)
{
    return signal_pending(pid, SIGTSTP) || signal_pending(pid, SIGTTIN) || signal_pending(pid, SIGTTOU);
}

// The shell of one kind in a pane of its own, with the game in $Z and a
// TMPDIR of its own.
class Shell_pane {
public:
    explicit Shell_pane(const Shell_kind& kind) : tmp_(server.dir() + "/tmp")
    {
        std::filesystem::create_directory(tmp_);
        std::ofstream(server.dir() + "/rc") << kind.rc << "\n";
        std::ofstream(server.dir() + "/start") << "export PS1='$ ' Z='" ZARN_BINARY "' TMPDIR='" << tmp_
                                               << "' RC='" << server.dir() << "/rc'\nunset ENV\nexec "
                                               << kind.start << "\n";
        tmux_said = server.new_session("exec /bin/sh '" + server.dir() + "/start'");
        shell = server.pane_pid();
    }
    Tmux_server server;
    std::string tmux_said;  // by new-session, if anything
    pid_t shell = 0;

    // Every process of the job, as /proc shows those under the shell.
    std::vector<pid_t> job() const { return descendants(shell); }
    pid_t game() const
    {
        for (pid_t pid : job())
            if (name_of(pid) == "zarn")
                return pid;
        return 0;
    }
    // The game stopped, and with it every process of the job, but for one
    // that the shell put in the job's process group only after the game had
    // stopped the group: asleep, with no stop pending, it was left out of
    // the stop. So goes the cat of `zarn | cat &` on one busy CPU in dash,
    // mksh and zsh, with a plain curses program too. The pane cannot tell,
    // for what the game writes through `cat` comes late.
    bool game_stopped_its_group() const
    {
        pid_t game_pid = game();
        std::vector<pid_t> all = job();
        return game_pid != 0 && state_of(game_pid) == 'T' && std::all_of(all.begin(), all.end(), [](pid_t pid) {
                   return state_of(pid) == 'T' || left_out_of_the_stop(pid);
               });
    }
    static bool left_out_of_the_stop(pid_t pid) { return state_of(pid) == 'S' && !stop_pending(pid); }
    // Every process of the job stopped, and the shell has taken note: it
    // sleeps with no SIGCHLD waiting for it. An fg typed before would find
    // the job running, and zsh's then continues nothing.
    bool job_stopped() const
    {
        std::vector<pid_t> all = job();
        return !all.empty() && std::all_of(all.begin(), all.end(), [](pid_t pid) { return state_of(pid) == 'T'; }) &&
               state_of(shell) == 'S' && !signal_pending(shell, SIGCHLD);
    }
    bool job_idle() const
    {
        std::vector<pid_t> all = job();
        return std::all_of(all.begin(), all.end(), [](pid_t pid) { return ended(pid) || state_of(pid) == 'T'; });
    }
    std::string where_the_job_stands() const
    {
        std::string text;
        for (pid_t pid : job())
            text += whereabouts(pid) + "\n";
        return text + "the shell: " + whereabouts(shell) + "\n";
    }
    std::string format(const std::string& what) const
    {
        std::string text = server.tmux("display-message -p -t game '" + what + "'");
        return text.substr(0, text.find('\n'));
    }
    bool on_alternate_screen() const { return format("#{alternate_on}") == "1"; }
    bool shell_holds_terminal() const { return terminal_foreground_of(shell) == ::getpgid(shell); }
    // What the TMPDIR holds, the shell's own files among it (fish keeps some).
    std::vector<std::string> in_tmp() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string tmp_;
};

// The signs that tmux or the shell spoiled an attempt, each looked for in
// /proc and tmux where a wait failed, and each such that the game cannot
// be at fault: empty where none is seen.

// tmux's server gone, or the shell dead of a signal that only its own
// fault raises: the game signals its own process group alone.
std::string tmux_or_shell_gone(const Shell_pane& p)
{
    if (p.server.tmux("list-panes -t game -F ok") != "ok\n")
        return "tmux's server had gone";
    int signal = std::atoi(p.format("#{pane_dead_signal}").c_str());
    for (int crash : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        if (signal == crash)
            return "the shell crashed: signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "";
}

// Before the game has started: tmux made no pane. A shell that started in
// it and ended is no sign: the pane stays, dead, with the shell's status.
std::string pane_not_ready(const Shell_pane& p)
{
    if (p.shell > 0)
        return tmux_or_shell_gone(p);
    return "tmux's pane did not come up" + (p.tmux_said.empty() ? "" : ": " + p.tmux_said);
}

// No prompt, with the job unable to write (every process of it stopped or
// gone), the shell holding the terminal and the pane on its normal screen,
// and yet the shell (or tmux's server, which shows what it writes) busy
// after the generous wait and its allowance: running, or in a sleep no
// signal breaks.
std::string shell_stalled(const Shell_pane& p)
{
    auto busy = [](pid_t pid) { char state = state_of(pid); return state == 'R' || state == 'D'; };
    if (p.job_idle() && p.shell_holds_terminal() && !p.on_alternate_screen()) {
        if (busy(p.shell))
            return "the shell stalled: " + whereabouts(p.shell);
        if (busy(p.server.server_pid()))
            return "tmux's server stalled: " + whereabouts(p.server.server_pid());
    }
    return tmux_or_shell_gone(p);
}

// The shell ran a line typed into it: it wrote the file the line ends with.
bool ran(Tmux_server& server, const std::string& line, const std::string& file)
{
    std::string path = server.dir() + "/" + file;
    server.type_line(line + "; true > '" + path + "'");
    return server.wait_for([&](const auto&) { return std::filesystem::exists(path); });
}

// Until the job has stopped as a whole where the game stopped it. A
// process the shell put in the group too late for the game's stop (see
// game_stopped_its_group) is stopped here as that stop would have stopped
// it, and said so: a job partly stopped is the shells' affair, and zsh's fg
// of one continues nothing.
void wait_for_the_stop(Shell_pane& p, const char* when)
{
    Tmux_server& server = p.server;
    ASSERT_TRUE(server.wait_for([&](const auto&) { return p.game_stopped_its_group(); }))
        << "the game did not stop its group " << when << ":\n" << p.where_the_job_stands() << server.dump();
    for (pid_t pid : p.job())
        if (pid != p.game() && Shell_pane::left_out_of_the_stop(pid)) {
            std::cout << name_of(pid) << " joined the job's group after the game had stopped it: stopped here\n";
            ::kill(pid, SIGTTOU);
        }
    ASSERT_TRUE(server.wait_for([&](const auto&) { return p.job_stopped(); }))
        << "the job was not seen stopped " << when << ":\n" << p.where_the_job_stands() << server.dump();
}

// The shell's kill of the stopped job, and its end, at once or at fg as the
// shell's kill has it; said in the case's output, the kind of end and
// whether it came at once.
void kill_the_stopped_job(Shell_pane& p, const Shell_kind& kind)
{
    Tmux_server& server = p.server;
    std::vector<pid_t> job = p.job();
    pid_t game = p.game();
    ASSERT_NE(game, 0) << "no game in the job\n" << p.where_the_job_stands();
    auto all = [&](const auto& holds) {
        return server.wait_for([&](const auto&) { return std::all_of(job.begin(), job.end(), holds); });
    };
    ASSERT_TRUE(ran(server, kind.kill_job, "killed")) << "the kill did not run\n" << server.dump();
    // Every process ends or waits stopped for its end. Whether the shell has
    // yet reaped them and said so is its affair: on a loaded machine a plain
    // job of `sh -c 'kill -TTOU 0; sleep 100' | cat` killed so was seen left
    // as two zombies, and bash still calling it stopped, 5 times in 60.
    ASSERT_TRUE(all([](pid_t pid) { return ended(pid) || waits_for_its_end(pid); }))
        << "neither ended nor stopped with SIGTERM pending:\n" << p.where_the_job_stands() << server.dump();
    bool at_once = ended(game);
    const char* end = at_once ? "ended at once" : "waited stopped, SIGTERM pending, until fg";
    testing::Test::RecordProperty("kill_of_the_stopped_job", end);
    std::cout << kind.name << "'s " << kind.kill_job << ": the stopped job " << end << "\n";
    if (kind.kill == Kill_of_stopped::term_then_cont) {
        EXPECT_TRUE(at_once) << p.where_the_job_stands() << server.dump();
    } else if (kind.kill == Kill_of_stopped::term_alone) {
        EXPECT_FALSE(at_once) << server.dump();
    }
    // The shell has held the terminal since the job stopped: its fg may
    // be typed at once, a notice of the kill's or no.
    if (!at_once)
        server.type_line("fg");
    EXPECT_TRUE(all(ended)) << "left running:\n" << p.where_the_job_stands() << server.dump();
}

// The job stops as a whole where the game waits for the foreground, so the
// shell reports it stopped, its fg continues the game and its kill ends
// every process of the job, at once or at fg as the shell's kill does. The
// shell has the terminal back, and nothing of the game's is left in TMPDIR.
// Sets `spoiled` to the sign seen where a wait failed, if there is one.
void play_job(Shell_pane& p, const Shell_kind& kind, const Job_case& c, std::string& spoiled)
{
    Tmux_server& server = p.server;
    auto prompt = [&](const char* when) {
        if (server.wait_for_prompt())
            return true;
        spoiled = shell_stalled(p);
        ADD_FAILURE() << "no prompt " << when << "\n" << p.where_the_job_stands() << server.dump();
        return false;
    };
    if (!server.wait_for_prompt()) {
        spoiled = pane_not_ready(p);
        FAIL() << "the shell showed no prompt; the pane dead, and the shell's status: "
               << p.format("#{pane_dead} #{pane_dead_status}") << "\n" << server.dump();
    }
    std::vector<std::string> shells_own = p.in_tmp();
    server.type_line(c.command);
    if (c.suspended) {
        ASSERT_TRUE(server.wait_for(shows_first_board)) << server.dump();
        server.tmux("send-keys -t game C-z");
        ASSERT_NO_FATAL_FAILURE(wait_for_the_stop(p, "at Ctrl-Z"));
        // The game has left its screen before it stopped; through cat, which
        // Ctrl-Z stops too, its last bytes may wait in the pipe.
        if (!c.through_cat) {
            EXPECT_TRUE(server.wait_for([&](const auto&) { return !p.on_alternate_screen(); }))
                << "the game stopped on its own screen\n" << p.where_the_job_stands() << server.dump();
        }
        // The wrapper shell stops at once, and the shell may print its prompt
        // before the game has left its screen, which then hides it: an empty
        // line brings a fresh one, typed once every process has stopped and
        // so has written all it will.
        server.type_line("");
        ASSERT_TRUE(prompt("after Ctrl-Z"));
        // The job then stops again by itself. A job to be killed is killed
        // as it stopped.
        if (c.then == Job_case::bg_then_fg) {
            ASSERT_TRUE(ran(server, "bg", "continued")) << "bg did not run\n" << server.dump();
        }
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_the_stop(p, "in the background"));
    // A shell that tells of a stop only at its prompt tells it now.
    if (!kind.notifies_at_once) {
        server.type_line("");
        ASSERT_TRUE(prompt("for the stop's notice"));
    }
    if (c.then == Job_case::kill) {
        ASSERT_NO_FATAL_FAILURE(kill_the_stopped_job(p, kind));
        // The game has left the terminal as it found it, whether it was in
        // curses mode or not; through cat its last bytes may never come.
        if (!c.through_cat) {
            EXPECT_FALSE(p.on_alternate_screen()) << server.dump();
            EXPECT_EQ(p.format("#{cursor_flag}"), "1") << "the cursor left hidden\n" << server.dump();
        }
    } else {
        server.type_line("fg");
        ASSERT_TRUE(server.wait_for(shows_first_board)) << "the game did not come back\n"
                                                        << p.where_the_job_stands() << server.dump();
        server.tmux("send-keys -t game C-d");
        EXPECT_TRUE(server.wait_for(shows_game_over)) << server.dump();
    }
    EXPECT_TRUE(server.wait_for([&](const auto&) { return p.shell_holds_terminal(); }))
        << "the shell did not take the terminal back\n" << p.where_the_job_stands() << server.dump();
    EXPECT_EQ(p.in_tmp(), shells_own) << "left in TMPDIR";
}

class Shell_job : public testing::TestWithParam<Shell_job_row> {};

TEST_P(Shell_job, StopsAsAWholeAndTheShellsFgAndKillReachIt)
{
    const Shell_kind& kind = *GetParam().shell;
    if (shell(std::string("command -v ") + kind.name).empty())
        GTEST_SKIP() << kind.name << " is not installed";
    retry_up_to_three_times_if_spoiled([&](std::string& spoiled) {
        Shell_pane p(kind);
        play_job(p, kind, *GetParam().job, spoiled);
        if (spoiled.empty())
            spoiled = tmux_or_shell_gone(p);
    });
}

INSTANTIATE_TEST_SUITE_P(bash, Shell_job, testing::ValuesIn(rows_of("bash")), By_name());
INSTANTIATE_TEST_SUITE_P(zsh, Shell_job, testing::ValuesIn(rows_of("zsh")), By_name());
INSTANTIATE_TEST_SUITE_P(dash, Shell_job, testing::ValuesIn(rows_of("dash")), By_name());
INSTANTIATE_TEST_SUITE_P(mksh, Shell_job, testing::ValuesIn(rows_of("mksh")), By_name());
INSTANTIATE_TEST_SUITE_P(fish, Shell_job, testing::ValuesIn(rows_of("fish")), By_name());

}  // namespace
}  // namespace pty_harness
