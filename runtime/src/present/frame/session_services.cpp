/*
 * Holds one shared record, s_host, into which callers register callbacks and pointers and from
 * which other callers read or run them. The two draw callbacks can be swapped while another thread
 * is drawing: the drawing side raises an in-flight count around the call, and the setter waits for
 * zero unless it runs inside such a callback itself. The pause stack, input sink, capture flag and
 * menu pointers are plain fields, so ordering between threads is up to the callers. The remaining
 * functions keep no state: they turn two video records into bit masks or format a save-state
 * message.
 */
#include "present/frame/session_services.h"

#include "present/frame/present.h"
#include "mods/runtime/mod_builtin_plugins.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <cstdio>

namespace {

constexpr int kPauseMax = 8;
constexpr int kQuickSlot = 12;

// Function and context share one heap record so that a single atomic pointer swap replaces both,
// and a draw never pairs a new function with an old context.
struct DrawReg {
    PsxHostDrawFn fn;
    void* ctx;
};

struct HostServices {
    int pause_depth = 0;
    const char* pause_reason[kPauseMax] = {};
    PsxHostPauseRefuseFn refuse = nullptr;
    std::atomic<DrawReg*> draw{nullptr};
    std::atomic<int> draw_inflight{0};
    PsxHostDrawFn hud_fn = nullptr;
    void* hud_ctx = nullptr;
    std::atomic_flag hud_lock = ATOMIC_FLAG_INIT;
    std::atomic<int> hud_inflight{0};
    PsxHostInputSinkFn sink_fn = nullptr;
    void* sink_ctx = nullptr;
    int ui_capture = 0;
    const void* provider = nullptr;
    void* disc_ops = nullptr;
};
HostServices s_host;
// Marks that the current thread is inside an overlay callback, as s_in_hud does for the HUD. It
// stops recursive drawing and lets a setter called from the callback skip waiting for itself.
thread_local int s_in_draw = 0;
thread_local int s_in_hud = 0;

}  // namespace

extern "C" {

// After a 0, from the refuse probe or a ninth nested push, the caller must not pop, or it would
// remove someone else's entry. The reason pointer is stored, not copied, so the text must stay
// valid until its pop.
int psx_host_pause_push(const char* reason) {
    if (s_host.refuse && s_host.refuse()) return 0;
    if (s_host.pause_depth >= kPauseMax) return 0;
    s_host.pause_reason[s_host.pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void) {
    if (s_host.pause_depth <= 0) return;
    s_host.pause_reason[--s_host.pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_host.pause_depth; }
const char* psx_host_pause_reason(void) {
    return s_host.pause_depth > 0 ? s_host.pause_reason[s_host.pause_depth - 1] : nullptr;
}
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseFn probe) { s_host.refuse = probe; }

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* context) {
    DrawReg* fresh = fn ? new DrawReg{fn, context} : nullptr;
    // The swap has to precede the wait: draws that start later cannot load the old record, so a
    // zero count means nobody holds it.
    DrawReg* old = s_host.draw.exchange(fresh);
    if (!old) return;
    // The presenter may still be inside the old callback; the record is freed once it has left.
    // A callback that removes itself would wait for itself, so its record is kept instead.
    if (s_in_draw) return;
    while (s_host.draw_inflight.load() != 0) std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw(void) { return s_host.draw.load() ? 1 : 0; }

void psx_host_overlay_draw(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || s_in_draw) return;
    // Raised before the pointer is loaded; in the other order a setter could see zero and delete
    // the record between the load and the call.
    s_host.draw_inflight.fetch_add(1);
    DrawReg* r = s_host.draw.load();
    if (r) {
        s_in_draw = 1;
        r->fn(width, height, r->ctx);
        s_in_draw = 0;
    }
    s_host.draw_inflight.fetch_sub(1);
}

void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* context) {
    while (s_host.hud_lock.test_and_set()) std::this_thread::yield();
    s_host.hud_fn = fn;
    s_host.hud_ctx = fn ? context : nullptr;
    s_host.hud_lock.clear();
    if (!s_in_hud)
        while (s_host.hud_inflight.load() != 0) std::this_thread::yield();
}

