// The linked-list UI prepass of the automatic UI squash: before a GPU linked
// list executes, its small 2D primitives in the front-most ordering slots are
// collected, grouped and anchored; while it executes, every node is checked
// against what was walked and the whole prepass goes at the first difference.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_device_bus.h"
#include "psx_gpu.h"
#include "psx_ram.h"
#include "psx_ws_gpu.h"

namespace gpu_ws {

// Builds a list of small UI primitives, with groups and anchors, in one shared Prepass before the
// drawing that uses it. Items arrive either from a walk of the guest's linked list or from the
// native begin, node and end calls; both go through visit_commands and ws_ui_prepass_add and close
// with ws_ui_prepass_finalize. Only the guest walk records nodes, and the validate functions
// compare execution against those records, so they belong to that path alone. Any mismatch empties
// the whole prepass, and a changed gen makes find_node rebuild its index.
Prepass& prepass() {
    static Prepass p;
    return p;
}

}  // namespace gpu_ws

using gpu_ws::prepass;

namespace {

// Ends the walk of a list whose links loop and never reach kListEnd.
constexpr uint32_t kListNodeLimit = 0x40001;
constexpr uint32_t kListEnd = 0xFFFFFF;

// What a walk tracks of the drawing environment.
struct Walk {
    GpuDisplayInfo di;
    // The horizontal drawing area, both ends inclusive, and the drawing offset; they start from
    // the GPU's current values and follow the environment commands met in the list.
    int32_t left, right, offset_x;
    // rank goes up by one at each empty node; top_rank is the rank of the latest primitive met,
    // the one drawn last and so in front.
    uint16_t rank, top_rank;
    int enabled;
    uint32_t counted;
};
// Lives between the begin, node and end calls of a native list.
Walk s_native;

bool collecting_allowed() {
    const gpu_ws::Prepass& p = prepass();
    return p.auto_ui_squash && ws_squash_live();
}

// Reduces mirrored addresses to one physical key, so 0x80012340 and 0x00012340 compare equal.
// Unaligned addresses and those outside both RAM and the DMA-visible ranges give 0.
uint32_t packet_key(uint32_t addr) {
    if (addr & 3) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size) return phys;
    return g_psx_device_bus.gpu_dma_contains(addr, 4) ? phys : 0;
}

uint32_t read_node_word(uint32_t addr) { return g_psx_device_bus.read_word(0x80000000u | (addr & 0x1FFFFFFFu)); }

int32_t sext11(uint32_t v) { return gpu_sext11(v); }

// The frame-buffer base the item's X is measured from.
int32_t fb_base_for(const Walk& w) {
    const int32_t width = w.di.width ? w.di.width : 320;
    // A drawing area exactly as wide as the display is taken as a whole buffer: 320 to 639 at
    // width 320 has base 320. Narrower areas are matched to a known base, first exactly and then
    // by containment, so left 340 with bases 0 and 320 gives 320; the display X is the last
    // resort.
    if (w.right - w.left + 1 == width) return w.left;
    int32_t fb[4];
    const int n = gpu_ws_fb_bases(fb);
    for (int i = 0; i < n; ++i)
        if (fb[i] == w.left) return w.left;
    for (int i = 0; i < n; ++i)
        if (w.left >= fb[i] && w.left < fb[i] + width) return fb[i];
    return w.di.x;
}

