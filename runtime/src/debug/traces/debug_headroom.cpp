// Headroom counters: 120 counters of host work done for the guest
// (dispatches, interrupt checks, device services, memory accesses by path
// and width, PGXP hooks, GPU holds, SPU pumping), gathered from the
// subsystems that keep them into one record, with a ring of per-frame
// deltas for the last 4096 frames. Counters this build has no source for
// read 0 under their names.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_sched_counters.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_headroom.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "psx_spu.h"

namespace {

// Collects running totals from many subsystems into one HeadroomRecord and, once per recorded
// frame, turns them into differences kept in a ring. psx_headroom_totals does the gathering;
// psx_headroom_record_frame and the commands build on it. The position of a name in this table is
// the contract that ties it all together: the gather writes counts by fixed index, and the replies
// pair k_names[i] with counts[i]. Inserting, removing or moving a name therefore means changing
// the indices in psx_headroom_totals and the handlers too.
constexpr const char* k_names[HEADROOM_COUNTERS] = {
    "dispatch",
    "block_edges",
    "slow_edges",
    "check_irq",
    "check_irq_at",
    "irq_fast_sr",
    "irq_fast_none",
    "irq_mid",
    "irq_eval",
    "irq_deliver",
    "dev_svc",
    "service_request_other",
    "service_request_gpu_hold",
    "service_request_mmio",
    "service_request_observation",
    "deadline_vblank",
    "deadline_timer",
    "deadline_cd",
    "deadline_dma",
    "deadline_sio",
    "deadline_spu",
    "deadline_cap",
    "deadline_cycle_sample",
    "deadline_unknown",
    "service_before_deadline",
    "load_inline_ram",
    "load_inline_scratch",
    "load_helper_ram",
    "load_helper_scratch",
    "load_helper_mmio",
    "load_helper_other",
    "store_inline_ram",
    "store_inline_scratch",
    "store_helper_ram",
    "store_helper_scratch",
    "store_helper_mmio",
    "store_helper_other",
    "pgxp_alu",
    "pgxp_load",
    "pgxp_store",
    "pgxp_cop2",
    "pgxp_muldiv",
    "pgxp_plain_batches",
    "pgxp_plain_registers",
    "pgxp_native_words_captured",
    "pgxp_native_words_published",
    "pgxp_native_sxy_imports",
    "pgxp_native_clobbers",
    "pgxp_native_gpr_imports",
    "dma_holds",
    "dma_hold_cycles",
    "dma_hold_host_us",
    "dma_hold_words",
    "dma_hold_steps",
    "dma_exc_holds",
    "dma_exc_hold_cycles",
    "dma_exc_hold_host_us",
    "native_lists",
    "native_nodes",
    "native_words",
    "native_direct_words",
    "native_observed_words",
    "native_service_requests",
    "native_fallbacks",
    "validity_queries",
    "validity_hits",
    "validity_verifies",
    "static_fast_entries",
    "static_fast_misses",
    "text_memcmp_calls",
    "spu_render_blocks",
    "spu_sample_queries",
    "spu_sample_checks",
    "spu_sample_pumps",
    // 74..109: the width counters, path / direction / region / width.
    "mem_inline_load_ram_u8",
    "mem_inline_load_ram_u16",
    "mem_inline_load_ram_u32",
    "mem_inline_load_scratch_u8",
    "mem_inline_load_scratch_u16",
    "mem_inline_load_scratch_u32",
    "mem_inline_store_ram_u8",
    "mem_inline_store_ram_u16",
    "mem_inline_store_ram_u32",
    "mem_inline_store_scratch_u8",
    "mem_inline_store_scratch_u16",
    "mem_inline_store_scratch_u32",
    "mem_helper_load_ram_u8",
    "mem_helper_load_ram_u16",
    "mem_helper_load_ram_u32",
    "mem_helper_load_scratch_u8",
    "mem_helper_load_scratch_u16",
    "mem_helper_load_scratch_u32",
    "mem_helper_load_mmio_u8",
    "mem_helper_load_mmio_u16",
    "mem_helper_load_mmio_u32",
    "mem_helper_load_other_u8",
    "mem_helper_load_other_u16",
    "mem_helper_load_other_u32",
    "mem_helper_store_ram_u8",
    "mem_helper_store_ram_u16",
    "mem_helper_store_ram_u32",
    "mem_helper_store_scratch_u8",
    "mem_helper_store_scratch_u16",
    "mem_helper_store_scratch_u32",
    "mem_helper_store_mmio_u8",
    "mem_helper_store_mmio_u16",
    "mem_helper_store_mmio_u32",
    "mem_helper_store_other_u8",
    "mem_helper_store_other_u16",
    "mem_helper_store_other_u32",
    "mem_runtime_fast_load_ram_u8",
    "mem_runtime_fast_load_ram_u16",
    "mem_runtime_fast_load_ram_u32",
    "service_gpu_hold_implicit",
    "mem_callback_load_u8",
    "mem_callback_load_u16",
    "mem_callback_load_u32",
    "mem_callback_store_u8",
    "mem_callback_store_u16",
    "mem_callback_store_u32",
};

// Must stay a power of two, because slots are found with seq & (RING - 1): sequence 5000 lands in
// slot 904.
constexpr uint32_t RING = 4096;
HeadroomRecord s_ring[RING];
// The sequence number the next record will get, and so also the number of records made; it does
// not wrap with the ring.
uint64_t s_seq = 0;
// Raw totals as of the last recorded frame. They start at zero, so the first record shows
// everything counted up to then.
uint64_t s_previous[HEADROOM_COUNTERS];

// The length n is in counters, not bytes.
void copy(uint64_t* dst, const uint64_t* src, int n) { std::memcpy(dst, src, size_t(n) * sizeof *dst); }

}  // namespace

