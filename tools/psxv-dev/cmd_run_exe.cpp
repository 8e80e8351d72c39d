// psxv-dev run-exe: loads a PS-X EXE as the BIOS would and runs it under the
// interpreter with the devices that exist, then reports the final registers.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/bios_cd_fastpath.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_debug_server.h"
#include "gpu/gpu_png.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_exe.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "psx_sio.h"
#include "psx_thread_fibers.h"
#include "psx_timers.h"
#include "psx_turn_skip.h"
#include "psxv_dev.h"
#include "run_exe_wav.h"
#include "run_exe_bios.h"
#include "run_exe_state.h"
#include "run_exe_replay.h"
#include "run_exe_selfcheck.h"
#include "vantro_atomic_file.h"

namespace {

// Runs a PS-X EXE, or a disc booted through a BIOS, and turns the stopped machine into files, JSON
// and an exit status. parse_args fills a RunExeOptions, and cmd_run_exe uses it to set up the
// machine, work out the cycle limit and start the scheduler. During the run, control comes back
// here through run_exe_vblank, which takes no arguments and so shares the pad script and the debug
// flag through file-level variables. After the stop the statistics come first, then the hook is
// removed, the cards are flushed and the outputs are written.
constexpr uint32_t DEFAULT_SP = 0x801FFFF0u;
// As the BIOS hands over to a game: exceptions vector to RAM (BEV clear),
// the GTE is usable, interrupts are off until the game enables them.
constexpr uint32_t GAME_SR = 0x40000000u;
constexpr uint32_t R3000A_PRID = 0x00000002u;
constexpr uint32_t CACHE_CTRL_ADDR = 0xFFFE0130u;
constexpr uint32_t CACHE_CTRL_BIOS = 0x0001E988u;  // the BIOS's value: I-cache on
// Without --cycles or --frames a run still ends: one minute of guest time.
constexpr uint64_t DEFAULT_CYCLE_BOUND = uint64_t(PSX_CPU_HZ) * 60;

// One --ram-dump request. parse_dump guarantees a length from 1 byte to 8 MB and a file name;
// whether the address lies in main RAM is checked only when the dump is written.
struct RamDump {
    uint32_t addr = 0, len = 0;
    std::string out;
};

// Zero or an empty string means an option was not given, which works because parse_args refuses an
// explicit zero or empty value for these. The object must outlive the run: the pad script and the
// card binding keep pointers into it.
struct RunExeOptions {
    std::string exe;
    uint64_t cycles = 0;
    uint64_t frames = 0;
    bool regs = false;
    bool stats = false;
    std::vector<RamDump> dumps;
    std::string display_png, vram_png;
    std::string wav;
    std::string memcard[2];                          // bound card files; none when empty
    std::vector<std::pair<uint64_t, uint16_t>> pad;  // from this frame on, port 1 holds this button word
    int debug_port = 0;
    std::string bios, tty;                             // --bios PATH|bundled, --tty OUT
    std::string disc;                                  // image mounted in the CD-ROM drive
    std::string save_state, load_state;                // state image written at the end / loaded at the start
    RunExeReplay replay;                               // --record-replay / --replay with --replay-verdict
    std::string overlay_cache, overlay_game = "game";  // native units from this unit cache
    uint64_t overlay_config = 0;
    std::string overlay_capture;  // the capture written at the end of the run
    const char* bound = "bound";  // which limit the cycle bound comes from
};

// Reads a whole string as a number in base 0, so "0x10" is 16, "10" is 10 and "010" is octal 8. A
// leading minus is refused because strtoull would turn "-1" into the largest 64-bit value. errno
// is cleared first since an overflow shows only there. On failure out keeps its old value.
bool parse_u64(const std::string& s, uint64_t& out) {
    if (s.empty() || s[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || !end || *end) return false;
    out = v;
    return true;
}

// Splits at the first two colons only, so the file name may contain more:
// "0x80010000:0x800:C:\ram.bin" gives address 0x80010000, length 2048 and the name "C:\ram.bin". d
// is changed only after both numbers have passed their checks.
bool parse_dump(const std::string& s, RamDump& d) {
    const size_t a = s.find(':');
    const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return false;
    uint64_t addr, len;
    if (!parse_u64(s.substr(0, a), addr) || !parse_u64(s.substr(a + 1, b - a - 1), len)) return false;
    if (addr > 0xFFFFFFFFu || len == 0 || len > PSX_RAM_8MB) return false;
    d.addr = uint32_t(addr);
    d.len = uint32_t(len);
    d.out = s.substr(b + 1);
    return !d.out.empty();
}

// "frame:buttons,..." with the buttons in hex; frames in rising order.
bool parse_pad_script(const std::string& s, std::vector<std::pair<uint64_t, uint16_t>>& out) {
    out.clear();
    size_t pos = 0;
    // The test is <= so that the end of the text still counts as an item. "0:FFFF,60:BFFF" gives
    // two steps, while an empty text or a trailing comma produces an empty item, which fails for
    // lack of a colon.
    while (pos <= s.size()) {
        const size_t comma = std::min(s.find(',', pos), s.size());
        const std::string item = s.substr(pos, comma - pos);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        uint64_t frame = 0;
        if (!parse_u64(item.substr(0, colon), frame)) return false;
        const std::string hex = item.substr(colon + 1);
        char* end = nullptr;
        errno = 0;
        // The buttons are read in base 16 and the frame in base 0, so in "10:10" the frame is ten
        // and the button word is 0x10.
        const unsigned long b = std::strtoul(hex.c_str(), &end, 16);
        if (hex.empty() || hex[0] == '-' || errno || !end || *end || b > 0xFFFF) return false;
        // Equal frames are allowed, and the later entry wins because pad_script_apply runs through
        // both. A falling frame is refused: the player only moves forward and would apply that
        // step late.
        if (!out.empty() && frame < out.back().first) return false;
        out.emplace_back(frame, uint16_t(b));
        pos = comma + 1;
    }
    return !out.empty();
}

// The pad script is played from the vertical blank, one step per frame.
struct PadScript {
    // Points at the step list inside the options of the running command; null means there is no
    // script.
    const std::vector<std::pair<uint64_t, uint16_t>>* steps = nullptr;
    // Index of the first step not yet applied; it never goes back.
    size_t next = 0;
    uint64_t frame = 0;
};
PadScript s_pad_script;
// The button word is active low, so the starting value 0xFFFF means that nothing is pressed.
uint16_t s_pad_real = 0xFFFF;  // the word the script holds, under any debug override

// Applies each step whose frame has been reached, and the last of them stays in force. The loop
// lets the script catch up: started at frame 100 with steps at 0, 60 and 200, it runs through the
// first two at once and holds the word of step 60. The caller must have set steps.
void pad_script_apply() {
    const auto& steps = *s_pad_script.steps;
    while (s_pad_script.next < steps.size() && steps[s_pad_script.next].first <= s_pad_script.frame) {
        s_pad_real = steps[s_pad_script.next++].second;
        sio_set_pad_state(s_pad_real);
    }
}

// The frame is counted even while the self-check holds the input. Steps that fall due in that time
// are not lost; the next pad_script_apply catches up with them.
void pad_script_vblank() {
    ++s_pad_script.frame;
    if (!run_exe_selfcheck_holds_input()) pad_script_apply();
}

// One frame hook for the run: the pad script steps, then a debug client is served.
bool s_run_debug_server = false;
// The order matters. The script sets its word first so that a debug client's word can replace it,
// and the replay boundary comes after both, when the pad word of the frame is settled. The
// self-check is called last.
void run_exe_vblank() {
    run_exe_wav_vblank();
    if (s_pad_script.steps) pad_script_vblank();
    if (s_run_debug_server) {
        debug_server_host_frame();
        // A debug client's pad word replaces the script's for this frame.
        const int32_t v = debug_server_get_input_override();
        // A negative value means the client overrides nothing. The script's word is then written
        // again, so the pad returns to it in the first frame after an override ends.
        sio_set_pad_state(v >= 0 ? uint16_t(v) : s_pad_real);
    }
    if (run_exe_replay_active()) run_exe_replay_boundary();
    run_exe_selfcheck_vblank();
}

// 0 on success, else the usage error already reported.
int parse_args(const std::vector<std::string>& args, RunExeOptions& o) {
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves i past it. It returns false at the end of
        // the list and does not look at the text, so "--wav --regs" takes "--regs" as the file
        // name.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--cycles") {
            if (!value(v) || !parse_u64(v, o.cycles) || !o.cycles)
                return psxv_dev_usage_error("run-exe: --cycles needs a positive number");
        } else if (a == "--frames") {
            if (!value(v) || !parse_u64(v, o.frames) || !o.frames || o.frames > 1000000)
                return psxv_dev_usage_error("run-exe: --frames needs a number from 1 to 1000000");
        } else if (a == "--regs") {
            o.regs = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--ram-dump") {
            RamDump d;
            if (!value(v) || !parse_dump(v, d)) return psxv_dev_usage_error("run-exe: --ram-dump needs ADDR:LEN:OUT");
            o.dumps.push_back(d);
        } else if (a == "--display-png") {
            if (!value(o.display_png) || o.display_png.empty())
                return psxv_dev_usage_error("run-exe: --display-png needs a file name");
        } else if (a == "--vram-png") {
            if (!value(o.vram_png) || o.vram_png.empty())
                return psxv_dev_usage_error("run-exe: --vram-png needs a file name");
        } else if (a == "--wav") {
            if (!value(o.wav) || o.wav.empty()) return psxv_dev_usage_error("run-exe: --wav needs a file name");
        } else if (a == "--memcard1" || a == "--memcard2") {
            // The comparison serves as the index: false is 0 for the first card, true is 1 for the
            // second.
            std::string& m = o.memcard[a == "--memcard2"];
            if (!value(m) || m.empty() || m.size() > MEMCARD_PATH_MAX)
                return psxv_dev_usage_error("run-exe: " + a + " needs a card file path of at most 511 bytes");
        } else if (a == "--pad") {
            if (!value(v) || !parse_pad_script(v, o.pad))
                return psxv_dev_usage_error(
                    "run-exe: --pad needs FRAME:BUTTONS[,FRAME:BUTTONS...] (buttons in hex, active low)");
        } else if (a == "--debug-port") {
            uint64_t port = 0;
            if (!value(v) || !parse_u64(v, port) || !port || port > 65535)
                return psxv_dev_usage_error("run-exe: --debug-port needs a port from 1 to 65535");
            o.debug_port = int(port);
        } else if (a == "--bios") {
            if (!value(o.bios) || o.bios.empty())
                return psxv_dev_usage_error("run-exe: --bios needs a BIOS file or 'bundled'");
        } else if (a == "--tty") {
            if (!value(o.tty) || o.tty.empty()) return psxv_dev_usage_error("run-exe: --tty needs a file name");
        } else if (a == "--disc") {
            if (!value(o.disc) || o.disc.empty()) return psxv_dev_usage_error("run-exe: --disc needs a disc image");
        } else if (a == "--save-state") {
            if (!value(o.save_state) || o.save_state.empty())
                return psxv_dev_usage_error("run-exe: --save-state needs a file name");
        } else if (a == "--load-state") {
            if (!value(o.load_state) || o.load_state.empty())
                return psxv_dev_usage_error("run-exe: --load-state needs a state file");
        } else if (a == "--record-replay") {
            if (!value(o.replay.record) || o.replay.record.empty())
                return psxv_dev_usage_error("run-exe: --record-replay needs a file name");
        } else if (a == "--record-replay-at") {
            uint64_t at = 0;
            if (!value(v) || !parse_u64(v, at) || at > 1000000)
                return psxv_dev_usage_error("run-exe: --record-replay-at needs a frame from 0 to 1000000");
            // Frame 0 is a valid choice, so a record_at below zero is what counts as not given in
            // the check after the loop.
            o.replay.record_at = int64_t(at);
        } else if (a == "--replay") {
            if (!value(o.replay.play) || o.replay.play.empty())
                return psxv_dev_usage_error("run-exe: --replay needs a replay file");
        } else if (a == "--replay-verdict") {
            if (!value(o.replay.verdict) || o.replay.verdict.empty())
                return psxv_dev_usage_error("run-exe: --replay-verdict needs a file name");
        } else if (a == "--overlay-cache") {
            if (!value(o.overlay_cache) || o.overlay_cache.empty() || o.overlay_cache.size() > 511)
                return psxv_dev_usage_error("run-exe: --overlay-cache needs a folder of at most 511 bytes");
        } else if (a == "--overlay-game") {
            if (!value(o.overlay_game) || o.overlay_game.empty() || o.overlay_game.size() > 63 ||
                o.overlay_game.find_first_of("/\\") != std::string::npos || o.overlay_game == "." ||
                o.overlay_game == "..")
                return psxv_dev_usage_error("run-exe: --overlay-game needs a game id of 1 to 63 bytes without slashes");
        } else if (a == "--overlay-config-hash") {
            if (!value(v) || !parse_u64(v, o.overlay_config) || o.overlay_config > 0xFFFFFFFFu)
                return psxv_dev_usage_error("run-exe: --overlay-config-hash needs a 32-bit number");
        } else if (a == "--overlay-capture") {
            if (!value(o.overlay_capture) || o.overlay_capture.empty() || o.overlay_capture.size() > 767)
                return psxv_dev_usage_error("run-exe: --overlay-capture needs a file name of at most 767 bytes");
        } else if (a == "--replay-fast") {
            o.replay.fast = true;  // a run-exe run is never paced to real time
        } else if (!a.empty() && a[0] == '-') {
            return psxv_dev_usage_error("run-exe: unknown option '" + a + "'");
        } else if (o.exe.empty()) {
            o.exe = a;
        } else {
            return psxv_dev_usage_error("run-exe: more than one EXE given");
        }
    }
    // Without a program the BIOS boots the disc from its configuration file.
    if (o.exe.empty() && (o.bios.empty() || o.disc.empty()))
        return psxv_dev_usage_error("run-exe: no EXE given (or --bios and --disc to boot the disc)");
    // Checks that involve two options wait until the loop is done, so the order on the command
    // line does not matter.
    if (!o.replay.record.empty() && !o.replay.play.empty())
        return psxv_dev_usage_error("run-exe: --record-replay and --replay exclude each other");
    if (o.replay.record_at >= 0 && o.replay.record.empty())
        return psxv_dev_usage_error("run-exe: --record-replay-at needs --record-replay");
    return 0;
}

