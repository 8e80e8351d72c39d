// Replay front end: configured once per session from the command line and
// the PSX_REPLAY_* variables, then a prepare/observe pair around every frame's
// pad. A playback starts at the first frame, a boot recording only at frame 0
// and a record-at recording only at its frame; with exit-at-end each way a
// replay ends (or fails to start) is its own exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/env_registry.h"
#include "mods/runtime/mod_plugins.h"
#include "psx_cdrom_loads.h"
#include "psx_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_replay.h"
#include "psx_sio.h"
#include "state/replay_session.h"

extern "C" {
// The movie skip, a session value the host and mods set; a recording carries
// it, and the presentation, the host and the diagnostics read it.
int32_t g_auto_skip_fmv = 0;
// The two load-acceleration values a recording carries as they were set.
int32_t g_turbo_load_wall_multiplier = 0;
int32_t g_turbo_loads_enabled = 0;
}

namespace fs = std::filesystem;

namespace {

// Registered before main, so the plan resolved at start-up finds it.
const int s_replay_plugin_registered = psx_register_builtin_replay_plugin();

// State of the one front end. `previous` is the session state seen on the last observed frame, so
// the end of a replay shows as a change to idle. `frame` starts at -1 because prepare increments
// it first, making the first frame 0. `fast_saved` is -1 while no fast-forward setting is held.
struct Frontend {
    bool configured = false, boot = false, requested = false;
    uint32_t previous = REPLAY_IDLE;
    int64_t limit = 0, recorded = 0, frame = -1, at = -1;
    bool fast = false, exit_at_end = false;
    int fast_saved = -1;
    std::string play_path, record_file, record_path;
    const ReplayFrontendHost* host = nullptr;
} F;

// Without a host hook the text goes to stdout and the duration is dropped.
void osd(const char* text, int ms) {
    if (F.host && F.host->osd) F.host->osd(text, ms);
    else std::printf("replay_osd: %s\n", text);
}

// Callers rely on this not returning: if the host hook is absent or comes back, std::exit ends the
// process. Stdout is flushed first in case the hook ends the process without doing so.
void do_exit(int code, const char* origin) {
    std::fflush(stdout);
    if (F.host && F.host->exit) F.host->exit(code, origin);
    std::exit(code);
}

int get_fast() { return F.host && F.host->fast_forward ? F.host->fast_forward() : 0; }
void set_fast(int on) {
    if (F.host && F.host->set_fast_forward) F.host->set_fast_forward(on);
}

// Clearing the saved value makes repeated calls harmless, so a later change by the player is not
// overwritten.
void restore_fast() {
    if (F.fast_saved < 0) return;
    set_fast(F.fast_saved);
    F.fast_saved = -1;
}

// A recording that did not start: forget its path; with exit-at-end the run ends.
void record_not_started() {
    // An empty path also makes the end check in observe count the recording as failed.
    F.record_path.clear();
    if (F.exit_at_end) do_exit(5, "replay_not_recorded");
}

// An empty variable counts as unset.
const char* env(const char* name) {
    const char* v = psx_env_get(name);
    return v && *v ? v : nullptr;
}

// The default covers only an unset or empty variable; text without leading digits parses as 0.
int64_t env_i64(const char* name, int64_t def) {
    const char* v = env(name);
    return v ? std::strtoll(v, nullptr, 10) : def;
}

// `names` must already be a terminated string. Entries are joined with a comma and a space, and a
// full buffer truncates the last one.
void append_name(char* names, size_t size, const char* name) {
    if (!names || !size) return;
    const size_t n = std::strlen(names);
    std::snprintf(names + n, size - n, "%s%s", n ? ", " : "", name);
}

}  // namespace

