// Widescreen diagnostics: the backdrop ring and the JSON writers the debug
// server reads (members without braces), and debug dumps into the
// diagnostics folder.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "enhance/widescreen/ws_state.h"
#include "gpu/gpu_ws_prepass.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

// Must stay a power of two, because the writer and the reader both turn a sequence number into a
// slot with & (kRing - 1).
constexpr uint32_t kRing = 512;

// One noted call. The writer fills it by position, so the order of these fields is part of its
// contract.
struct RingEntry {
    uint32_t frame, pc;
    int32_t input, output;
    uint32_t base, list;
    int32_t kind, step, extent, camera, count;
};
RingEntry s_bd_ring[kRing];
// Counts the notes ever taken and is also the next sequence number. After 600 notes the ring holds
// numbers 88 to 599, and the next one overwrites slot 600 & 511 = 88.
uint32_t s_bd_ring_seq = 0;

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The formatter returns the length it wanted, not the length it wrote, so the append is
    // clamped to the 511 characters that can be in buf. A negative result, a formatting error,
    // adds nothing.
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// The guards keep every list entry whole; only a header longer than the
// buffer can fail to fit, and then the reader gets nothing rather than a cut
// member. The result is the full length, as bounded printing reports it.
int finish(const std::string& text, char* buffer, size_t size) {
    if (buffer && size) {
        // Strictly less, since the terminating zero is copied too: 100 characters need a size of
        // 101.
        if (text.size() < size) std::memcpy(buffer, text.c_str(), text.size() + 1);
        else buffer[0] = 0;
    }
    return int(text.size());
}

// Clamped at zero because the sizes are unsigned: a buffer of 150 with 200 reserved would
// otherwise wrap to a huge limit. With a limit of 0 the list loops write no entry.
size_t room(size_t size, size_t reserve) { return size > reserve ? size - reserve : 0; }

}  // namespace

extern "C" {

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t step, int32_t input, int32_t output, int32_t extent,
                               int32_t camera, int32_t count, uint32_t base, uint32_t list) {
    // The values follow the field order of RingEntry, not the parameter order. Several neighbours
    // share a type, so a reordered field would be misfiled without a compile error.
    s_bd_ring[s_bd_ring_seq & (kRing - 1)] = {gpu_ws_frame(), pc,   input,  output, base, list,
                                              kind,           step, extent, camera, count};
    ++s_bd_ring_seq;
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size) {
    std::string out;
    const uint32_t s = s_bd_ring_seq;
    const uint32_t n = s < kRing ? s : kRing;
    appendf(out, "\"seq\":%u,\"n\":%d,\"ents\":[", s, int(n));
    const size_t limit = room(size, 200);
    // Runs from the oldest entry held to the newest. Comparing with != rather than < keeps the
    // walk right once the sequence number wraps past 32 bits. The 200 bytes held back cover one
    // entry at its widest, the closing bracket and the terminator; a longer entry format needs a
    // larger reserve.
    for (uint32_t q = s - n; s > 0 && q != s && out.size() < limit; ++q) {
        const RingEntry& e = s_bd_ring[q & (kRing - 1)];
        // The input and output are printed as signed low halfwords, so 0x0001FFF0 shows as -16,
        // while the other numbers print in full.
        appendf(out,
                "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
                "\"base\":\"%08x\",\"dl\":\"%08x\"}",
                q == s - n ? "" : ",", e.frame, e.pc, e.kind, e.step, int(int16_t(e.input)), int(int16_t(e.output)),
                e.extent, e.camera, e.count, e.base, e.list);
    }
    out += "]";
    return finish(out, buffer, size);
}

int psx_ws_ui_groups_json(char* buffer, size_t size) {
    const gpu_ws::Prepass& p = gpu_ws::prepass();
    int32_t xnum, xden;
    gpu_ws_squash(&xnum, &xden);
    const int active = xnum != xden && !gpu_ws_present_native_43();
    // The reader sees -1 when no rank was found.
    const int rank = p.rank == gpu_ws::kNoRank ? -1 : int(p.rank);
    std::string out;
    // Slots 1 to 5 of stale_why are printed, so the reader's first element is slot 1. The join gap
    // is a literal here and is not read from the prepass.
    appendf(out,
            "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
            "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
            "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
            "\"enclosed_parts\":%u,\"n\":%u,",
            active, p.auto_ui_squash, p.dense, rank, ws_disp_x(), ws_disp_w(), 24, p.reject[gpu_ws::R_OPCODE],
            p.reject[gpu_ws::R_NOT_AXIS], p.reject[gpu_ws::R_DEGENERATE], p.reject[gpu_ws::R_TOO_BIG],
            p.reject[gpu_ws::R_CAP], p.reject[gpu_ws::R_RANK], p.reject[gpu_ws::R_STALE], p.stale_why[1],
            p.stale_why[2], p.stale_why[3], p.stale_why[4], p.stale_why[5], p.stale_addr, p.backing_panels,
            p.enclosed_parts, uint32_t(p.count));
    out += "\"rank_dropped\":[";
    // The reserve also covers the text that opens and closes the next list. If this list stops for
    // lack of room, the items list, which reserves more, comes out empty but well formed.
    for (int i = 0; i < p.rankdrop_count && out.size() < room(size, 120); ++i) {
        const gpu_ws::RankDrop& d = p.rankdrop[i];
        appendf(out, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode,
                d.rank, d.x, d.w, d.y, d.h);
    }
    out += "],\"items\":[";
    for (int i = 0; i < p.count && out.size() < room(size, 220); ++i) {
        const gpu_ws::PrepassItem& it = p.items[i];
        const int32_t mid = it.y + it.h / 2;
        // Bands are 24 rows high, taken at the item's middle: y 100 and h 20 give 110 / 24 = 4. A
        // middle above the screen counts as band 0, and the mask folds row 768 back to band 0 as
        // well.
        const uint32_t band = mid < 0 ? 0 : uint32_t(mid / 24) & 31;
        // The member names do not match the fields: "key" prints the signature, "src" the key and
        // "root" the index.
        appendf(out,
                "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i ? "," : "", uint32_t(i), it.opcode, it.signature, it.index, it.x, it.w, it.y, it.h, band,
                it.opcode < 0x60 ? 1u : 2u, it.anchor_x, it.key);
    }
    out += "]";
    return finish(out, buffer, size);
}

int psx_ws_debug_dump(const char* dir, const char* name, const char* text, size_t len) {
    // A null text is accepted with a length of zero only.
    if (!dir || !*dir || !name || !*name || (!text && len)) return 0;
    // Only a bare name: no separators, no "." or ".." and nothing hidden.
    if (std::strchr(name, '/') || std::strchr(name, '\\') || name[0] == '.') {
        PSX_E(WIDESCREEN, "dump refused: \"%s\" is not a bare file name\n", name);
        return 0;
    }
    const std::string path = std::string(dir) + "/" + name;
    int fd = -1;
    // A nonzero result is an error number, which is why it can go to strerror.
    if (const int e = plat_file_create_new(path.c_str(), &fd)) {
        PSX_I(WIDESCREEN, "dump %s: %s\n", path.c_str(), std::strerror(e));
        return 0;
    }
    // The close runs even after a failed write, so the descriptor is released, and its own result
    // counts because a write error may surface only there.
    const int werr = plat_file_write_all(fd, text, len);
    const int cerr = plat_file_close(fd);
    if (werr || cerr) {
        // Removes a partial dump, so that a file left in the folder is a complete one.
        plat_file_remove(path.c_str());
        return 0;
    }
    return 1;
}

}  // extern "C"