const char* stop_name(int reason, const RunExeOptions& o) {
    switch (reason) {
    case PSX_STOP_PC_ZERO: return "pc_zero";
    case PSX_STOP_CYCLE_LIMIT: return o.bound;
    case PSX_STOP_LOBBY: return "lobby";
    default: return "requested";
    }
}

// Prints one JSON line with each number in decimal, so a pc of 0x80010000 appears as 2147549184.
// The cycle count is the machine's total and includes a BIOS boot, whereas --cycles is counted
// from the program's start.
void print_regs(const CPUState& cpu, int reason, const RunExeOptions& o) {
    std::string s = "{\"pc\":" + std::to_string(cpu.pc) + ",\"gpr\":[";
    for (int i = 0; i < 32; i++) s += (i ? "," : "") + std::to_string(cpu.gpr[i]);
    s += "],\"hi\":" + std::to_string(cpu.hi) + ",\"lo\":" + std::to_string(cpu.lo);
    s += ",\"sr\":" + std::to_string(cpu.cop0[PSX_COP0_SR]) + ",\"cause\":" + std::to_string(cpu.cop0[PSX_COP0_CAUSE]);
    s += ",\"epc\":" + std::to_string(cpu.cop0[PSX_COP0_EPC]) +
        ",\"badvaddr\":" + std::to_string(cpu.cop0[PSX_COP0_BADVADDR]);
    s += ",\"cycles\":" + std::to_string(psx_get_cycle_count()) + ",\"frames\":" + std::to_string(g_vblank_raise_count);
    s += ",\"instructions\":" + std::to_string(psx_interp_instructions());
    s += std::string(",\"stop\":\"") + stop_name(reason, o) + "\"}";
    std::printf("%s\n", s.c_str());
}