// The commands of one node: environment updates, primitives to the prepass.
void visit_commands(Walk& w, uint32_t node, const uint32_t* words, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        const uint32_t op = words[i] >> 24;
        const int n = gpu_gp0_command_word_count(op);
        // The rest of the node is given up when the next command cannot be located: unknown
        // length, an image transfer, or a command running past the node's end. It also guarantees
        // that i advances on every pass.
        if (n <= 0 || (op >= 0xA0 && op <= 0xBF) || uint32_t(n) > count - i) return;
        if (op >= 0x20 && op <= 0x7F) {
            // Taken before the primitive is examined, so even one that ws_ui_prepass_add rejects
            // decides which rank is the front one.
            w.top_rank = w.rank;
            // Zero padding lets ws_ui_prepass_add read its fixed word positions without running
            // past a short command.
            uint32_t cmd[12] = {};
            std::memcpy(cmd, words + i, sizeof(uint32_t) * std::min<uint32_t>(uint32_t(n), 12));
            const int32_t width = w.di.width ? w.di.width : 320;
            // The source address skips the node header: command word 3 of a node at 0x1000 lies at
            // 0x1000 + 4 + 12 = 0x1010.
            ws_ui_prepass_add(cmd, uint32_t(std::min(n, 12)), node + 4 + 4 * i, w.rank, w.right - w.left + 1 >= width,
                              w.offset_x, fb_base_for(w));
        } else if (op == 0xE3) {
            w.left = int32_t(words[i] & 0x3FF);
        } else if (op == 0xE4) {
            w.right = int32_t(words[i] & 0x3FF);
        } else if (op == 0xE5) {
            w.offset_x = sext11(words[i]);
        }
        i += uint32_t(n);
    }
}

void clear_counters(gpu_ws::Prepass& p) {
    // The reject counts up to and including R_JOINED describe one list; stale_why is left to
    // accumulate across lists.
    for (int i = 0; i <= gpu_ws::R_JOINED; ++i) p.reject[i] = 0;
    p.rankdrop_count = 0;
}

Walk walk_start() {
    Walk w{};
    gpu_get_display_info(&w.di);
    w.left = g_gpu.draw_area_left;
    w.right = g_gpu.draw_area_right;
    w.offset_x = g_gpu.draw_offset_x;
    // Primitives ahead of the first empty node keep kNoRank, which ws_ui_prepass_add ignores.
    w.rank = w.top_rank = gpu_ws::kNoRank;
    return w;
}

struct Box {
    int32_t x, w, y, h;
};

bool overlaps_x(const gpu_ws::PrepassItem& a, const gpu_ws::PrepassItem& b) {
    // Spans are half open, so items at 0 to 10 and 10 to 20 touch without overlapping.
    return a.x < b.x + b.w && b.x < a.x + a.w;
}

bool promotes(const gpu_ws::PrepassItem& it, const gpu_ws::PrepassItem& k, int32_t w4, int32_t h4) {
    // Untextured quads and untextured variable-size rectangles count as panels. One that encloses
    // a kept item is promoted whatever its size; anything else must pass the size and distance
    // tests below.
    const bool panel = (it.opcode & 0xEC) == 0x28 || (it.opcode & 0xFC) == 0x60;
    const bool contains = it.x <= k.x && k.x + k.w <= it.x + it.w && it.y_copy <= k.y_copy &&
        k.y_copy + k.h_copy <= it.y_copy + it.h_copy;
    if (panel && contains) return true;
    if (it.w > w4 || it.h_copy > h4) return false;
    if (!overlaps_x(it, k)) return false;
    const int32_t gap = std::max(it.y_copy - (k.y_copy + k.h_copy), k.y_copy - (it.y_copy + it.h_copy));
    return gap < 5;
}

}  // namespace

