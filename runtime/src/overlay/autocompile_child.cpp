// The compile child. The runtime forks a keeper, which leads a process group
// of its own and forks the command into it: the runtime ends the run by
// killing the group, and should the runtime die first (a crash, a kill, a
// signal's grace running out), the keeper hears of it from the kernel and
// kills the group itself, so no compiler outlives the session. The keeper
// answers the command's exit status as its own.
//
// Between fork and exec only async-signal-safe calls: the runtime has threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "overlay/autocompile_internal.h"

namespace ovac {
namespace {

// Every descriptor above the standard three: the keeper holds none of the
// runtime's files, sockets or other pipes.
void close_from_3() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    for (int fd = 3; fd < 65536; fd++) ::close(fd);
}

void default_action(int sig) {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

[[noreturn]] void run_command(char* const* argv, char* const* envp, int write_fd, const char* cwd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(write_fd, 1);
    ::dup2(write_fd, 2);
    if (cwd && cwd[0] && ::chdir(cwd) != 0) ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

[[noreturn]] void keep(char* const* argv, char* const* envp, int write_fd, const char* cwd, pid_t parent) {
    ::setpgid(0, 0);
    for (int sig : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGALRM}) default_action(sig);
    sigset_t waits;
    sigemptyset(&waits);
    sigaddset(&waits, SIGCHLD);
    sigaddset(&waits, SIGTERM);
    sigaddset(&waits, SIGHUP);
    ::sigprocmask(SIG_SETMASK, &waits, nullptr);
    // The kernel's word when the thread that forked this ends; a parent gone
    // already, before the word was asked for, ends the run as well.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(125);
    ::setpriority(PRIO_PROCESS, 0, 10);
    const pid_t work = ::fork();
    if (work < 0) ::_exit(124);
    if (work == 0) run_command(argv, envp, write_fd, cwd);
    close_from_3();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd < 3; fd++) ::dup2(null, fd);
        if (null > 2) ::close(null);
    }
    for (;;) {
        siginfo_t si;
        const int sig = ::sigwaitinfo(&waits, &si);
        if (sig < 0) continue;
        if (sig != SIGCHLD) {
            ::kill(0, SIGKILL);  // the whole group, this keeper with it
            ::_exit(1);
        }
        int status = 0;
        if (::waitpid(work, &status, WNOHANG) != work) continue;
        if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
        ::_exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
}

}  // namespace

pid_t spawn_compile_child(char* const* argv, char* const* envp, int write_fd, const char* cwd) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) keep(argv, envp, write_fd, cwd, parent);
    if (pid > 0)
        ::setpgid(pid, pid);  // also from here, so a kill of the group cannot come before the keeper's own call
    return pid;
}

}  // namespace ovac
