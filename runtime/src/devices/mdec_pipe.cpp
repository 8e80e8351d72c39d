// The staged colour decode: what a CPU feeding the data register word by word
// sees of the decoder's stages. Words gather in a 32-word input FIFO that is
// handed to the run-length decoder whole once it is full (or holds the rest
// of the command). Each decoded block goes to a one-block slot; a luminance
// block moves on to the converter once the converter has written all of the
// previous one into the 17-word output FIFO, a colour-difference block once
// it has written two rows of it. With the slot taken, a decoded block holds
// the run-length decoder, and the input FIFO fills up behind it.
#include <algorithm>

#include "devices/mdec_internal.h"

namespace mdec {

namespace {

constexpr uint16_t RLE_END = 0xFE00;
constexpr uint32_t IN_FIFO_WORDS = 32;
constexpr uint32_t OUT_FIFO_WORDS = 17;
constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;  // the data ends before another block
constexpr uint32_t NOT_IN = 0xFFFFFFFEu;    // the block's data is not all handed over yet

// Where block `block` starts, kept so a step does not parse from the start.
struct Cursor {
    bool valid = false;
    const int16_t* in = nullptr;
    uint32_t block = 0, hw = 0, mb_hw = 0;
};
Cursor s_cur;

uint32_t words_written() { return (s_mdec.received + 1) / 2; }
uint32_t words_total() { return s_mdec.expected / 2; }
uint32_t block_words() { return s_mdec.depth == 2 ? 48 : 32; }  // one 8x8 block of 24 or 15-bit pixels
uint32_t two_rows() { return block_words() / 4; }

// The halfword after the block that starts at or after hw, using the data up
// to limit: NOT_IN when it runs past limit, NO_BLOCK when no block starts
// before the command's last halfword. A block cut short by the command's end
// is complete there.
uint32_t block_end(uint32_t hw, uint32_t limit) {
    const int16_t* in = s_mdec.in;
    const bool all_in = limit >= s_mdec.expected;
    while (hw < limit && uint16_t(in[hw]) == RLE_END) ++hw;
    if (hw >= limit) return all_in ? NO_BLOCK : NOT_IN;
    ++hw;
    for (int k = 0; k != 63;) {
        if (hw >= limit) return all_in ? hw : NOT_IN;
        const uint16_t h = uint16_t(in[hw++]);
        if (h == RLE_END) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
    }
    return hw;
}

// Brings the cursor to block `block` (after a state load, from the start).
void seek_cursor(uint32_t block) {
    if (!s_cur.valid || s_cur.in != s_mdec.in || s_cur.block > block) s_cur = Cursor{true, s_mdec.in, 0, 0, 0};
    while (s_cur.block < block) {
        const uint32_t end = block_end(s_cur.hw, s_mdec.received);
        if (end >= NOT_IN) break;
        s_cur.hw = end;
        if (++s_cur.block % 6 == 0) s_cur.mb_hw = end;
    }
}

// The block the run-length decoder is on is decoded and leaves it.
void leave_decoder() {
    MdecPipe& p = s_mdec.pipe;
    p.slot = 1;
    p.stalled = 0;
    ++p.block;
}

}  // namespace

void pipe_forget_cursor() { s_cur.valid = false; }

void pipe_step() {
    MdecPipe& p = s_mdec.pipe;
    const uint32_t bw = block_words();
    for (bool moved = true; moved;) {
        moved = false;
        if (p.slot) {
            const bool luma = (p.block - 1u) % 6 >= 2;
            const bool free = !p.conv || p.pushed >= (luma ? bw : two_rows());
            if (free) {
                p.slot = 0;
                if (luma) {
                    p.conv = 1;
                    p.pushed = 0;
                }
                moved = true;
            }
        }
        if (p.conv && p.pushed < bw && p.fifo_out < OUT_FIFO_WORDS) {
            const uint32_t n = std::min(bw - p.pushed, OUT_FIFO_WORDS - p.fifo_out);
            p.pushed = uint8_t(p.pushed + n);
            p.fifo_out = uint8_t(p.fifo_out + n);
            moved = true;
        }
        if (p.stalled && !p.slot) {
            leave_decoder();
            moved = true;
        }
        if (p.stalled) continue;
        seek_cursor(p.block);
        const uint32_t limit = std::min(s_mdec.received, 2u * p.taken);
        const uint32_t end = block_end(s_cur.hw, limit);
        if (end == NO_BLOCK) continue;
        if (end != NOT_IN) {
            ++s_mdec.blocks_started;
            if (p.block % 6 >= 2) emit_color_block(s_cur.mb_hw, int(p.block % 6));
            if (p.slot) p.stalled = 1;
            else leave_decoder();
            moved = true;
            continue;
        }
        const uint32_t waiting = words_written() - p.taken;
        if (waiting >= IN_FIFO_WORDS || (waiting > 0 && words_written() >= words_total())) {
            p.taken = uint16_t(words_written());
            moved = true;
        }
    }
    const bool drained = !p.slot && !p.stalled && (!p.conv || p.pushed >= bw) && p.fifo_out == 0;
    if (drained && s_mdec.received >= s_mdec.expected) {
        seek_cursor(p.block);
        if (block_end(s_cur.hw, s_mdec.received) == NO_BLOCK) finish_staged_decode();
    }
}

bool pipe_output_pending() { return s_mdec.pipe.fifo_out > 0; }

bool pipe_input_ready() {
    const MdecPipe& p = s_mdec.pipe;
    return !p.stalled && words_written() - p.taken < IN_FIFO_WORDS && words_written() < words_total();
}

uint32_t pipe_read_word() {
    MdecPipe& p = s_mdec.pipe;
    uint32_t w = 0;
    for (int i = 0; i < 4 && s_mdec.out_pos < s_mdec.out_len; ++i)
        w |= uint32_t(s_mdec.out[s_mdec.out_pos++]) << (8 * i);
    --p.fifo_out;
    pipe_step();
    return w;
}

uint32_t pipe_status() {
    const MdecPipe& p = s_mdec.pipe;
    const uint32_t written = words_written(), total = words_total();
    const bool in_full = written - p.taken >= IN_FIFO_WORDS || p.stalled;
    // The output request waits while the converter has only its last two rows
    // to give and nothing follows, unless the command's data is all in.
    const bool more = p.slot || (p.conv && block_words() - p.pushed > two_rows());
    const bool out_req = more || (written >= total && p.fifo_out >= 2);
    static const uint8_t FIELD[6] = {4, 5, 0, 1, 2, 3};  // Cr, Cb, then the four luminance blocks
    uint32_t s = 1u << 29;
    if (!p.fifo_out) s |= 1u << 31;
    if (in_full) s |= 1u << 30;
    if (s_mdec.in_req && !in_full && written < total) s |= 1u << 28;
    if (s_mdec.out_req && out_req && p.fifo_out) s |= 1u << 27;
    s |= uint32_t(s_mdec.depth & 3) << 25;
    s |= uint32_t(s_mdec.is_signed & 1) << 24;
    s |= uint32_t(s_mdec.bit15 & 1) << 23;
    s |= uint32_t(FIELD[(p.slot ? p.block - 1u : p.block) % 6]) << 16;  // the slot's block while it holds one
    s |= written < total ? (total - written - 1) & 0xFFFF : 0xFFFFu;
    return s;
}

}  // namespace mdec
