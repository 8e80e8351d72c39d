// The MDEC state section as the previous format's code wrote and read it,
// frozen here unchanged but for its names (see cdrom_old.cpp).
#include <algorithm>
#include <cstring>

#include "devices/mdec_internal.h"
#include "old_format.h"
#include "psx_clock.h"

namespace mdec {
namespace old_format_mdec {

// Saves and restores the MDEC state as a 340-byte header, then the received input halfwords, then
// the output bytes. mdec_bytes gives the length a caller must allocate before mdec_write fills it
// from s_mdec. mdec_read runs mdec_validate first, secures both buffers, and only then assigns the
// fields of s_mdec. The pipe state is packed into two header words, and the last colour decode is
// stored as an age against psx_cycle_count rather than as an absolute time.
constexpr uint32_t HEADER = 340;
constexpr uint32_t VERSION = 2;
constexpr uint32_t MAX_HALFWORDS = 0x400000;
constexpr uint32_t MAX_OUTPUT = 0x800000;

inline uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Summed in 64 bits so that the callers can see a total too large for uint32_t instead of a
// wrapped one. Two received halfwords and 8 output bytes give 340 + 4 + 8 = 352.
uint64_t payload_size() { return uint64_t(HEADER) + 2ull * s_mdec.received + s_mdec.out_len; }

// The staged decode in the header's two spare words (zero in older states: off).
uint32_t pipe_word0(const MdecPipe& p) { return uint32_t(p.taken) | uint32_t(p.block) << 16; }
// Bits 0 to 3 hold the four flags, bits 8 to 15 pushed, and fifo_out starts at bit 16. With on =
// 1, conv = 1, pushed = 48, fifo_out = 2 and the rest 0, the word is 0x00023009.
uint32_t pipe_word1(const MdecPipe& p) {
    return uint32_t(p.on & 1) | uint32_t(p.slot & 1) << 1 | uint32_t(p.stalled & 1) << 2 | uint32_t(p.conv & 1) << 3 |
        uint32_t(p.pushed) << 8 | uint32_t(p.fifo_out) << 16;
}
MdecPipe pipe_from(uint32_t w0, uint32_t w1) {
    MdecPipe p{};
    p.on = w1 & 1;
    p.slot = (w1 >> 1) & 1;
    p.stalled = (w1 >> 2) & 1;
    p.conv = (w1 >> 3) & 1;
    // Both counts are clamped rather than rejected: a stored 200 comes back as 48 here, and as 17
    // for fifo_out.
    p.pushed = uint8_t(std::min<uint32_t>((w1 >> 8) & 0xFF, 48));
    p.fifo_out = uint8_t(std::min<uint32_t>((w1 >> 16) & 0xFF, 17));
    p.taken = uint16_t(w0);
    p.block = uint16_t(w0 >> 16);
    return p;
}

// Yields -1 when no decode is recorded or the stamp lies ahead of the counter; mdec_read turns -1
// back into NO_COLOR_DECODE.
int64_t color_age() {
    const int64_t now = int64_t(psx_cycle_count);
    if (g_last_color_decode_cycle == NO_COLOR_DECODE || now < g_last_color_decode_cycle) return -1;
    return now - g_last_color_decode_cycle;
}

}  // namespace old_format_mdec
}  // namespace mdec

using namespace mdec;
using namespace mdec::old_format_mdec;