extern "C" {

// Command line values win over the environment. The result borrows its strings, so it should be
// passed to configure, which copies the play and record paths, while they are still valid.
void replay_frontend_config_from_env(ReplayFrontendConfig* out, const char* cli_play, const char* cli_verdict,
                                     int cli_fast) {
    if (!out) return;
    *out = ReplayFrontendConfig{};
    out->play_path = cli_play && *cli_play ? cli_play : env("PSX_REPLAY_FILE");
    out->verdict_path = cli_verdict && *cli_verdict ? cli_verdict : env("PSX_REPLAY_VERDICT");
    out->record_file = env("PSX_REPLAY_RECORD_FILE");
    const char* boot = psx_env_get("PSX_REPLAY_RECORD_BOOT");
    // Unset follows the mod request, "0" refuses even a requested recording, "1" forces one, and
    // other text falls back to the request.
    if (!boot) out->record_at_boot = replay_recording_requested();
    else if (std::strcmp(boot, "0") == 0) out->record_at_boot = 0;
    else out->record_at_boot = std::strcmp(boot, "1") == 0 || replay_recording_requested();
    const char* ex = psx_env_get("PSX_REPLAY_EXIT_AT_END");
    out->exit_at_end = ex && std::strcmp(ex, "1") == 0;
    const char* fast = psx_env_get("PSX_REPLAY_FAST");
    out->fast = cli_fast || (fast && std::strcmp(fast, "1") == 0);
    // -1 means no start frame, and a frame limit of 0 means the recording has no limit.
    out->record_at = env_i64("PSX_REPLAY_RECORD_AT", -1);
    out->record_frames = env_i64("PSX_REPLAY_RECORD_FRAMES", 0);
}

// Only the pointer is kept, so the host table must outlive its use here; a reset keeps it too.
void replay_frontend_set_host(const ReplayFrontendHost* host) { F.host = host; }

// The first call wins; later ones are ignored until replay_frontend_reset clears the flag.
void replay_frontend_configure(const ReplayFrontendConfig* cfg) {
    if (!cfg || F.configured) return;
    F.configured = true;
    F.play_path = cfg->play_path ? cfg->play_path : "";
    F.record_file = cfg->record_file ? cfg->record_file : "";
    // Playback rules out a boot recording. A record file with a start frame does too: with a file
    // and frame 600, recording waits for frame 600. Without a file the start frame has no effect
    // and the host names the boot recording.
    F.boot = F.play_path.empty() && cfg->record_at_boot && (F.record_file.empty() || cfg->record_at < 0);
    F.at = cfg->record_at;
    F.limit = cfg->record_frames;
    F.exit_at_end = cfg->exit_at_end != 0;
    F.fast = cfg->fast != 0;
    replay_session_set_verdict_path(cfg->verdict_path);
}

int replay_frontend_configured(void) { return F.configured; }

// Call once per frame, before observe, since each call advances the frame number. A nonzero result
// means playback supplied the pad; the idle and recording paths return 0 and leave the outputs
// untouched.
int replay_frontend_prepare(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4],
                            int32_t out_mouse[2]) {
    if (!F.configured) return 0;
    ++F.frame;
    if (!F.play_path.empty()) {
        // The path is taken out before the attempt, so a file that fails to load is not tried
        // again on the next frame.
        const std::string path = std::move(F.play_path);
        F.play_path.clear();
        if (!replay_session_play_file(path.c_str()) && F.exit_at_end) do_exit(4, "replay_not_played");
    }
    if (F.frame == 0 && F.boot) {
        F.record_path = F.record_file;
        if (F.record_path.empty() && F.host && F.host->boot_path) {
            // Zeroed so that a hook that writes nothing leaves an empty path, which is handled
            // below as a missing folder.
            char p[1024] = {};
            F.host->boot_path(p, sizeof p);
            F.record_path = p;
        }
        if (F.record_path.empty()) {
            osd("Replay not recorded: no save folder for this game", 2600);
            record_not_started();
        } else if (!replay_session_record_power_on(F.record_path.c_str())) {
            record_not_started();
        }
    } else if (!F.boot && F.at >= 0 && F.frame == F.at && !F.record_file.empty()) {
        F.record_path = F.record_file;
        if (!replay_session_record_to(F.record_path.c_str())) record_not_started();
    }
    // Read after the starts above, so a playback or recording begun on this frame is handled on
    // this frame.
    const uint32_t st = replay_session_state();
    if (st == REPLAY_ARMING || st == REPLAY_RECORDING) {
        // Noted already here, so that a recording that ends before observe stores its state is
        // still seen as having run.
        if (F.previous == REPLAY_IDLE) F.previous = st;
        replay_session_prepare_record_boundary();
        return 0;
    }
    if (st == REPLAY_LOADING_ANCHOR || st == REPLAY_PLAYING) {
        // A local pair keeps the caller's mouse values unchanged unless playback supplied input.
        int32_t mouse[2] = {0, 0};
        const int r = replay_session_boundary(buttons, sticks, out_buttons, out_sticks, mouse);
        if (r && out_mouse) out_mouse[0] = mouse[0], out_mouse[1] = mouse[1];
        return r;
    }
    return 0;
}

