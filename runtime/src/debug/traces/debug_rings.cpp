// Interrupt, GPU-DMA-hold and dispatch rings of the machine core, and their
// counters: each command lists the newest records oldest first and changes
// nothing.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_irq_diag.h"
#include "psx_pgxp.h"

namespace {

std::string head(uint32_t id, uint64_t total) {
    char b[96];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", int32_t(id), total);
    return b;
}

// The first sequence of the newest n = min(count, total, capacity) records.
uint64_t first_of(uint64_t total, uint64_t count, uint64_t capacity) {
    uint64_t n = count < total ? count : total;
    if (n > capacity) n = capacity;
    return total - n;
}

bool skipped_by_frame(uint32_t frame, int32_t lo, int32_t hi) {
    return (lo != -1 && int32_t(frame) < lo) || (hi != -1 && int32_t(frame) > hi);
}

int32_t count_arg(const char* line, int32_t def, int32_t max) {
    int32_t c = dbg_int_arg(line, "count", def);
    if (c < 1) c = 1;
    return max && c > max ? max : c;
}

}  // namespace

void handle_d44_ring(uint32_t id, const char*) {
    std::string s = head(id, g_d44_seq);
    const uint64_t from = first_of(g_d44_seq, PSX_D44_RECORDS, PSX_D44_RECORDS);
    bool first = true;
    for (uint64_t q = from; q < g_d44_seq && s.size() < 7936; q++) {
        const PsxD44Record& r = g_d44_ring[q % PSX_D44_RECORDS];
        char b[320];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64
                      ",\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
                      "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                      first ? "" : ",", r.seq, r.frame, r.old_value, r.new_value, r.store_pc, r.dma_depth, r.dma_ch,
                      r.dma_madr, r.dma_bcr);
        s += b;
        first = false;
    }
    debug_server_send_line((s + "]}").c_str());
}

void handle_irqctx_ring(uint32_t id, const char* line) {
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const int32_t count = count_arg(line, 128, 4096);
    const size_t budget = size_t(count) * 480;
    std::string s = head(id, g_irqctx_seq);
    int emitted = 0;
    for (uint64_t q = first_of(g_irqctx_seq, uint64_t(count), PSX_IRQCTX_RECORDS);
         q < g_irqctx_seq && s.size() < budget; q++) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[q % PSX_IRQCTX_RECORDS];
        if (skipped_by_frame(r.frame, lo, hi)) continue;
        char b[900];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64
                      ",\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                      "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%"
                      "08X\",\"real_epc\":\"0x%08X\","
                      "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%"
                      "08X\",\"v0_saved\":\"0x%08X\","
                      "\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\","
                      "\"redirects\":%u,"
                      "\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%" PRIu64 "}",
                      emitted ? "," : "", r.seq, r.cycle, r.frame, r.vblank, r.d44, r.cdrom_active, r.dma_depth, r.sr,
                      r.istat, r.imask, r.take_pc, r.real_epc, r.exit_pc, r.exit_reason, r.same_thread, r.restored,
                      r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved, r.redirects, r.entry_sp,
                      r.pump_site, r.exit_cycle);
        s += b;
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_irq_exc_stats(uint32_t id, const char*) {
    static const char* names[PSX_EXC_SOURCES] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                 "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    char b[2048];
    int n = std::snprintf(b, sizeof b,
                          "{\"id\":%d,\"ok\":true,\"cycle\":%" PRIu64 ",\"frame\":%" PRIu64 ",\"deliveries\":%" PRIu64
                          ",\"exits\":%" PRIu64 ",\"exc_cycles\":%" PRIu64 ",\"src\":{",
                          int32_t(id), psx_get_cycle_count(), s_frame_count, g_irqctx_seq, g_exc_exits_total,
                          g_exc_cycles_total);
    for (int i = 0; i < PSX_EXC_SOURCES && n > 0 && size_t(n) < sizeof b; i++)
        n += std::snprintf(b + n, sizeof b - size_t(n), "%s\"%s\":{\"n\":%" PRIu64 ",\"cyc\":%" PRIu64 "}",
                           i ? "," : "", names[i], g_exc_src_deliveries[i], g_exc_src_cycles[i]);
    if (n > 0 && size_t(n) < sizeof b) std::snprintf(b + n, sizeof b - size_t(n), "}}");
    debug_server_send_line(b);
}

