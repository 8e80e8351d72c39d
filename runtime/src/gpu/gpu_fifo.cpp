// GP0 port: the command FIFO state machine, CPU-to-VRAM data, polylines,
// whole-node linked-list intake and the command front.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/gpu_xfer_history.h"
#include "psx_device_bus.h"
#include "psx_gpu_precision.h"
#include "psx_run_phase.h"
#include "psx_ws_gpu.h"

extern "C" uint64_t s_frame_count;

namespace {

// Polyline terminator: both halves 0x5xxx.
constexpr uint32_t kPolylineEndMask = 0xF000F000u;
constexpr uint32_t kPolylineEnd = 0x50005000u;

// Just the top four bits of each half count, so 0x55555555 ends a line as well as 0x50005000 does.
bool is_terminator(uint32_t w) { return (w & kPolylineEndMask) == kPolylineEnd; }

void polyline_vertex(uint32_t w, int* x, int* y) {
    parse_vertex(w, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

// Both limits are inclusive. A longer segment is not drawn, but its time is still charged and its
// end still starts the next segment.
bool polyline_segment_fits(int x, int y) {
    return std::abs(x - g_gpu.polyline_prev_x) <= 1023 && std::abs(y - g_gpu.polyline_prev_y) <= 511;
}

// Measures from the stored previous vertex, so it must run before that vertex is replaced.
void charge_segment(int x, int y) {
    gpu_timing_command(&g_gpu.s_gpu_timing, gpu_now(), 1,
                       gpu_timing_line_cost(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y));
}

void polyline_flat_word(uint32_t w) {
    // The end mark counts once two vertices are in; before that a word with the same bits is taken
    // as a vertex, since a line needs at least one segment.
    if (is_terminator(w) && g_gpu.polyline_has_prev >= 2) {
        g_gpu.gp0_state = GP0_IDLE;
        return;
    }
    int x, y;
    polyline_vertex(w, &x, &y);
    if (g_gpu.polyline_has_prev) {
        charge_segment(x, y);
        if (polyline_segment_fits(x, y))
            gpu_draw_flat_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_word);
    }
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    // Stops at 2, because the code only asks whether there is a previous vertex and whether there
    // are two.
    if (g_gpu.polyline_has_prev < 2) g_gpu.polyline_has_prev++;
}

// Shaded polylines alternate colour and vertex words; polyline_has_prev is
// the phase: 0 first vertex, 1 colour, 2 vertex, 3 colour or terminator.
void polyline_shaded_word(uint32_t w) {
    switch (g_gpu.polyline_has_prev) {
    case 0: {
        int x, y;
        polyline_vertex(w, &x, &y);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        // The first vertex takes its colour from the command word, which start_command stored. The
        // words then run: vertex (0 to 1), colour (1 to 2), vertex (2 to 3), then colour or end
        // mark.
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_prev_word = g_gpu.polyline_word;
        g_gpu.polyline_has_prev = 1;
        return;
    }
    case 2: {
        int x, y;
        polyline_vertex(w, &x, &y);
        charge_segment(x, y);
        if (polyline_segment_fits(x, y))
            gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_word, x, y,
                                g_gpu.polyline_word);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_prev_word = g_gpu.polyline_word;
        g_gpu.polyline_has_prev = 3;
        return;
    }
    case 3:
        // Tested in this phase alone: the colour word after the first vertex is taken as a colour
        // even when it matches the end mark.
        if (is_terminator(w)) {
            g_gpu.gp0_state = GP0_IDLE;
            return;
        }
        [[fallthrough]];
    default:
        g_gpu.polyline_color = gpu_color15(w);
        g_gpu.polyline_word = (w & 0xFFFFFF) | kGrColour24;
        g_gpu.polyline_has_prev = 2;
        return;
    }
}

// Writes the two pixels of one data word, low half first, wrapping at the edges of VRAM, and ends
// the transfer when the rectangle is full.
void cpu_to_vram_word(uint32_t w) {
    if (g_gpu.a0_src_first == kNoSource) g_gpu.a0_src_first = g_gpu.gp0_next_source_addr;
    g_gpu.a0_src_last = g_gpu.gp0_next_source_addr;
    const uint16_t set = g_gpu.set_mask_bit ? 0x8000 : 0;
    for (int half = 0; half < 2; half++) {
        uint16_t p = uint16_t(w >> (16 * half));
        int x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 0x3FF;
        int y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 0x1FF;
        // A protected pixel is left alone, yet the cursor below still moves on, so later pixels
        // keep their places.
        if (!(g_gpu.check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
            g_gpu.vram[(y << 10) | x] = p | set;
            if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(unsigned(y));
        }
        if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
            g_gpu.vram_write_col = 0;
            if (++g_gpu.vram_write_row >= g_gpu.vram_write_h) {
                // Returning here drops the upper half of the last word when the pixel count is
                // odd: a 3 x 1 block ends on the low half of its second word. It also keeps the
                // count below from committing the same transfer again.
                gp0_commit_cpu_to_vram();
                return;
            }
        }
    }
    if (--g_gpu.vram_write_remaining <= 0) gp0_commit_cpu_to_vram();
}

// Takes the first word of a command and picks the route: ignored, polyline, run at once, or
// collect parameters.
void start_command(uint32_t w) {
    uint32_t op = w >> 24;
    int n = gpu_gp0_command_word_count(op);
    if (n == 0) {
        gpu_note_ignored_gp0(op, w);
        return;
    }
    if (n < 0) {
        g_gpu.polyline_semi_trans = (w >> 25) & 1;
        // The previous colour is seeded along with the current one, so the first vertex has a
        // colour before any colour word arrives.
        g_gpu.polyline_color = g_gpu.polyline_prev_c = gpu_color15(w);
        g_gpu.polyline_word = g_gpu.polyline_prev_word = (w & 0xFFFFFF) | kGrColour24;
        g_gpu.polyline_has_prev = 0;
        gr_set_semi_transparency(g_gpu.polyline_semi_trans, g_gpu.semi_transparency);
        g_gpu.gp0_state = (w & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_FLAT;
        // Counted here because a polyline never passes through gp0_execute_command, which counts
        // the other draws.
        g_gpu.gp0_draw_count++;
        g_gpu.gp0_opcode_count[op]++;
        return;
    }
    g_gpu.gp0_cmd_buf[0] = w;
    // Saved now, since the address of the next word will replace gp0_next_source_addr while
    // parameters arrive.
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    if (n == 1) {
        g_gpu.gp0_words_needed = g_gpu.gp0_words_collected = 1;
        gp0_execute_command();
        return;
    }
    g_gpu.gp0_state = GP0_PARAMS;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
}

// One census record of the draw command in the buffer.
[[gnu::noinline]] void census_note(uint32_t op) {
    GpuWsCensusRecord r{};
    r.frame = uint32_t(s_frame_count);
    r.src_addr = g_gpu.gp0_cmd_source_addr;
    r.cam_x = int16_t(g_psx_device_bus.read_word(0x1F800174u) >> 16);
    r.cam_y = int16_t(g_psx_device_bus.read_word(0x1F800184u) >> 16);
    int x, y, xmin, xmax;
    // Word 1 is the first vertex for the opcodes this is called with, 0x20 to 0x7F.
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(op, &xmin, &xmax);
    r.x = int16_t(x), r.y = int16_t(y), r.xmin = int16_t(xmin), r.xmax = int16_t(xmax);
    r.base_x = int16_t(g_gpu.draw_area_left);
    r.opcode = uint8_t(op);
    r.tagged = uint8_t(g_gpu_ws_face.psx_ws_prim_is_tagged() != 0);
    gpu_ws_census_note(&r);
}

}  // namespace

// Runs the complete command in gp0_cmd_buf. The buffer, gp0_words_needed and the command's source
// address must be set first, as the timing cost and the census read them.
void gp0_execute_command(void) {
    uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    g_gpu.gp0_opcode_count[op]++;
    GpuTimingContext ctx{
        g_gpu.draw_area_left,     g_gpu.draw_area_top,
        g_gpu.draw_area_right,    g_gpu.draw_area_bottom,
        g_gpu.draw_offset_x,      g_gpu.draw_offset_y,
        g_gpu.check_mask_bit & 1, (g_gpu.vertical_interlace && g_gpu.vres && !g_gpu.draw_to_display) ? 1 : 0};
    uint32_t words = uint32_t(g_gpu.gp0_words_needed > 1 ? g_gpu.gp0_words_needed : 1);
    // Charged before dispatch, so the cost is worked out from the drawing area, offset and mask
    // settings as they stood when the command arrived.
    gpu_timing_command(&g_gpu.s_gpu_timing, gpu_now(), words, gpu_timing_command_cost(g_gpu.gp0_cmd_buf, words, &ctx));
    // Opcodes outside these ranges, such as 0x03 to 0x1F or 0xE0, reach only the per-opcode count.
    if (op >= 0x20 && op <= 0x7F) g_gpu.gp0_draw_count++;
    else if (op <= 0x01) g_gpu.gp0_nop_count++;
    else if (op == 0x02) g_gpu.gp0_fill_count++;
    else if (op >= 0x80 && op <= 0xDF) g_gpu.gp0_copy_count++;
    else if (op >= 0xE1 && op <= 0xE6) g_gpu.gp0_env_count++;
    g_gpu_ws_face.ws_bg_phase_note(op);
    g_gpu_ws_face.ws_view_for_command(op);
    if (__builtin_expect(g_gpu_ws_census_on, 0) && op >= 0x20 && op <= 0x7F) census_note(op);
    ws_count_overhang(op);
    ws_bdx_note_command(op);
    if (ws_shared_ui_item(op)) {
        // A split screen's shared element is drawn once for each half.
        g_gpu_ws_face.gpu_ws_set_shared_ui_copy(0);
        // Only the drawing is repeated: time and counters were charged once above. The copy number
        // is put back to -1 afterwards, so that the next command is not taken for a half.
        gp0_dispatch_command(op);
        g_gpu_ws_face.gpu_ws_set_shared_ui_copy(1);
        gp0_dispatch_command(op);
        g_gpu_ws_face.gpu_ws_set_shared_ui_copy(-1);
        return;
    }
    gp0_dispatch_command(op);
}

namespace {

// Words of a whole command at the port's start, if they are all here: the
// command runs as if they had come one by one. 0 when not.
uint32_t whole_command(const uint32_t* words, uint32_t left) {
    const int n = gpu_gp0_command_word_count(words[0] >> 24);
    // The port must be idle, otherwise the first word is a parameter or data and its top byte is
    // no opcode. Asking for n > 0 leaves polylines (-1) and ignored opcodes (0) to the
    // word-by-word path.
    return g_gpu.gp0_state == GP0_IDLE && n > 0 && uint32_t(n) <= left ? uint32_t(n) : 0;
}

// Leaves the counters and source addresses as single writes would: the command has the first
// word's address and the port the last one's. The state is already idle and stays so until the
// command itself changes it.
void run_whole_command(const uint32_t* words, uint32_t n, uint32_t first_source, uint32_t last_source) {
    for (uint32_t k = 0; k < n; k++) g_gpu.gp0_cmd_buf[k] = words[k];
    g_gpu.gp0_write_count += n;
    g_gpu.gp0_cmd_source_addr = first_source;
    g_gpu.gp0_next_source_addr = last_source;
    g_gpu.gp0_words_needed = g_gpu.gp0_words_collected = int(n);
    gp0_execute_command();
}

}  // namespace

extern "C" {

// Gives the words in a command including the first, -1 for a polyline, whose length is open, and 0
// for an opcode to ignore. For 0xA0 to 0xBF the 3 covers the header alone; the pixel data follows
// in its own state.
int gpu_gp0_command_word_count(uint32_t op) {
    op &= 0xFF;
    if (op == 0x02) return 3;
    if (op < 0x20) return 1;
    if (op < 0x40) {
        // Indexed by opcode bits 2 to 4, as the lowest two bits do not change the length: 0x2C
        // gives (0x2C - 0x20) >> 2 = 3, so 9 words. The longest entry, 12, fits the 16 slots that
        // the parameter index can reach.
        static const int kPoly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return kPoly[(op - 0x20) >> 2];
    }
    if (op < 0x48) return 3;
    if (op < 0x50) return -1;
    if (op < 0x58) return 4;
    if (op < 0x60) return -1;
    if (op < 0x80) {
        static const int kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return kRect[(op - 0x60) >> 2];
    }
    if (op < 0xA0) return 4;
    if (op < 0xE0) return 3;
    if (op < 0xF0) return 1;
    if (op == 0xFF) return 1;
    return 0;
}

// Feeds one word to whatever the port is waiting for. The execution phase is left to the callers,
// so a run of words sets it once rather than per word.
void gpu_write_gp0_body(uint32_t w) {
    g_gpu.gp0_write_count++;
    switch (g_gpu.gp0_state) {
    case GP0_PARAMS:
        g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++ & 15] = w;
        if (g_gpu.gp0_words_collected >= g_gpu.gp0_words_needed) {
            // Set to idle before the command runs, so that a state the command sets itself is not
            // overwritten.
            g_gpu.gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        return;
    case GP0_CPU_TO_VRAM:
        // Recorded first, because the write below may commit and end the transfer on this very
        // word.
        gpu_xfer_a0_word(w);
        cpu_to_vram_word(w);
        return;
    case GP0_POLYLINE_FLAT: polyline_flat_word(w); return;
    case GP0_POLYLINE_SHADED: polyline_shaded_word(w); return;
    default: start_command(w); return;
    }
}

// Profilers see GP0 work as execution phase 4.
constexpr int32_t kExecPhaseGpu = 4;

void gpu_write_gp0(uint32_t word) {
    // The earlier phase is put back at the end, so a call made from within another phase does not
    // lose it.
    int32_t prev = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    gpu_write_gp0_body(word);
    g_exec_phase = prev;
}

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

// Submits the payload of one linked-list node. An empty node only raises the rank; a node with
// words leaves the rank to the other calls.
void gpu_submit_gp0_node(uint32_t node_addr, uint32_t count, const uint32_t* words) {
    if (count == 0 || !words) {
        g_gpu.gp0_ot_rank++;
        return;
    }
    int32_t prev = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    // The payload starts one word after the node's header, so word i lies at node_addr + 4 + 4 * i
    // before the bus resolves it.
    auto source = [&](uint32_t i) { return g_psx_device_bus.gpu_dma_resolve(node_addr + 4 + 4 * i); };
    uint32_t i = 0;
    while (i < count) {
        // Tried again at every step, so a node that begins with the rest of an earlier command
        // returns to whole commands once the port is idle.
        if (const uint32_t n = whole_command(words + i, count - i)) {
            run_whole_command(words + i, n, source(i), source(i + n - 1));
            i += n;
            continue;
        }
        g_gpu.gp0_next_source_addr = source(i);
        gpu_write_gp0_body(words[i]);
        i++;
    }
    g_exec_phase = prev;
}

// Submits consecutive words that arrive one per cycle from the given cycle on. The word clock is
// still set on return; gpu_clear_gp0_word_cycle turns it off.
void gpu_write_gp0_span(const uint32_t* words, uint32_t count, uint64_t cycle, uint32_t source) {
    int32_t prev = g_exec_phase;
    g_exec_phase = kExecPhaseGpu;
    g_gpu.s_gp0_word_cycle_set = true;
    uint32_t i = 0;
    while (i < count) {
        if (const uint32_t n = whole_command(words + i, count - i)) {
            // A command starts when its last word arrives: three words from cycle 100 run at 102.
            // The clock must be set before the run, which charges the time.
            g_gpu.s_gp0_word_cycle = cycle + i + n - 1;
            run_whole_command(words + i, n, source + 4 * i, source + 4 * (i + n - 1));
            i += n;
            continue;
        }
        g_gpu.s_gp0_word_cycle = cycle + i;
        g_gpu.gp0_next_source_addr = source + 4 * i;
        gpu_write_gp0_body(words[i]);
        i++;
    }
    // The word walk looked for room before each word: the queue stands as its last look left it.
    gpu_timing_fifo_words(&g_gpu.s_gpu_timing, cycle + count - 1, 0);
    g_exec_phase = prev;
}

void gpu_set_gp0_word_cycle(uint64_t cycle) {
    g_gpu.s_gp0_word_cycle = cycle;
    g_gpu.s_gp0_word_cycle_set = true;
}

void gpu_clear_gp0_word_cycle(void) { g_gpu.s_gp0_word_cycle_set = false; }

int64_t gpu_dma_cycles_until_room(uint64_t now) {
    return int64_t(gpu_timing_cycles_until_room(&g_gpu.s_gpu_timing, now, gpu_fifo_base()));
}

constexpr uint32_t GP0_FIFO_WORDS = 16;

uint32_t gpu_dma_room_words(uint64_t now) {
    const uint32_t held = gpu_timing_fifo_words(&g_gpu.s_gpu_timing, now, gpu_fifo_base());
    // The comparison keeps the unsigned subtraction from wrapping when 16 or more words are held;
    // 5 held leaves room for 11.
    return held < GP0_FIFO_WORDS ? GP0_FIFO_WORDS - held : 0;
}

// Works out how many cycles after now the node's last word goes in, so that the node can be sent
// in one go. It returns -1 when that cannot be told or passes limit, and the real timing is then
// unchanged.
int64_t gpu_dma_node_last_word(uint64_t now, uint32_t count, uint32_t first_word, uint32_t limit) {
    if (count == 0 || count - 1 > limit) return -1;
    // Every command of the node is timed at its last word. That is the word
    // walk's timing when the node is one command reaching an idle port, or
    // when the GPU stays busy past that word (each command then starts when
    // the one before ends, whenever it came).
    const bool one = g_gpu.gp0_state == GP0_IDLE && gpu_gp0_command_word_count(first_word >> 24) == int(count);
    if (!one && g_gpu.s_gpu_timing.busy_until < now + count - 1) return -1;
    // Even with the earlier words of the node queued there is room for the last, so nothing waits
    // and the words take one cycle each.
    if (gpu_timing_fifo_words(&g_gpu.s_gpu_timing, now, gpu_fifo_base() + count - 1) < GP0_FIFO_WORDS) return count - 1;
    // The FIFO fills on the way: the walk's waits for the one command's words
    // are worked out on a copy of the timing, which is then kept.
    if (!one) return -1;
    // Worked on a copy, so giving up on the limit below leaves the real queue untouched.
    GpuTiming t = g_gpu.s_gpu_timing;
    uint64_t at = now;
    for (uint32_t k = 0; k < count; ++k) {
        if (k) ++at;
        // Loops until the queue reports room. With four words and one wait of 5 before the third,
        // the last goes in at 1 + 1 + 5 + 1 = 8.
        for (uint32_t w; (w = gpu_timing_cycles_until_room(&t, at, k)) != 0;) {
            at += w;
            if (at - now > limit) return -1;
        }
    }
    // Needed besides the check in the loop, as the one-cycle steps between words can pass the
    // limit without a wait.
    if (at - now > limit) return -1;
    g_gpu.s_gpu_timing = t;
    return int64_t(at - now);
}

void gpu_debug_get_timing(void* dst) {
    // The destination must have room for the whole timing structure; null is ignored.
    if (dst) std::memcpy(dst, &g_gpu.s_gpu_timing, sizeof g_gpu.s_gpu_timing);
}

// Starts at -1 so that the first node counted gets rank 0.
void gpu_ws_begin_linked_list(void) { g_gpu.gp0_ot_rank = -1; }
void gpu_ws_end_linked_list(void) { g_gpu.gp0_ot_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t, int flag) {
    if (flag == 0) g_gpu.gp0_ot_rank++;
}
// Does in one step what that many empty nodes would do one at a time; the sum is cut to 16 bits.
void gpu_add_gp0_empty_nodes(uint32_t count) { g_gpu.gp0_ot_rank = int16_t(g_gpu.gp0_ot_rank + int32_t(count)); }
void gpu_ws_restore_linked_list_rank(int rank) { g_gpu.gp0_ot_rank = int16_t(rank); }

}  // extern "C"
