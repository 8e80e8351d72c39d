// The HD texture session: one pack folder, configured by the mod runtime and
// the debug server, through which the GPU and the renderer use texture packs.
#include "enhance/hdtex/hdtex_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "enhance/enhance_faces.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace hdtex {

// The session pointer is null while no pack is configured. The VRAM pointer and the dump
// suppression live here rather than in Session, so they outlast a change of pack.
SessionState s_hd;

namespace {

// 512 MiB, shared by both packs' preloads. print_preload writes the figure as a literal 512u, so
// the two must change together.
constexpr uint64_t kPreloadCap = 536870912;

// Text longer than the buffer is cut and still terminated; a null or zero-sized buffer is skipped.
void put(char* err, size_t size, const std::string& text) {
    if (err && size) std::snprintf(err, size, "%s", text.c_str());
}

// The renderer's mode and cache are cleared before reset() runs the Session destructor, which
// destroys both packs. It also works when no session exists.
void clear_session() {
    enhance_gl::set_hd_texture_mode(0);
    enhance_gl::clear_hd_texture_cache();
    s_hd.session.reset();
    s_hd.generation++;
}

// A folder meant as a Hashes.ini pack: one whose failure to open fails the configuration.
bool hashes_layout(const fs::path& root) {
    // With an error_code, an unreadable path counts as absent instead of throwing.
    std::error_code ec;
    if (fs::exists(root / "Hashes.ini", ec) || fs::exists(root.parent_path() / "Hashes.ini", ec)) return true;
    const std::string last = root.filename().string();
    const std::string tail = "-texture-replacements";
    // The tail is 21 characters long, so the length test keeps the unsigned subtraction from
    // wrapping. For "abc-texture-replacements", 24 characters, the comparison starts at 3.
    return last.size() >= 21 && last.compare(last.size() - tail.size(), tail.size(), tail) == 0;
}

// rr and hr are the preload results of the two packs: a negative one marks an error, 1 from both
// means complete, and anything else is partial.
void print_preload(const TexturePreloadStats& r, int rr, const TexturePreloadStats& h, int hr, long long ms) {
    const char* suffix = rr < 0 || hr < 0 ? " (preload error)" : rr == 1 && hr == 1 ? " (complete)" : " (partial)";
    PSX_E(MAIN,
          "texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB "
          "preload cap, %d failed (%d worker errors); the rest decode on demand\n",
          r.preloaded + h.preloaded, r.images + h.images, double(r.bytes + h.bytes) / 1048576.0, ms, suffix,
          r.over_cap + h.over_cap, 512u, r.failed + h.failed, r.worker_errors + h.worker_errors);
}

// The old session's tracking carried into the new one for a reload of the same folder.
bool carry_tracking(Session& old, Session& next, char* err, size_t err_size) {
    // A false return makes configure fail, so the old session stays in place with its tracking.
    if (!repl_texture_pack_copy_tracking(next.replacements_pack, old.replacements_pack)) {
        put(err, err_size, "Could not preserve texture-upload tracking during reload.");
        return false;
    }
    // Without a Hashes.ini pack on both sides there is no second state to move, and the recent
    // uploads are not copied either.
    if (!old.hashes_pack || !next.hashes_pack) return true;
    uint8_t* image = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(old.hashes_pack, &image, &size)) {
        put(err, err_size, "Could not save Hashes.ini texture-upload tracking during reload.");
        return false;
    }
    const int loaded = hd_texture_pack_tracking_state_load(next.hashes_pack, image, size);
    // Freed before the result is tested, so the failure path releases the saved image too.
    hd_texture_pack_tracking_state_free(image);
    if (!loaded) {
        put(err, err_size, "Could not restore Hashes.ini texture-upload tracking during reload.");
        return false;
    }
    next.recent_uploads = old.recent_uploads;
    return true;
}

