/*
 * Gates reads of environment variables through one sorted table of known names. A read goes from
 * psx_env_on or psx_env_get to a binary search of the table, and getenv is reached only when the
 * name has a row; otherwise the name is reported once and the caller sees the variable as unset.
 * The table is constant, so lookups need no lock, and the one piece of changing state is the set
 * of names already reported, which has its own mutex. A new variable needs its row in the right
 * place before any code reads it through here.
 */
#include "common/env_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "common/log.h"

namespace {

constexpr PsxEnvKind F = PSX_ENV_FLAG, I = PSX_ENV_INT, D = PSX_ENV_FLOAT, S = PSX_ENV_STRING, P = PSX_ENV_PATH;

// Sorted by name (byte order); the test of this module checks it. The last
// field marks variables of the system and other software: read, never ours.
// One row a line: scripts/env-doc.py reads the rows as written.
// clang-format off
constexpr PsxEnvEntry kTable[] = {
    {"APPIMAGE", S, "unset", "path of the AppImage the program runs from; the data folders sit beside it", 1},
    {"CMAKE", P, "unset", "cmake program used to build overlay units, before the one on PATH", 1},
    {"CMAKE_PREFIX_PATH", S, "unset", "extended with the toolchain's folder for overlay builds", 1},
    {"DISPLAY", S, "unset", "an X display; with WAYLAND_DISPLAY tells whether a window can open", 1},
    {"GAMESCOPE_WAYLAND_DISPLAY", S, "unset", "a fullscreen gaming session: game mode starts on", 1},
    {"HOME", P, "unset", "home folder: base of the cache, config and data folders and of the disc browser", 1},
    {"KESTRELWATCHVANTRO_BUILD_DIR", P, "unset", "build folder of the overlay project; this title reads it in place of PSXVANTRO_BUILD_DIR", 0},
    {"KESTRELWATCHVANTRO_FORCE_SETUP", F, "off", "this title's PSXVANTRO_FORCE_SETUP, read in its place", 0},
    {"KESTRELWATCHVANTRO_PROJECT_ROOT", P, "unset", "root folder of the overlay project; this title reads it in place of PSXVANTRO_PROJECT_ROOT", 0},
    {"KW1_60FPS", F, "module option", "=1 smooth frame rate, =0 the original", 0},
    {"KW1_CAMERA_COLLISION", F, "on", "=0 turns the camera collision off", 0},
    {"KW1_CAMERA_MIN", D, "module option", "camera's closest distance", 0},
    {"KW1_CAMERA_PACE", D, "module option", "camera's follow rate", 0},
    {"KW1_CAMERA_SMOOTHING", F, "on", "=0 turns camera smoothing off", 0},
    {"KW1_CHAR_DEPTH", F, "module option", "character geometry: depth on or off", 0},
    {"KW1_CHAR_EXPAND", S, "module option", "character geometry: how far models expand", 0},
    {"KW1_CHAR_GEOMETRY", S, "module option", "character geometry mode by first letter (original, smooth, anchored, corrected)", 0},
    {"KW1_CHAR_PGXP", F, "off", "=1 corrected character geometry", 0},
    {"KW1_CLIP_BOX", F, "module option", "=0 turns the smooth module's clip box off", 0},
    {"KW1_FULL_MODELS", F, "module option", "=1 full models in the distance, =0 the original", 0},
    {"KW1_MOUSE_AIM", F, "module option", "=1 aims with the mouse", 0},
    {"KW1_NEAR_CLIP", F, "on", "=0 turns near-plane clipping off", 0},
    {"KW1_NEAR_DEBUG", S, "unset", "near-plane clipping diagnostics", 0},
    {"KW1_RIGHT_STICK_CAMERA", F, "module option", "=1 turns the camera with the right stick", 0},
    {"KW1_SIDE_FILL", S, "module option", "how the OpenGL window's side bars are filled", 0},
    {"KW1_SMOOTH_FADES", F, "module option", "=0 original fades, else smoothed", 0},
    {"KW1_SMOOTH_GOVERNOR", F, "on", "=0 lets smoothed frames past the console's clock", 0},
    {"KW1_STEADY_CAMERA", F, "module option", "=1 steady camera, =0 the original", 0},
    {"KW1_SUBDIV_PARTIAL", F, "on", "=0 turns partial subdivision at the near plane off", 0},
    {"KW1_SUBDIV_PLACE", F, "on", "=0 turns subdivision placement off", 0},
    {"KW1_SUBDIV_PLACE_MAX", I, "module default", "most subdivision placements per frame", 0},
    {"KW1_WIDESCREEN", S, "module option", "widescreen: 16:9, fit, or off", 0},
    {"LANG", S, "unset", "locale; a start warns when it is not UTF-8 (after LC_ALL, LC_CTYPE)", 1},
    {"LC_ALL", S, "unset", "locale; a start warns when it is not UTF-8", 1},
    {"LC_CTYPE", S, "unset", "locale; a start warns when it is not UTF-8 (after LC_ALL)", 1},
    {"LOCALAPPDATA", P, "unset", "base of the resident-pack cache where HOME has none", 1},
    {"MORVANE_DATA_HOME", P, "unset", "data folder holding the overlay toolchain cache", 0},
    {"MORVANE_PYTHON", P, "unset", "Python for the overlay toolchain", 0},
    {"MORVANE_TOOLCHAIN_CACHE", P, "unset", "overlay toolchain cache folder", 0},
    {"MORVANE_TOOLCHAIN_DIR", P, "unset", "overlay toolchain folder", 0},
    {"MORVANE_TOOLCHAIN_MIN_VERSION", S, "built-in", "oldest overlay toolchain version taken", 0},
    {"MORVANE_TOOLCHAIN_SKIP_UPDATE", F, "off", "=1 never updates the overlay toolchain", 0},
    {"PATH", S, "unset", "searched for the file pickers, the toolchain and the overlay compiler", 1},
    {"PSXVANTRO_AUDIO_LEGACY", F, "off", "the older audio output path", 0},
    {"PSXVANTRO_BUILD_DIR", P, "unset", "build folder of the overlay project", 0},
    {"PSXVANTRO_FORCE_SETUP", F, "off", "runs the overlay toolchain setup even when it looks done", 0},
    {"PSXVANTRO_HD_TEXTURE_ROOT", P, "unset", "folder of HD texture packs", 0},
    {"PSXVANTRO_KEYBOARD_PROFILES_DIR", P, "$XDG_CONFIG_HOME/psxvantro/keyboard-profiles", "folder of the game's keyboard profiles", 0},
    {"PSXVANTRO_NO_FORWARD", F, "off", "=1 keeps the start from handing over to a project build", 0},
    {"PSXVANTRO_PROJECT_ROOT", P, "unset", "root folder of the overlay project", 0},
    {"PSXVANTRO_TOOLCHAIN_DIR", P, "unset", "overlay toolchain folder, after MORVANE_TOOLCHAIN_DIR", 0},
    {"PSXVANTRO_TOOLCHAIN_READONLY", F, "off", "=1 never writes into the overlay toolchain cache", 0},
    {"PSXVANTRO_XDELTA3", P, "xdelta3 on PATH", "xdelta3 program that builds a mod's derived disc", 0},
    {"PSX_AA_MODE", S, "settings", "anti-aliasing: off, fxaa, fxaa_hq or smaa", 0},
    {"PSX_ACCURATE_BLENDING", F, "settings", "=1 accurate blending, =0 fast", 0},
    {"PSX_ANISO", I, "settings", "anisotropic filtering, 1 to 16", 0},
    {"PSX_AUDIO_SHADOW", F, "off", "runs a shadow SPU alongside to compare", 0},
    {"PSX_AUDIO_TRACE", F, "off", "=1 traces the SPU", 0},
    {"PSX_BENCH_EXIT", F, "off", "ends the run when the benchmark window closes", 0},
    {"PSX_BENCH_WINDOW", S, "unset", "frames measured by the benchmark window", 0},
    {"PSX_BIOS_HLE", F, "title", "=1 whole high-level BIOS, =0 neither part", 0},
    {"PSX_BIOS_HLE_KEEP_INTRO", F, "title", "=1 keeps the BIOS intro with the high-level BIOS", 0},
    {"PSX_BLOOM", D, "settings", "bloom strength", 0},
    {"PSX_CD_DMA_TRACE", F, "off", "traces CD-ROM DMA", 0},
    {"PSX_CYC_WATCH", S, "unset", "addresses whose cycles are watched", 0},
    {"PSX_CYC_WATCH_N", I, "built-in", "how many cycle-watch hits are kept", 0},
    {"PSX_DEBUG_FMV_QUIET", F, "off", "keeps the debug server's movie lines quiet", 0},
    {"PSX_DEBUG_INITIAL_PAD_TYPE", S, "unset", "pad type the debug server starts with", 0},
    {"PSX_DEBUG_SERVER", F, "off", "=1 starts the loopback debug server, =0 keeps it off", 0},
    {"PSX_DEVICE_PEEKS", F, "on", "device peeks of the scheduler", 0},
    {"PSX_DEVTRACE", F, "off", "traces device accesses", 0},
    {"PSX_DEV_INPUT", S, "unset", "pad input for development runs", 0},
    {"PSX_DIAGNOSTIC_REPLAY", P, "unset", "replay played for a diagnostic run", 0},
    {"PSX_DIAG_DIR", P, "diagnostics/ beside the program", "folder of diagnostic files", 0},
    {"PSX_DIRECT_CALLS", F, "on", "direct calls between translated functions", 0},
    {"PSX_DIRECT_CROSSINGS", F, "on", "direct crossings between translated blocks", 0},
    {"PSX_DIRECT_TAILS", F, "on", "direct tail jumps between translated functions", 0},
    {"PSX_DISPATCH_RINGS", F, "off", "records the dispatch rings", 0},
    {"PSX_DISPLAY_RING", F, "off", "records the display ring", 0},
    {"PSX_DITHERING", I, "settings", "dithering 0 to 2", 0},
    {"PSX_DUMP_AT_FRAME", I, "unset", "dumps the machine at this frame", 0},
    {"PSX_DYNRES", F, "settings", "=1 dynamic resolution", 0},
    {"PSX_DYNRES_FORCE", I, "0", "forces this dynamic-resolution scale", 0},
    {"PSX_DYNRES_GPU_TIMER", F, "on", "=0 keeps GPU timer queries out of dynamic resolution", 0},
    {"PSX_DYNRES_MIN", S, "settings", "lowest dynamic-resolution scale", 0},
    {"PSX_DYNRES_TIMING", F, "off", "prints dynamic-resolution timings", 0},
    {"PSX_DYNRES_TRACE", P, "unset", "file of dynamic-resolution traces", 0},
    {"PSX_EVENT_STEP_CONSERVATIVE", F, "off", "steps device events conservatively", 0},
    {"PSX_EXIT_HALT", F, "off", "halts instead of exiting at the end", 0},
    {"PSX_FACE_CHECK", F, "off", "=1 only lists who fills each face slot, and fails when one is empty", 0},
    {"PSX_FAIL_FAST_UNKNOWN_DISPATCH", F, "off", "stops at the first unknown dispatch target", 0},
    {"PSX_FAST_FORWARD_SPEED", S, "settings", "fast-forward speed, max for unlimited", 0},
    {"PSX_FIBER_STACK_KB", I, "8192", "stack of each guest-thread fiber, 1024 to 262144 KiB", 0},
    {"PSX_FMV_CHROMA", F, "settings", "=1 smooths movie chroma", 0},
    {"PSX_FMV_FILTER", S, "settings", "movie filter", 0},
    {"PSX_FMV_HD_DIR", P, "unset", "folder of HD movies", 0},
    {"PSX_FMV_HD_LEGACY", F, "off", "the older HD movie path", 0},
    {"PSX_FMV_UPLOAD_FILTER", I, "settings", "movie upload filter: 1 bilinear, 2 sharp bilinear", 0},
    {"PSX_FNTRACE_ALL", F, "off", "traces every function", 0},
    {"PSX_FNTRACE_ARM", S, "unset", "arms the function trace at boot", 0},
    {"PSX_FN_FILTER", S, "unset", "functions the function trace keeps", 0},
    {"PSX_FORCE_INTERP", F, "off", "interprets instead of running translated code", 0},
    {"PSX_FPS_TELEMETRY", F, "off", "frame-rate telemetry", 0},
    {"PSX_FRAME_REPORT_MS", I, "0", "interval of the frame report in ms", 0},
    {"PSX_FRAME_TRACE", F, "off", "records the frame trace", 0},
    {"PSX_FRAME_TRACE_CAP", I, "built-in", "frames the frame trace keeps", 0},
    {"PSX_FREEZE_WATCHDOG", F, "on", "=0 starts no freeze watchdog (measuring under valgrind)", 0},
    {"PSX_GAME_FILTER_OFFLINE_PROBE", F, "off", "probes the game filter offline", 0},
    {"PSX_GAME_MODE", F, "detected", "=1 game mode, =0 none", 0},
    {"PSX_GCP_PERIOD", I, "built-in", "sampling period of the guest cycle profile", 0},
    {"PSX_GCS_BATCH", I, "title", "guest cycle scale batch", 0},
    {"PSX_GEOMETRY_CORRECTION", F, "title", "=1 geometry correction", 0},
    {"PSX_GEOMETRY_DISPLAY_RATE", F, "off", "corrected geometry at the display rate", 0},
    {"PSX_GL_CAP_CACHE", F, "on", "=0 makes state save and restore ask the driver", 0},
    {"PSX_GL_FRAME_QUEUE", I, "built-in", "frames the GL driver may queue", 0},
    {"PSX_GL_HIRES_WINDOW", F, "auto", "=1 forces the high-resolution window, =0 forbids it", 0},
    {"PSX_GL_MAX_DIM", I, "driver limit", "largest texture side the OpenGL renderer uses", 0},
    {"PSX_GL_PBO_UPLOAD", F, "off", "=1 uploads HD-texture words through a buffer", 0},
    {"PSX_GL_PERF", F, "off", "OpenGL presentation profile", 0},
    {"PSX_GL_PRESENT_PROBE", F, "off", "=1 probes OpenGL presentation events", 0},
    {"PSX_GL_SAMPLER_AUDIT", F, "off", "=1 checks the OpenGL samplers", 0},
    {"PSX_GL_SAMPLER_UNITS_ONCE", F, "on", "=0 sets the texture units before every batch", 0},
    {"PSX_GL_TEXWIN_BATCH", F, "on", "batches texture-window primitives", 0},
    {"PSX_GL_VRAM_BUDGET_MB", I, "built-in", "VRAM budget in MiB, 0 for none", 0},
    {"PSX_GL_VRAM_HASH_LOG", P, "unset", "file of VRAM hashes per frame", 0},
    {"PSX_GL_WIDE_STENCIL_FULL", F, "off", "=1 full stencil in wide mode", 0},
    {"PSX_GTE_FOV_SCALE", D, "settings", "field-of-view scale, above 0, at most 8", 0},
    {"PSX_GUEST_CYCLE_SCALE", I, "title", "guest cycle scale", 0},
    {"PSX_HEADLESS", F, "off", "=1 no window and no pacing (as --headless)", 0},
    {"PSX_HIDDEN_WINDOW", F, "off", "=1 a window never shown (as --hidden-window)", 0},
    {"PSX_HLE_SCHEDULER", F, "title", "=0 runs guest threads on host fibers", 0},
    {"PSX_HOLD_PADS", S, "unset", "pad words held down, hex a,b", 0},
    {"PSX_HOST_REFRESH_HZ", D, "measured", "host display refresh rate", 0},
    {"PSX_ICACHE", F, "on", "instruction cache emulation", 0},
    {"PSX_IDLE_SKIP", I, "title", "idle-loop skipping", 0},
    {"PSX_INPUT_SCHEDULE", P, "unset", "file of scheduled pad input", 0},
    {"PSX_INTERNAL_RESOLUTION", S, "settings", "OpenGL internal resolution scale", 0},
    {"PSX_IRQ_TRACE", F, "off", "=1 traces interrupts", 0},
    {"PSX_KERNEL_BLESS", F, "off", "blesses kernel code", 0},
    {"PSX_KERNEL_BLESS_PARANOID", F, "off", "checks blessed kernel code", 0},
    {"PSX_KERNEL_PATCH_RANGES", S, "unset", "kernel ranges patched", 0},
    {"PSX_LANG", S, "unset", "language of translated text", 0},
    {"PSX_LATE_PRESENT", F, "off", "presents late in the frame", 0},
    {"PSX_LAUNCHER_BOOT_TIMING", F, "off", "prints the launcher's start-up timings", 0},
    {"PSX_LOAD_DELAY", F, "off", "simulates load delays", 0},
    {"PSX_LOAD_SLOT", I, "unset", "save-state slot loaded at start", 0},
    {"PSX_LOW_LATENCY_INPUT", F, "settings", "low-latency input", 0},
    {"PSX_MESSAGE_TIMEOUT", I, "unset", "seconds after which the message window closes", 0},
    {"PSX_MMIO_WAIT", F, "off", "simulates MMIO wait states", 0},
    {"PSX_NATIVE_BLOCK", S, "unset", "translated blocks refused", 0},
    {"PSX_NATIVE_PRECISION_SLICES", S, "unset", "no longer supported: a start refuses it", 0},
    {"PSX_NETPLAY", F, "off", "netplay (refused by this build)", 0},
    {"PSX_NET_ADMIT_STALL_MS", I, "built-in", "netplay admit stall in ms", 0},
    {"PSX_NET_BIND", S, "unset", "netplay bind address", 0},
    {"PSX_NET_DELAY", I, "built-in", "netplay input delay", 0},
    {"PSX_NET_FORCE_TURN", F, "off", "netplay through the relay", 0},
    {"PSX_NET_GUEST_MEMCARD", F, "on", "=0 no memory card for the guest", 0},
    {"PSX_NET_HOST_SPECTATES", F, "off", "the netplay host spectates", 0},
    {"PSX_NET_INPUT_PLAYER", I, "unset", "netplay input player", 0},
    {"PSX_NET_LOBBY_URL", S, "unset", "netplay lobby URL (wss://, ws:// for loopback only)", 0},
    {"PSX_NET_MODE", S, "unset", "netplay mode", 0},
    {"PSX_NET_PEER", S, "unset", "netplay peer address", 0},
    {"PSX_NET_PREDICTION", I, "built-in", "netplay prediction frames", 0},
    {"PSX_NET_SESSION_ID", I, "unset", "netplay session id", 0},
    {"PSX_NET_SLOT", I, "unset", "netplay slot", 0},
    {"PSX_NET_SLOTS", I, "unset", "netplay slots", 0},
    {"PSX_NET_TRANSPORT", S, "unset", "netplay transport", 0},
    {"PSX_NET_VRAM_DIRTY_VERIFY", F, "off", "verifies netplay VRAM dirty tracking", 0},
    {"PSX_NO_LAUNCHER", F, "off", "set at all: starts the game without the launcher", 0},
    {"PSX_OPENXR_READY_FILE", P, "unset", "file written when the VR session is ready", 0},
    {"PSX_OVERLAY", S, "settings", "overlay units on or off", 0},
    {"PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", F, "off", "compiles overlay units with an old toolchain", 0},
    {"PSX_OVERLAY_AUTOCOMPILE_CMD", S, "built-in", "command compiling overlay units", 0},
    {"PSX_OVERLAY_AUTOCOMPILE_CWD", P, "project root", "folder the overlay compile runs in", 0},
    {"PSX_OVERLAY_AUTOCOMPILE_OFF", F, "off", "=1 no automatic overlay compile", 0},
    {"PSX_OVERLAY_BACKEND", S, "title", "overlay backend, tcc or native", 0},
    {"PSX_OVERLAY_CACHE_INVENTORY", F, "off", "prints the overlay cache inventory", 0},
    {"PSX_OVERLAY_CACHE_MAX_KIB", I, "262144", "KiB of unit libraries a title's cache keeps (least recently used go first)", 0},
    {"PSX_OVERLAY_CALL_SITES", F, "on", "=0 no bound calls into overlay units (by call site or by pc)", 0},
    {"PSX_OVERLAY_CAPTURES", P, "unset", "overlay capture store file", 0},
    {"PSX_OVERLAY_CAPTURE_ROOT", P, "unset", "folder of per-game overlay capture stores", 0},
    {"PSX_OVERLAY_DIFF", F, "off", "compares overlay units with the interpreter", 0},
    {"PSX_OVERLAY_DIFF_ADDR", S, "unset", "address the overlay comparison starts at", 0},
    {"PSX_OVERLAY_DIFF_PASSES", I, "32", "comparisons a unit passes before it runs uncompared; 0 compares every call", 0},
    {"PSX_OVERLAY_DIFF_RATE", I, "1", "compares one in this many unit calls", 0},
    {"PSX_OVERLAY_FP_LOG", P, "unset", "file of overlay fingerprints", 0},
    {"PSX_OVERLAY_IMAGE_WARM", F, "on", "=0 no warming of overlay images", 0},
    {"PSX_OVERLAY_IMAGE_WARM_DELAY_MS", I, "5000", "milliseconds from the loader's start to the warming of overlay images", 0},
    {"PSX_OVERLAY_IRQ_BUDGET", I, "built-in", "interrupt budget inside overlay units", 0},
    {"PSX_OVERLAY_IRQ_DEFER_CDROM", F, "off", "defers CD-ROM interrupts in overlay units", 0},
    {"PSX_OVERLAY_IRQ_NO_CDROM", F, "off", "no CD-ROM interrupts in overlay units", 0},
    {"PSX_OVERLAY_IRQ_POST_PUMP", F, "off", "interrupts after the overlay pump", 0},
    {"PSX_OVERLAY_IRQ_RATELIMIT", I, "unset", "interrupt rate limit in overlay units", 0},
    {"PSX_OVERLAY_IRQ_SUPPRESS", F, "off", "no interrupts in overlay units", 0},
    {"PSX_OVERLAY_NATIVE_OFF", F, "off", "=1 runs overlay code interpreted", 0},
    {"PSX_OVERLAY_REGION_FLOOR", I, "title", "lowest address of overlay regions", 0},
    {"PSX_OVERLAY_UNIT_DEFER", F, "off", "defers overlay units", 0},
    {"PSX_OVERLAY_UNIT_IRQ_DEFER", F, "off", "defers interrupts in overlay units", 0},
    {"PSX_PARITY_TCB", I, "0xA000E35C", "thread control block the parity trace watches", 0},
    {"PSX_PARITY_TRACE", F, "off", "parity trace", 0},
    {"PSX_PARITY_TRIGGER", I, "0x800CD3F8", "address that triggers the parity trace", 0},
    {"PSX_PARITY_WATCH", S, "unset", "starts the parity watch at boot", 0},
    {"PSX_PC_PROBE", S, "unset", "addresses probed as the guest passes them", 0},
    {"PSX_PERSPECTIVE_TEXTURING", F, "title", "=1 perspective-correct texturing", 0},
    {"PSX_PGXP_COLOR", F, "title", "perspective-correct colour", 0},
    {"PSX_PGXP_CPU_MODE", F, "title", "PGXP through the CPU", 0},
    {"PSX_PGXP_CULLING", F, "title", "PGXP culling", 0},
    {"PSX_PGXP_DATAFLOW", S, "unset", "no longer supported: a start refuses it", 0},
    {"PSX_PGXP_DEPTH", F, "title", "=1 PGXP depth", 0},
    {"PSX_PGXP_DEPTH_NEAR", D, "1024", "PGXP depth near plane", 0},
    {"PSX_PGXP_DEPTH_SEL_BIAS", D, "2", "PGXP depth selection bias, 0 to 256", 0},
    {"PSX_PGXP_DEPTH_THRESHOLD", D, "built-in", "PGXP depth threshold", 0},
    {"PSX_PGXP_DEPTH_TOL", D, "0.02", "PGXP depth tolerance, 0 to 0.5", 0},
    {"PSX_PGXP_OPERATIONS", S, "unset", "no longer supported: a start refuses it", 0},
    {"PSX_PGXP_SEAM", I, "0", "PGXP seam handling", 0},
    {"PSX_PGXP_SEAM_PX", D, "1", "PGXP seam width in pixels", 0},
    {"PSX_PGXP_TRI_LOG", P, "unset", "file of PGXP triangles", 0},
    {"PSX_PGXP_WELD", F, "title", "welds PGXP vertices", 0},
    {"PSX_POLLHACK_VBLANK", F, "off", "=1 vblank poll shortcut", 0},
    {"PSX_POLL_PROOF", F, "off", "checks poll skipping", 0},
    {"PSX_POLL_SKIP", F, "on", "skips guest poll loops", 0},
    {"PSX_POST_LOAD_PROBE", F, "off", "=1 probes after a state load", 0},
    {"PSX_POST_SHADER", P, "settings", "post-processing shader", 0},
    {"PSX_PRESENT_IMAGE_RING", F, "off", "records the presented images", 0},
    {"PSX_PRESENT_SHOT_BURST", I, "unset", "presented frames shot in a burst", 0},
    {"PSX_PRESENT_SHOT_GENERATED", F, "off", "shoots generated frames too", 0},
    {"PSX_PRESENT_THREAD", I, "settings", "present thread; 2 to 4 sets its slots", 0},
    {"PSX_PRESENT_TIMING", F, "off", "=1 prints present timings", 0},
    {"PSX_QN_INTRO_PROBE", F, "off", "probes the intro", 0},
    {"PSX_QN_SIB_OT_AVSZ", S, "unset", "ordering-table averaging override", 0},
    {"PSX_QN_SIB_OT_BATCH", S, "unset", "ordering-table batch override", 0},
    {"PSX_QN_SIB_OT_BIAS", S, "unset", "ordering-table bias override", 0},
    {"PSX_QN_SIB_OT_IDX", S, "unset", "ordering-table index override", 0},
    {"PSX_RB_CD_BISECT", S, "unset", "bisects the CD during the self-check", 0},
    {"PSX_RB_SELFCHECK", F, "off", "=1 runs the determinism self-check", 0},
    {"PSX_RB_SELFCHECK_FAULT", I, "0", "injects a fault into the self-check", 0},
    {"PSX_RB_SELFCHECK_INTERVAL", I, "600", "frames between self-checks", 0},
    {"PSX_RB_SELFCHECK_MASH", I, "0", "mashes buttons during the self-check", 0},
    {"PSX_RB_SELFCHECK_MASH_RATE", I, "75", "button mash rate of the self-check", 0},
    {"PSX_RB_SELFCHECK_MASH_SEED", I, "12648430", "button mash seed of the self-check", 0},
    {"PSX_RB_SELFCHECK_PRIME", I, "1", "frames primed before the self-check", 0},
    {"PSX_RB_SELFCHECK_SPAN", I, "32", "frames each self-check replays", 0},
    {"PSX_RB_SPU_DIG_REGS_ONLY", F, "off", "the SPU digest covers registers only", 0},
    {"PSX_READ_WATCH", S, "unset", "addresses whose reads are watched from boot", 0},
    {"PSX_RECORD_FRAME", I, "unset", "records this frame from boot", 0},
    {"PSX_RECURSION_LIMIT", I, "built-in", "recursion limit of translated code", 0},
    {"PSX_RENDERER", S, "settings", "renderer: software, opengl, vulkan", 0},
    {"PSX_RENDER_PASS_REFUSE", F, "off", "refuses render passes", 0},
    {"PSX_RENDER_PASS_VERIFY", F, "off", "verifies render passes", 0},
    {"PSX_RENDER_PASS_WATCHDOG", I, "built-in", "render pass watchdog", 0},
    {"PSX_RENDER_THREAD", F, "settings", "=1 render thread", 0},
    {"PSX_RENDER_THREAD_FRAMES", I, "settings", "frames the render thread may run behind, 1 to 8", 0},
    {"PSX_RENDER_THREAD_PUBLISH", I, "built-in", "render thread publish", 0},
    {"PSX_REPLAY_EXIT_AT_END", F, "off", "=1 ends the run when the replay ends", 0},
    {"PSX_REPLAY_FAST", F, "off", "=1 fast-forwards while a replay plays", 0},
    {"PSX_REPLAY_FILE", P, "unset", "replay played (as --replay)", 0},
    {"PSX_REPLAY_RECORD_AT", I, "-1", "records a replay from the state taken at this frame", 0},
    {"PSX_REPLAY_RECORD_BOOT", F, "off", "=1 records a replay from power-on", 0},
    {"PSX_REPLAY_RECORD_FILE", P, "card folder's replays", "file a replay is recorded into", 0},
    {"PSX_REPLAY_RECORD_FRAMES", I, "0", "frames recorded", 0},
    {"PSX_REPLAY_VERDICT", P, "unset", "file of the replay's verdict JSON", 0},
    {"PSX_RESIDENT_CACHE", P, "unset", "folder of the resident-pack cache", 0},
    {"PSX_REWIND", F, "settings", "=1 rewind", 0},
    {"PSX_REWIND_DEPTH", I, "settings", "rewind depth", 0},
    {"PSX_REWIND_FMV_INTERVAL", I, "settings", "rewind interval during movies", 0},
    {"PSX_REWIND_INTERVAL", I, "settings", "rewind interval", 0},
    {"PSX_RUMBLE_TRACE", F, "off", "traces rumble", 0},
    {"PSX_RUNTIME_PERF_DIAG", F, "off", "=1 runtime performance lines", 0},
    {"PSX_RUNTIME_PERF_DIAG_MS", I, "built-in", "interval of the performance lines in ms", 0},
    {"PSX_SCANLINES", F, "settings", "=1 scanlines", 0},
    {"PSX_SCANLINE_STRENGTH", D, "settings", "scanline strength", 0},
    {"PSX_SCREEN", S, "settings", "kind of screen the picture is coloured as", 0},
    {"PSX_SHELLWIN_INTERP", F, "off", "interprets the shell window", 0},
    {"PSX_SIO_PAD_SYNC_RX", F, "off", "=1 synchronous pad receive", 0},
    {"PSX_SIO_TRACE", F, "off", "=1 traces serial bytes", 0},
    {"PSX_SPU_SAMPLE_EVENTS", F, "on", "=0 SPU samples without device events", 0},
    {"PSX_START_BISECT", F, "off", "=1 prints every frame's Start-button state", 0},
    {"PSX_START_BISECT_NO_CATCHUP", F, "off", "start bisection without the catch-up budget", 0},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", F, "off", "start bisection without updates in admit", 0},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", F, "off", "start bisection without the replay tip", 0},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", F, "off", "start bisection without the tip-hold capture", 0},
    {"PSX_START_BISECT_SPIN", F, "off", "start bisection spins", 0},
    {"PSX_START_CONSUMER", F, "off", "=1 prints the Start-button state as consumed", 0},
    {"PSX_STEREO_BASELINE", D, "built-in", "stereo baseline", 0},
    {"PSX_STEREO_SHED", F, "built-in", "sheds stereo work when slow", 0},
    {"PSX_STEREO_SHED_BUDGET_MS", D, "built-in", "stereo shed budget in ms", 0},
    {"PSX_STEREO_SHED_HYSTERESIS", D, "0.5", "stereo shed hysteresis, 0.5 to 1", 0},
    {"PSX_STEREO_SHED_MAX_STREAK", I, "built-in", "longest stereo shed streak", 0},
    {"PSX_STEREO_SHED_PROBE_MS", D, "10", "stereo shed probe interval, 10 to 5000 ms", 0},
    {"PSX_SUPERSAMPLE", I, "settings", "supersampling", 0},
    {"PSX_TEXTURE_FILTER", I, "settings", "texture filtering 0 to 3", 0},
    {"PSX_TEXTURE_LOD", F, "settings", "texture level of detail", 0},
    {"PSX_TRUST_DRIVER_VSYNC", F, "off", "trusts the driver's vsync", 0},
    {"PSX_TURBO_LOAD_PRESENT_MS", I, "built-in", "present interval in ms while loading fast", 0},
    {"PSX_TURBO_LOAD_QUIET_MS", I, "built-in", "quiet audio in ms after a fast load", 0},
    {"PSX_VORB_CARD_EVCB_PROTECT", F, "off", "protects the card event callbacks", 0},
    {"PSX_VR_DESKTOP_MIRROR", F, "on", "mirrors VR to the desktop window", 0},
    {"PSX_VSYNC", I, "settings", "vsync 0, 1, 2 or -1", 0},
    {"PSX_WS_FORCE_2D", F, "off", "=1 widescreen as 2D", 0},
    {"PSX_WTRACE_BOOT_RANGES", S, "unset", "ranges whose writes are traced from boot", 0},
    {"PSX_XLATE_ALLOW_NUL", F, "off", "=1 translated text may hold NUL", 0},
    {"PSX_XLATE_CAPTURE", P, "unset", "file that captures translated text", 0},
    {"PSX_XLATE_LE", F, "off", "=1 translated text little-endian", 0},
    {"PSX_X_AUDIO_FAST_RESUME", F, "off", "fast audio resume", 0},
    {"PSX_X_DEBUG_PAUSE", F, "off", "=1 the debug server may pause", 0},
    {"PYTHON", P, "unset", "Python for the overlay toolchain, after MORVANE_PYTHON", 1},
    {"SDL_VIDEODRIVER", S, "unset", "SDL's video driver; when set the program does not pick one itself", 1},
    {"SteamGamepadUI", S, "unset", "a fullscreen gaming session: game mode starts on", 1},
    {"TMPDIR", P, "/tmp", "folder for the overlay compiler's scratch files", 1},
    {"TOOLCHAIN_DIR", P, "unset", "overlay toolchain folder, after MORVANE_TOOLCHAIN_DIR and PSXVANTRO_TOOLCHAIN_DIR", 1},
    {"TVR_BOOT_TIMING", F, "off", "prints the launcher's start-up timings, after PSX_LAUNCHER_BOOT_TIMING", 0},
    {"TVR_FORCE_SCALE", D, "display", "launcher UI scale", 0},
    {"TVR_FORCE_USABLE_BOUNDS", S, "display", "launcher usable display bounds", 0},
    {"TVR_LOADING_SCRIPT", P, "unset", "script driving the loading screen", 0},
    {"TVR_SCRIPT", P, "unset", "script driving the launcher for tests and demos", 0},
    {"TVR_SMOKE_FRAMES", I, "unset", "frames the launcher draws before it closes", 0},
    {"TVR_TEST_HIDDEN", F, "off", "with TVR_SCRIPT: the launcher window hidden", 0},
    {"VANTRO_APPIMAGE_PATH", P, "unset", "the disc browser starts beside this AppImage", 0},
    {"VANTRO_DISC_HINT", P, "unset", "disc the browser starts on", 0},
    {"VANTRO_NETPLAY_LAUNCH", S, "unset", "netplay launch record", 0},
    {"VANTRO_UI_KEYBOARD_PROFILES_DIR", P, "unset", "folder of keyboard profiles for every program", 0},
    {"VANTRO_UI_PICKER_SELFTEST", S, "unset", "self-test of the file picker", 0},
    {"WAYLAND_DISPLAY", S, "unset", "a Wayland display; with DISPLAY tells whether a window can open", 1},
    {"XDG_CACHE_HOME", P, "~/.cache", "base of the mods' cache", 1},
    {"XDG_CONFIG_HOME", P, "~/.config", "base of the keyboard profiles and the overlay unit trust list", 1},
    {"XDG_CURRENT_DESKTOP", S, "unset", "desktop name; a gaming session's starts game mode", 1},
    {"XDG_DATA_HOME", P, "~/.local/share", "base of the overlay toolchain cache", 1},
};
// clang-format on

