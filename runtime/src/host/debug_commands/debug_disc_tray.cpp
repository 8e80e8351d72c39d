// Disc commands: the disc roster and the disc changes, made through the
// host's disc tray so that they are logged with the debug server as origin,
// and the runtime menu's disc page.
#include <string>

#include "debug/server/debug_internal.h"
#include "host/menu/disc_tray.h"
#include "psx_cdrom.h"
#include "psx_cdrom_discs.h"

// With n zero or left out this only reports the roster. Any other n goes to the tray as it stands,
// and a result other than DISC_TRAY_OK gives ok false, with the same report following.
void handle_disc_select(uint32_t id, const char* line) {
    const int count = cdrom_disc_roster_count();
    if (count == 0) return dbg_error(id, "no multi-disc roster registered");
    const int32_t n = dbg_int_arg(line, "n", 0);
    bool ok = true;
    if (n != 0) ok = psx_disc_tray_cycle(n, DISC_TRAY_DEBUG_SELECT) == DISC_TRAY_OK;
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("count", count);
    // The selection is read after the tray call, so the reply shows the state the change left
    // behind.
    w.member("selected", int32_t(cdrom_disc_selected())).key("discs").begin_array();
    // Every disc of the roster, each path whole, while the reply is under 32704 bytes.
    for (int i = 1; i <= count && w.text().size() < 32704; i++) {
        // Roster numbers start at 1, so count 3 reads discs 1, 2 and 3. The size is tested before
        // each path, so the last one written may pass the limit; "count" still gives the whole
        // roster when the list is cut short.
        const char* p = cdrom_disc_roster_path(i);
        // A null path is written as an empty string to keep each array position in step with its
        // disc number.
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
    // An empty op and "status" leave ok true and change nothing. An unknown op only turns ok
    // false, and the menu's state is still sent.
    bool ok = true;
    if (op == "open") ok = psx_runtime_menu_open() != 0;
    else if (op == "close") psx_runtime_menu_close();
    else if (op == "select") ok = psx_runtime_menu_select_disc(dbg_int_arg(line, "n", 0)) != 0;
    else if (op == "insert") ok = psx_runtime_menu_insert() != 0;
    else if (op == "input") psx_runtime_menu_input(dbg_int_arg(line, "button", -1), 0);
    else if (!op.empty() && op != "status") ok = false;
    const PsxDiscTrayRecord* ring = nullptr;
    const uint64_t events = psx_disc_tray_log(&ring);
    // The total keeps growing while the ring is reused, so the newest record is at (events - 1)
    // modulo the size: with DISC_TRAY_LOG_SIZE + 1 events it is slot 0. Testing events first keeps
    // 0 - 1 from wrapping to a huge index; an empty log reports 0.
    const uint32_t last = events && ring ? ring[(events - 1) % DISC_TRAY_LOG_SIZE].result : 0;
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", ok).member("open", psx_runtime_menu_is_open() != 0);
    w.member("selected", int32_t(psx_runtime_menu_selected_disc()))
        .member("mounted", int32_t(psx_disc_tray_mounted_disc()));
    dbg_send_line(w.member("tray_events", events).member("last_result", last).end_object().text());
}
