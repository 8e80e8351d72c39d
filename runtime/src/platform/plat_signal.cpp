/*
 * Installs signal handlers and gives them what they may call while the program is interrupted at
 * an arbitrary point. The file and message writers therefore use stack buffers and plain system
 * calls, with no heap or stdio. signal_safe_write_file_or_say wraps signal_safe_write_file and
 * reports its failure through signal_safe_write_stderr.
 */
#include "platform/plat_signal.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;
alignas(16) char s_alt_stack[kAltStackBytes];
bool s_alt_ready = false;

void ensure_alt_stack() {
    if (s_alt_ready) return;
    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    ss.ss_flags = 0;
    // On failure the flag stays false: signal_install then leaves out SA_ONSTACK, and the next
    // request tries again.
    s_alt_ready = sigaltstack(&ss, nullptr) == 0;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool signal_install(int sig, SignalHandler handler, bool on_alt_stack) {
    if (on_alt_stack) ensure_alt_stack();
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = (on_alt_stack && s_alt_ready) ? SA_ONSTACK : 0;
    return sigaction(sig, &sa, nullptr) == 0;
}

void signal_reraise_default(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // A signal is normally blocked while its own handler runs, so raise would only leave it
    // pending without this.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only when the default action does not end the process; signal 15 would give status
    // 143.
    _exit(128 + sig);
}

void signal_safe_exit(int status) { _exit(status); }

bool signal_safe_write_file(const char* path, const char* data, size_t size) {
    // A new temporary beside the target (exclusive, never through a link),
    // made durable, then renamed over it: a link planted at the target is
    // replaced, not written through, and a reader sees the old or new file whole.
    const size_t len = std::strlen(path);
    char tmp[4096];
    char digits[24];
    size_t nd = 0;
    // Digits come out lowest first, so 1234 is stored as "4321" and copied backwards below. The nd
    // == 0 test gives at least one digit.
    for (unsigned long v = static_cast<unsigned long>(::getpid()); nd == 0 || v; v /= 10)
        digits[nd++] = char('0' + v % 10);
    static const char kMid[] = ".tmp-";
    static const char kTail[] = "-sig-";
    // The name needs len + nd + 12 bytes with its attempt digit and end zero; the test asks for
    // 14, as each sizeof counts a zero byte too.
    if (len + sizeof kMid + nd + sizeof kTail + 2 > sizeof tmp) return false;
    size_t o = 0;
    std::memcpy(tmp, path, len), o = len;
    std::memcpy(tmp + o, kMid, sizeof kMid - 1), o += sizeof kMid - 1;
    while (nd) tmp[o++] = digits[--nd];
    std::memcpy(tmp + o, kTail, sizeof kTail - 1), o += sizeof kTail - 1;
    tmp[o + 1] = '\0';
    int fd = -1;
    // For "report" and process 1234 the first name is "report.tmp-1234-sig-0"; a name already
    // taken moves on to the next digit, up to 9.
    for (char attempt = '0'; attempt <= '9' && fd < 0; ++attempt) {
        tmp[o] = attempt;
        fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
    }
    if (fd < 0) return false;
    bool ok = write_all(fd, data, size);
    // Syncing before the rename keeps the target name from pointing at data not yet on disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp, path) != 0) ok = false;
    if (!ok) ::unlink(tmp);
    return ok;
}

void signal_safe_write_stderr(const char* text) { write_all(2, text, std::strlen(text)); }

bool signal_safe_write_file_or_say(const char* path, const char* data, size_t size, const char* what) {
    // The interrupted code may be about to read errno, so both return paths restore it.
    const int err = errno;
    if (signal_safe_write_file(path, data, size)) {
        errno = err;
        return true;
    }
    // strerror is not safe here: the usual causes are named instead, once a run.
    static volatile std::sig_atomic_t said = 0;
    if (!said) {
        // Set before writing, so a handler that interrupts this one does not repeat the message.
        said = 1;
        for (const char* part : {"psxvantro: ", what, " could not be written to ", path,
                                 " (a read-only or full folder, or something else in its place)\n"})
            signal_safe_write_stderr(part);
    }
    errno = err;
    return false;
}

void signal_alarm_after_ms(int ms) {
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000 µs. The interval stays zero, so the timer fires once; an ms
    // of 0 cancels a pending one.
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace plat