bool before(const PsxEnvEntry& e, const char* name) { return std::strcmp(e.name, name) < 0; }

// Reports a read of a name that has no row in the table. The name must not be null, because a
// std::string is built from it; psx_env_get has ruled that out before it calls. Where NDEBUG is
// defined this returns and the caller goes on as if the variable were unset; elsewhere the first
// report ends the process, so a forgotten row shows up the first time the read runs.
void refuse(const char* name) {
    // Once per name: a reader in a loop would flood the log.
    static std::mutex lock;
    // Holds copies of the names rather than the pointers passed in, so a caller may build a name
    // in a temporary buffer, and the same name met at two addresses still counts as one. Entries
    // are never removed: the set grows by one for each distinct unknown name, not for each read.
    // As function-local statics, the mutex and the set are built on the first call, and the
    // language makes that construction safe between threads.
    static std::set<std::string> told;
    {
        // The inner braces end the lock before the message is written. Other threads then do not
        // wait for the log's output, and the mutex, which is not recursive, is already free should
        // logging ever lead back into this function. Moving the log call inside the braces would
        // lose both.
        std::lock_guard<std::mutex> hold(lock);
        // insert() looks up and adds in one step, and its second member is true only for a new
        // name. Because both happen under the lock, two threads that read the same unknown name at
        // the same moment cannot both report it: the first to get the mutex sees true and goes on
        // to log, the other sees false and returns. Splitting this into a find and a later insert
        // under separate locks would allow the message twice.
        if (!told.insert(name).second) return;
    }
    // "Ignored" holds even when the variable is set in the environment: psx_env_get returns null
    // after this call without asking getenv, so the user's value has no effect until the name gets
    // a row.
    PSX_E(MAIN, "environment variable %s is read but not in the switch table; ignored\n", name);
#ifndef NDEBUG
    // Comes after the log call so the offending name is handed to the log before the process ends.
    // abort() runs no destructors and no atexit handlers, so nothing after this point can add to
    // the report.
    std::abort();
#endif
}

}  // namespace