extern "C" {

void ws_ui_prepass_discard(void) {
    gpu_ws::Prepass& p = prepass();
    p.count = 0;
    p.node_count = 0;
    // Node slots are reused by the next walk, so the generation has to change or find_node would
    // search with an outdated order.
    ++p.gen;
    p.rank = gpu_ws::kNoRank;
    p.dense = 0;
}

void gpu_ws_set_auto_ui_squash(int32_t on) {
    gpu_ws::Prepass& p = prepass();
    p.auto_ui_squash = on != 0;
    // Items collected under the previous setting must not be applied under the new one.
    ws_ui_prepass_discard();
    for (uint32_t& r : p.reject) r = 0;
    for (uint32_t& r : p.stale_why) r = 0;
    p.rankdrop_count = 0;
}

void gpu_ws_set_auto_ui_in_place(int32_t on) { prepass().auto_ui_in_place = on != 0; }

void ws_ui_prepass_add(const uint32_t* words, uint32_t count, uint32_t source, uint16_t rank, int full_area,
                       int32_t offset_x, int32_t fb_base) {
    gpu_ws::Prepass& p = prepass();
    if (rank == gpu_ws::kNoRank || !words || count == 0) return;
    // A full table drops only the further items; those already stored remain in use.
    if (p.count >= gpu_ws::kPrepassItems) {
        ++p.reject[gpu_ws::R_CAP];
        return;
    }
    const uint32_t op = words[0] >> 24;
    // Host background packets carry 16-bit X, as the decoder reads them.
    const bool x16 = (source & 0x1FFFFFFFu) != 4 && ws_bg2d_host_packet_at(source) != 0;
    const auto vx = [x16](uint32_t vw) { return int32_t(gpu_vertex_x(vw, x16)); };
    int32_t xs[4], ys[4];
    int nv = 0, non_rect = 0;
    int32_t x0, x1, y0, y1;
    if ((op & 0xE0) == 0x20) {
        // The distance between vertex words grows by one for per-vertex colour and by one for
        // texture coordinates: opcode 0x2C has vertices at words 1, 3, 5 and 7, opcode 0x3C at 1,
        // 4, 7 and 10.
        const int stride = 1 + ((op & 0x10) ? 1 : 0) + ((op & 0x04) ? 1 : 0);
        nv = (op & 0x08) ? 4 : 3;
        for (int v = 0; v < nv; ++v) {
            const uint32_t vw = words[1 + v * stride];
            xs[v] = vx(vw);
            ys[v] = sext11(vw >> 16);
        }
        // Slanted quads are counted here but still stored; like triangles they can survive
        // finalizing only by lying inside kept rectangles.
        if (nv == 4 && !ws_axis_aligned_quad(xs, ys)) {
            ++p.reject[gpu_ws::R_NOT_AXIS];
            non_rect = 1;
        }
        if (nv == 3) non_rect = 1;
        x0 = *std::min_element(xs, xs + nv), x1 = *std::max_element(xs, xs + nv);
        y0 = *std::min_element(ys, ys + nv), y1 = *std::max_element(ys, ys + nv);
    } else if (op >= 0x60 && op <= 0x7F) {
        const bool textured = op & 0x04;
        int32_t w, h;
        switch ((op >> 3) & 3) {
        case 1: w = h = 1; break;
        case 2: w = h = 8; break;
        case 3: w = h = 16; break;
        default:
            if (textured) {
                // A textured rectangle has its texture word before the size, so the size is in
                // word 3 instead of word 2.
                w = int32_t(words[3] & 0x3FF);
                h = int32_t((words[3] >> 16) & 0x1FF);
            } else {
                w = int32_t(std::min<uint32_t>(words[2] & 0xFFFF, 1023));
                h = int32_t(std::min<uint32_t>(words[2] >> 16, 511));
            }
        }
        if (w == 0 || h == 0) {
            ++p.reject[gpu_ws::R_DEGENERATE];
            return;
        }
        x0 = vx(words[1]);
        y0 = sext11(words[1] >> 16);
        x1 = x0 + w;
        y1 = y0 + h;
    } else {
        ++p.reject[gpu_ws::R_OPCODE];
        return;
    }
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    // Converts decoded coordinates to display ones: offset 320, x 10 and buffer base 320 give 10.
    const int32_t left = offset_x + x0 - fb_base, right = offset_x + x1 - fb_base;
    const int32_t width = x1 - x0, height = y1 - y0;
    // For a 320 by 240 area at 0 this rejects items reaching from 5 or less to 315 or more, items
    // over 160 wide and over 60 high, and items at least 80 wide and 120 high.
    if ((left <= L + W / 64 && right >= L + W - W / 64) || (width > W / 2 && height > H / 4) ||
        (width >= W / 4 && height >= H / 2)) {
        ++p.reject[gpu_ws::R_TOO_BIG];
        return;
    }
    uint32_t sig = 0;
    const bool poly = (op & 0xE0) == 0x20, textured = op & 0x04;
    if (textured) {
        sig = (words[2] >> 16) * 0x9e3779b1u;
        if (poly && count > 4) sig ^= ((words[4] >> 16) >> 5) & 0xFF800u;
    }
    const int32_t cy = y0 + height / 2;
    // Puts the item's centre into a band of 24 lines: centres 96 to 119 all contribute 32, so
    // parts of one text line with slightly different heights still agree.
    if (cy >= 0) sig ^= uint32_t(cy / 3) & 0xF8u;
    sig ^= poly ? 1u : 2u;
    if (sig == 0) sig = 1;
    gpu_ws::PrepassItem& it = p.items[p.count++];
    it = gpu_ws::PrepassItem{};
    it.signature = sig;
    it.x = left - L;
    it.w = width;
    it.y = y0;
    it.h = height;
    // Holds the item's position for now; finalizing replaces it with the group number.
    it.index = uint32_t(p.count - 1);
    it.key = packet_key(source);
    it.rank = rank;
    it.y_copy = y0;
    it.h_copy = height;
    // Kept so that finalizing can turn a display-space anchor back into the coordinates the
    // decoder works with.
    it.offset_delta = offset_x - fb_base;
    it.opcode = uint8_t(op);
    it.full_area = uint8_t(full_area != 0);
    it.non_rect = uint8_t(non_rect);
    it.word_count = count;
    it.digest = g_gpu_ws_face.ws_command_digest(words, count);
}

// Reduces the collected items to the front rank a plus what belongs to it, then groups and anchors
// them. Nothing kept means an empty prepass, which also switches the list checks off.
void ws_ui_prepass_finalize(uint16_t a) {
    gpu_ws::Prepass& p = prepass();
    if (p.count == 0) return;
    if (a == gpu_ws::kNoRank) {
        p.reject[gpu_ws::R_RANK] = uint32_t(p.count);
        p.count = 0;
        return;
    }
    p.rank = a;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    GpuDisplayInfo di;
    gpu_get_display_info(&di);
    const int32_t w4 = W / 4, h4 = di.height ? H / 4 : 60;
    const int32_t n = p.count;
    std::vector<uint8_t> kept(static_cast<size_t>(n), 0);
    bool has_b = false;
    uint16_t b = 0;
    for (int32_t i = 0; i < n; ++i) {
        const gpu_ws::PrepassItem& it = p.items[i];
        if (it.non_rect) continue;
        // b becomes the highest rank below a that holds a rectangular item; it is the only other
        // rank promotion looks at.
        if (it.rank == a) kept[size_t(i)] = 1;
        else if (it.rank < a && (!has_b || it.rank > b)) b = it.rank, has_b = true;
    }
    // Promotion: panels behind the kept UI and small parts next to it.
    for (bool again = has_b; again;) {
        // A promoted item can in turn bring in its neighbours, so passes repeat until one adds
        // nothing. Each repeated pass follows at least one addition, so the loop ends.
        again = false;
        for (int32_t i = 0; i < n; ++i) {
            const gpu_ws::PrepassItem& it = p.items[i];
            if (kept[size_t(i)] || it.non_rect || it.rank != b) continue;
            for (int32_t k = 0; k < n; ++k) {
                if (!kept[size_t(k)] || !promotes(it, p.items[k], w4, h4)) continue;
                kept[size_t(i)] = 1;
                ++p.reject[gpu_ws::R_PROMOTED];
                again = true;
                break;
            }
        }
    }
    // Non-rectangular parts of the front rank inside the kept rectangles.
    for (int32_t i = 0; i < n; ++i) {
        const gpu_ws::PrepassItem& it = p.items[i];
        if (!it.non_rect || it.rank != a) continue;
        bool any = false;
        Box u{0, 0, 0, 0};
        int32_t ux1 = 0, uy1 = 0;
        for (int32_t k = 0; k < n; ++k) {
            const gpu_ws::PrepassItem& r = p.items[k];
            // Only rectangles may form the enclosing area; a part joined earlier with mark 2 does
            // not extend it.
            if (!kept[size_t(k)] || r.non_rect) continue;
            if (!(it.x < r.x + r.w && r.x < it.x + it.w && it.y_copy < r.y_copy + r.h_copy &&
                  r.y_copy < it.y_copy + it.h_copy))
                continue;
            if (!any) u = {r.x, 0, r.y_copy, 0}, ux1 = r.x + r.w, uy1 = r.y_copy + r.h_copy, any = true;
            u.x = std::min(u.x, r.x), u.y = std::min(u.y, r.y_copy);
            ux1 = std::max(ux1, r.x + r.w), uy1 = std::max(uy1, r.y_copy + r.h_copy);
        }
        // The part must lie inside the bounding box of all the kept rectangles it overlaps, so a
        // shape spread over two adjacent panels still joins.
        if (any && u.x <= it.x && it.x + it.w <= ux1 && u.y <= it.y_copy && it.y_copy + it.h_copy <= uy1) {
            kept[size_t(i)] = 2;
            ++p.reject[gpu_ws::R_JOINED];
        }
    }
    int32_t m = 0;
    uint32_t dropped = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (kept[size_t(i)]) {
            // Compacting in place works because m never passes i, so an item is read before its
            // slot is overwritten. The order of the kept items is preserved.
            p.items[m++] = p.items[i];
            continue;
        }
        ++dropped;
        const gpu_ws::PrepassItem& it = p.items[i];
        // Only the first kRankDrops dropped items are recorded in detail; R_RANK carries the full
        // number.
        if (p.rankdrop_count < gpu_ws::kRankDrops)
            p.rankdrop[p.rankdrop_count++] = {it.x, it.y, it.w, it.h, it.rank, it.opcode};
    }
    p.reject[gpu_ws::R_RANK] = dropped;
    p.count = m;
    p.dense =
        m >= 32 && !g_gpu_ws_face.gpu_ws_gte_game_mode_configured() && !g_gpu_ws_face.ws_split_viewport_in_force();
    std::vector<WsUiBounds> e(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        const gpu_ws::PrepassItem& it = p.items[i];
        // Entries are read back by position after grouping, so e and p.items must stay in the same
        // order.
        e[size_t(i)] = {it.signature, it.x, it.w, it.y, it.h, it.anchor_x, uint32_t(i)};
    }
    ws_ui_group_assign(e.data(), size_t(m), W, p.dense, p.auto_ui_in_place);
    for (int32_t i = 0; i < m; ++i) {
        gpu_ws::PrepassItem& it = p.items[i];
        // With L 0, a group anchor of 160 and an offset_delta of 320, anchor_x is -160; adding the
        // drawing offset later brings it back to 160 on the display.
        it.anchor_x = L + e[size_t(i)].anchor - it.offset_delta;
        it.index = e[size_t(i)].group;
    }
    // Anchor Y: the top or the bottom of the item's group, by which half it sits in.
    const int32_t half_h = di.height ? di.height / 2 : 120;
    for (int32_t i = 0; i < m; ++i) {
        gpu_ws::PrepassItem& it = p.items[i];
        // Starts from the item's own box, so an item whose group number is outside the table is
        // anchored by itself.
        int32_t top = it.y, bottom = it.y + it.h;
        if (it.index < uint32_t(m))
            for (int32_t k = 0; k < m; ++k)
                if (p.items[k].index == it.index) {
                    top = std::min(top, p.items[k].y);
                    bottom = std::max(bottom, p.items[k].y + p.items[k].h);
                }
        // On a 240-line display a group from 100 to 110 has its middle at 105, above 120, and
        // anchors at 100; a group from 200 to 220 anchors at 220.
        it.anchor_y = (top + bottom) / 2 < half_h ? top : bottom;
    }
    // A split screen's shared elements: whole groups straddling the divide,
    // drawn once centred in each half.
    if (!g_gpu_ws_face.ws_split_shared_ui_live()) return;
    for (int32_t i = 0; i < m; ++i) {
        gpu_ws::PrepassItem& it = p.items[i];
        int32_t left = W, right = 0, top = H, bottom = 0;
        bool full = true;
        for (int32_t k = 0; k < m; ++k) {
            const gpu_ws::PrepassItem& g = p.items[k];
            if (g.index != it.index) continue;
            left = std::min(left, g.x), right = std::max(right, g.x + g.w);
            top = std::min(top, g.y), bottom = std::max(bottom, g.y + g.h);
            full = full && g.full_area;
        }
        // At 320 by 240 a group from 140 to 180 crosses the divide at 160 and qualifies if it is
        // at most 60 lines high. One member drawn under a narrower drawing area disqualifies the
        // whole group.
        if (full && left < W / 2 && W / 2 < right && right - left <= W / 2 && bottom - top <= H / 4) {
            it.shared = 1;
            it.anchor_x = L + W / 2 - it.offset_delta;
        }
    }
}

