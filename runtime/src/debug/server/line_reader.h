// A connection's request line as the debug server's I/O thread reads it: the
// bytes up to the first line feed, at most 8191 of them, its carriage return
// dropped. Whatever follows the first line feed is not read.
#pragma once
#include <cstddef>

constexpr size_t kDebugLineMaxBytes = 8191;

struct DebugLineBuffer {
    size_t fill = 0;
    char buf[kDebugLineMaxBytes + 2];
};

enum class DebugLineRead { kWaiting, kLine, kClosed, kTooLong };

// Reads what the socket holds now. kLine leaves the line NUL-ended in buf,
// its length in *len; kClosed is a peer gone (or failed) before a whole line.
DebugLineRead debug_line_read(int sock, DebugLineBuffer& b, size_t* len);
