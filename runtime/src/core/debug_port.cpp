// The BIOS's debug port: what its printer writes (the fatal reports among
// it) reaches the log a line at a time, and the --tty capture as it comes.
#include <cstdio>
#include <string>

#include "common/log.h"
#include "psx_memory.h"

namespace {

// A line longer than this goes out in pieces, so a printer that never ends
// its line cannot grow the buffer.
constexpr size_t LINE_MAX_BYTES = 512;

struct DebugPort {
    std::string line;
    PsxDebugPortSink sink = nullptr;
    uint8_t tty[PSX_GUEST_TTY_RING] = {};
    uint64_t tty_total = 0;
    ~DebugPort() { psx_debug_port_flush(); }
};
DebugPort s_port;

void emit_line() {
    PSX_I(MAIN, "bios: %s\n", s_port.line.c_str());
    s_port.line.clear();
}

}  // namespace

extern "C" {

void psx_debug_port_set_sink(PsxDebugPortSink sink) { s_port.sink = sink; }

void psx_debug_port_put(uint8_t c) {
    s_port.tty[s_port.tty_total++ % PSX_GUEST_TTY_RING] = c;
    if (s_port.sink) s_port.sink(char(c));
    if (c == '\n') {
        emit_line();
        return;
    }
    if (c == '\r' || c == 0) return;
    // Control bytes would reach the terminal as they are: shown as a dot.
    s_port.line.push_back(c < 0x20 && c != '\t' ? '.' : char(c));
    if (s_port.line.size() >= LINE_MAX_BYTES) emit_line();
}

uint32_t psx_guest_tty_snapshot(uint8_t* out, uint32_t max, uint64_t* total) {
    const uint64_t all = s_port.tty_total;
    if (total) *total = all;
    uint64_t n = all < PSX_GUEST_TTY_RING ? all : PSX_GUEST_TTY_RING;
    if (n > max) n = max;
    for (uint64_t k = 0; k < n; k++) out[k] = s_port.tty[(all - n + k) % PSX_GUEST_TTY_RING];
    return uint32_t(n);
}

void psx_debug_port_flush(void) {
    if (!s_port.line.empty()) emit_line();
}

void psx_debug_port_reset(void) {
    s_port.line.clear();
    s_port.tty_total = 0;
}

}  // extern "C"
