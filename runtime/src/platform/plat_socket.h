// Loopback TCP for the debug server on POSIX: a listener bound to 127.0.0.1,
// accepts with a wait limit, reads with a deadline, whole sends, and the
// owner of a peer connection.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PLAT_SOCK_INVALID = -1;

// Binds 127.0.0.1:port, listens with the backlog and switches to non-blocking.
// Returns the socket, or PLAT_SOCK_INVALID with the errno in *err and the step
// that failed in *step ("socket", "bind", "listen").
int plat_sock_listen_loopback(int port, int backlog, int* err, const char** step);
// The port a bound socket listens on (for port 0 requests); 0 when unknown.
int plat_sock_local_port(int sock);
// Waits up to timeout_ms for a readable socket: 1 readable, 0 not yet, -1 error.
int plat_sock_wait_readable(int sock, int timeout_ms);
// Waits up to timeout_ms until one of the sockets is readable (or closed), or
// writable for entries with write set; fills ready[i]. Returns the count
// ready, 0 on time-out, -1 on error.
struct PlatPollEntry {
    int sock;
    bool want;
    bool ready;
    bool write = false;
};
int plat_sock_poll(PlatPollEntry* entries, size_t n, int timeout_ms);
// Accepts one pending connection as a blocking socket; PLAT_SOCK_INVALID when none.
int plat_sock_accept(int listen_sock);
// One receive of at most len bytes: >0 bytes, 0 peer closed, -1 error, -2 retry.
long plat_sock_recv(int sock, void* buf, size_t len);
// Sends everything, each send waiting at most per_send_ms, all of it at most
// total_ms; returns the bytes sent.
size_t plat_sock_send_all(int sock, const void* data, size_t len, int per_send_ms, int total_ms);
// One send that never waits: >0 bytes sent, -2 retry later, -1 error.
long plat_sock_send_some(int sock, const void* data, size_t len);
void plat_sock_close(int sock);
// Closes after a reply while the peer may still be sending: ends our side,
// reads and drops what arrives for at most linger_ms, then closes, so the
// unread bytes do not reset the connection before the peer reads the reply.
void plat_sock_close_after_reply(int sock, int linger_ms);
// The user id owning the local end of the peer's connection to us (the
// client's socket), read from the kernel's TCP table; -1 when it cannot be found.
long plat_sock_peer_uid(int sock);
// The user id of this process.
long plat_sock_own_uid();
