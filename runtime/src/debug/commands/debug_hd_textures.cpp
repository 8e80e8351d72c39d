// The debug server's hd_textures command: the HD texture session's switches
// and its diagnostics; hd_uploads, the Hashes.ini uploads at a VRAM point; and
// fmv_hd, the HD movie frames' recognition state.
#include <string>
#include <utility>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "psx_fmv_hd.h"
#include "psx_hd_textures.h"

// Reads the session's state, applies the switches that were given, then reads the state again for
// the reply. A request without switches is a plain query and changes nothing.
void handle_hd_textures(uint32_t id, const char* line) {
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    // -1 marks a switch that was not given, which keeps it apart from 0 for off. reload needs no
    // such marker because 0 already means no reload.
    const int replacements = dbg_int_arg(line, "replacements", -1);
    const int dump = dbg_int_arg(line, "dump", -1);
    const int reload = dbg_int_arg(line, "reload", 0);
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return dbg_error(id, "replacements and dump must be 0 or 1");
        // The switches act on a configured pack, so a null or empty root is refused before
        // anything is changed.
        if (!d.root || !*d.root) return dbg_error(id, "no texture pack is configured; enable the mod and click Play");
        char err[512] = {};
        // A given replacements switch goes through a full configure, which also carries the dump
        // switch; the separate dump and reload calls are then skipped.
        if (replacements != -1) {
            // The root is held in a string of its own, so the argument does not depend on the
            // pointer in the session's diagnostics while configure runs.
            const std::string root = d.root;
            // Without a dump argument the current d.dump is passed back in, so changing
            // replacements alone leaves dumping as it was.
            if (!gpu_hd_textures_configure(root.c_str(), replacements, dump == -1 ? d.dump : dump, err, sizeof err))
                return dbg_error(id, err);
        } else {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            // The dump switch has already been set by now, so a failed reload returns an error
            // with the new dump setting still in place.
            if (reload && !gpu_hd_textures_reload(err, sizeof err)) return dbg_error(id, err);
        }
        // The first reading predates the change; without this one the reply would show the old
        // switches and counters.
        gpu_hd_textures_get_diag(&d);
    }
    const int backend = gr_backend();
    // Any backend number other than 1 or 2 is reported as software.
    const char* name = backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
    JsonWriter w = dbg_reply(id);
    w.member("root", d.root ? d.root : "").member("active", d.active != 0).member("replacements", d.replacements != 0);
    w.member("dump", d.dump != 0).member("format", d.format).member("backend", name);
    // Only backend 1 counts as able to show replacements, so the switch can read as on while this
    // is false.
    w.member("replacement_backend_supported", backend == 1);
    // The names here are the reply's keys, written in this order by the loop below.
    const std::pair<const char*, uint64_t> counters[] = {{"replacement_count", d.replacement_count},
                                                         {"draw_queries", d.draw_queries},
                                                         {"matched_draws", d.matched_draws},
                                                         {"ready_draws", d.ready_draws},
                                                         {"applied_draws", d.applied_draws},
                                                         {"dumped_textures", d.dumped_textures},
                                                         {"pending_dump_sources", d.pending_dump_sources},
                                                         {"composition_hits", d.composition_hits},
                                                         {"composition_builds", d.composition_builds},
                                                         {"composition_pixels", d.composition_pixels},
                                                         {"gl_uploads", d.gl_uploads},
                                                         {"gl_evictions", d.gl_evictions},
                                                         {"decoded_images", d.decoded_images},
                                                         {"decode_evictions", d.decode_evictions},
                                                         {"decoded_bytes", d.decoded_bytes}};
    for (const auto& [key, v] : counters) w.member(key, v);
    w.member("diagnostic", d.diagnostic ? d.diagnostic : "");
    dbg_send_line(w.end_object().text());
}

void handle_hd_uploads(uint32_t id, const char* line) {
    // Static, so 16 KB stay off the stack; the text is spliced into the reply before the handler
    // returns.
    static char buf[16384];
    // A missing x or y is taken as 0, so a bare request asks about the VRAM origin.
    const int count =
        gpu_hd_textures_debug_uploads_at(dbg_int_arg(line, "x", 0), dbg_int_arg(line, "y", 0), buf, sizeof buf);
    const std::string members = "\"count\":" + std::to_string(count) + ",\"uploads\":[" + buf + "]";
    dbg_ok_with_members(id, members.c_str());
}

void handle_fmv_hd(uint32_t id, const char*) {
    // The movie state belongs to the presenting thread; hold it off meanwhile.
    gr_render_thread_take("fmv_hd_debug_json");
    // The printer runs only after the render thread has been taken above; the other order would
    // read the state while it may be changing.
    dbg_ok_with_members(id, dbg_printed_whole(gpu_fmv_hd_debug_json).c_str());
}
