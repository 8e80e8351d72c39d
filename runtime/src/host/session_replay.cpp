/*
 * Connects the replay session, the replay front end and the self-check to the running machine
 * through three callback tables kept in R. session_replay_begin has to come first, because it
 * stores the CPU pointer, names and exit function that the callbacks use later. On a host frame,
 * session_replay_frame reads the pads back from SIO, lets a self-check or a replay replace them,
 * delivers the mouse motion and reports the final input to the front end. State loads go through
 * the savestate layer, and R.guest_restored remembers that one has happened, so the run no longer
 * counts as a fresh power-on.
 */
#include "host/session_replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_exit_trace.h"
#include "psx_bios_hle.h"
#include "psx_debug_server.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampler.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_replay.h"
#include "psx_sio.h"
#include "psx_state.h"
#include "host/frame/host_frame.h"
#include "present/frame/openxr_ready.h"
#include "present/opengl/gl_present.h"
#include "state/capture_cli.h"
#include "netplay/netplay.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"

int32_t g_manual_turbo_latched = 0;

namespace {

// One static instance, because the replay and self-check code is given pointers to the three
// tables inside it and they must stay valid after session_replay_begin returns.
struct SessionReplay {
    CPUState* cpu = nullptr;
    std::string bios, saves_root, serial, saved_settings;
    bool guest_restored = false;
    void (*exit_fn)(int) = nullptr;
    ReplayHost host{};
    ReplayFrontendHost fe{};
    SelfcheckHost sc{};
} R;

bool load_slot_env_set() {
    // Looked up once and cached, so a later change to the environment has no effect.
    static const int set = psx_env_get("PSX_LOAD_SLOT") != nullptr;
    return set;
}

// Stopping the scheduler returns control to the session loop, where session_selfcheck_serve can
// run the waiting poll.
void selfcheck_request_poll() { psx_scheduler_request_stop(PSX_STOP_REQUESTED); }
// Port 0 goes through the full pad record, type included; port 1 takes just buttons and sticks.
// Higher ports are ignored.
void selfcheck_apply_pad(int port, const SelfCheckPad* p) {
    if (port > 1) return;
    const PsxNetPad f{p->buttons, p->sticks[0], p->sticks[1], p->sticks[2], p->sticks[3], p->type, 1};
    if (port == 0) {
        psx_pad_apply_to_sio(0, &f);
    } else {
        sio_set_pad_state_slot(1, f.buttons);
        sio_set_pad_sticks(1, f.lx, f.ly, f.rx, f.ry);
    }
}
uint64_t selfcheck_frame_count() { return s_frame_count; }
void selfcheck_set_frame_count(uint64_t f) {
    s_frame_count = f;
    // Told after the counter has its new value, since the frame number has jumped instead of
    // advancing by one.
    psx_write_log_frame_moved();
}
void selfcheck_loaded() { host_frame_after_state_load(); }

void pad_of(int port, uint16_t* buttons, uint8_t sticks[4]) {
    *buttons = sio_get_pad_buttons_slot(port);
    sio_get_pad_sticks(port, sticks);
}

}  // namespace

