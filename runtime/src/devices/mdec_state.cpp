// MDEC machine-state section (version 2, one field list walked both ways):
// the whole decoder with the halfwords of a half-received command and all of
// its output, so a movie resumes byte for byte; and the read-only debug record.
#include <algorithm>
#include <cstring>

#include "devices/mdec_internal.h"
#include "psx_clock.h"
#include "psx_state_walk.h"

namespace mdec {
namespace {

constexpr uint32_t HEADER = 340;
constexpr uint32_t VERSION = 2;
constexpr uint32_t MAX_HALFWORDS = 0x400000;
constexpr uint32_t MAX_OUTPUT = 0x800000;

uint64_t payload_size() { return uint64_t(HEADER) + 2ull * s_mdec.received + s_mdec.out_len; }

// The staged decode in the header's two spare words (zero in older states: off).
struct PipeWords {
    uint32_t w0, w1;
};
PipeWords pipe_words(const MdecPipe& p) {
    return {uint32_t(p.taken) | uint32_t(p.block) << 16,
            uint32_t(p.on & 1) | uint32_t(p.slot & 1) << 1 | uint32_t(p.stalled & 1) << 2 | uint32_t(p.conv & 1) << 3 |
                uint32_t(p.pushed) << 8 | uint32_t(p.fifo_out) << 16};
}
MdecPipe pipe_from(PipeWords w) {
    MdecPipe p{};
    p.on = w.w1 & 1;
    p.slot = (w.w1 >> 1) & 1;
    p.stalled = (w.w1 >> 2) & 1;
    p.conv = (w.w1 >> 3) & 1;
    p.pushed = uint8_t(std::min<uint32_t>((w.w1 >> 8) & 0xFF, 48));
    p.fifo_out = uint8_t(std::min<uint32_t>((w.w1 >> 16) & 0xFF, 17));
    p.taken = uint16_t(w.w0);
    p.block = uint16_t(w.w0 >> 16);
    return p;
}

int64_t color_age(int64_t last) {
    const int64_t now = int64_t(psx_cycle_count);
    if (last == NO_COLOR_DECODE || now < last) return -1;
    return now - last;
}

// The header's fields, in payload order; the halfwords received and the
// output follow it. The last colour decode goes out as its age.
template <class V>
void walk(V& v, MdecState& m, int64_t& last_color, uint32_t& version) {
    v.f(version, 1u, VERSION);
    v.f(m.command);
    v.f(m.expected, 0u, MAX_HALFWORDS);
    v.f(m.last_status);
    v.f(m.macroblocks);
    v.f(m.blocks_started);
    v.f(m.result);
    v.f(m.consumed);
    v.f(m.given);
    v.f(m.in_dma_words);
    v.f(m.out_words_read);
    v.f(m.empty_reads);
    v.f(m.out_pos);
    v.template as<PipeWords>(m.pipe, pipe_words, pipe_from);
    v.f(m.bit15);
    v.f(m.is_signed);
    v.f(m.depth);
    v.f(m.block);
    v.f(m.busy);
    v.f(m.reserved);
    v.f(m.in_req);
    v.f(m.out_req);
    v.bytes(m.qy, 64);
    v.bytes(m.qc, 64);
    v.bytes(m.scale, 128);
    v.f(m.received, 0u, MAX_HALFWORDS);
    v.f(m.out_len, 0u, MAX_OUTPUT);
    // Version 1 wrote 1000 for "none".
    v.template as<int64_t>(last_color, color_age, [&](int64_t age) {
        const int64_t now = int64_t(psx_cycle_count);
        return age == -1 || (version == 1 && age == 1000) || now < age ? NO_COLOR_DECODE : now - age;
    });
}

// A header read into a copy of the decoder and checked with the data behind it.
struct Staged {
    MdecState m;
    int64_t last_color;
};
Staged s_staged;

bool stage(const uint8_t* d, uint32_t size) {
    if (!d || size < HEADER) return false;
    Staged& st = s_staged;
    st.m = s_mdec;
    st.last_color = g_last_color_decode_cycle;
    uint32_t version = 0;
    psx_state::Loader ld(d, HEADER);
    walk(ld, st.m, st.last_color, version);
    if (!ld.ok() || st.m.out_len < st.m.out_pos) return false;
    return uint64_t(size) - HEADER >= uint64_t(st.m.out_len) + 2ull * st.m.received;
}

}  // namespace
}  // namespace mdec

using namespace mdec;

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    const uint64_t n = payload_size();
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

void mdec_snapshot_write(uint8_t* b) {
    if (!b || payload_size() > 0xFFFFFFFFull) return;
    MdecState& m = s_mdec;
    uint32_t version = VERSION;
    psx_state::Saver w(b);
    walk(w, m, g_last_color_decode_cycle, version);
    if (m.received) std::memcpy(b + HEADER, m.in, 2ull * m.received);
    if (m.out_len) std::memcpy(b + HEADER + 2ull * m.received, m.out, m.out_len);
}

int mdec_snapshot_validate(const uint8_t* d, uint32_t size) { return stage(d, size) ? 1 : 0; }

int mdec_snapshot_read(const uint8_t* d, uint32_t size) {
    if (!stage(d, size)) return 0;
    MdecState& st = s_staged.m;
    const uint32_t need_in = st.expected > st.received ? st.expected : st.received;
    if (!ensure_input_capacity(need_in ? need_in : 1) || !ensure_output_capacity(st.out_len ? st.out_len : 1)) return 0;
    MdecState& m = s_mdec;
    st.in = m.in;
    st.in_cap = m.in_cap;
    st.out = m.out;
    st.out_cap = m.out_cap;
    m = st;
    pipe_forget_cursor();
    if (m.received) std::memcpy(m.in, d + HEADER, 2ull * m.received);
    if (m.out_len) std::memcpy(m.out, d + HEADER + 2ull * m.received, m.out_len);
    g_last_color_decode_cycle = s_staged.last_color;
    return 1;
}

void mdec_debug_get_state(MdecDebugState* o) {
    if (!o) return;
    const MdecState& m = s_mdec;
    *o = MdecDebugState{m.command,      m.expected,       m.received,       m.out_len,  m.out_pos,  m.depth,
                        m.is_signed,    m.bit15,          m.busy,           m.reserved, m.in_req,   m.out_req,
                        m.last_status,  m.macroblocks,    m.blocks_started, m.result,   m.consumed, m.given,
                        m.in_dma_words, m.out_words_read, m.empty_reads};
}

uint64_t mdec_debug_get_event_total(void) { return 0; }
uint32_t mdec_debug_copy_events(void*, uint32_t) { return 0; }
void mdec_debug_clear(void) {}

}  // extern "C"