// Every plugin activation starts with no plugin HUD.
[[maybe_unused]] static const bool s_hud_clear_slot =
    (mod_plugins_set_hud_clear([] { psx_host_set_hud_draw_cb(nullptr, nullptr); }), true);

void psx_host_hud_draw(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || s_in_hud) return;
    while (s_host.hud_lock.test_and_set()) std::this_thread::yield();
    PsxHostDrawFn fn = s_host.hud_fn;
    void* ctx = s_host.hud_ctx;
    // Counted while the lock is still held, so the next setter to take the lock sees this draw and
    // waits. The callback then runs unlocked and may replace itself without spinning on the lock.
    s_host.hud_inflight.fetch_add(1);
    s_host.hud_lock.clear();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_host.hud_inflight.fetch_sub(1);
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* context) {
    s_host.sink_fn = fn;
    s_host.sink_ctx = context;
}

int psx_host_input_sink_dispatch(const SDL_Event* event) {
    return (s_host.sink_fn && event && s_host.sink_fn(event, s_host.sink_ctx)) ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_host.ui_capture = on ? 1 : 0; }
int psx_host_ui_capture_active(void) { return s_host.ui_capture; }

uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want) {
    if (!cur || !want) return 0;
    uint32_t bits = 0;
    if (cur->fullscreen != want->fullscreen) bits |= 0x1;
    if (cur->frame_generation != want->frame_generation) bits |= 0x40;
    // Both values feed the same render scale, so they share a bit. Changing 720 to 1080 together
    // with vsync gives 0x180.
    if (cur->internal_resolution != want->internal_resolution || cur->supersample_milli != want->supersample_milli)
        bits |= 0x80;
    if (cur->vsync != want->vsync) bits |= 0x100;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want) {
    if (!cur || !want) return 0;
    uint32_t bits = 0;
    if (cur->renderer != want->renderer) bits |= 0x1;
    if (cur->scale != want->scale) bits |= 0x2;
    if (cur->render_thread != want->render_thread || cur->present_thread != want->present_thread) bits |= 0x4;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want,
                                             int live_resolution) {
    uint32_t bits = psx_host_video_restart_bits(cur, want);
    if (cur && want && !live_resolution &&
        (cur->internal_resolution != want->internal_resolution || cur->supersample_milli != want->supersample_milli))
        bits |= 0x2;
    return bits;
}

int psx_menu_set_provider(const void* provider) {
    if (!provider) {
        s_host.provider = nullptr;
        return 1;
    }
    int32_t version;
    // Only the leading 32-bit version is read, by memcpy because the pointer carries no type or
    // alignment. Any version but 2 leaves the earlier provider in place.
    std::memcpy(&version, provider, sizeof version);
    if (version != 2) return 0;
    s_host.provider = provider;
    return 1;
}

const void* psx_menu_provider(void) { return s_host.provider; }
void psx_menu_set_disc_ops(void* ops) { s_host.disc_ops = ops; }
void* psx_menu_disc_ops(void) { return s_host.disc_ops; }

void psx_savestate_note_text(int is_load, int slot, int ok, char* out, int size) {
    if (!out || size <= 0) return;
    if (slot == kQuickSlot) {
        std::snprintf(
            out, size_t(size), "%s",
            is_load ? (ok ? "Quick loaded" : "Quick load failed") : (ok ? "Quick saved" : "Quick save failed"));
        return;
    }
    const char* fmt =
        is_load ? (ok ? "Loaded slot %d" : "Load failed slot %d") : (ok ? "Saved slot %d" : "Save failed slot %d");
    // Slots count from 0 in the code and from 1 on screen, so slot 2 reads as slot 3. Text longer
    // than the buffer is cut and still terminated.
    std::snprintf(out, size_t(size), fmt, slot + 1);
}

}  // extern "C"
