// The recorders' slots as a build without them answers: every note falls on no one.
#include "psx_core_observer.h"

namespace {

void no_turn() {}
void no_addr(uint32_t) {}
void no_watch(CPUState*, uint32_t) {}
void no_restore(int, uint32_t, uint32_t) {}
void no_thread(int, const CPUState*, uint32_t, uint32_t) {}
void no_port(uint32_t, uint32_t, uint8_t) {}
void no_read(uint32_t, uint32_t) {}
void no_write(uint32_t, uint32_t, uint32_t, uint8_t) {}
void no_unknown(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_timeline(int, int, int) {}
void no_int(int) {}
void no_dma(char, int, uint32_t, uint32_t, uint32_t) {}
void no_timer(int, uint32_t) {}
void no_switch(const CPUState*, uint32_t) {}

}  // namespace

// Constant-initialised: filled in place before any static initialiser of the recorders runs.
PsxCoreObserver g_psx_core_observer = {
    no_turn,    no_turn,     no_addr, no_watch, no_restore, no_thread, no_port, no_port,  no_read,   no_write,
    no_unknown, no_timeline, no_turn, no_int,   no_addr,    no_addr,   no_dma,  no_timer, no_switch,
};

PsxWriteLog g_psx_write_log = {nullptr, 0, 0, 0, 0, 1, {}, nullptr};