extern "C" {

const char* psx_headroom_name(int index) { return index >= 0 && index < HEADROOM_COUNTERS ? k_names[index] : "?"; }

// Reads the live totals without touching the ring or s_previous, so commands may call it between
// frames without disturbing the next delta. The record is cleared first, and an index that nothing
// below fills stays zero.
void psx_headroom_totals(HeadroomRecord* out) {
    if (!out) return;
    *out = HeadroomRecord{};
    out->frame = s_frame_count;
    out->cycles = psx_get_cycle_count();
    uint64_t* c = out->counts;
    c[0] = g_disp_tail_seq;
    uint64_t path[6];
    psx_interrupt_check_path_diag(&path[0], &path[1], &path[2], &path[3], &path[4], &path[5]);
    // One figure serves three names: block_edges, slow_edges and check_irq all report the first
    // path count. The other five follow at 5 to 9, after check_irq_at.
    c[1] = c[2] = c[3] = path[0];
    c[4] = psx_hr_interrupt_at_calls;
    copy(c + 5, path + 1, 5);
    c[10] = psx_device_service_calls;
    // The block copies rely on the source arrays having the same order as the names: four requests
    // fill 11 to 14, ten deadlines fill 15 to 24.
    copy(c + 11, psx_hr_service_requests, 4);
    copy(c + 15, psx_hr_service_deadlines, 10);
    // Writes its twelve counters straight into the record, at 25 to 36.
    psx_direct_memory_get_stats(c + 25);
    // The buffer has the full size that pgxp_get_hook_stats reports, though just the first twelve
    // values are kept, at 37 to 48.
    uint64_t hooks[PGXP_HOOK_STAT_COUNT];
    pgxp_get_hook_stats(hooks);
    copy(c + 37, hooks, 12);
    const DmaGpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(c + 49, &ring);
    dma_debug_get_gpu_native(c + 57);
    // 64..68: no static-call validity table in this build.
    c[69] = dirty_ram_text_compare_calls();
    c[70] = g_spu_render_blocks;
    c[71] = g_spu_sample_deadline_queries;
    c[72] = g_spu_sample_service_checks;
    c[73] = g_spu_sample_service_pumps;
    // Fills 74 to 109, 36 counters, in the nested order of the names with the width changing
    // fastest.
    psx_memory_get_width_stats(c + 74);
    // 110..112: no legacy fast-load path here.
    c[113] = psx_hr_gpu_hold_implicit_services;
    copy(c + 114, psx_hr_bus_callbacks, 6);
}

// Takes the next ring slot, fills it with totals and then rewrites them in place as differences
// from the previous frame. With a previous total of 100 and a new one of 130 the record shows 30;
// if the next total is 40, the record shows 40 and the counter's reset bit is set.
void psx_headroom_record_frame(void) {
    HeadroomRecord& r = s_ring[s_seq & (RING - 1)];
    psx_headroom_totals(&r);
    // Has to follow the gather, which clears the whole record, seq included.
    r.seq = s_seq++;
    for (int i = 0; i < HEADROOM_COUNTERS; i++) {
        // Kept apart because counts[i] may be overwritten with the difference, while s_previous
        // needs the total.
        const uint64_t total = r.counts[i];
        // A counter that went backwards (a state load, a reset) shows its new total.
        if (total < s_previous[i]) r.resets[i / 64] |= uint64_t(1) << (i % 64);
        else r.counts[i] = total - s_previous[i];
        s_previous[i] = total;
    }
}

// An exclusive upper bound: the newest record has this number less one.
uint64_t psx_headroom_sequence(void) { return s_seq; }

int psx_headroom_get(uint64_t seq, HeadroomRecord* out) {
    // The test against s_seq comes first so that the unsigned subtraction cannot wrap. A record
    // exactly RING behind is still there: with s_seq at 5000, 904 to 4999 can be read, and 904 is
    // the next to be overwritten.
    if (!out || seq >= s_seq || s_seq - seq > RING) return 0;
    *out = s_ring[seq & (RING - 1)];
    return 1;
}

int psx_headroom_enabled(void) { return 1; }

}  // extern "C"

