// CD, disc and load commands: the CD-ROM DMA log, the disc roster, the
// instant-load rate, read bursts and timing. Disc changes go through the
// host's disc tray so that they are logged with the debug server as origin.
#include <cinttypes>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "host/menu/disc_tray.h"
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

void handle_disc_select(uint32_t id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count == 0) return dbg_error(id, "no multi-disc roster registered");
    const int32_t n = dbg_int_arg(line, "n", 0);
    bool ok = true;
    if (n != 0) ok = psx_disc_tray_cycle(n, DISC_TRAY_DEBUG_SELECT) == DISC_TRAY_OK;
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("count", count);
    w.member("selected", int32_t(cdrom_disc_selected())).key("discs").begin_array();
    // Every disc of the roster, each path whole, while the reply is under 32704 bytes.
    for (int i = 1; i <= count && w.text().size() < 32704; i++) {
        const char* p = cdrom_disc_roster_path(i);
        w.str(p ? p : "");
    }
    w.end_array().member("has_disc", cdrom_has_disc() != 0);
    w.member("sectors", uint32_t(cdrom_mounted_sector_count())).member("tracks", int32_t(cdrom_mounted_track_count()));
    dbg_send_line(w.end_object().text());
}

void handle_cd_reinsert(uint32_t id, const char*) {
    const bool ok = psx_disc_tray_cycle(0, DISC_TRAY_DEBUG_REINSERT) == DISC_TRAY_OK;
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("has_disc", cdrom_has_disc() != 0);
    dbg_send_line(w.end_object().text());
}

void handle_runtime_menu(uint32_t id, const char* line) {
    const std::string op = dbg_str_arg(line, "op", 32);
    bool ok = true;
    if (op == "open") ok = psx_runtime_menu_open() != 0;
    else if (op == "close") psx_runtime_menu_close();
    else if (op == "select") ok = psx_runtime_menu_select_disc(dbg_int_arg(line, "n", 0)) != 0;
    else if (op == "insert") ok = psx_runtime_menu_insert() != 0;
    else if (op == "input") psx_runtime_menu_input(dbg_int_arg(line, "button", -1), 0);
    else if (!op.empty() && op != "status") ok = false;
    const PsxDiscTrayRecord* ring = nullptr;
    const uint64_t events = psx_disc_tray_log(&ring);
    const uint32_t last = events && ring ? ring[(events - 1) % DISC_TRAY_LOG_SIZE].result : 0;
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("open", psx_runtime_menu_is_open() != 0);
    w.member("selected", int32_t(psx_runtime_menu_selected_disc()))
        .member("mounted", int32_t(psx_disc_tray_mounted_disc()));
    dbg_send_line(w.member("tray_events", events).member("last_result", last).end_object().text());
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
