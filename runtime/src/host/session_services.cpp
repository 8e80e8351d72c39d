/*
 * Holds the host-side services shared by the session and its overlays: a stack of pause reasons,
 * two draw callbacks, an input sink, a UI capture flag and the text of savestate notes. All of it
 * lives in s_host. The draw callbacks may be replaced while another thread is drawing, so each has
 * an in-flight count that the setter waits on before it returns. Thread-local flags stop a
 * callback from re-entering its own draw or waiting for itself.
 */
#include "host/session_services.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr int kPauseMax = 8;
constexpr int kQuickSlot = 12;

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
};
HostServices s_host;
thread_local int s_in_draw = 0;
thread_local int s_in_hud = 0;

}  // namespace

extern "C" {

// Eight reasons fit and a ninth push returns 0. Pop only after a push that returned 1, or someone
// else's pause is removed. The reason pointer is kept, not copied, so it must outlive the pause.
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
    // The new record is published before the wait below, so draws that start from now on cannot
    // pick up the old one.
    DrawReg* old = s_host.draw.exchange(fresh);
    if (!old) return;
    // The presenter may still be inside the old callback; the record is freed once it has left.
    // A callback that removes itself would wait for itself, so its record is kept instead.
    if (s_in_draw) return;
    while (s_host.draw_inflight.load() != 0) {
    }
    delete old;
}

int psx_host_overlay_has_draw(void) { return s_host.draw.load() ? 1 : 0; }

void psx_host_overlay_draw(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || s_in_draw) return;
    // Counted before the pointer is read. In the other order, a setter could see zero and delete
    // the record between the read and the call.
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
    // The lock keeps function and context together, so a draw never pairs a new function with an
    // old context.
    while (s_host.hud_lock.test_and_set()) {
    }
    s_host.hud_fn = fn;
    s_host.hud_ctx = fn ? context : nullptr;
    s_host.hud_lock.clear();
    // Once this wait ends, the old callback has left and its context may be freed. A HUD callback
    // that replaces itself skips the wait, so its old context must last until it returns.
    if (!s_in_hud)
        while (s_host.hud_inflight.load() != 0) {
        }
}

void psx_host_hud_draw(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || s_in_hud) return;
    s_host.hud_inflight.fetch_add(1);
    while (s_host.hud_lock.test_and_set()) {
    }
    PsxHostDrawFn fn = s_host.hud_fn;
    void* ctx = s_host.hud_ctx;
    // Released before the call, so the callback can itself call psx_host_set_hud_draw_cb without
    // deadlock.
    s_host.hud_lock.clear();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_host.hud_inflight.fetch_sub(1);
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* context) {
    // Plain fields without a lock, unlike the draw callbacks: set the sink on the thread that
    // dispatches events.
    s_host.sink_fn = fn;
    s_host.sink_ctx = context;
}

// Returns 1 only when a sink is set, the event is not null and the sink returned non-zero.
int psx_host_input_sink_dispatch(const SDL_Event* event) {
    return (s_host.sink_fn && event && s_host.sink_fn(event, s_host.sink_ctx)) ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_host.ui_capture = on ? 1 : 0; }
int psx_host_ui_capture_active(void) { return s_host.ui_capture; }

void psx_savestate_note_text(int is_load, int slot, int ok, char* out, int size) {
    if (!out || size <= 0) return;
    if (slot == kQuickSlot) {
        std::snprintf(out, size_t(size), "%s", is_load ? (ok ? "Quick loaded" : "Quick load failed")
                                                       : (ok ? "Quick saved" : "Quick save failed"));
        return;
    }
    const char* fmt = is_load ? (ok ? "Loaded slot %d" : "Load failed slot %d") : (ok ? "Saved slot %d" : "Save failed slot %d");
    // Slots count from 0 but are shown from 1, so slot 0 reads "Saved slot 1". Text that does not
    // fit is cut and still terminated.
    std::snprintf(out, size_t(size), fmt, slot + 1);
}

}  // extern "C"
