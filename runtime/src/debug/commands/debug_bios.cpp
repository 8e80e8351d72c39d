// The BIOS call recorder and the BIOS commands. The high-level BIOS tier is
// not in this build: every call goes through the translated BIOS, so its
// ring stays empty and hle_dump says so.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "psx_bios.h"
#include "psx_bios_hle.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

// Keeps a log of guest BIOS calls and answers the debug commands on those calls, the BIOS image
// and the guest's TTY text. psx_bioscall_record enters a call twice: as a full record in a ring
// that overwrites its oldest entry, and as a count in a hash table keyed by table and index.
// handle_bioscall_dump reads one or the other back, depending on its tail argument. The other
// handlers share no state with these two: they build their replies from the image description,
// getters and fixed text.
constexpr uint32_t RING = 65536;
// Must stay a power of two, because probing masks with UNIQUE - 1. It is also the limit on
// distinct calls counted: with all 2048 slots taken, a new pair still enters the ring but gets no
// count.
constexpr uint32_t UNIQUE = 2048;

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};
// A count of 0 marks a free slot, so the zeroed static array starts out as an empty table. Slots
// are never freed here.
struct UniqueSlot {
    uint32_t table, index;
    uint64_t count;
};

// Both the number of calls recorded and the seq of the next one. It is not reset here, so the ring
// holds the seqs from total - RING (or 0) up to total - 1.
uint64_t s_bioscall_seq = 0;
BiosCallRecord s_bioscall_ring[RING];
UniqueSlot s_bioscall_unique[UNIQUE];
int32_t s_bioscall_unique_count = 0;

// Upper-case hex digits without a prefix, as the image's sums were always given.
std::string upper_hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace

extern "C" void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra) {
    const uint64_t s = s_bioscall_seq++;
    // The mask works as a modulo only while RING is a power of two: seq 65536 lands in slot 0 and
    // replaces seq 0.
    s_bioscall_ring[s & (RING - 1)] = BiosCallRecord{s,
                                                     table,
                                                     index,
                                                     func,
                                                     a0,
                                                     a1,
                                                     a2,
                                                     a3,
                                                     ra,
                                                     g_debug_current_func_addr,
                                                     uint32_t(s_frame_count),
                                                     uint8_t(psx_get_in_exception() ? 1 : 0)};
    // For table 0xB0 and index 0x3D this is 0x2C ^ 0x672D = 0x6701, and the mask below makes it
    // slot 0x701.
    const uint32_t h = (table >> 2) ^ (index * 433u);
    // Linear probing that wraps at the end of the table. As no slot is ever freed, the first free
    // one proves that the pair is not stored further on.
    for (uint32_t k = 0; k < UNIQUE; k++) {
        UniqueSlot& u = s_bioscall_unique[(h + k) & (UNIQUE - 1)];
        // The count is tested first, or a blank slot would pass for table 0, index 0.
        if (u.count && u.table == table && u.index == index) {
            u.count++;
            return;
        }
        if (!u.count) {
            u = UniqueSlot{table, index, 1};
            s_bioscall_unique_count++;
            return;
        }
    }
}