void gpu_ws_prepass_linked_list(uint32_t addr) {
    gpu_ws::Prepass& p = prepass();
    // Discarding comes before the permission test, so a list that is not collected cannot be
    // matched against the previous list's items.
    ws_ui_prepass_discard();
    clear_counters(p);
    if (!collecting_allowed()) return;
    Walk w = walk_start();
    uint32_t node = addr & 0xFFFFFF;
    for (uint32_t visited = 0;; ++visited) {
        if (visited >= kListNodeLimit) {
            ws_ui_prepass_discard();
            return;
        }
        if (p.node_count >= gpu_ws::kPrepassNodes) {
            ++p.reject[gpu_ws::R_CAP];
            // A partly recorded list would fail validation at its first unrecorded node, so
            // everything is dropped at once.
            ws_ui_prepass_discard();
            return;
        }
        const uint32_t at = g_psx_device_bus.gpu_dma_resolve(node);
        const uint32_t header = read_node_word(at);
        const uint32_t count = header >> 24;
        // The header's top byte gives the count, at most 255, so the buffer always holds a node. A
        // header of 0x04012340 means four words and a next node at 0x012340.
        uint32_t words[256];
        for (uint32_t i = 0; i < count; ++i) words[i] = read_node_word(at + 4 + 4 * i);
        gpu_ws::PrepassNode& rec = p.nodes[p.node_count++];
        // Records the node as it looks now; the validate functions compare the key, header, count
        // and digest when the list executes.
        rec = {packet_key(at), header, count, g_gpu_ws_face.ws_command_digest(words, count)};
        ++p.gen;
        // Empty nodes are taken as ordering slots, so each one moves the commands after it a rank
        // further forward.
        if (count == 0) ++w.rank;
        else visit_commands(w, at, words, count);
        if ((header & 0xFFFFFF) == kListEnd) break;
        node = header & 0xFFFFFF;
    }
    ws_ui_prepass_finalize(w.top_rank);
}

