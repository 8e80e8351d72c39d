// The BIOS call recorder and the BIOS commands. The high-level BIOS tier is
// not in this build: every call goes through the translated BIOS, so its
// ring stays empty and hle_dump says so.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_bios.h"
#include "psx_bios_hle.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t RING = 65536;
constexpr uint32_t UNIQUE = 2048;

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};
struct UniqueSlot {
    uint32_t table, index;
    uint64_t count;
};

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
    const uint32_t h = (table >> 2) ^ (index * 433u);
    for (uint32_t k = 0; k < UNIQUE; k++) {
        UniqueSlot& u = s_bioscall_unique[(h + k) & (UNIQUE - 1)];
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
    const bool has_table = dbg_has_key(line, "table");
    const uint32_t table = uint32_t(std::strtoul(t.c_str(), nullptr, 0));
    const uint64_t total = s_bioscall_seq;
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total);
    char b[400];
    if (tail < 1) {
        s += ",\"unique\":" + std::to_string(s_bioscall_unique_count) + ",\"counts\":[";
        bool first = true;
        for (const UniqueSlot& u : s_bioscall_unique) {
            if (!u.count || (index >= 0 && u.index != uint32_t(index)) || (has_table && u.table != table)) continue;
            if (s.size() > 0x1FFF00) break;
            std::snprintf(b, sizeof b, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%" PRIu64 "}", first ? "" : ",",
                          u.table, u.index, u.count);
            s += b;
            first = false;
        }
    } else {
        uint64_t n = uint64_t(tail) < RING ? uint64_t(tail) : RING;
        if (n > total) n = total;
        s += ",\"tail\":" + std::to_string(n) + ",\"entries\":[";
        bool first = true;
        for (uint64_t q = total - n; q < total; q++) {
            const BiosCallRecord& r = s_bioscall_ring[q & (RING - 1)];
            if ((index >= 0 && r.index != uint32_t(index)) || (has_table && r.table != table)) continue;
            if (s.size() > 0x1FFE00) break;
            std::snprintf(b, sizeof b,
                          "%s{\"seq\":%" PRIu64
                          ",\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_"
                          "exc\":%u,\"frame\":%u}",
                          first ? "" : ",", r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
                          r.current_func, r.in_exc, r.frame);
            s += b;
            first = false;
        }
    }
    debug_server_send_line((s + "]}\n").c_str());
}

void handle_bios_info(uint32_t id, const char*) {
    const PsxBiosImage& im = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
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
    std::string bytes(tail < 1 ? 0 : uint32_t(tail) < PSX_GUEST_TTY_RING ? uint32_t(tail) : PSX_GUEST_TTY_RING, '\0');
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), &total);
    std::string s = "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) +
        ",\"tail\":" + std::to_string(n) + ",\"hex\":\"";
    s.reserve(s.size() + 2 * size_t(n) + 8);
    static const char digits[] = "0123456789abcdef";
    for (uint32_t k = 0; k < n; k++) {
        s += digits[uint8_t(bytes[k]) >> 4];
        s += digits[uint8_t(bytes[k]) & 15];
    }
    debug_server_send_line((s + "\"}\n").c_str());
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