// Builds the new session aside and moves it into s_hd only after the last step that can return 0.
// Until then an early return destroys the half-built session with its packs and leaves the old one
// installed.
int configure(const char* root, int replacements, int dump, char* err, size_t err_size) {
    auto next = std::make_unique<Session>();
    next->root = root;
    next->replacements_enabled = replacements != 0;
    next->dump_enabled = dump != 0;
    const fs::path path = fs::u8path(root);
    if (hashes_layout(path)) {
        if (!hd_texture_pack_create(root, &next->hashes_pack, err, err_size)) return 0;
    } else {
        char quiet[256];
        // Any other folder may still hold such a pack, so opening is tried, but a failure is no
        // error here and its text stays out of the caller's buffer.
        hd_texture_pack_create(root, &next->hashes_pack, quiet, sizeof quiet);
    }
    if (!next->hashes_pack) {
        // If the user picked ".../pack/replacements", the two folders belong in ".../pack", not
        // one level deeper. Existing folders are left alone, and a failure throws to
        // gpu_hd_textures_configure.
        const fs::path folder = path.filename() == "replacements" ? path.parent_path() : path;
        fs::create_directories(folder / "replacements");
        fs::create_directories(folder / "dumps");
    }
    if (!repl_texture_pack_create(root, &next->replacements_pack, err, err_size)) return 0;
    if (next->replacements_enabled) {
        const auto start = std::chrono::steady_clock::now();
        TexturePreloadStats r{}, h{};
        const int rr = repl_texture_pack_preload(next->replacements_pack, kPreloadCap, 4, &r);
        // Without a Hashes.ini pack this stays 1, so the report can still say "complete" on the
        // strength of the other pack alone.
        int hr = 1;
        // The second preload gets what the first left of the cap: after 500 MiB, 12 MiB remain.
        // The comparison keeps the unsigned subtraction from wrapping when the first went over.
        if (next->hashes_pack)
            hr = hd_texture_pack_preload(next->hashes_pack, r.bytes > kPreloadCap ? 0 : kPreloadCap - r.bytes, 4, &h);
        if (r.images + h.images > 0 || rr < 0 || hr < 0)
            print_preload(
                r, rr, h, hr,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
    }
    Session* old = s_hd.session.get();
    if (old) {
        enhance_gl::clear_hd_texture_cache();
        char msg[256] = {};
        // Flushed while the old pack still exists, since installing the new session destroys it. A
        // failure keeps the old session and records the message where the diagnostics show it.
        if (repl_texture_pack_flush_dumps(old->replacements_pack, msg, sizeof msg) < 0) {
            old->last_error = msg;
            put(err, err_size, msg);
            return 0;
        }
        // Tracking is carried only when the root strings are equal and the old session was active.
        // For another folder the new packs start with their own empty history.
        if ((old->replacements_enabled || old->dump_enabled) && old->root == next->root &&
            !carry_tracking(*old, *next, err, err_size))
            return 0;
    }
    session_register_hooks();
    // Dumping alone also needs mode 1; the mode is 0 only when both uses are off.
    enhance_gl::set_hd_texture_mode(next->replacements_enabled ? 1 : next->dump_enabled ? 1 : 0);
    enhance_gl::clear_hd_texture_cache();
    s_hd.session = std::move(next);
    s_hd.generation++;
    // next is empty after the move, so the rest reads the installed session.
    Session& s = *s_hd.session;
    ReplTexturePackInfo info{};
    repl_texture_pack_get_info(s.replacements_pack, &info);
    size_t count = size_t(info.replacements), ambiguous = size_t(info.ambiguous);
    // An open Hashes.ini pack supplies the reported counts instead, while the ignored count and
    // the notes still come from the replacements pack.
    if (s.hashes_pack) {
        HdTexturePackInfo h{};
        hd_texture_pack_get_info(s.hashes_pack, &h);
        count = size_t(h.textures);
        ambiguous = size_t(h.duplicate_keys);
    }
    PSX_W(MAIN, "texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(), count, ambiguous,
          size_t(info.ignored));
    if (info.notes && *info.notes) PSX_I(MAIN, "texture pack: %s\n", info.notes);
    return 1;
}

}  // namespace

// Drops everything derived from past VRAM contents. The byte total has to fall to zero with the
// list, and clearing copy_tracked makes a pending end_copy do nothing. Recent uploads and counters
// are kept.
void session_reset_tracking(Session& s) {
    enhance_gl::clear_hd_texture_cache();
    while (!s.compositions.empty()) s.compositions.pop_back();
    s.composition_bytes = 0;
    s.copy_tracked = false;
    hd_texture_pack_reset_tracking(s.hashes_pack);
    repl_texture_pack_reset_tracking(s.replacements_pack);
}

void note_recent_upload(Session& s, const UploadRect& r) {
    auto& list = s.recent_uploads;
    // An exact repeat keeps its old place in the list, so uploading it again does not delay its
    // removal.
    for (const UploadRect& e : list)
        if (e.x == r.x && e.y == r.y && e.width == r.width && e.height == r.height) return;
    list.push_back(r);
    uint64_t pixels = 0;
    // Widened before multiplying, because two large 16-bit sizes could overflow int.
    for (const UploadRect& e : list) pixels += uint64_t(e.width) * e.height;
    // Removes from the front, oldest first. Two 1024 by 256 uploads total exactly 0x80000 and
    // stay; a further 16 by 16 one makes 524544, so the oldest goes and 262400 remain.
    while (list.size() >= 2 && (list.size() > 256 || pixels > 0x80000)) {
        pixels -= uint64_t(list.front().width) * list.front().height;
        list.erase(list.begin());
    }
}

}  // namespace hdtex

using namespace hdtex;

extern "C" {

// An empty root with both flags off closes the session and succeeds; with either flag on it is an
// error. Exceptions become a message and 0 instead of crossing the C interface.
int gpu_hd_textures_configure(const char* root, int replacements, int dump, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!root || !*root) {
        if (!replacements && !dump) {
            clear_session();
            return 1;
        }
        put(err, err_size, "Select an external texture-pack directory.");
        return 0;
    }
    try {
        return configure(root, replacements, dump, err, err_size);
    } catch (const std::exception& e) {
        put(err, err_size, e.what());
        return 0;
    }
}