void gpu_ws_native_list_begin(void) {
    gpu_ws::Prepass& p = prepass();
    ws_ui_prepass_discard();
    clear_counters(p);
    s_native = walk_start();
    // Decided once per list, so a setting that changes midway does not lead to half a list being
    // collected.
    s_native.enabled = collecting_allowed();
}

// The caller supplies each node's words, so guest memory is not read here and no node record is
// made.
void gpu_ws_native_list_node(uint32_t addr, uint32_t header, const uint32_t* words) {
    if (!s_native.enabled) return;
    gpu_ws::Prepass& p = prepass();
    if (++s_native.counted >= uint32_t(gpu_ws::kPrepassNodes)) {
        ++p.reject[gpu_ws::R_CAP];
        ws_ui_prepass_discard();
        // Nodes after the overflow are ignored until the next begin, and the end call then skips
        // finalizing.
        s_native.enabled = 0;
        return;
    }
    const uint32_t count = header >> 24;
    if (count == 0 || !words) ++s_native.rank;
    else visit_commands(s_native, addr, words, count);
}

void gpu_ws_native_list_end(void) {
    if (s_native.enabled) ws_ui_prepass_finalize(s_native.top_rank);
    // Node calls that come after the end are ignored until another begin.
    s_native.enabled = 0;
}

}  // extern "C"