// Takes the pad as the frame used it. Recording passes its boundary here, after the input is
// known, while playback passed its own in prepare.
void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4], const int32_t mouse[2]) {
    if (!F.configured) return;
    uint32_t st = replay_session_state();
    if (st == REPLAY_ARMING || st == REPLAY_RECORDING) {
        int32_t m[2] = {mouse ? mouse[0] : 0, mouse ? mouse[1] : 0};
        replay_session_boundary(buttons, sticks, nullptr, nullptr, m);
        // Counted only if the session is still recording after the boundary, so frames that leave
        // it arming do not use up the limit. With a limit of 3, the third counted frame stops the
        // recording.
        if (replay_session_state() == REPLAY_RECORDING && F.limit > 0 && ++F.recorded >= F.limit)
            replay_session_stop_record();
        // The boundary or the stop may have changed the state, and the end check below needs the
        // new one.
        st = replay_session_state();
    }
    if (F.fast) {
        if (st == REPLAY_PLAYING || st == REPLAY_LOADING_ANCHOR) {
            // Saved only once per playback; on later frames the current value would be the 1 set
            // here, and the player's setting would be lost.
            if (F.fast_saved < 0) F.fast_saved = get_fast();
            set_fast(1);
            F.previous = st;
            return;
        }
        restore_fast();
    }
    // Fires only on the change to idle, so a session that never started a replay keeps running.
    if (F.exit_at_end && st == REPLAY_IDLE && F.previous != REPLAY_IDLE) {
        int code;
        if (F.previous == REPLAY_PLAYING || F.previous == REPLAY_LOADING_ANCHOR) {
            const uint32_t r = replay_session_last_result();
            // 0 for in sync, 3 for diverged, 4 for any other result.
            code = r == REPLAY_IN_SYNC ? 0 : r == REPLAY_DIVERGED ? 3 : 4;
        } else {
            std::error_code ec;
            // A recording counts as successful if its file exists. The error_code overload does
            // not throw, and a failed lookup gives 5.
            code = !F.record_path.empty() && fs::exists(F.record_path, ec) ? 0 : 5;
        }
        do_exit(code, "replay_end");
    }
    F.previous = st;
}

int64_t replay_frontend_frame(void) { return F.frame; }

// Allows a new configure. Fast-forward is restored before the state is wiped, because that needs
// both the host and the saved value. The host and the recording request survive, the latter for
// the next replay_frontend_config_from_env.
void replay_frontend_reset(void) {
    replay_session_shutdown();
    restore_fast();
    const ReplayFrontendHost* host = F.host;
    const bool requested = F.requested;
    F = Frontend{};
    F.host = host;
    F.requested = requested;
    replay_session_set_verdict_path(nullptr);
}