// Where a run started, for --stats.
struct RunMark {
    uint64_t cycles, frames, insns, native, bios_rows, cd_served, cd_passed;
    std::chrono::steady_clock::time_point start;
    std::clock_t cpu;  // process CPU time: the honest figure on a loaded machine
};
// The values fill RunMark by position, so they must keep the order of its fields; swapping two of
// the counters would still compile and give wrong statistics.
RunMark run_mark() {
    return {psx_get_cycle_count(),
            g_vblank_raise_count,
            psx_interp_instructions(),
            overlay_loader_native_instructions(),
            g_dispatch_static_hits,
            g_psx_cd_fastpath_served,
            g_psx_cd_fastpath_passed,
            std::chrono::steady_clock::now(),
            std::clock()};
}

// How fast the run went, on standard error (standard output may carry --regs).
void print_stats(const RunMark& m, double wall) {
    // The counters do not start at zero, so the mark is subtracted. Cycles divided by PSX_CPU_HZ
    // give seconds of guest time: 60 seconds' worth run in 2 seconds of real time prints as 30.0x.
    const double guest = double(psx_get_cycle_count() - m.cycles) / PSX_CPU_HZ;
    const double insns = double(psx_interp_instructions() - m.insns);
    const double native_insns = double(overlay_loader_native_instructions() - m.native);
    // A run can end before the clock has visibly moved; the lower bound keeps the divisions below
    // from dividing by zero.
    const double w = wall > 1e-9 ? wall : 1e-9;
    std::fprintf(stderr,
                 "psxv-dev: run-exe: %" PRIu64
                 " frames, %.3f s of guest time in %.3f s: %.1fx real time, "
                 "%.1f M guest cycles per second (native and interpreted), %.1f M interpreted instructions per second, "
                 "%.1f M native unit instructions per second, %" PRIu64 " device services\n",
                 g_vblank_raise_count - m.frames, guest, wall, guest / w, guest * PSX_CPU_HZ / w / 1e6, insns / w / 1e6,
                 native_insns / w / 1e6, psx_device_service_calls);
    std::fprintf(stderr, "psxv-dev: run-exe: the run used %.3f s of CPU time\n",
                 double(std::clock() - m.cpu) / CLOCKS_PER_SEC);
    // Translated BIOS code counts calls, not instructions; the CD fast path, calls of its sector read.
    if (const uint64_t rows = g_dispatch_static_hits - m.bios_rows)
        std::fprintf(stderr, "psxv-dev: run-exe: BIOS translated code: %" PRIu64 " function calls run natively\n",
                     rows);
    const uint64_t served = g_psx_cd_fastpath_served - m.cd_served, passed = g_psx_cd_fastpath_passed - m.cd_passed;
    if (served || passed)
        std::fprintf(stderr,
                     "psxv-dev: run-exe: CD fast path: %" PRIu64 " sector-read calls served, %" PRIu64
                     " passed to the translated routine\n",
                     served, passed);
    uint64_t turns = 0, skips = 0, skipped = 0;
    psx_turn_skip_stats(&turns, &skips, &skipped);
    if (skips)
        std::fprintf(stderr,
                     "psxv-dev: run-exe: poll loops: %" PRIu64 " turns taken as time in %" PRIu64
                     " skips, %.3f s of guest time\n",
                     turns, skips, double(skipped) / PSX_CPU_HZ);
    if (const uint64_t polls = psx_poll_turns_taken())
        std::fprintf(stderr, "psxv-dev: run-exe: I_STAT and GPUSTAT polls: %" PRIu64 " turns taken at once\n", polls);
    if (const uint64_t polls = psx_chcr_poll_turns_taken())
        std::fprintf(stderr, "psxv-dev: run-exe: DMA CHCR polls: %" PRIu64 " turns taken in one step\n", polls);
    DmaOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    if (ot.starts)
        std::fprintf(stderr,
                     "psxv-dev: run-exe: GPU lists: %" PRIu64 " walked, %" PRIu64
                     " nodes handed to the GPU whole (%" PRIu64 " words)\n",
                     ot.completes, ot.whole_nodes, ot.whole_node_words);
    // The line is printed only when the summary call reports that it wrote something.
    char fibers[128];
    if (psx_thread_fibers_summary(fibers, sizeof fibers)) std::fprintf(stderr, "psxv-dev: run-exe: %s\n", fibers);
    // The rest concerns native units only and is left out when no unit cache is in use.
    if (!overlay_loader_active()) return;
    std::fprintf(stderr, "psxv-dev: run-exe: overlay: %" PRIu64 " instructions run natively\n",
                 overlay_loader_native_instructions());
    int32_t libs = 0, cands = 0;
    uint64_t native = 0, interp = 0;
    uint32_t crcs = 0, crc_miss = 0;
    // A null pointer stands for each counter that is not wanted here.
    overlay_loader_get_counters(&libs, nullptr, nullptr, &native, &interp, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    overlay_loader_get_reload_debug(nullptr, nullptr, &cands, nullptr, nullptr, nullptr, nullptr, nullptr);
    overlay_loader_get_crc_counts(&crcs, &crc_miss);
    std::fprintf(stderr,
                 "psxv-dev: run-exe: overlay: %d libraries, %d candidates (%d valid), %" PRIu64
                 " native calls, %" PRIu64 " interpreted, %u CRCs (%u failed), %" PRIu64 " refused; %s\n",
                 libs, cands, overlay_loader_registered_count(), native, interp, crcs, crc_miss,
                 overlay_loader_refused_count(), overlay_loader_last_msg());
    std::fprintf(stderr,
                 "psxv-dev: run-exe: overlay: %" PRIu64 " calls through bound call sites, %" PRIu64 " bound by pc\n",
                 overlay_loader_site_calls(), overlay_loader_bound_pc_calls());
    std::fprintf(stderr, "psxv-dev: run-exe: overlay: %" PRIu64 " calls between units made directly\n",
                 overlay_loader_direct_calls());
    if (const uint64_t idle = overlay_loader_no_progress_count())
        std::fprintf(stderr, "psxv-dev: run-exe: overlay: %" PRIu64 " calls that ran nothing\n", idle);
    uint64_t shadow = 0, divergences = 0;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(&shadow, &divergences, &first);
    if (shadow)
        std::fprintf(stderr,
                     "psxv-dev: run-exe: overlay shadow: %" PRIu64 " comparisons, %" PRIu64
                     " divergences (first at 0x%08X), %" PRIu64 " reached a verdict\n",
                     shadow, divergences, first, overlay_loader_shadow_verdicts());
    if (divergences) {
        // Static, so that the 16 KB buffer does not lie on the stack.
        static char dump[16384];
        if (overlay_loader_dump_shadow(dump, sizeof dump) > 0) std::fprintf(stderr, "psxv-dev: run-exe: %s\n", dump);
    }
}

// Says which output failed and, when the file system gave one, why (a full
// disk, a folder in its place); 1 for the exit status.
int cannot_write(const std::string& path) {
    // Callers clear errno before each write, so a nonzero value belongs to the output that failed
    // and not to an earlier call. It is copied before printing, which may change it.
    const int why = errno;
    std::fprintf(stderr, "psxv-dev: run-exe: cannot write %s%s%s\n", path.c_str(), why ? ": " : "",
                 why ? std::strerror(why) : "");
    return 1;
}

// 0 on success, else 1 with the reason on standard error.
int write_ram_dump(const RamDump& d) {
    // The mask removes the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000. It
    // would do the same to 0xC0010000, which is why the next test also looks at the unmasked
    // address.
    const uint32_t phys = d.addr & 0x1FFFFFFFu;
    if (phys >= PSX_RAM_8MB || d.addr >= 0xC0000000u) {
        std::fprintf(stderr, "psxv-dev: run-exe: --ram-dump address 0x%08X is not in main RAM\n", d.addr);
        return 1;
    }
    std::vector<uint8_t> bytes(d.len);
    const uint8_t* ram = memory_get_ram_ptr();
    // Each byte's address is wrapped by the RAM mask. With a mask of 0x1FFFFF, the byte after
    // 0x1FFFFF comes from offset 0, so a long dump repeats RAM and never reads past its end.
    for (uint32_t i = 0; i < d.len; i++) bytes[i] = ram[(phys + i) & g_psx_ram_mask];
    errno = 0;
    return vantro_atomic_file_store(d.out.c_str(), bytes.data(), bytes.size()) ? 0 : cannot_write(d.out);
}

// Everything a run produces is written here, after the guest stopped.
int write_outputs(const CPUState& cpu, int reason, const RunExeOptions& o) {
    // A failed output does not stop the others: each one requested is still tried, and a single
    // failure is enough to make the result 1.
    int rc = 0;
    if (o.regs) print_regs(cpu, reason, o);
    for (const RamDump& d : o.dumps) rc |= write_ram_dump(d);
    errno = 0;
    if (!o.display_png.empty() && !gpu_png_write_display(o.display_png.c_str())) rc = cannot_write(o.display_png);
    errno = 0;
    if (!o.vram_png.empty() && !gpu_png_write_vram(o.vram_png.c_str())) rc = cannot_write(o.vram_png);
    errno = 0;
    if (!o.wav.empty() && !run_exe_wav_finish(o.wav)) rc = cannot_write(o.wav);
    errno = 0;
    // run_exe_tty_write returns nonzero on failure, the reverse of the writers above, so its
    // result is not negated.
    if (!o.tty.empty() && run_exe_tty_write(o.tty)) rc = cannot_write(o.tty);
    return rc;
}

// Carries out the whole command. Whatever the guest can notice is set up before the scheduler
// starts, and the outputs are made after it stops. Setup errors return early with a message, so no
// output file is written for a run that never started.
int cmd_run_exe(const std::vector<std::string>& args) {
    RunExeOptions o;
    if (int rc = parse_args(args, o)) return rc;

    psx_machine_power_on();
    if (!o.disc.empty()) {
        cdrom_init(o.disc.c_str());
        // Whether the mount worked is read from the drive itself: without a disc in it after
        // cdrom_init, the run ends here.
        if (!cdrom_has_disc()) {
            std::fprintf(stderr, "psxv-dev: run-exe: cannot mount disc image %s\n", o.disc.c_str());
            return 1;
        }
    }
    CPUState cpu;
    psx_cpu_reset(&cpu);
    // Publishes the address of a local variable, so the guest may run only while this function is
    // active.
    psx_cpu_publish(&cpu);
    // The capture starts ahead of the BIOS boot, which already runs guest code.
    if (!o.tty.empty()) run_exe_tty_start();
    if (!o.bios.empty()) {
        // The program runs on the BIOS's kernel, as a fast boot would start it.
        std::string err;
        // A nonzero result means failure, with the reason in err. The last argument tells the boot
        // whether a program will follow.
        if (run_exe_boot_bios(o.bios, cpu, err, !o.exe.empty())) {
            std::fprintf(stderr, "psxv-dev: run-exe: %s\n", err.c_str());
            return 1;
        }
    }

    PsxExeHeader hdr{};
    char err[256] = {};
    if (o.exe.empty()) {
        // hdr.pc is filled in here too because the state, replay and self-check calls below take
        // it as the entry point of the run.
        hdr.pc = cpu.pc;  // the reset vector
    } else if (!psx_exe_load_file(o.exe.c_str(), &hdr, err, sizeof err)) {
        std::fprintf(stderr, "psxv-dev: run-exe: %s: %s\n", o.exe.c_str(), err[0] ? err : "cannot load");
        return 1;
    } else {
        // The stack and frame pointers get their defaults before the header's registers are
        // applied, so whatever the header sets replaces them.
        cpu.gpr[29] = DEFAULT_SP;
        cpu.gpr[30] = DEFAULT_SP;
        psx_exe_apply_registers(&cpu, &hdr);
    }
    // Native units are checked against the program now in RAM.
    if (!o.overlay_cache.empty())
        overlay_loader_init(o.overlay_cache.c_str(), o.overlay_game.c_str(), uint32_t(o.overlay_config));
    if (!o.overlay_capture.empty()) {
        if (!overlay_capture_set_path(o.overlay_capture.c_str())) return 1;
        overlay_capture_set_enabled(1);
        if (!o.exe.empty()) {
            // The program is the game, and it arrived in RAM as a load would bring it.
            fntrace_mark_game_started();
            const uint32_t off = hdr.text_addr & g_psx_ram_mask;
            // The offset is checked first so that the subtraction cannot wrap. Comparing against
            // the room left also avoids an overflow in off plus size: with 0x200000 bytes of RAM
            // and offset 0x10000, a size of 0x1F0000 just fits.
            if (hdr.text_size && off < g_psx_ram_size && hdr.text_size <= g_psx_ram_size - off)
                overlay_capture_on_dma(off, hdr.text_size, g_psx_ram + off);
        }
    }
    // Without a BIOS nothing has prepared the processor, so the state it would leave behind is set
    // by hand. With one, these registers already hold what the kernel chose and must not be
    // overwritten.
    if (o.bios.empty()) {
        cpu.cop0[PSX_COP0_SR] = GAME_SR;
        cpu.cop0[PSX_COP0_PRID] = R3000A_PRID;
        psx_host_write_word(CACHE_CTRL_ADDR, CACHE_CTRL_BIOS);
    }

    // A debug-driven run serves requests at every vertical blank and runs
    // until a client quits, unless a bound is given.
    if (o.debug_port) {
        // The server is given the processor state before it starts, so it is in place for the
        // first request.
        debug_server_set_cpu(&cpu);
        debug_server_init(o.debug_port);
        int listening = 0, last_error = 0;
        unsigned port = 0;
        debug_server_get_status(&listening, &port, &last_error);
        // A run that waits for a client which can never connect would never end.
        if (!listening) {
            // If the server gives no error number, the message falls back to the text for an
            // address already in use.
            std::fprintf(stderr,
                         "psxv-dev: run-exe: the debug server cannot listen on 127.0.0.1:%d (%s); nothing was run\n",
                         o.debug_port, std::strerror(last_error ? last_error : EADDRINUSE));
            return 1;
        }
        freeze_heartbeat_start("psx-runtime");
        s_run_debug_server = true;
    }
    // Counted from the program's start: a BIOS boot before it has taken cycles of its own.
    const uint64_t base = psx_get_cycle_count();
    // All bits set stands for no limit. A debug run has none by default because its client decides
    // when to quit.
    uint64_t limit = o.debug_port ? ~uint64_t(0) : DEFAULT_CYCLE_BOUND;
    if (o.cycles || o.frames) {
        // A bound on the command line replaces the default instead of being cut by it, so a run
        // may last longer than a minute of guest time. If both are given the lower one counts, and
        // at a tie the run is reported as stopped by cycles.
        limit = ~uint64_t(0);
        if (o.cycles) {
            limit = o.cycles;
            o.bound = "cycles";
        }
        // The first vertical blank comes one frame period after boot.
        if (o.frames) {
            // The product is formed in 64 bits: a million frames of 4295 cycles each would already
            // exceed 32 bits.
            const uint64_t f = o.frames * uint64_t(g_psx_vblank_cycles);
            if (f < limit) {
                limit = f;
                o.bound = "frames";
            }
        }
    }
    // One digital pad on port 1; cards only where a file is given.
    sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_connected(0, 1);
    // The binding holds pointers into the strings of o and, for each slot, a flag that is true
    // when a path was given.
    MemcardBinding cards{o.memcard[0].c_str(), !o.memcard[0].empty(), o.memcard[1].c_str(), !o.memcard[1].empty()};
    memcard_init_slots(nullptr, &cards);
    // A card that cannot be used is only a warning; the run goes on as if that port were empty.
    for (int i = 0; i < 2; ++i)
        if (!o.memcard[i].empty() && !memcard_is_present(i))
            std::fprintf(stderr, "psxv-dev: run-exe: card %d (%s) cannot be used; the port stays empty\n", i + 1,
                         o.memcard[i].c_str());
    // A loaded state continues the run that saved it: frames count from that run's start.
    if (!o.load_state.empty() && run_exe_load_state(o.load_state, cpu, hdr.pc)) return 1;
    if (!o.pad.empty()) {
        s_pad_script.steps = &o.pad;
        // The script starts at the frame of the loaded state, so this must come after the load.
        // Applying it at once sets the right buttons before the first vertical blank.
        s_pad_script.frame = run_exe_state_frame();
        pad_script_apply();
    }
    if (!o.replay.record.empty() || !o.replay.play.empty()) {
        o.replay.exe = o.exe;
        o.replay.disc = o.disc;
        o.replay.bios = o.bios;
        o.replay.loaded_state = !o.load_state.empty();
        o.replay.entry = hdr.pc;
        if (!o.replay.record.empty() && o.frames) {
            // The recording ends the run at its last frame boundary, just past --frames.
            o.replay.stop_at_frame = o.frames;
            // The recording stops the run by itself, so the cycle limit is only a backstop two
            // frames later: --frames 60 gives a limit of 62 frame periods. A limit at exactly 60
            // could end the run before the last boundary is reached.
            limit = (o.frames + 2) * uint64_t(g_psx_vblank_cycles);
        } else if (!o.replay.play.empty() && !o.cycles && !o.frames) {
            limit = ~uint64_t(0);  // the playback ends the run at its last frame
        }
        // A replay that cannot start has its own exit status: 5 for a recording, 4 for a playback.
        if (run_exe_replay_begin(o.replay)) return o.replay.play.empty() ? 5 : 4;
    }
    if (!o.wav.empty()) run_exe_wav_begin();
    const bool selfcheck = run_exe_selfcheck_begin(cpu, hdr.pc);
    // The hook is installed only when something needs a call in each frame; a plain run goes
    // without it.
    if (s_pad_script.steps || s_run_debug_server || !o.wav.empty() || run_exe_replay_active() || selfcheck)
        gpu_set_vblank_callback(run_exe_vblank);

    // The scheduler takes an absolute cycle count, so the base is added: base 5000 with limit 1000
    // stops at 6000. The value for no limit is passed unchanged, since adding the base would wrap
    // it round to a count already passed.
    psx_scheduler_set_cycle_limit(limit == ~uint64_t(0) ? limit : base + limit);
    const RunMark mark = run_mark();
    // A stop does not always end the run. While the self-check or the replay wants to go on after
    // handling it, the scheduler is started again; the self-check is asked first, and the replay
    // only when it declines.
    int reason = psx_scheduler_run(&cpu);
    while (run_exe_selfcheck_serve(cpu, reason) || run_exe_replay_serve(cpu, reason)) reason = psx_scheduler_run(&cpu);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - mark.start).count();
    psx_scheduler_set_cycle_limit(0);
    // Printed before any output is written, because the CPU time is read inside print_stats and
    // would otherwise include that work.
    if (o.stats) print_stats(mark, wall);
    if (!o.overlay_capture.empty()) {
        // Captures still in progress are waited for, so the file includes them. A capture that
        // cannot be written is reported but leaves the exit status as it is.
        overlay_capture_wait_pending();
        if (!overlay_capture_write_json())
            std::fprintf(stderr, "psxv-dev: run-exe: the overlay capture %s could not be written\n",
                         o.overlay_capture.c_str());
    }
    // The hook reaches the step list in o through s_pad_script, so it is removed before this
    // function returns and o is destroyed.
    gpu_set_vblank_callback(nullptr);
    // The replay is told whether the run ended on request or for another reason, such as the cycle
    // limit.
    const int replay_rc = run_exe_replay_end(reason == PSX_STOP_REQUESTED);
    if (o.debug_port) debug_server_shutdown();
    memcard_flush_all();
    // If the state cannot be saved the command ends here with 1, and the outputs below are not
    // written.
    if (!o.save_state.empty() && run_exe_save_state(o.save_state, cpu, hdr.pc)) return 1;
    const int rc = write_outputs(cpu, reason, o);
    // A failed output takes precedence; otherwise the result of the replay becomes the exit
    // status.
    return rc ? rc : replay_rc;
}

PsxvDevCommand reg(
    "run-exe",
    "run-exe FILE.exe|--bios B --disc IMAGE [--cycles N] [--frames N] [--regs] [--stats] [--ram-dump ADDR:LEN:OUT] "
    "[--display-png OUT] [--vram-png OUT] [--wav OUT.wav] [--memcard1 FILE] [--memcard2 FILE] [--pad "
    "FRAME:BUTTONS,...] [--debug-port P] [--bios PATH|bundled] [--tty OUT] [--disc IMAGE] [--save-state OUT] "
    "[--load-state IN] [--record-replay OUT [--record-replay-at FRAME]] [--replay IN] [--replay-verdict OUT] "
    "[--replay-fast] [--overlay-cache DIR [--overlay-game ID] [--overlay-config-hash N]] [--overlay-capture OUT.json]",
    cmd_run_exe);

}  // namespace