namespace {

// The recorded node for addr, by lower bound over the nodes sorted by key.
const gpu_ws::PrepassNode* find_node(uint32_t addr) {
    // The sorted index is cached across calls, since the checks look up one node after another in
    // an unchanged prepass.
    static std::vector<uint16_t> order;
    static uint32_t order_gen = 0xFFFFFFFFu;
    static int32_t order_count = -1;
    gpu_ws::Prepass& p = prepass();
    if (order_gen != p.gen || order_count != p.node_count) {
        order.resize(size_t(p.node_count));
        for (int32_t i = 0; i < p.node_count; ++i) order[size_t(i)] = uint16_t(i);
        // Equal keys are ordered by index, so the lower bound lands on the first node walked with
        // that key.
        std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
            return p.nodes[a].key != p.nodes[b].key ? p.nodes[a].key < p.nodes[b].key : a < b;
        });
        order_gen = p.gen;
        order_count = p.node_count;
    }
    const uint32_t key = packet_key(g_psx_device_bus.gpu_dma_resolve(addr));
    auto it =
        std::lower_bound(order.begin(), order.end(), key, [&](uint16_t i, uint32_t k) { return p.nodes[i].key < k; });
    return it != order.end() && p.nodes[*it].key == key ? &p.nodes[*it] : nullptr;
}

