// The trimmed copy of the terminal's description that curses loads: written
// to a private directory for initscr, removed right after it, and removed
// too however the process ends before that, a crash of curses included.
// Kept apart because term.h defines a macro for every capability name.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "lifecycle/lifecycle.h"

namespace zarn {

namespace {

// The board never scrolls, but curses takes a crawler stepping up or down a
// column for rows shifting and scrolls a region of the screen to follow it,
// which costs several times the bytes of redrawing the three cells. Without
// the scrolling capabilities curses redraws only the cells that changed.
// It also prices a jump to a column or row alone as if the number always had
// two digits, and so takes it where a shorter relative move would do.
// The alternate screen's switches go too: the game sends them itself, so that
// curses mode can be left and resumed once before the first frame without
// the terminal flashing (see settle_output).
constexpr const char* unwanted[] = {"csr", "ind", "ri",  "indn", "rin",   "il1", "dl1",
                                    "il",  "dl",  "hpa", "vpa",  "smcup", "rmcup"};

char private_dir[4096];      // the trimmed copy's TERMINFO directory, while curses loads it
char private_subdir[4096];
char private_file[4096];
char saved_terminfo[4096];   // TERMINFO as it was, to put back
bool had_terminfo = false;
bool terminfo_replaced = false;
bool removal_registered = false;

// curses can crash inside initscr too (short of memory, it has been seen to
// follow a null pointer); the signals of a crash are caught while the copy
// exists. Every other signal that would end the game where it stands is
// held back meanwhile and takes its course once the copy is gone (those the
// game notes end it later anyway, and the job-control ones do not end it).
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr int passed_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT,
                                  SIGTTIN, SIGTTOU, SIGCHLD, SIGKILL, SIGSTOP};
struct sigaction actions_before[std::size(crash_signals)];  // put back once the copy is gone
sigset_t mask_before;                      // likewise
volatile sig_atomic_t copy_guarded = 0;    // read by the crash handler too

void release_copy_guard() {
    if (!copy_guarded)
        return;
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &actions_before[i], nullptr);
    copy_guarded = 0;
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

// The one handler that does more than take note: the process is dying
// anyway, and unlink, rmdir, sigaction and raise are safe in a handler. The
// crash then takes its course as it would have without the copy.
void remove_copy_in_crash(int signal_number) {
    unlink(private_file);
    rmdir(private_subdir);
    rmdir(private_dir);
    release_copy_guard();
    std::raise(signal_number);
}

// A signal the parent left ignored stays ignored: a crash signal is not
// caught then, and holding one back changes nothing of how it is taken.
void guard_copy() {
    if (copy_guarded)
        return;
    struct sigaction action = {};
    action.sa_handler = remove_copy_in_crash;
    for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
        sigaction(crash_signals[i], nullptr, &actions_before[i]);
        if (actions_before[i].sa_handler != SIG_IGN)
            sigaction(crash_signals[i], &action, nullptr);
    }
    sigset_t held;
    sigfillset(&held);
    for (int signal_number : crash_signals)
        sigdelset(&held, signal_number);
    for (int signal_number : passed_signals)
        sigdelset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &mask_before);
    copy_guarded = 1;
}

// Under a file-size limit a write past it would kill the game by SIGXFSZ;
// ignored, it fails instead, and a copy not written is a copy not made. The
// signal is let through meanwhile: held back, the write's own would still
// kill the game once the copy is gone.
bool write_within_limits(int fd) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    sigset_t mask;
    sigaction(SIGXFSZ, &ignore, &before);
    sigprocmask(SIG_UNBLOCK, &only, &mask);
    bool written = write_entry(fd);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGXFSZ, &before, nullptr);
    return written;
}

// The entry read must be the one curses has loaded: the same long name.
bool trim_entry() {
    if (std::strcmp(entry_long_name(), longname()) != 0)
        return false;
    keep_switches(entry_string("csr"), entry_string("smcup"), entry_string("rmcup"));
    for (const char* capability : unwanted)
        remove_entry_string(capability);
    return true;
}

// A signal held back meanwhile takes its course once the copy is gone.
void remove_copy() {
    if (private_file[0] != '\0')
        unlink(private_file);
    if (private_subdir[0] != '\0')
        rmdir(private_subdir);
    if (private_dir[0] != '\0')
        rmdir(private_dir);
    private_dir[0] = private_subdir[0] = private_file[0] = '\0';
    release_copy_guard();
    if (terminfo_replaced && had_terminfo)
        setenv("TERMINFO", saved_terminfo, 1);
    else if (terminfo_replaced)
        unsetenv("TERMINFO");
    terminfo_replaced = false;
}

bool write_trimmed_copy(const char* name) {
    guard_copy();
    // initscr exits by itself when it cannot start curses ("Error opening
    // terminal", short of memory say); the copy must not outlive it then either.
    if (!removal_registered)
        removal_registered = std::atexit(remove_copy) == 0;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/')
        tmp = "/tmp";
    char letter[2] = {name[0], '\0'};
    if (!removal_registered || !join_path(private_dir, sizeof private_dir, tmp, "zarn-XXXXXX") ||
        mkdtemp(private_dir) == nullptr) {
        private_dir[0] = '\0';
        return false;
    }
    if (!join_path(private_subdir, sizeof private_subdir, private_dir, letter) ||
        mkdir(private_subdir, 0700) != 0) {
        private_subdir[0] = '\0';
        return false;
    }
    if (!join_path(private_file, sizeof private_file, private_subdir, name)) {
        private_file[0] = '\0';
        return false;
    }
    int fd = open(private_file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = write_within_limits(fd);
    return close(fd) == 0 && written;
}

}  // namespace

// Points curses at a trimmed copy of the description for initscr to load.
// Without one (an entry not found or not understood) curses loads the
// terminal's own description: the game is the same, only dearer to draw.
void trim_terminal_type() {
    const char* name = std::getenv("TERM");
    const char* terminfo = std::getenv("TERMINFO");
    bool trimmed = (terminfo == nullptr || std::strlen(terminfo) < sizeof saved_terminfo) &&
                   name != nullptr && cur_term != nullptr && read_compiled_entry(name) &&
                   trim_entry() && write_trimmed_copy(name);
    if (cur_term != nullptr)
        del_curterm(cur_term);
    if (!trimmed) {
        remove_copy();
        return;
    }
    had_terminfo = terminfo != nullptr;
    if (had_terminfo)
        std::strcpy(saved_terminfo, terminfo);
    setenv("TERMINFO", private_dir, 1);
    terminfo_replaced = true;
}

// Curses reads the description once, in initscr; the copy goes right after.
void drop_trimmed_copy() {
    forget_loaded_switches();
    remove_copy();
}

}  // namespace zarn