void handle_dma_hold_stats(uint32_t id, const char*) {
    uint64_t st[8] = {}, nat[7] = {}, nodes = 0, words = 0;
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(st, &ring);
    dma_debug_get_gpu_native(nat);
    dma_debug_host_draw(&nodes, &words);
    JsonWriter w = dbg_reply(id);
    w.member("frame", s_frame_count);
    const char* hold[8] = {"count", "held_cycles", "host_us",         "words",
                           "steps", "exc_count",   "exc_held_cycles", "exc_host_us"};
    for (int i = 0; i < 8; i++) w.member(hold[i], uint64_t(st[i]));
    w.member("host_draw_nodes", uint64_t(nodes)).member("host_draw_words", uint64_t(words));
    const char* native[7] = {"native_lists",        "native_nodes",          "native_words",
                             "native_direct_words", "native_observed_words", "native_service_requests",
                             "native_fallbacks"};
    for (int i = 0; i < 7; i++) w.member(native[i], uint64_t(nat[i]));
    dbg_send_line(w.end_object().text());
}

void handle_pgxp_hook_stats(uint32_t id, const char*) {
    uint64_t h[PGXP_HOOK_STAT_COUNT] = {};
    pgxp_get_hook_stats(h);
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"active_only\":true";
    for (int i = 0; i < PGXP_HOOK_STAT_COUNT; i++)
        s += ",\"" + std::string(g_pgxp_hook_stat_names[i]) + "\":" + std::to_string(h[i]);
    debug_server_send_line((s + "}").c_str());
}

void handle_dma_hold_ring(uint32_t id, const char* line) {
    uint64_t st[8] = {};
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(st, &ring);
    const int32_t count = count_arg(line, 256, 0);
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const size_t budget = size_t(count) * 260 - 4;
    std::string s = head(id, st[0]);
    int emitted = 0;
    for (uint64_t q = first_of(st[0], uint64_t(count), PSX_DMA_GPU_HOLD_RECORDS);
         ring && q < st[0] && s.size() < budget; q++) {
        const DmaGpuHoldRecord& r = ring[q % PSX_DMA_GPU_HOLD_RECORDS];
        if (skipped_by_frame(r.frame, lo, hi)) continue;
        char b[400];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64
                      ",\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
                      "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                      emitted ? "," : "", r.seq, r.cycle, r.frame, r.held_cycles, r.words, r.steps, r.host_us,
                      r.kick_pc, r.madr, unsigned(r.in_exc), unsigned(r.still_active));
        s += b;
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_sp_ring(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, 0);
    const size_t budget = size_t(count) * 200;
    std::string s = head(id, g_spdom_seq);
    bool first = true;
    for (uint64_t q = first_of(g_spdom_seq, uint64_t(count), 512); q < g_spdom_seq && s.size() < budget; q++) {
        const PsxSpDomRecord& r = g_spdom_ring[q % 512];
        char b[320];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64
                      ",\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                      first ? "" : ",", r.seq, r.cycle, r.frame, r.prev_sp, r.new_sp, r.target, r.ra, r.tcb);
        s += b;
        first = false;
    }
    debug_server_send_line((s + "]}").c_str());
}

void handle_disp_ring(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, 0);
    const size_t budget = size_t(count) * 130 + 56;
    std::string s = head(id, g_disp_tail_seq);
    bool first = true;
    for (uint64_t q = first_of(g_disp_tail_seq, uint64_t(count), 128); q < g_disp_tail_seq && s.size() < budget; q++) {
        const PsxDispTail& r = g_disp_tail[q % 128];
        char b[200];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64
                      ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                      first ? "" : ",", q, r.cycle, r.target, r.ra, r.sp);
        s += b;
        first = false;
    }
    debug_server_send_line((s + "]}").c_str());
}