// The reason codes are 2 for a node that was not recorded, 3 for a changed header, 4 for a changed
// word count and 5 for changed contents.
void discard_for(int why, uint32_t addr) {
    gpu_ws::Prepass& p = prepass();
    ++p.stale_why[why];
    p.stale_addr = packet_key(g_psx_device_bus.gpu_dma_resolve(addr));
    ws_ui_prepass_discard();
    ++p.reject[gpu_ws::R_STALE];
}

}  // namespace

extern "C" {

// Becomes 0 as soon as a mismatch or an empty result clears the prepass, after which both validate
// functions return at once.
int gpu_ws_list_checks_armed(void) { return prepass().count != 0; }

void gpu_ws_validate_linked_list_header(uint32_t addr, uint32_t header) {
    if (prepass().count == 0) return;
    const gpu_ws::PrepassNode* n = find_node(addr);
    // Comparing the whole header catches a changed link as well as a changed word count.
    if (!n) discard_for(2, addr);
    else if (n->header != header) discard_for(3, addr);
}

void gpu_ws_validate_linked_list_node(uint32_t addr, uint32_t count) {
    if (prepass().count == 0) return;
    const gpu_ws::PrepassNode* n = find_node(addr);
    if (!n) {
        discard_for(2, addr);
        return;
    }
    // Tested before the contents, so the digest below covers the same number of words as the
    // recorded one and the count is known to fit the buffer.
    if (n->word_count != count) {
        discard_for(4, addr);
        return;
    }
    const uint32_t at = g_psx_device_bus.gpu_dma_resolve(addr);
    uint32_t words[256];
    // The words are read again from memory at execution time, which reveals commands rewritten
    // after the walk.
    for (uint32_t i = 0; i < count && i < 256; ++i) words[i] = read_node_word(at + 4 + 4 * i);
    if (n->digest != g_gpu_ws_face.ws_command_digest(words, count)) discard_for(5, addr);
}

}  // extern "C"
