// CD and load commands: the CD-ROM DMA log, the instant-load rate, read
// bursts and timing. The disc changes are the host's (its disc tray).
#include <cinttypes>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "psx_cdrom.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_discs.h"
#include "psx_cdrom_debug.h"
#include "psx_dma.h"

void handle_cd_read_log(uint32_t id, const char* line) {
    const uint32_t tail = uint32_t(dbg_int_arg(line, "tail", 256));
    const int32_t lba_lo = dbg_int_arg(line, "lba_lo", -1);
    const uint32_t lba_hi = uint32_t(dbg_int_arg(line, "lba_hi", -1));
    const int32_t max_entries = dbg_int_arg(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    uint32_t count = total < tail ? total : tail;
    if (count > 65536) count = 65536;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("count", count).key("entries").begin_array();
    int32_t written = 0;
    for (uint32_t i = total - count; i < total && written < max_entries; i++) {
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0 || lba < lba_lo || uint32_t(lba) > lba_hi) continue;
        w.begin_object().member("lba", lba).key("dest").hex(dest).member("size", size).end_object();
        written++;
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().text() + "\n");
}

void handle_cdrom_instant_rate(uint32_t id, const char* line) {
    const int32_t n = dbg_int_arg(line, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    dbg_send_line(dbg_reply(id).member("instant_max_per_frame", int32_t(cdrom_get_instant_rate())).end_object().text() +
                  "\n");
}

void handle_cd_overwrite(uint32_t id, const char*) {
    // No recorder of sector overwrites exists in this system.
    dbg_ok_with_members(id,
                        "\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}",
                        true);
}

void handle_cdrom_bursts(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 32);
    count = count < 1 ? 1 : count > 128 ? 128 : count;
    std::vector<CdromBurst> b(static_cast<size_t>(count));
    const int n = cdrom_get_bursts(b.data(), count);
    JsonWriter w = dbg_reply(id);
    w.member("total", uint32_t(cdrom_get_burst_total()))
        .member("instant_max_per_frame", int32_t(cdrom_get_instant_rate()));
    w.key("bursts").begin_array();
    for (int i = 0; i < n; i++) {
        w.begin_object().member("start_frame", b[size_t(i)].first_frame).member("end_frame", b[size_t(i)].last_frame);
        w.member("frames", b[size_t(i)].last_frame - b[size_t(i)].first_frame + 1);
        w.member("ms", uint64_t(b[size_t(i)].last_tick - b[size_t(i)].first_tick))
            .member("sectors", b[size_t(i)].sectors);
        w.member("rate", b[size_t(i)].rate).member("divisor", b[size_t(i)].divisor).end_object();
    }
    // An empty line ends this reply, as it always has.
    dbg_send_line(w.end_array().end_object().text() + "\n");
}

void handle_cdrom_timing(uint32_t id, const char* line) {
    if (dbg_int_arg(line, "reset", 0) == 1) cdrom_timing_reset();
    JsonWriter w = dbg_reply(id);
    cdrom_timing_stats_json(w);
    // This reply ends with a line feed of its own.
    dbg_send_line(w.end_object().text() + "\n");
}