namespace old_format {

// A result of 0 means the state does not fit a 32-bit length; mdec_write writes nothing in the
// same case.
uint32_t mdec_bytes(void) {
    const uint64_t n = payload_size();
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

void mdec_write(uint8_t* b) {
    if (!b || payload_size() > 0xFFFFFFFFull) return;
    const MdecState& m = s_mdec;
    std::memset(b, 0, HEADER);
    // These fifteen words fill bytes 0 to 59, so an entry's position fixes its offset: out_pos is
    // entry 12 and lands at byte 48, where mdec_validate looks for it.
    const uint32_t words[] = {VERSION,       m.command,          m.expected,        m.last_status,
                              m.macroblocks, m.blocks_started,   m.result,          m.consumed,
                              m.given,       m.in_dma_words,     m.out_words_read,  m.empty_reads,
                              m.out_pos,     pipe_word0(m.pipe), pipe_word1(m.pipe)};
    for (size_t i = 0; i < sizeof words / 4; ++i) wr32(b + 4 * i, words[i]);
    const uint8_t flags[8] = {m.bit15, m.is_signed, m.depth, m.block, m.busy, m.reserved, m.in_req, m.out_req};
    std::memcpy(b + 60, flags, 8);
    std::memcpy(b + 68, m.qy, 64);
    std::memcpy(b + 132, m.qc, 64);
    std::memcpy(b + 196, m.scale, 128);
    wr32(b + 324, m.received);
    wr32(b + 328, m.out_len);
    const int64_t age = color_age();
    std::memcpy(b + 332, &age, 8);
    if (m.received) std::memcpy(b + HEADER, m.in, 2ull * m.received);
    if (m.out_len) std::memcpy(b + HEADER + 2ull * m.received, m.out, m.out_len);
}

int mdec_validate(const uint8_t* d, uint32_t size) {
    if (!d || size < HEADER) return 0;
    const uint32_t version = rd32(d), expected = rd32(d + 8), out_pos = rd32(d + 48);
    const uint32_t received = rd32(d + 324), out_len = rd32(d + 328);
    if (version != 1 && version != 2) return 0;
    if (received > MAX_HALFWORDS || expected > MAX_HALFWORDS) return 0;
    if (out_len > MAX_OUTPUT || out_len < out_pos) return 0;
    // The subtraction cannot go below zero because size was checked against HEADER above. Extra
    // trailing bytes are accepted; only a payload that is too short fails.
    return uint64_t(size) - HEADER >= uint64_t(out_len) + 2ull * received ? 1 : 0;
}

int mdec_read(const uint8_t* d, uint32_t size) {
    if (!mdec_validate(d, size)) return 0;
    const uint32_t version = rd32(d), expected = rd32(d + 8);
    const uint32_t received = rd32(d + 324), out_len = rd32(d + 328);
    // The input buffer must hold what is still expected as well as what has arrived: expected 100
    // with received 40 asks for 100 halfwords. An empty buffer still asks for one element.
    const uint32_t need_in = expected > received ? expected : received;
    if (!ensure_input_capacity(need_in ? need_in : 1) || !ensure_output_capacity(out_len ? out_len : 1)) return 0;
    MdecState& m = s_mdec;
    m.command = rd32(d + 4);
    m.expected = expected;
    uint32_t* stats[] = {&m.last_status, &m.macroblocks,  &m.blocks_started, &m.result,     &m.consumed,
                         &m.given,       &m.in_dma_words, &m.out_words_read, &m.empty_reads};
    for (size_t i = 0; i < 9; ++i) *stats[i] = rd32(d + 12 + 4 * i);
    m.out_pos = rd32(d + 48);
    m.pipe = pipe_from(rd32(d + 52), rd32(d + 56));
    pipe_forget_cursor();
    m.bit15 = d[60];
    m.is_signed = d[61];
    m.depth = d[62];
    m.block = d[63];
    m.busy = d[64];
    m.reserved = d[65];
    m.in_req = d[66];
    m.out_req = d[67];
    std::memcpy(m.qy, d + 68, 64);
    std::memcpy(m.qc, d + 132, 64);
    std::memcpy(m.scale, d + 196, 128);
    m.received = received;
    m.out_len = out_len;
    if (received) std::memcpy(m.in, d + HEADER, 2ull * received);
    if (out_len) std::memcpy(m.out, d + HEADER + 2ull * received, out_len);
    int64_t age;
    std::memcpy(&age, d + 332, 8);
    const int64_t now = int64_t(psx_cycle_count);
    // Version 1 states with an age of 1000 also count as having no decode, and so does an age
    // beyond the current counter, which would give a negative stamp. Otherwise, at cycle 5000, an
    // age of 1200 restores the stamp 3800.
    if (age == -1 || (version == 1 && age == 1000) || now < age) g_last_color_decode_cycle = NO_COLOR_DECODE;
    else g_last_color_decode_cycle = now - age;
    return 1;
}

}  // namespace old_format