// Unlike a reset, this keeps the configured flag and frame count, so configure stays ignored. With
// the paths empty prepare starts nothing, and the idle `previous` keeps observe from treating the
// shutdown as a replay's end.
void replay_frontend_shutdown(void) {
    replay_session_shutdown();
    restore_fast();
    F.play_path.clear();
    F.record_file.clear();
    F.record_path.clear();
    F.boot = false;
    F.previous = REPLAY_IDLE;
    replay_session_set_verdict_path(nullptr);
}

int replay_recording_request(void) { return F.requested = true; }
int replay_recording_requested(void) { return F.requested; }
void replay_on(void) { F.requested = true; }
void replay_off(void) { F.requested = false; }

// A mod plan asks for a recording from boot with this plugin: every session
// reset clears the request, the plan's activation sets it again.
int psx_register_builtin_replay_plugin(void) {
    // Both registrations run before the results are combined, so a failure of the first does not
    // skip the second.
    const bool reset = PSXVantroV4::mod_register_session_reset_plugin("psx.playable-replays", replay_off);
    const bool on = PSXVantroV4::mod_register_activation_plugin("psx.playable-replays", replay_on);
    return reset && on ? 1 : 0;
}

void replay_mods_fingerprint(char* out, size_t size) {
    if (!out || !size) return;
    // No mod runtime fingerprints a plan in this build: nothing is enabled.
    std::snprintf(out, size, "none");
}

// Writes one key=value line per setting, in the form replay_settings_apply_text parses; a key
// added here needs a branch there or it is reported as unknown. Output stops at 1024 bytes
// including the terminator, even in a larger buffer.
void replay_settings_capture(char* out, size_t size) {
    if (!out || !size) return;
    char mods[256];
    replay_mods_fingerprint(mods, sizeof mods);
    std::snprintf(out, size < 1024 ? size : 1024,
                  "cd_speed=%d\ncd_instant_rate=%d\nturbo_loads=%d\nturbo_load_wall=%d\np1_connected=%d\n"
                  "p1_config_capable=%d\nmods=%s\ncd_game_speed=%d\nauto_skip_fmv=%d\nidle_skip=%d\np1_analog=%d\n"
                  "p2_connected=%d\np2_config_capable=%d\np2_analog=%d\n",
                  cdrom_get_speed(), cdrom_get_instant_rate(), int(g_turbo_loads_enabled),
                  int(g_turbo_load_wall_multiplier), sio_get_pad_connected(0), sio_get_pad_config_capable(0), mods,
                  cdrom_get_game_speed(), int(g_auto_skip_fmv), psx_idle_skip_is_enabled(), sio_get_pad_analog(0),
                  sio_get_pad_connected(1), sio_get_pad_config_capable(1), sio_get_pad_analog(1));
}

// Applies each line as it is read, so earlier settings stay applied when a later one is not.
// `names` collects unknown keys and a mod mismatch; lines without an equals sign are skipped
// silently.
void replay_settings_apply_text(const char* text, char* names, size_t names_size) {
    if (names && names_size) names[0] = 0;
    if (!text) return;
    char mods[256];
    replay_mods_fingerprint(mods, sizeof mods);
    const char* p = text;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        // The last line may lack a newline.
        const std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
        p = nl ? nl + 1 : p + line.size();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const int v = int(std::strtol(value.c_str(), nullptr, 10));
        if (key == "cd_speed") cdrom_set_speed(v);
        else if (key == "cd_instant_rate") {
            if (v > 0) cdrom_set_instant_rate(v);
        } else if (key == "turbo_loads") g_turbo_loads_enabled = v != 0;
        else if (key == "turbo_load_wall") g_turbo_load_wall_multiplier = v;
        else if (key == "p1_connected" || key == "p2_connected") sio_set_pad_connected(key[1] - '1', v != 0);
        else if (key == "p1_config_capable" || key == "p2_config_capable")
            sio_set_pad_config_capable(key[1] - '1', v != 0);
        else if (key == "mods") {
            // Mods are only compared, not switched: a differing fingerprint is reported to the
            // caller.
            if (value != mods) append_name(names, names_size, "enabled mods");
        } else if (key == "cd_game_speed") cdrom_set_game_speed(v);
        else if (key == "auto_skip_fmv") g_auto_skip_fmv = v != 0;
        else if (key == "idle_skip") psx_dispatch_set_idle_skip(v != 0);
        else if (key == "p1_analog" || key == "p2_analog") {
            // The digit in the key gives the port, so "p2_analog" becomes port 1.
            const int port = key[1] - '1';
            // Skipped when the type already matches, since the call also passes 128 for all four
            // stick axes.
            if (sio_get_pad_analog(port) != v) sio_set_pad_type(port, v, 128, 128, 128, 128);
        } else {
            append_name(names, names_size, key.c_str());
        }
    }
}

