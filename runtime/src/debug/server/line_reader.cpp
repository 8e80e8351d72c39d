/*
 * Gathers one line from a socket over as many calls as it takes, with b.fill carrying the
 * unfinished part from one call to the next.
 */
#include "debug/server/line_reader.h"

#include <cstring>

#include "platform/plat_socket.h"

DebugLineRead debug_line_read(int sock, DebugLineBuffer& b, size_t* len) {
    char* nl = nullptr;
    for (;;) {
        const size_t room = kDebugLineMaxBytes + 1 - b.fill;  // one byte past the limit tells a long line
        const long n = plat_sock_recv(sock, b.buf + b.fill, room);
        if (n == -2) return DebugLineRead::kWaiting;
        if (n <= 0) return DebugLineRead::kClosed;
        const size_t old = b.fill;
        b.fill += size_t(n);
        // Only the new bytes are searched, since the earlier ones were already found to hold no
        // line feed.
        nl = static_cast<char*>(std::memchr(b.buf + old, '\n', b.fill - old));
        if (nl) break;
        if (b.fill > kDebugLineMaxBytes) return DebugLineRead::kTooLong;
        if (plat_sock_wait_readable(sock, 0) != 1) return DebugLineRead::kWaiting;
    }
    size_t n = size_t(nl - b.buf);
    if (n > kDebugLineMaxBytes) return DebugLineRead::kTooLong;
    if (n && b.buf[n - 1] == '\r') n--;
    b.buf[n] = 0;
    *len = n;
    return DebugLineRead::kLine;
}
