// CD-ROM commands: the controller's registers and read state, the last
// delivered sector, and its sector, command and register rings.
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "psx_cdrom.h"

namespace {

constexpr uint64_t SECTOR_RING = 8192, COMMAND_RING = 8192, TRACE_RING = 65536;

int32_t get32(const uint8_t* r, int off) { return int32_t(le32(r + off)); }
uint64_t get64(const uint8_t* r, int off) { return le64(r + off); }

std::string hex2_array(const uint8_t* p, unsigned n) {
    std::string s = "[";
    char b[12];
    for (unsigned i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%s\"0x%02X\"", i ? "," : "", p[i]);
        s += b;
    }
    return s + "]";
}

std::string listing_head(uint32_t id, uint64_t total, uint64_t ring) {
    return "{\"id\":" + std::to_string(int32_t(id)) + ",\"ok\":true,\"total\":" + std::to_string(total) + ",\"oldest\":" +
           std::to_string(total < ring ? 0 : total - ring) + ",\"entries\":[";
}

int32_t count_arg(const char* line, int32_t def, int32_t max) {
    const int32_t c = dbg_int_arg(line, "count", def);
    return c < 1 ? 1 : c > max ? max : c;
}

bool frame_in(uint32_t frame, int32_t lo, int32_t hi) {
    return !(lo >= 0 && frame < uint32_t(lo)) && !(hi >= 0 && frame > uint32_t(hi));
}

const char* trace_kind(uint8_t k) {
    switch (k) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

}  // namespace

void handle_cdrom_state(uint32_t id, const char*) {
    uint8_t r[192];
    cdrom_debug_snapshot(r);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%" PRIu64 ",\"has_disc\":%d,\"index\":\"0x%02X\",\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,"
        "\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\","
        "\"read_delay\":%d,\"read_hold_cycles\":0,\"read_hold_events\":0,\"int1_pended\":%" PRIu64 ",\"int1_lost\":%" PRIu64
        ",\"int1_pending_now\":%d,\"accel_consumer_waits\":%" PRIu64 ",\"accel_consumer_wait_cycles\":%" PRIu64 ",\"ring_starved\":%" PRIu64
        ",\"ring_dropped\":%" PRIu64 ",\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":"
        "\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
        "\"have_raw\":%d},\"i_stat\":\"0x%08X\"}",
        int32_t(id), get64(r, 0), get32(r, 24) ? 1 : 0, r[8], r[9], r[10], r[11], r[12], r[13], get32(r, 28), get32(r, 32), get32(r, 36),
        get32(r, 44), get32(r, 40), get32(r, 48), get32(r, 52), get32(r, 56), get32(r, 60), get32(r, 64), r[68], get32(r, 72), get64(r, 136),
        get64(r, 144), r[184] ? 1 : 0, get64(r, 168), get64(r, 176), get64(r, 152), get64(r, 160), r[69], r[70], r[71], r[14], r[15], r[16],
        r[17], get32(r, 80), get32(r, 84), get32(r, 88), get32(r, 100), get32(r, 104), uint32_t(get32(r, 108)), r[112], r[113] ? 1 : 0,
        uint32_t(get32(r, 96)));
}

void handle_cdrom_sector_dump(uint32_t id, const char* line) {
    int32_t offset = dbg_int_arg(line, "offset", 0);
    if (offset < 0) offset = 0;
    int32_t len = dbg_int_arg(line, "len", 128);
    len = len < 1 ? 1 : len > 2340 ? 2340 : len;
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    CdromLastSectorInfo info{};
    const uint32_t n = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), buf.data(), &info);
    char b[320];
    std::snprintf(b, sizeof b,
                  "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,"
                  "\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
                  int32_t(id), info.fifo_unread, info.fifo_pos, info.fifo_size, info.lba, info.size, uint32_t(info.frame), info.mode,
                  info.have_raw, offset, n);
    debug_server_send_line((b + text_hex(buf.data(), n < uint32_t(len) ? n : uint32_t(len)) + "\"}").c_str());
}

