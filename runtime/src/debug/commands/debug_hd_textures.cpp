// The debug server's hd_textures command: the HD texture session's switches
// and its diagnostics; hd_uploads, the Hashes.ini uploads at a VRAM point; and
// fmv_hd, the HD movie frames' recognition state.
#include <string>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "psx_fmv_hd.h"
#include "psx_hd_textures.h"

namespace {

std::string capped(const char* text, size_t cap) {
    std::string s = json_escape(text ? text : "");
    if (s.size() > cap) {
        s.resize(cap);
        // Never end inside an escape.
        const size_t slash = s.rfind('\\');
        if (slash != std::string::npos && s.size() - slash < 6) s.resize(slash);
    }
    return s;
}

}  // namespace

void handle_hd_textures(uint32_t id, const char* line) {
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    const int replacements = dbg_int_arg(line, "replacements", -1);
    const int dump = dbg_int_arg(line, "dump", -1);
    const int reload = dbg_int_arg(line, "reload", 0);
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return dbg_error(id, "replacements and dump must be 0 or 1");
        if (!d.root || !*d.root) return dbg_error(id, "no texture pack is configured; enable the mod and click Play");
        char err[512] = {};
        if (replacements != -1) {
            const std::string root = d.root;
            if (!gpu_hd_textures_configure(root.c_str(), replacements, dump == -1 ? d.dump : dump, err, sizeof err))
                return dbg_error(id, err);
        } else {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(err, sizeof err)) return dbg_error(id, err);
        }
        gpu_hd_textures_get_diag(&d);
    }
    const int backend = gr_backend();
    const char* name = backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
    const auto b = [](int v) { return v ? "true" : "false"; };
    char counters[1024];
    std::snprintf(counters, sizeof counters,
                  "\"replacement_count\":%llu,\"draw_queries\":%llu,\"matched_draws\":%llu,\"ready_draws\":%llu,"
                  "\"applied_draws\":%llu,\"dumped_textures\":%llu,\"pending_dump_sources\":%llu,"
                  "\"composition_hits\":%llu,\"composition_builds\":%llu,\"composition_pixels\":%llu,"
                  "\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,\"decode_evictions\":%llu,"
                  "\"decoded_bytes\":%llu",
                  (unsigned long long)d.replacement_count, (unsigned long long)d.draw_queries,
                  (unsigned long long)d.matched_draws, (unsigned long long)d.ready_draws,
                  (unsigned long long)d.applied_draws, (unsigned long long)d.dumped_textures,
                  (unsigned long long)d.pending_dump_sources, (unsigned long long)d.composition_hits,
                  (unsigned long long)d.composition_builds, (unsigned long long)d.composition_pixels,
                  (unsigned long long)d.gl_uploads, (unsigned long long)d.gl_evictions,
                  (unsigned long long)d.decoded_images, (unsigned long long)d.decode_evictions,
                  (unsigned long long)d.decoded_bytes);
    const std::string members = "\"root\":\"" + capped(d.root, 8191) + "\",\"active\":" + b(d.active) +
        ",\"replacements\":" + b(d.replacements) + ",\"dump\":" + b(d.dump) +
        ",\"format\":" + std::to_string(d.format) + ",\"backend\":\"" + name +
        "\",\"replacement_backend_supported\":" + b(backend == 1) + "," + counters + ",\"diagnostic\":\"" +
        capped(d.diagnostic, 4095) + "\"";
    dbg_ok_with_members(id, members.c_str());
}

void handle_hd_uploads(uint32_t id, const char* line) {
    static char buf[16384];
    const int count =
        gpu_hd_textures_debug_uploads_at(dbg_int_arg(line, "x", 0), dbg_int_arg(line, "y", 0), buf, sizeof buf);
    const std::string members = "\"count\":" + std::to_string(count) + ",\"uploads\":[" + buf + "]";
    dbg_ok_with_members(id, members.c_str());
}

void handle_fmv_hd(uint32_t id, const char*) {
    char buf[512];
    // The movie state belongs to the presenting thread; hold it off meanwhile.
    gr_render_thread_take("fmv_hd_debug_json");
    gpu_fmv_hd_debug_json(buf, sizeof buf);
    dbg_ok_with_members(id, buf);
}