// Returns 1 if the current controllers can be recorded, else 0 with the reason in `msg`. The
// profile is written only on success.
int replay_sio_input_contract(uint64_t* profile, char* msg, size_t msg_size) {
    auto refuse = [&](const char* why) {
        if (msg && msg_size) std::snprintf(msg, msg_size, "%s", why);
        return 0;
    };
    if (sio_get_multitap() || sio_get_pads_swapped()) return refuse("this controller layout is not supported");
    if (sio_get_port_device(0) != 0 || sio_get_port_device(1) != 0 || sio_get_pad_analog(0) >= 2 ||
        sio_get_pad_analog(1) >= 2)
        return refuse("special peripherals are not supported");
    if (sio_get_pad_connected(1)) {
        uint8_t s[4];
        sio_get_pad_sticks(1, s);
        const bool centred = s[0] == 128 && s[1] == 128 && s[2] == 128 && s[3] == 128;
        // Pad buttons are active low, so 0xFFFF means none pressed.
        const bool idle = sio_get_pad_buttons_slot(1) == 0xFFFF;
        // Stick positions matter only for an analog pad or one in config mode; a plain digital pad
        // needs just released buttons.
        const bool ok = sio_get_pad_analog(1) ? idle && centred : idle && (!sio_get_pad_config_mode(1) || centred);
        if (!ok) return refuse("Player 2 input is not recorded");
    }
    // Bits 0 to 3 hold connected and config-capable for each port, with the host's pad type
    // generation above them. Port 0 connected and capable, port 1 neither, generation 5 gives 1 +
    // 2 + 80 = 83.
    if (profile)
        *profile = uint64_t(sio_get_pad_connected(0) != 0) | uint64_t(sio_get_pad_config_capable(0) != 0) << 1 |
            uint64_t(sio_get_pad_connected(1) != 0) << 2 | uint64_t(sio_get_pad_config_capable(1) != 0) << 3 |
            sio_pad_host_type_generation() << 4;
    return 1;
}

// Builds an unused file name under the folder's "replays" directory. Returns 0 with an empty `out`
// when there is no folder, the path does not fit, or all 100 names are taken. The file itself is
// not created here.
int replay_boot_path_in(const char* folder, const char* serial, char* out, size_t size) {
    if (!out || !size) return 0;
    out[0] = 0;
    if (!folder || !*folder) return 0;
    const fs::path dir = fs::path(folder) / "replays";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string base;
    // Anything but ASCII letters and digits becomes an underscore, so the serial cannot add path
    // separators: "AB-1.2" gives "AB_1_2".
    for (const char* c = serial; c && *c; ++c)
        base += ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) ? *c : '_';
    if (base.empty()) base = "game";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%SZ", &tm);
    // The first try has no suffix, then -1 up to -99 separate recordings started within the same
    // second.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + "-boot-" + stamp;
        if (attempt) name += "-" + std::to_string(attempt);
        const fs::path p = dir / (name + ".psxrpl");
        if (fs::exists(p, ec)) continue;
        // A path that does not fit with its terminator is refused, as a truncated one would name a
        // different file.
        if (p.string().size() >= size) return 0;
        std::snprintf(out, size, "%s", p.string().c_str());
        return 1;
    }
    return 0;
}

}  // extern "C"
