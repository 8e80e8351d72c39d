// Hot paths of the debug server: the idle poll at every safe point, the
// guest write hook on every store, the interrupt check's recorder seam, the
// argument scanner, and the notes the GPU, the DMA and the GL renderer write
// into their rings.
#include <benchmark/benchmark.h>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "gl/gl_internal.h"
#include "platform/plat_socket.h"
#include "psx_event_hooks.h"
#include "psx_gpu_timeline.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

void BM_IdlePoll(benchmark::State& state) {
    int err = 0;
    const int s = plat_sock_listen_loopback(0, 1, &err, nullptr);
    const int port = plat_sock_local_port(s);
    plat_sock_close(s);
    debug_server_init(port);
    for (auto _ : state) debug_server_poll();
    debug_server_shutdown();
}
BENCHMARK(BM_IdlePoll);

void BM_WriteHook(benchmark::State& state) {
    memory_init();
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    uint32_t a = 0x10000;
    for (auto _ : state) {
        debug_server_trace_write_check(a, 0, a, 4);
        a = (a + 4) & 0xFFFFF;  // outside the default ranges' pages mostly
    }
}
BENCHMARK(BM_WriteHook);

void BM_WriteHookInRange(benchmark::State& state) {
    memory_init();
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    for (auto _ : state) debug_server_trace_write_check(0x7514, 0, 1, 4);
}
BENCHMARK(BM_WriteHookInRange);

// The interrupt check with interrupts disabled (the common early return),
// with the event recorders off (0) and on (1): off must cost one branch.
void BM_InterruptCheckDisabled(benchmark::State& state) {
    static CPUState cpu{};
    cpu.cop0[PSX_COP0_SR] = 0;
    interrupts_init();
    psx_event_ring_enable(int(state.range(0)));
    for (auto _ : state) psx_check_interrupts(&cpu);
    psx_event_ring_enable(0);
}
BENCHMARK(BM_InterruptCheckDisabled)->Arg(0)->Arg(1);

void BM_JsonGetStr(benchmark::State& state) {
    const char* line = R"({"cmd":"read_ram","id":7,"addr":"0x80010000","len":256})";
    char buf[64];
    for (auto _ : state) benchmark::DoNotOptimize(json_get_str(line, "len", buf, sizeof buf));
}
BENCHMARK(BM_JsonGetStr);

void BM_GpuTimelineNote(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) gpu_timeline_note(PSX_GTL_FILL, i++, 0);
}
BENCHMARK(BM_GpuTimelineNote);

void BM_CoherenceNote(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) gl::coh_note(gl::kCohFlush, i++ & 1023, 0, 1023, 511);
}
BENCHMARK(BM_CoherenceNote);

}  // namespace
