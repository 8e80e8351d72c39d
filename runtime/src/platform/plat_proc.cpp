/*
 * Answers questions about processes and threads, and replaces the running image: plat_proc_exec
 * marks descriptors close-on-exec just before execv, so they stay open here if it fails.
 */
#include "platform/plat_proc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

unsigned long plat_proc_id() { return static_cast<unsigned long>(::getpid()); }

bool plat_proc_alive(unsigned long pid) {
    // kill treats 0 and negative ids as process groups, and a larger value could turn negative as
    // pid_t.
    if (pid == 0 || pid > 0x7FFFFFFFul) return false;
    // EPERM means the process exists but may not be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

static void plat_proc_cloexec_all() {
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Older kernels: walk the open descriptors instead.
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    int self = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        char* end;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", the standard streams and the descriptor this walk is reading.
        if (*end || end == e->d_name || fd <= 2 || fd == self) continue;
        int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(d);
}

int plat_proc_exec(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    plat_proc_cloexec_all();
    ::execv(program.c_str(), argv.data());
    return errno;
}

void plat_thread_lower_priority() {
    const int tid = int(::gettid());
    // -1 is also a valid nice value, so only errno tells an error apart.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(tid));
    if (now == -1 && errno) return;
    (void)::setpriority(PRIO_PROCESS, id_t(tid), now + 1);
}

unsigned plat_hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}