void handle_cdrom_sector_history(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, int32_t(SECTOR_RING));
    uint32_t lba_filter = 0;
    const bool filter = dbg_hex_arg(line, "lba", &lba_filter);
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = total < SECTOR_RING ? 0 : total - SECTOR_RING;
    std::string s = listing_head(id, total, SECTOR_RING);
    int32_t emitted = 0;
    for (uint64_t q = total; ring && q > oldest && emitted < count; q--) {
        const CdromSectorRecord& r = ring[(q - 1) & (SECTOR_RING - 1)];
        if (r.seq != q - 1 || (filter && r.lba != int32_t(lba_filter))) continue;
        char b[400];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":\"0x%02X\","
                      "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                      "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
                      emitted ? "," : "", r.seq, r.lba, r.size, r.frame, r.mode, r.have_raw ? 1 : 0, r.raw_mode, r.file, r.channel,
                      r.submode, r.coding, r.delivered, r.xa_decoded, r.realtime, r.preview_len);
        s += b + text_hex(r.preview, r.preview_len < 128 ? r.preview_len : 128) + "\"}";
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_cdrom_command_history(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 128, int32_t(COMMAND_RING));
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = total < COMMAND_RING ? 0 : total - COMMAND_RING;
    std::string s = listing_head(id, total, COMMAND_RING);
    int32_t emitted = 0;
    for (uint64_t q = total; ring && q > oldest && emitted < count; q--) {
        const CdromCommandRecord& r = ring[(q - 1) & (COMMAND_RING - 1)];
        if (r.seq != q - 1 || !frame_in(r.frame, flo, fhi)) continue;
        const char* kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
        char b[700];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":%s,"
                      "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                      "\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\","
                      "\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":%s}",
                      emitted ? "," : "", r.seq, r.cycle, r.frame, kind, r.code, r.param_count,
                      hex2_array(r.params, r.param_count < 16 ? r.param_count : 16).c_str(), r.stat_reg, r.request_reg, r.irq_enable,
                      r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec, r.seek_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd,
                      r.reading, r.pending_cmd, r.pending_active, r.queued_cmd, r.queued_valid, r.func, r.store_pc, r.i_stat,
                      hex2_array(r.response, r.response_count < 16 ? r.response_count : 16).c_str());
        s += b;
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_cdrom_trace_dump(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 256, int32_t(TRACE_RING));
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total < TRACE_RING ? 0 : total - TRACE_RING;
    uint64_t s0 = total > uint64_t(count) ? total - uint64_t(count) : 0;
    if (s0 < oldest) s0 = oldest;
    std::string s = listing_head(id, total, TRACE_RING);
    int32_t emitted = 0;
    for (uint64_t q = s0; ring && q < total; q++) {
        const CdromTraceRecord& r = ring[q & (TRACE_RING - 1)];
        if (r.seq != q || !frame_in(r.frame, flo, fhi)) continue;
        char b[640];
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%" PRIu64 ",\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                      "\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                      "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                      "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                      "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                      emitted ? "," : "", r.seq, trace_kind(r.kind), uint32_t(r.a), uint32_t(r.value), r.extra, r.func, r.store_pc, r.frame,
                      r.i_stat, r.index_reg, r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.param_count,
                      r.response_read, r.response_count, r.fifo_unread, r.fifo_pos, r.fifo_size, r.pending_cmd, r.pending_active,
                      r.pending_in, r.reading, r.read_cmd, r.read_delay);
        s += b;
        emitted++;
    }
    debug_server_send_line((s + "],\"emitted\":" + std::to_string(emitted) + "}").c_str());
}

void handle_cdrom_trace_clear(uint32_t id, const char*) {
    cdrom_debug_clear_trace();
    dbg_ok(id);
}

void handle_cdrom_command_history_clear(uint32_t id, const char*) {
    cdrom_debug_clear_command_history();
    dbg_ok(id);
}

void handle_cdrom_sector_history_clear(uint32_t id, const char*) {
    cdrom_debug_clear_sector_history();
    dbg_ok(id);
}