extern "C" {

void session_replay_begin(CPUState* cpu, const char* serial, const char* disc, const char* bios, const char* saves_root,
                          void (*exit_fn)(int)) {
    R.cpu = cpu;
    // The strings are copied and null becomes empty, so callers need not keep theirs alive.
    R.serial = serial ? serial : "";
    R.bios = bios ? bios : "";
    R.saves_root = saves_root ? saves_root : "";
    R.exit_fn = exit_fn;
    R.guest_restored = false;
    // The entries are matched by position, so their order must follow the struct's fields. Several
    // share a signature, such as replay_host_at_power_on and replay_host_take_load_result, and
    // swapping those would still compile.
    R.host = ReplayHost{replay_host_osd,
                        replay_host_at_power_on,
                        replay_host_identity,
                        replay_host_product,
                        replay_host_settings_capture,
                        replay_host_settings_apply,
                        replay_host_settings_restore,
                        replay_host_cards_capture,
                        replay_host_cards_install,
                        replay_host_cards_restore,
                        replay_host_ram,
                        replay_host_cycle,
                        replay_host_state_digest,
                        replay_host_can_record,
                        replay_host_recording_input_contract,
                        replay_host_request_anchor,
                        replay_host_take_anchor,
                        replay_host_load_anchor,
                        replay_host_take_load_result};
    replay_session_set_host(&R.host);
    R.fe = ReplayFrontendHost{replay_host_fast_forward, replay_host_set_fast_forward,
                              [](int code, const char* origin) { replay_host_exit(code, origin); },
                              replay_host_boot_path, replay_host_osd};
    replay_frontend_set_host(&R.fe);
    // The serial and BIOS come from the copies in R, never null; disc is passed on as it was
    // received.
    replay_identity_set_product(R.serial.c_str(), disc, R.bios.c_str());
    replay_frontend_reset();
    R.sc = SelfcheckHost{nullptr,
                         selfcheck_request_poll,
                         selfcheck_apply_pad,
                         selfcheck_frame_count,
                         selfcheck_set_frame_count,
                         selfcheck_loaded,
                         gl_renderer_invalidate_present};
    psx_selfcheck_set_host(&R.sc);
    psx_selfcheck_init(cpu, memory_get_bios_checksum(), 0);
}

int session_load_slot_from_env(void) {
    const char* v = psx_env_get("PSX_LOAD_SLOT");
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long slot = std::strtol(v, &end, 10);
    // Any leftover text fails the check, so "3x" is refused, and so is "12". A number too large
    // for long is clamped by strtol and falls to the range check.
    if (*end || slot < 0 || slot > 11) {
        PSX_I(MAIN, "PSX_LOAD_SLOT '%s' is not a slot from 0 to 11; starting normally\n", v);
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        return 0;
    }
    const int staged = savestate_request_load(int(slot));
    // A refused request is recorded with its slot and a reason, while a staged one has a null
    // reason; the invalid case above records slot -1.
    openxr_ready_record_load_request(int(slot), staged ? nullptr : "state_load_request_refused");
    return staged;
}

void session_replay_frame(void) {
    // The self-check owns the pads while it records and replays.
    if (psx_selfcheck_enabled()) {
        // A zero result means no recorded input was applied, so this frame's live pads are noted
        // instead.
        if (!psx_selfcheck_replay_input()) {
            uint16_t b;
            uint8_t s[4];
            pad_of(0, &b, s);
            // The override is written to SIO before the loop below reads the pads again, so the
            // noted input is what the guest will see.
            if (psx_selfcheck_mash_override(&b)) sio_set_pad_state_slot(0, b);
            for (int port = 0; port < 2; ++port) {
                pad_of(port, &b, s);
                psx_selfcheck_note_pad(port, b, s[0], s[1], s[2], s[3], uint8_t(sio_get_pad_analog(port) ? 1 : 0));
            }
        }
    } else if (!replay_frontend_configured() && !psx_netplay_active()) {
        ReplayFrontendConfig cfg;
        replay_frontend_config_from_env(&cfg, g_replay_cli_path, g_replay_cli_verdict, g_replay_cli_fast);
        replay_frontend_configure(&cfg);
    }
    // Neutral defaults: pad bits are active low, so 0xFFFF is no button held, and 128 is a centred
    // stick.
    uint16_t b, out = 0xFFFF;
    uint8_t s[4], out_s[4] = {128, 128, 128, 128};
    int32_t mouse[2] = {0, 0};
    pad_of(0, &b, s);
    const bool supplied = replay_frontend_prepare(b, s, &out, out_s, mouse) != 0;
    // Both conditions are needed before the live pad is overwritten. Port 1 is then forced to
    // neutral, so a live second pad cannot disturb the replay.
    if (supplied && replay_session_owns_p1()) {
        sio_set_pad_state_slot(0, out);
        sio_set_pad_sticks(0, out_s[0], out_s[1], out_s[2], out_s[3]);
        sio_set_pad_state_slot(1, 0xFFFF);
        sio_set_pad_sticks(1, 128, 128, 128, 128);
    }
    // Read again because port 0 may just have been replaced; the mouse code and the observer below
    // must see the final input.
    pad_of(0, &b, s);
    // The frame's mouse motion: the replay's, else the debug server's while it
    // holds the pad, else the host's; delivered once per frame.
    int motion[2] = {int(mouse[0]), int(mouse[1])};
    // While a capture is requested, neither the debug server nor the host mouse is consulted, so
    // live motion cannot leak into it.
    if (!supplied && !psx_capture_requested()) {
        if (debug_server_get_input_override() >= 0) {
            int32_t dx = 0, dy = 0;
            debug_server_get_mouse_override(&dx, &dy);
            motion[0] = dx, motion[1] = dy;
        } else {
            psx_local_mouse_take_relative(sio_get_pad_connected(0) != 0, b, motion);
        }
    }
    psx_local_mouse_deliver_relative(motion, b);
    // The observer gets the motion that was actually delivered, whichever source it came from.
    mouse[0] = motion[0], mouse[1] = motion[1];
    replay_frontend_observe(b, s, mouse);
    if (psx_selfcheck_enabled()) {
        // Runs last, once pads and mouse are settled for this frame.
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
    }
}

void session_replay_note_state_loaded(void) {
    // Stays set until the next session_replay_begin, so replay_host_at_power_on answers 0 from
    // here on.
    R.guest_restored = true;
    replay_session_on_state_restore();
}

bool session_selfcheck_serve(CPUState* cpu) {
    if (!psx_selfcheck_wants_poll()) return false;
    psx_selfcheck_poll(cpu, cpu->pc);
    return true;
}

void session_replay_shutdown(void) { replay_frontend_shutdown(); }

void replay_host_osd(const char* text, int ms) {
    (void)ms;  // no on-screen display in this build: the line is the message
    std::printf("replay_osd: %s\n", text ? text : "");
    std::fflush(stdout);
}

// All three must hold: no front-end frame has passed, no start slot was asked for, and no state
// has been restored.
int replay_host_at_power_on(void) { return replay_frontend_frame() == 0 && !load_slot_env_set() && !R.guest_restored; }

int replay_host_request_anchor(void) { return savestate_request_anchor(); }
int replay_host_take_anchor(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask) {
    return savestate_take_anchor(image, size, cards, mask);
}
int replay_host_load_anchor(const uint8_t* image, size_t size) {
    return savestate_request_load_blob_quiet(image, size);
}
// -1 is a failed load, 1 a finished one and 0 neither. Failure is tested first and wins.
int replay_host_take_load_result(void) {
    if (savestate_take_load_failed()) return -1;
    return savestate_take_load_completed() ? 1 : 0;
}

void replay_host_settings_capture(char* out, size_t size) { replay_settings_capture(out, size); }
void replay_host_settings_apply(const char* text, char* names, size_t names_size) {
    char now[1024];
    // The current settings are saved before the replay's are applied. Each apply overwrites that
    // copy, so a restore returns to the state just before the latest apply.
    replay_settings_capture(now, sizeof now);
    R.saved_settings = now;
    replay_settings_apply_text(text, names, names_size);
}
void replay_host_settings_restore(void) {
    // Does nothing if no settings were ever applied.
    if (!R.saved_settings.empty()) replay_settings_apply_text(R.saved_settings.c_str(), nullptr, 0);
}

// Card i goes to offset i * MEMCARD_BYTES, and its mask bit is set only if it is present and
// exported. With just the second card the mask is 2 and the first image area is not written here.
// No cards at all still counts as success.
int replay_host_cards_capture(uint8_t* images, uint32_t* mask) {
    *mask = 0;
    for (int i = 0; i < 2; ++i)
        if (memcard_is_present(i) && memcard_export_raw(i, images + size_t(i) * MEMCARD_BYTES) == 0) *mask |= 1u << i;
    return 1;
}
// memcard_replay_begin reports success as 0, which is turned into 1 here.
int replay_host_cards_install(const uint8_t* images, uint32_t mask) { return memcard_replay_begin(images, mask) == 0; }
void replay_host_cards_restore(void) { memcard_replay_end(); }

const uint8_t* replay_host_ram(void) { return memory_get_ram_ptr(); }
uint64_t replay_host_cycle(void) { return psx_get_cycle_count(); }

// Four separate digests in a fixed order, so a mismatch also shows which part of the state
// differs. Fails until session_replay_begin has supplied a CPU.
int replay_host_state_digest(uint32_t out[4]) {
    if (!R.cpu) return 0;
    out[0] = netplay_core_digest(R.cpu);
    out[1] = netplay_av_digest();
    out[2] = netplay_aux_digest();
    out[3] = netplay_baseline_ext_digest();
    return 1;
}

// Null means recording is allowed; otherwise the first obstacle found is returned as a literal the
// caller must not free.
const char* replay_host_can_record(void) {
    if (psx_netplay_active()) return "netplay is active";
    if (sio_get_multitap()) return "a multitap is attached";
    if (psx_selfcheck_input_locked()) return "a self-check owns input";
    if (!memcard_replay_supported()) return "these memory cards cannot be stored in a replay";
    char path[600];
    // Slot 0 is just a probe: the path is thrown away, and only whether one can be formed matters.
    if (!savestate_slot_path(0, path, sizeof path)) return "save states are not available for this game";
    return nullptr;
}

int replay_host_recording_input_contract(uint64_t* profile, char* msg, size_t msg_size) {
    if (psx_netplay_active()) {
        std::snprintf(msg, msg_size, "netplay is active");
        return 0;
    }
    return replay_sio_input_contract(profile, msg, msg_size);
}

void replay_host_boot_path(char* out, size_t size) {
    const char* root = savestate_root_dir();
    // An empty root is passed on as null, the same as a missing one.
    replay_boot_path_in(root && *root ? root : nullptr, R.serial.c_str(), out, size);
}

int replay_host_fast_forward(void) { return g_manual_turbo_latched; }
void replay_host_set_fast_forward(int on) { g_manual_turbo_latched = on ? 1 : 0; }

void replay_host_exit(int code, const char* origin) {
    // The capture is closed first because its failure can change the result: code 0 becomes 2,
    // while a code that is already non-zero is kept with its own origin.
    psx_capture_finish();
    if (code == 0 && psx_capture_failed()) {
        code = 2;
        origin = "capture-output-failed";
    }
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin(origin);
    if (R.exit_fn) R.exit_fn(code);
    // Reached when there is no exit function or it returns, which keeps the promise that this call
    // never comes back.
    std::exit(code);
}

int replay_host_identity(ReplayIdentity* out, char* msg, size_t msg_size) {
    return replay_identity_current(out, psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled(), msg, msg_size);
}

void replay_host_product(char* out, size_t size) { replay_identity_product_text(R.bios.c_str(), out, size); }

}  // extern "C"
