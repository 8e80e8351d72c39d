#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/plat_time.h"

namespace {

bool set_nonblocking(int s, bool on) {
    const int fl = fcntl(s, F_GETFL, 0);
    if (fl < 0) return false;
    return fcntl(s, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0;
}

// Finds the row whose local end is (addr, port) and whose remote end is
// (raddr, rport) in one /proc/net/tcp table; returns its uid or -1.
long uid_in_table(const char* table, uint32_t laddr_be, uint16_t lport, uint32_t raddr_be, uint16_t rport) {
    std::FILE* f = std::fopen(table, "r");
    if (!f) return -1;
    char line[512];
    long found = -1;
    if (!std::fgets(line, sizeof line, f)) {  // header
        std::fclose(f);
        return -1;
    }
    while (std::fgets(line, sizeof line, f)) {
        unsigned la = 0, lp = 0, ra = 0, rp = 0, st = 0;
        long uid = -1;
        // sl: local rem st tx:rx tr:when retrnsmt uid
        if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %ld", &la, &lp, &ra, &rp, &st, &uid) != 6)
            continue;
        // The table prints the address as the host-order value of the network-order word.
        if (la == laddr_be && lp == lport && ra == raddr_be && rp == rport) {
            found = uid;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The uid of the one TCP socket whose local end is (laddr, lport) and remote
// end (raddr, rport), asked of the kernel by its address: -1 when there is
// none, -2 when the kernel does not answer such questions. Reading the whole
// table instead can miss a row while other sockets come and go, and a busy
// machine then refused its own user's connections now and then.
long uid_by_diag(uint32_t laddr_be, uint16_t lport, uint32_t raddr_be, uint16_t rport) {
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return -2;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } ask{};
    ask.nlh.nlmsg_len = sizeof ask;
    ask.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.nlh.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_INET;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = htons(lport);
    ask.req.id.idiag_dport = htons(rport);
    ask.req.id.idiag_src[0] = laddr_be;
    ask.req.id.idiag_dst[0] = raddr_be;
    ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long uid = -2;
    const timeval wait{1, 0};
    setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof ask)) {
        alignas(nlmsghdr) char buf[8192];
        const ssize_t n = recv(nl, buf, sizeof buf, 0);
        const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buf);
        if (n >= ssize_t(sizeof(nlmsghdr)) && NLMSG_OK(h, size_t(n))) {
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                uid = long(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid);
            else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                uid = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT ? -1 : -2;
        }
    }
    close(nl);
    return uid;
}

}  // namespace

int plat_sock_listen_loopback(int port, int backlog, int* err, const char** step) {
    auto fail = [&](int s, const char* what) {
        if (err) *err = errno;
        if (step) *step = what;
        if (s >= 0) close(s);
        return PLAT_SOCK_INVALID;
    };
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail(-1, "socket");
    // A restart finds the last run's closed connections in TIME-WAIT on the port; on Linux
    // SO_REUSEADDR lets it bind past those and still refuses a port another socket listens on.
    const int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(s, "setsockopt");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail(s, "bind");
    if (listen(s, backlog) != 0) return fail(s, "listen");
    if (!set_nonblocking(s, true)) return fail(s, "listen");
    if (err) *err = 0;
    return s;
}

int plat_sock_local_port(int sock) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int plat_sock_wait_readable(int sock, int timeout_ms) {
    pollfd p{sock, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

int plat_sock_poll(PlatPollEntry* e, size_t n, int timeout_ms) {
    pollfd fds[64];
    if (n > 64) n = 64;
    for (size_t i = 0; i < n; i++) fds[i] = pollfd{e[i].want ? e[i].sock : -1, short(e[i].write ? POLLOUT : POLLIN), 0};
    const int r = poll(fds, nfds_t(n), timeout_ms);
    for (size_t i = 0; i < n; i++) e[i].ready = r > 0 && (fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR));
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r;
}

int plat_sock_accept(int listen_sock) {
    const int c = accept4(listen_sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return PLAT_SOCK_INVALID;
    if (!set_nonblocking(c, false)) {
        close(c);
        return PLAT_SOCK_INVALID;
    }
    return c;
}

long plat_sock_recv(int sock, void* buf, size_t len) {
    const ssize_t n = recv(sock, buf, len, 0);
    if (n < 0) return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    return long(n);
}

size_t plat_sock_send_all(int sock, const void* data, size_t len, int per_send_ms, int total_ms) {
    timeval tv{per_send_ms / 1000, (per_send_ms % 1000) * 1000};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const uint64_t start = plat_time_mono_ns();
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    constexpr size_t CHUNK = 1u << 20;
    while (done < len) {
        if ((plat_time_mono_ns() - start) / 1000000u > uint64_t(total_ms)) break;
        const size_t want = len - done < CHUNK ? len - done : CHUNK;
        const ssize_t n = send(sock, p + done, want, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

long plat_sock_send_some(int sock, const void* data, size_t len) {
    const ssize_t n = send(sock, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    return long(n);
}

void plat_sock_close(int sock) {
    if (sock >= 0) close(sock);
}

void plat_sock_close_after_reply(int sock, int linger_ms) {
    if (sock < 0) return;
    shutdown(sock, SHUT_WR);
    const uint64_t end = plat_time_mono_ns() + uint64_t(linger_ms) * 1000000u;
    char buf[4096];
    for (;;) {
        const uint64_t now = plat_time_mono_ns();
        if (now >= end) break;
        if (plat_sock_wait_readable(sock, int((end - now) / 1000000u) + 1) != 1) break;
        const ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;
    }
    close(sock);
}

long plat_sock_peer_uid(int sock) {
    sockaddr_in local{}, peer{};
    socklen_t n1 = sizeof local, n2 = sizeof peer;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &n1) != 0) return -1;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &n2) != 0) return -1;
    if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return -1;
    // The client's socket: its local end is our peer, its remote end is us.
    const long uid =
        uid_by_diag(peer.sin_addr.s_addr, ntohs(peer.sin_port), local.sin_addr.s_addr, ntohs(local.sin_port));
    if (uid != -2) return uid;
    // Without the kernel's answer the table is read, again when a read misses the row.
    long found = -1;
    for (int read = 0; read < 4 && found < 0; read++)
        found = uid_in_table("/proc/net/tcp", peer.sin_addr.s_addr, ntohs(peer.sin_port), local.sin_addr.s_addr,
                             ntohs(local.sin_port));
    return found;
}

long plat_sock_own_uid() { return long(geteuid()); }
