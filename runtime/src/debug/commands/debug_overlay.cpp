// The debug server's overlay commands: the loader's state, the fingerprint
// log, a capture on request, and the autocompile's status and runs.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

void handle_overlay_loader_status(uint32_t id, const char*) {
    int32_t active = 0, valid = 0, libs = 0, cands = 0;
    uint64_t native = 0, interp = 0;
    overlay_loader_get_status(&active, &valid, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    overlay_loader_get_counters(&libs, nullptr, nullptr, &native, &interp, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    overlay_loader_get_reload_debug(nullptr, nullptr, &cands, nullptr, nullptr, nullptr, nullptr, nullptr);
    char b[1024];
    std::snprintf(b, sizeof b,
                  "\"active\":%d,\"valid\":%d,\"libraries\":%d,\"candidates\":%d,\"registered\":%d,\"native_calls\":%" PRIu64
                  ",\"interpreted\":%" PRIu64 ",\"refused\":%" PRIu64 ",\"last_msg\":%s",
                  active, valid, libs, cands, overlay_loader_registered_count(), native, interp,
                  overlay_loader_refused_count(), json_str(overlay_loader_last_msg()).c_str());
    dbg_ok_with_members(id, b);
}

void handle_overlay_fp_dump(uint32_t id, const char* line) {
    std::string name = dbg_str_arg(line, "file", 200);
    if (name.empty()) name = "overlay_fp.bin";
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(name, &full, &why);
    if (!f) {
        dbg_error(id, why ? why : "cannot open the file");
        return;
    }
    std::fclose(f);
    if (overlay_loader_write_fp_file(full.c_str()) < 0) {
        dbg_error(id, "the fingerprint log could not be written");
        return;
    }
    dbg_ok_with_members(id, ("\"file\":" + json_str(full)).c_str());
}

void handle_overlay_capture_dump(uint32_t id, const char*) {
    const uint64_t sig = overlay_capture_write_json();
    char b[128];
    std::snprintf(b, sizeof b, "\"signature\":\"%016" PRIX64 "\",\"entries\":%d", sig, overlay_capture_count());
    if (!sig) dbg_error(id, "no capture written (capture off, or the game has not started)");
    else dbg_ok_with_members(id, b);
}

void handle_autocompile_status(uint32_t id, const char*) {
    char compile[4096];
    autocompile_status_json(compile, sizeof compile);
    int on = 0;
    uint32_t triggers = 0;
    overlay_autocapture_get_status(&on, &triggers, nullptr);
    const OverlayCodeProvider* p = code_provider_active();
    std::string m = std::string("\"backend\":") + json_str(p->name) + ",\"autocapture\":" + (on ? "1" : "0") +
                    ",\"triggers\":" + std::to_string(triggers) + ",\"gate\":" +
                    json_str(overlay_autocapture_gate_name(overlay_autocapture_gate())) + ",\"compile\":" + compile;
    dbg_ok_with_members(id, m.c_str());
}

void handle_autocompile_run(uint32_t id, const char*) {
    const OverlayCodeProvider* p = code_provider_active();
    const int started = p->request ? p->request() : 0;
    dbg_ok_with_members(id, (std::string("\"started\":") + (started ? "1" : "0") + ",\"backend\":" + json_str(p->name)).c_str());
}
