// Runs a program with every system call that makes, removes or renames a
// name in a file system forbidden to it: such a call kills it at once, by
// SIGSYS, so a case sees any attempt however the program would have coped
// with a refusal. Exits with status 125 and says why where the system
// cannot filter system calls (under an emulator, say).
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long forbidden[] = {
#ifdef __NR_mkdir
    __NR_mkdir,
#endif
#ifdef __NR_rmdir
    __NR_rmdir,
#endif
#ifdef __NR_unlink
    __NR_unlink,
#endif
#ifdef __NR_rename
    __NR_rename,
#endif
#ifdef __NR_creat
    __NR_creat,
#endif
#ifdef __NR_link
    __NR_link,
#endif
#ifdef __NR_symlink
    __NR_symlink,
#endif
#ifdef __NR_mknod
    __NR_mknod,
#endif
#ifdef __NR_renameat
    __NR_renameat,
#endif
    __NR_mkdirat, __NR_unlinkat, __NR_renameat2, __NR_linkat, __NR_symlinkat, __NR_mknodat,
};

// The low 32 bits of a call's argument, where the kernel lays them out.
constexpr unsigned argument_low_word(int n)
{
    return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(n) +
                                 (__BYTE_ORDER == __BIG_ENDIAN ? 4 : 0));
}

void add(std::vector<sock_filter>& program, sock_filter instruction)
{
    program.push_back(instruction);
}

// An open that creates is forbidden too: O_CREAT among its flags.
void forbid_creating_open(std::vector<sock_filter>& program, long call, int flags_argument)
{
    add(program, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 3));
    add(program, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument_low_word(flags_argument)));
    add(program, BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1));
    add(program, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    add(program, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, nr))));
}

std::vector<sock_filter> filter()
{
    std::vector<sock_filter> program;
    add(program, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, nr))));
    for (long call : forbidden) {
        add(program, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
        add(program, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
#ifdef __NR_open
    forbid_creating_open(program, __NR_open, 1);
#endif
    forbid_creating_open(program, __NR_openat, 2);
    add(program, BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    std::vector<sock_filter> program = filter();
    sock_fprog installed = {static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed) != 0) {
        std::fprintf(stderr, "cannot filter system calls: %s\n", std::strerror(errno));
        return 125;
    }
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 126;
}