void handle_bioscall_dump(uint32_t id, const char* line) {
    const int32_t tail = dbg_int_arg(line, "tail", 0), index = dbg_int_arg(line, "index", -1);
    const std::string t = dbg_str_arg(line, "table", 32);
    // Presence is tested apart from the value, since a missing table also parses as 0 and would
    // otherwise filter on table 0.
    const bool has_table = dbg_has_key(line, "table");
    // Base 0 takes 0xB0 and 176 alike.
    const uint32_t table = uint32_t(std::strtoul(t.c_str(), nullptr, 0));
    const uint64_t total = s_bioscall_seq;
    JsonWriter w = dbg_reply(id);
    w.member("total", total);
    // Entries stop short of 2 MiB of reply.
    if (tail < 1) {
        w.member("unique", uint64_t(s_bioscall_unique_count)).key("counts").begin_array();
        for (const UniqueSlot& u : s_bioscall_unique) {
            if (!u.count || (index >= 0 && u.index != uint32_t(index)) || (has_table && u.table != table)) continue;
            if (w.text().size() > 0x1FFF00) break;
            w.begin_object().key("table").hex(u.table).member("index", uint32_t(u.index));
            w.member("count", uint64_t(u.count)).end_object();
        }
    } else {
        // The window is cut to the ring and then to the calls made: tail 100 after 40 calls gives
        // n = 40, starting at seq 0. The filters apply inside that window, so fewer entries than
        // the reply's tail may follow.
        uint64_t n = uint64_t(tail) < RING ? uint64_t(tail) : RING;
        if (n > total) n = total;
        w.member("tail", n).key("entries").begin_array();
        for (uint64_t q = total - n; q < total; q++) {
            const BiosCallRecord& r = s_bioscall_ring[q & (RING - 1)];
            if ((index >= 0 && r.index != uint32_t(index)) || (has_table && r.table != table)) continue;
            // Tested before an entry is added, so the last one and the closing brackets must fit
            // in the 512 bytes left below 2 MiB.
            if (w.text().size() > 0x1FFE00) break;
            w.begin_object()
                .member("seq", uint64_t(r.seq))
                .key("table")
                .hex(r.table)
                .member("index", uint32_t(r.index));
            w.key("func").hex(r.func).key("a0").hex(r.a0).key("a1").hex(r.a1).key("a2").hex(r.a2).key("a3").hex(r.a3);
            w.key("ra").hex(r.ra).key("current_func").hex(r.current_func).member("in_exc", uint32_t(r.in_exc));
            w.member("frame", uint32_t(r.frame)).end_object();
        }
    }
    dbg_send_line(w.end_array().end_object().text() + "\n");
}

void handle_bios_info(uint32_t id, const char*) {
    const PsxBiosImage& im = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    // A std::string must not be built from a null pointer, so a missing text becomes an empty one.
    const std::string image_id = im.image_id ? im.image_id : "", sha = im.sha256 ? im.sha256 : "";
    JsonWriter w = dbg_reply(id);
    w.member("image_id", image_id)
        .member("sha256", sha)
        .member("crc32", upper_hex(im.crc32))
        .member("size", uint32_t(im.size));
    w.member("bundled", im.bundled ? 1 : 0).key("kbless_ram_lo").hex(im.kbless_ram_lo, 1);
    w.key("kbless_ram_hi").hex(im.kbless_ram_hi, 1).key("kbless_rom_off").hex(im.kbless_rom_off, 1);
    w.key("shell_entry_phys").hex(im.shell_entry_phys, 1).key("deliver_event_ret").hex(im.deliver_event_ret, 1);
    w.member("image_wordsum", upper_hex(im.image_wordsum)).member("loaded_wordsum", upper_hex(loaded));
    dbg_send_line(w.member("match", im.image_wordsum == loaded ? 1 : 0).end_object().text());
}

void handle_guest_tty_dump(uint32_t id, const char* line) {
    const int32_t tail = dbg_int_arg(line, "tail", 4096);
    // The size is settled before the snapshot, which writes straight into this string: a tail
    // below 1 asks for no bytes, a large one for at most the ring.
    std::string bytes(tail < 1 ? 0 : uint32_t(tail) < PSX_GUEST_TTY_RING ? uint32_t(tail) : PSX_GUEST_TTY_RING, '\0');
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), &total);
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("tail", n);
    w.member("hex", text_hex(reinterpret_cast<const uint8_t*>(bytes.data()), n));
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_hle_dump(uint32_t id, const char* line) {
    // No call is served by a high-level tier here, so the ring holds nothing.
    if (dbg_int_arg(line, "tail", 0) < 1) {
        JsonWriter w = dbg_reply(id);
        w.member("backend", psx_bios_hle_backend_name()).member("boot_skip", int32_t(psx_bios_hle_boot_skip_enabled()));
        w.member("boot_turbo_active", int32_t(psx_bios_hle_boot_turbo_active())).member("total", 0);
        dbg_send_line(w.end_object().text());
        return;
    }
    dbg_ok_with_members(id, "\"total\":0,\"start\":0,\"entries\":[],\"truncated\":0", true);
}