int gpu_hd_textures_reload(char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!s_hd.session) {
        put(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    // Copied because configure destroys the old session, and its string with it, while the pointer
    // is still in use by the call.
    const std::string root = s_hd.session->root;
    return gpu_hd_textures_configure(root.c_str(), s_hd.session->replacements_enabled, s_hd.session->dump_enabled, err,
                                     err_size);
}

void gpu_hd_textures_shutdown(void) { clear_session(); }

void gpu_hd_textures_set_dump_enabled(int enable) {
    Session* s = s_hd.session.get();
    if (!s || s->dump_enabled == (enable != 0)) return;
    enhance_gl::render_thread_sync("hd_set_dump");
    if (!enable) {
        char msg[256] = {};
        // On failure dump_enabled stays true, so a later call to disable tries the flush again,
        // while dump_failed makes the diagnostics show dumping as off.
        if (repl_texture_pack_flush_dumps(s->replacements_pack, msg, sizeof msg) < 0) {
            s->last_error = msg;
            s->dump_failed = true;
            return;
        }
    } else if (!s->replacements_enabled) {
        // With replacements off the session was inactive until now, so dumping starts from empty
        // tracking instead of what was held before.
        session_reset_tracking(*s);
    }
    enhance_gl::set_hd_texture_mode(enable || s->replacements_enabled ? 1 : 0);
    s->dump_enabled = enable != 0;
    s->dump_failed = false;
}

int gpu_hd_textures_replacements_enabled(void) { return s_hd.session && s_hd.session->replacements_enabled; }
int gpu_hd_textures_dump_enabled(void) { return s_hd.session && s_hd.session->dump_enabled; }
int gpu_hd_textures_active(void) {
    return s_hd.session && (s_hd.session->replacements_enabled || s_hd.session->dump_enabled);
}

void gpu_hd_textures_reset_tracking(void) {
    if (s_hd.session) session_reset_tracking(*s_hd.session);
}

// The root and diagnostic pointers belong to the session, or are literals without one, so a caller
// must not use them after the session is replaced or cleared.
void gpu_hd_textures_get_diag(HdTextureDiag* out) {
    if (!out) return;
    *out = HdTextureDiag{};
    out->root = "";
    out->diagnostic = "";
    Session* s = s_hd.session.get();
    if (!s) return;
    enhance_gl::render_thread_sync("hd_diag");
    out->draw_queries = s->draw_queries;
    out->matched_draws = s->matched_draws;
    out->ready_draws = s->ready_draws;
    out->applied_draws = s->applied_draws;
    out->composition_hits = s->composition_hits;
    out->composition_builds = s->composition_builds;
    out->composition_pixels = s->composition_pixels;
    out->gl_uploads = s->gl_uploads;
    out->gl_evictions = s->gl_evictions;
    out->root = s->root.c_str();
    out->active = s->replacements_enabled || s->dump_enabled;
    out->replacements = s->replacements_enabled;
    out->dump = s->dump_enabled && !s->dump_failed;
    out->format = s->hashes_pack ? 1 : 2;
    ReplTexturePackInfo info{};
    repl_texture_pack_get_info(s->replacements_pack, &info);
    out->decoded_images = info.decoded_images;
    out->decode_evictions = info.decode_evictions;
    out->decoded_bytes = info.decoded_bytes;
    out->dumped_textures = info.dumps_queued;
    out->pending_dump_sources = info.pending_sources;
    out->replacement_count = info.replacements;
    if (s->hashes_pack) {
        HdTexturePackInfo h{};
        hd_texture_pack_get_info(s->hashes_pack, &h);
        out->replacement_count = h.textures;
    }
    std::string text = info.notes ? info.notes : "";
    if (!s->last_error.empty()) text += (text.empty() ? "" : "; ") + s->last_error;
    // Appending to a deque does not move its elements, so pointers given out earlier stay valid
    // for the session's life. A text is added only when it differs from the last, so polling does
    // not grow the list.
    if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
    out->diagnostic = s->diagnostic_texts.back().c_str();
}

int gpu_hd_textures_debug_uploads_at(int x, int y, char* out, size_t out_size) {
    if (out && out_size) out[0] = 0;
    if (!s_hd.session) return 0;
    return hd_texture_pack_debug_uploads_at(s_hd.session->hashes_pack, x, y, out, out_size);
}

void gpu_hd_textures_suppress_dumps(int flag) { s_hd.dumps_suppressed = flag != 0; }
void gpu_hd_textures_note_applied(void) {
    if (s_hd.session) s_hd.session->applied_draws++;
}
void gpu_hd_textures_note_gl_cache(int evicted) {
    if (!s_hd.session) return;
    if (evicted) s_hd.session->gl_evictions++;
    else s_hd.session->gl_uploads++;
}

}  // extern "C"
