// Guest kernel traces: the scheduler's thread context saves and restores,
// the event control block table read live from guest RAM, and the restore,
// register and probe traces, which nothing feeds here, so they answer empty
// with their usual shapes.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_memory.h"
#include "psx_thread_ctx.h"

namespace {

uint32_t word_at(uint32_t addr) {
    uint32_t v = 0;
    psx_peek_word(addr, &v);
    return v;
}

uint8_t byte_at(uint32_t addr) {
    uint8_t v = 0;
    dbg_peek_byte(addr, &v);
    return v;
}

}  // namespace

void handle_thread_ctx_ring(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 64);
    count = count < 0 ? 0 : count > 256 ? 256 : count;
    const uint64_t total = psx_thread_ctx_total();
    const uint64_t available = total < 256 ? total : 256;
    const uint64_t shown = uint64_t(count) < available ? uint64_t(count) : available;
    std::string out;
    char b[320];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", int32_t(id),
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(available));
    out += b;
    PsxThreadCtxRecord r{};
    for (uint64_t i = available - shown; i < available && psx_thread_ctx_record(uint32_t(i), &r); ++i) {
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                      "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                      i > available - shown ? "," : "", r.seq, r.frame, r.op ? "restore" : "save", r.tcb, r.resume_pc,
                      r.sp, r.ra, r.sr, r.epc);
        out += b;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_evcb_snapshot(uint32_t id, const char*) {
    if (!s_cpu) return dbg_error(id, "no cpu ptr");
    const uint32_t base = word_at(0x120), size = word_at(0x124);
    uint32_t count = size / 28;
    if (count > 32) count = 32;
    char b[512];
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", int32_t(id));
    std::snprintf(b, sizeof b,
                  "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\",\"evcb_base\":"
                  "\"0x%08X\","
                  "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
                  "\"counter_7514\":%u,"
                  "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                  base, size, count, s_cpu->gpr[4], s_cpu->gpr[5], s_cpu->gpr[2], word_at(0x7514),
                  uint32_t(byte_at(0x755A)), word_at(0x75C0), uint32_t(s_frame_count));
    debug_server_send_line(b);
    const uint32_t ram = g_psx_ram_size ? g_psx_ram_size : 0x200000;
    const uint32_t first = base & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w[5] = {};
        const uint32_t at = first + 28 * i;
        if (uint64_t(at) + 28 <= ram)
            for (int k = 0; k < 5; k++) w[k] = word_at(at + 4u * uint32_t(k));
        // The block's five words under the kernel's own field names; the third is the event's specifier.
        std::snprintf(b, sizeof b,
                      "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                      "\"fhandler\":\"0x%08X\"}",
                      i ? "," : "", i, w[0], w[1], w[2], w[3], w[4]);
        debug_server_send_line(b);
    }
    debug_server_send_line("]}");
    debug_server_send_line("}\n");
}

void handle_restore_trace(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", int32_t(id));
}

void handle_restore_trace_window(uint32_t id, const char* line) {
    int32_t seq = -1;
    if (!dbg_has_int_arg(line, "byte_seq", &seq) || seq < 0) return dbg_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", int32_t(id),
        seq);
}

void handle_thread_trace(uint32_t id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}",
        int32_t(id));
}

void handle_sreg_trace_dump(uint32_t id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}",
        int32_t(id));
}

void handle_sreg_trace_find(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", int32_t(id));
}

void handle_sreg_trace_stats(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}", int32_t(id));
}

void handle_probe_trace(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", int32_t(id));
    debug_server_send_line("]}");
}

void handle_evcb_walk_dump(uint32_t id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[",
        int32_t(id));
    debug_server_send_line("]}");
}

void handle_evcb_walk_stats(uint32_t id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":"
        "0,"
        "\"ring_cap\":4096,\"max_entries\":32}",
        int32_t(id));
}

// The traces above have nothing to clear.
void handle_kernel_trace_clear(uint32_t id, const char*) { dbg_ok(id); }