extern "C" {

// Gives the whole table to code that lists or checks the variables. There is no closing row with a
// null name, so a caller that walks the rows needs the count to know where to stop. The rows come
// in the byte order of their names. They are constants with static storage: the pointer stays
// valid for the whole run, and the caller must neither free nor change them.
const PsxEnvEntry* psx_env_table(size_t* count) {
    // A caller that wants just the first row's address may pass null for count. The number comes
    // from the array's own size, so adding or removing a row needs no second edit here.
    if (count) *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

// Finds the row of an exact name, or null when there is none. The search halves the table at each
// step, so a few hundred rows take about nine comparisons, but this works only while the rows stay
// sorted. A row in the wrong place can become unfindable although it is plainly in the table, and
// psx_env_get would then refuse its name as unknown. Case counts: "SteamGamepadUI" is found,
// "STEAMGAMEPADUI" is not.
const PsxEnvEntry* psx_env_find(const char* name) {
    // strcmp may not be given a null pointer. psx_env_get filters null itself, but this function
    // can also be called directly, so it keeps its own check.
    if (!name) return nullptr;
    // One past the last row. It serves as the search's upper limit and as its answer when every
    // name in the table sorts before the one asked for, so it must never be dereferenced.
    const PsxEnvEntry* end = kTable + sizeof kTable / sizeof kTable[0];
    // Returns the first row whose name is not below the one asked for, using the same strcmp order
    // the rows must be sorted in. In that order an underscore comes after the capital letters and
    // digits and before the small letters, which is why the PSXVANTRO_ rows stand ahead of the
    // PSX_ rows ('V' is below '_'), and PSX_RENDERER ahead of PSX_RENDER_THREAD. Should a name
    // ever have two rows, the search would stop at the first and the second would show up only in
    // listings.
    const PsxEnvEntry* it = std::lower_bound(kTable, end, name, before);
    // The search gives a position, not a match, so both tests are needed. "PSX_VSYNC2" lands on
    // PSX_WS_FORCE_2D, the next row up, and the string comparison turns that into null. "ZZZ"
    // sorts after XDG_DATA_HOME and lands on end, so the test against end must come first: it
    // keeps strcmp from reading a name beyond the array.
    return it != end && std::strcmp(it->name, name) == 0 ? it : nullptr;
}

// Names a kind as a short lower-case word for output. The results are string literals, so they
// stay valid for the whole run and must not be freed.
const char* psx_env_kind_name(PsxEnvKind kind) {
    // There is deliberately no use of a default label's effect here: each case returns, and
    // whatever matches none drops out to the line below. Without a default, compilers that check
    // switches over an enumeration can point at an enumerator that has no case, so a new kind is
    // harder to forget.
    switch (kind) {
    case PSX_ENV_FLAG: return "flag";
    case PSX_ENV_INT: return "int";
    case PSX_ENV_FLOAT: return "float";
    case PSX_ENV_STRING: return "string";
    case PSX_ENV_PATH: return "path";
    }
    // Reached by a number that is none of the cases above, which a caller can produce by casting
    // an integer to the enumeration. The caller gets a printable string rather than null, so the
    // result can go straight into a format string's %s.
    return "?";
}

// Reads a variable as a switch and returns 1 or 0. Just the first character decides: "1", "yes"
// and "-1" are on, while "0", "00" and "01" are off, and words get no special meaning, so "off"
// and "false" count as on. Unset, empty and "0" all give 0, so a caller cannot tell them apart
// here. A switch whose default is on, or comes from a setting, needs psx_env_get to see whether
// the variable was given at all.
int psx_env_on(const char* name) {
    // Goes through psx_env_get rather than getenv, so a switch without a row in the table is
    // refused and reported like any other read, and then counts as off.
    const char* v = psx_env_get(name);
    // The order of the tests matters: the pointer is checked before it is followed, and an empty
    // string is dismissed before the comparison with '0', which its terminating zero byte would
    // otherwise pass as on.
    return v && *v && *v != '0';
}

// Returns the raw text of a variable, or null when it is unset, unnamed or not in the table. A
// variable set to nothing comes back as an empty string, not as null; psx_env_on and
// psx_env_number_text treat both alike, and a caller that reads the text itself has to decide what
// empty means. Nothing is cached: each call searches the table and asks the environment again, so
// code that reads a switch in a hot loop does better to keep the result.
const char* psx_env_get(const char* name) {
    // A null or empty name returns quietly, ahead of the table check. It would find no row and end
    // up in refuse(), where null could not be turned into a string and an empty name would make a
    // message that points at nothing.
    if (!name || !*name) return nullptr;
    // Checked before the environment is touched, so a missing row shows on any machine, whether or
    // not the variable happens to be set there. Looking first and checking only the variables that
    // are set would leave the mistake hidden until a user tried the switch.
    if (!psx_env_find(name)) {
        refuse(name);
        return nullptr;
    }
    // The text belongs to the environment, not to the caller: it must not be freed or written to,
    // and a later setenv, putenv or unsetenv in the process may change it or leave the pointer
    // dangling. Code that keeps the value beyond the next few lines should copy it. Rows marked as
    // belonging to the system or other software take this same path; the mark changes nothing
    // about the read.
    return std::getenv(name);
}

}  // extern "C"
