// A debug connection's bytes through the server's line reader and on to its
// commands, over a socket pair instead of a network socket. The first byte
// picks how the client ends (stays, half-closes or closes), the second how
// its bytes are cut into sends; the reader's verdict must be the one the
// whole stream calls for, whatever the cuts: the line up to the first line
// feed when it has at most 8191 bytes, a refusal past that, nothing for a
// client gone before its line feed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "debug/server/line_reader.h"
#include "psx_debug_server.h"
#include "fuzz_util.h"

namespace {

DebugLineRead expected(const uint8_t* data, size_t size, int end, std::string* line) {
    const void* nl = std::memchr(data, '\n', size);
    const size_t at = nl ? size_t(static_cast<const uint8_t*>(nl) - data) : size;
    if (at > kDebugLineMaxBytes) return DebugLineRead::kTooLong;
    if (!nl) return end ? DebugLineRead::kClosed : DebugLineRead::kWaiting;
    line->assign(reinterpret_cast<const char*>(data), at);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return DebugLineRead::kLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::debug_requests();
    if (size < 2 || size > 65536) return 0;
    const int end = data[0] % 3;  // 0 stays, 1 half-closes, 2 closes
    const uint32_t cut = data[1];
    data += 2, size -= 2;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    DebugLineBuffer in;
    size_t len = 0;
    DebugLineRead got = DebugLineRead::kWaiting;
    for (size_t sent = 0, i = 0; sent < size && got == DebugLineRead::kWaiting; i++) {
        const size_t piece = cut ? 1 + ((cut * 2654435761u * uint32_t(i + 1)) >> 20) % 4096 : size;
        const size_t n = piece < size - sent ? piece : size - sent;
        if (::send(fds[1], data + sent, n, MSG_NOSIGNAL) != ssize_t(n)) std::abort();
        sent += n;
        got = debug_line_read(fds[0], in, &len);
    }
    if (got == DebugLineRead::kWaiting && end) {
        if (end == 1) ::shutdown(fds[1], SHUT_WR);
        else ::close(fds[1]), fds[1] = -1;
        got = debug_line_read(fds[0], in, &len);
    }
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    std::string want;
    if (got != expected(data, size, end, &want)) std::abort();
    if (got != DebugLineRead::kLine) return 0;
    if (len != want.size() || std::memcmp(in.buf, want.data(), len) != 0 || in.buf[len] != 0) std::abort();
    // Run as the server runs it: a ping is answered by the reader's thread, an
    // empty line by nothing; commands that end the process are not fuzzed.
    if (want.empty() || want.find("\"ping\"") != std::string::npos) return 0;
    if (want.find("quit") != std::string::npos || want.find("shutdown") != std::string::npos) return 0;
    bool overflow = false;
    (void)debug_server_run_line(in.buf, &overflow);
    return 0;
}