// Sends the live totals by name, then a window of per-frame records. The window is chosen by
// frames, or by from and n, and is then cut to what the ring holds and to 128 records.
void handle_hr_counters(uint32_t id, const char* line) {
    HeadroomRecord live;
    psx_headroom_totals(&live);
    const uint64_t seq = psx_headroom_sequence(), oldest = seq < RING ? 0 : seq - RING;
    const int32_t n = dbg_int_arg(line, "n", 0), frames = dbg_int_arg(line, "frames", 0);
    int32_t from_arg = -1;
    const bool has_from = dbg_has_int_arg(line, "from", &from_arg) && from_arg >= 0;
    uint64_t start, count;
    // A positive frames takes precedence over from and n: frames 10 at sequence 5000 asks for 4990
    // to 4999.
    if (frames > 0) {
        start = uint64_t(frames) > seq ? 0 : seq - uint64_t(frames);
        count = uint64_t(frames);
    } else {
        start = has_from ? uint64_t(from_arg) : oldest;
        // Without n or frames the count is zero and the reply carries totals but an empty history.
        count = n > 0 ? uint64_t(n) : 0;
    }
    uint64_t history_from = start > oldest ? start : oldest;
    // A from beyond the end is pulled back to seq, which keeps seq - history_from below from
    // wrapping and yields an empty window.
    if (history_from > seq) history_from = seq;
    // The cut keeps the older end of the window: frames 200 at sequence 5000 returns 4800 to 4927,
    // and history_next is then 4928.
    if (count > 128) count = 128;
    if (count > seq - history_from) count = seq - history_from;
    JsonWriter w = dbg_reply(id);
    w.member("schema", 1).member("enabled", psx_headroom_enabled() != 0).member("frame", uint64_t(live.frame));
    w.member("cycles", uint64_t(live.cycles)).member("seq", seq).member("oldest", oldest);
    w.member("capacity", uint32_t(RING)).member("history_from", history_from);
    // A client can page on by sending history_next back as from, together with n.
    w.member("history_next", history_from + count).member("history_limit", 128);
    for (int i = 0; i < HEADROOM_COUNTERS; i++) w.member(k_names[i], uint64_t(live.counts[i]));
    w.member("memory_supported", true).member("canonical_memory_supported", true).key("coverage").begin_object();
    w.member("memory",
             "legacy12 generated-site totals; canonical/inline widths are disjoint value paths; callback "
             "dispatch widths are separate work");
    w.member("memory_widths",
             "native inline RAM/scratch, canonical psx_read/write helper entries, legacy runtime "
             "fast RAM; u8/u16/u32");
    w.member("callback_widths",
             "maintained CPU store macros and native-span/overlay fallback dispatches share host "
             "history; u8/u16/u32, backing region opaque; forwarding dispatch and canonical helper "
             "work are separate, not additive accesses");
    w.member("helper_sources",
             "CPU, BIOS, interpreter, host and device callers of canonical helpers; observer/replay "
             "entries count even if substituted/refused");
    w.member("callers",
             "schema2 host samples carry last-entered guest function and exception; group helper time by "
             "guest operation");
    w.member("gpu_hold",
             "explicit drains and implicit catch-up inside synchronous GPU hold; implicit count is a "
             "subset");
    w.member("deadline", "earliest advertised at service entry; ties keep scheduler priority");
    w.member("block_edges", "logical IRQ observations; native excludes frozen/replay").end_object();
    w.key("excluded").begin_array().str("untraced raw peeks").str("direct host/device buffer access").end_array();
    w.key("missing").begin_array().str("private callback calls outside maintained CPU bus helpers").end_array();
    w.key("fields").begin_array();
    // Gives the order of the unnamed numbers in each history entry's counts array.
    for (int i = 0; i < HEADROOM_COUNTERS; i++) w.str(k_names[i]);
    w.end_array().key("history").begin_array();
    for (uint64_t k = 0; k < count; k++) {
        HeadroomRecord r;
        if (!psx_headroom_get(history_from + k, &r)) break;
        w.begin_object().member("seq", uint64_t(r.seq)).member("frame", uint64_t(r.frame));
        w.member("cycles", uint64_t(r.cycles)).key("resets").begin_array();
        // Two 64-bit masks cover the 120 counters: counter 70 is bit 6 of the second. A set bit
        // marks a count that is a total, not a difference.
        w.hex(r.resets[0], 1).hex(r.resets[1], 1).end_array().key("counts").begin_array();
        for (int i = 0; i < HEADROOM_COUNTERS; i++) w.num(uint64_t(r.counts[i]));
        w.end_array().end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

// Picks a few indices out of a full gather. Indices 64 to 68 have no source there and read zero;
// 69 and 0 are live.
void handle_static_call_stats(uint32_t id, const char*) {
    HeadroomRecord live;
    psx_headroom_totals(&live);
    const uint64_t* c = live.counts;
    JsonWriter w = dbg_reply(id);
    w.member("validity_queries", c[64]).member("validity_hits", c[65]).member("validity_verifies", c[66]);
    w.member("fast_entries", c[67]).member("fast_misses", c[68]).member("text_memcmp_calls", c[69]);
    dbg_send_line(w.member("dispatch_iterations", c[0]).end_object().text());
}

void handle_direct_memory_stats(uint32_t id, const char*) {
    uint64_t d[12];
    psx_direct_memory_get_stats(d);
    JsonWriter w = dbg_reply(id);
    w.member("scope", "generated-native-span-accesses").member("widths", "byte-half-word");
    // The source's order matches the names from index 25 on, so this table and psx_headroom_totals
    // share one numbering.
    for (int i = 0; i < 12; i++) w.member(k_names[25 + i], uint64_t(d[i]));
    dbg_send_line(w.end_object().text());
}
