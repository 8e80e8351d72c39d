// Command families run in-process on a fresh machine: run control, input
// injection, the frame rings, the write hook, and the server's socket path
// with this thread as the emulation thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_cpu_context.h"
#include "debug/server/debug_internal.h"
#include "debug/reports/exit_report.h"
#include "psx_debug_server.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_state.h"
#include "host/menu/osd.h"
#include "present/frame/session_services.h"
#include "host/startup/start_refusal_path.h"
#include "present/opengl/gl_present.h"
#include "psx_gpu.h"
#include "platform/plat_path.h"
#include "platform/plat_socket.h"
#include "psx_cdrom_discs.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_timers.h"
#include "psx_irq.h"
#include "psx_irq_diag.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "state/rewind.h"
#include "commands_fixture.h"

namespace fs = std::filesystem;

namespace {

// Width and height from a PNG's header.
std::pair<int, int> png_size(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    unsigned char b[24] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    auto be = [&](int o) { return int(b[o]) << 24 | int(b[o + 1]) << 16 | int(b[o + 2]) << 8 | int(b[o + 3]); };
    return {be(16), be(20)};
}

int connect_to(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

std::string exchange(int port, const std::string& line) {
    const int s = connect_to(port);
    if (s < 0) return "<no connection>";
    (void)!write(s, line.data(), line.size());
    std::string out;
    char b[4096];
    for (ssize_t n; (n = read(s, b, sizeof b)) > 0;) out.append(b, size_t(n));
    close(s);
    return out;
}

int free_port() {
    int err = 0;
    const int s = plat_sock_listen_loopback(0, 1, &err, nullptr);
    const int p = plat_sock_local_port(s);
    plat_sock_close(s);
    return p;
}

}  // namespace

TEST_F(DebugCommands, RamPeeksAndWrites) {
    run(R"({"cmd":"write_ram","addr":"0x80001000","val":"0x1FF"})");
    EXPECT_EQ(run(R"({"cmd":"read_ram","addr":4096})")["hex"], "ff");  // a bare decimal address
    EXPECT_EQ(run(R"({"cmd":"dump_ram","addr":"0x80001000"})"), run(R"({"cmd":"read_ram","addr":"0x80001000"})"));
    // A length outside the RAM is refused, not read as another length.
    for (const char* len : {"0", "-1", "4294967295", "99999999", "\"x\"", "1.5"})
        EXPECT_EQ(run(std::string(R"({"cmd":"read_ram","addr":"0x80001000","len":)") + len + "}")["error"],
                  "len must be an integer from 1 to " + std::to_string(g_psx_ram_size))
            << len;
    // Scratchpad reads are peeks too; I/O needs the explicit bus request.
    memory_get_scratchpad_ptr()[5] = 0xA5;
    EXPECT_EQ(run(R"({"cmd":"read_ram","addr":"0x1F800005"})")["hex"], "a5");
    EXPECT_FALSE(run(R"({"cmd":"mem_words","addr":"0x1F801070"})")["ok"]);
    struct Case {
        const char* line;
        const char* error;
    } errors[] = {
        {R"({"cmd":"write_bulk","addr":"0x80100000","hex":"abc"})", "hex must contain 1 to 1024 complete bytes"},
        {R"({"cmd":"write_bulk","addr":"0x80100000","hex":"ab0g"})", "bad hex"},
        {R"({"cmd":"write_bulk","addr":"0x80900000","hex":"ab"})", "bad addr"},
        {R"({"cmd":"write_bulk","addr":"0x801FFFFF","hex":"abcd"})", "write outside contiguous main RAM"},
        {R"({"cmd":"write_bulk","addr":0123,"hex":"ab"})", "missing or invalid addr"},
        {R"({"cmd":"write_ram","val":1})", "missing addr"},
        {R"({"cmd":"read_ram"})", "missing addr"},
    };
    for (const Case& c : errors) EXPECT_EQ(run(c.line)["error"], c.error) << c.line;
    EXPECT_EQ(run(R"({"cmd":"read_ram","addr":"0x80100000","len":2})")["hex"], "0000");  // nothing written by a refusal
}

TEST_F(DebugCommands, PauseGateHoldsAndStepsExactly) {
    setenv("PSX_X_DEBUG_PAUSE", "1", 1);
    ASSERT_TRUE(run(R"({"cmd":"pause"})")["paused"]);
    EXPECT_EQ(run(R"({"cmd":"step","frames":100001})")["error"], "frames must be an integer from 1 to 100000");
    EXPECT_EQ(run(R"({"cmd":"step","frames":3})")["frames"], 3);
    for (int i = 0; i < 3; i++) debug_server_pause_gate_vblank();  // three frames pass
    // The fourth holds until continue arrives from another thread's request.
    std::atomic<bool> released{false};
    debug_server_init(free_port());
    unsigned port = 0;
    debug_server_get_status(nullptr, &port, nullptr);
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(released);
        exchange(int(port), "{\"cmd\":\"continue\"}\n");
    });
    debug_server_pause_gate_vblank();
    released = true;
    client.join();
    debug_server_shutdown();
    EXPECT_EQ(run(R"({"cmd":"step"})")["frames"], 1);
    debug_server_pause_gate_vblank();
    run(R"({"cmd":"continue"})");
    EXPECT_EQ(run(R"({"cmd":"run_to_frame"})")["ok"], false);
    EXPECT_EQ(run(R"({"cmd":"dirty_break_range","lo":16,"hi":16})")["error"], "invalid range");
    EXPECT_EQ(run(R"({"cmd":"dirty_break_range","lo":16,"hi":32})")["hi"], "0x00000020");
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x18, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x18, &cpu), 0);  // one shot
    const json st = run(R"({"cmd":"dirty_break_state"})");
    EXPECT_EQ(st["hits"], 1);
    EXPECT_EQ(st["target"], "0x00000018");
    EXPECT_EQ(st["paused"], false);
}

TEST_F(DebugCommands, PressAndRouteFeedThePadGetter) {
    run(R"({"cmd":"press","buttons":65534})");
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    EXPECT_EQ(debug_server_get_input_override(), -1);  // two frames, then the real pad
    run(R"({"cmd":"set_input","buttons":"0xFFBF","port":2})");
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFBF);
    EXPECT_EQ(run(R"({"cmd":"press","connected":2,"buttons":1})")["error"],
              "connected must be -1 (automatic), 0, or 1");
    EXPECT_EQ(run(R"({"cmd":"press","pad_type":3,"buttons":1})")["error"],
              "pad_type must be -1 (automatic), 0, 1, or 2");
    EXPECT_EQ(run(R"({"cmd":"press"})")["error"], "missing buttons");

    run(R"({"cmd":"input_route_append","frames":3,"buttons":65471})");
    run(R"({"cmd":"input_route_append","frames":2,"buttons":65535})");
    EXPECT_EQ(run(R"({"cmd":"input_route_start","after_load":1,"at_frame":5})")["ok"], false);
    ASSERT_EQ(run(R"({"cmd":"input_route_start"})")["steps"], 2);
    EXPECT_EQ(run(R"({"cmd":"input_route_append","frames":1,"buttons":1})")["error"], "input route is active");
    int32_t got[6];
    for (int32_t& g : got) g = debug_server_get_input_override();
    EXPECT_EQ(std::vector<int32_t>(got, got + 6), (std::vector<int32_t>{0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF, 0xFFFF, -1}));
    EXPECT_EQ(run(R"({"cmd":"input_route_status"})")["active"], false);
}

TEST_F(DebugCommands, EmptyFrameHistoryAnswers) {
    EXPECT_EQ(run(R"({"cmd":"history"})"), json::parse(R"({"id":0,"ok":true,"count":0,"oldest":0,"newest":0})"));
    EXPECT_EQ(run(R"({"cmd":"get_frame","frame":0})")["error"], "frame not in buffer");
    EXPECT_EQ(run(R"({"cmd":"frame_range","start":0,"end":3})")["frames"].size(), 4u);
    EXPECT_EQ(run(R"({"cmd":"frame_timeseries","start":0,"end":3})")["ts"], json::parse("[null,null,null,null]"));
    EXPECT_EQ(run(R"({"cmd":"frame_range","start":10,"end":210})")["error"], "max 200 frames per request");
    EXPECT_EQ(run(R"({"cmd":"frame_range","start":10,"end":5})")["frames"].size(), 0u);
    EXPECT_EQ(run(R"({"cmd":"first_failure"})")["message"], "no failures found");
    EXPECT_EQ(run(R"({"cmd":"set_snapshot","slot":4,"addr":1})")["error"], "invalid slot (0-3)");
}

TEST_F(DebugCommands, SocketPathRepliesCutsAndBusyLine) {
    debug_server_set_reply_limit(200);
    const int port = free_port();
    debug_server_init(port);
    std::atomic<bool> done{false};
    std::string regs, frame, pong;
    std::thread client([&] {
        pong = exchange(port, "{\"cmd\":\"ping\"}\n");
        regs = exchange(port, "{\"cmd\":\"get_registers\",\"id\":12}\n");  // longer than the limit
        frame = exchange(port, "{\"cmd\":\"frame\"}\r\n");
        done = true;
    });
    while (!done) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    client.join();
    EXPECT_EQ(pong, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(regs, "{\"id\":12,\"ok\":false,\"error\":\"reply too large\"}\n");
    EXPECT_EQ(debug_server_get_cut_replies(), 1u);
    EXPECT_EQ(frame.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u);
    // Nobody polls: after shutdown a waiting request gets the busy line.
    std::string busy;
    std::thread waiter([&] { busy = exchange(port, "{\"cmd\":\"frame\"}\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    debug_server_shutdown();
    waiter.join();
    EXPECT_EQ(busy, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    debug_server_set_reply_limit(0);
}

// Host keys go to the game window's hotkeys: a run that reads no window events refuses
// them with the reason instead of taking them and doing nothing.
TEST_F(DebugCommands, HostKeysNeedAWindowThatReadsEvents) {
    const uint8_t was = g_headless;
    g_headless = 1;
    const json r = run(R"({"cmd":"host_key","name":"F5"})");
    g_headless = was;
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r.value("error", "").find("reads no window events (headless)"), std::string::npos) << r.dump();
    EXPECT_EQ(run(R"({"cmd":"host_key","name":"NoSuchKey"})")["ok"], false);
}

// The recorders run from the server's start; arming the frame recorder asks
// the bus to run every poll turn, so that frame's reads are all seen.
TEST_F(DebugCommands, RecordersRunFromTheServersStart) {
    const int port = free_port();
    debug_server_init(port);
    EXPECT_EQ(g_psx_guest_write_hook, 1);
    EXPECT_EQ(g_psx_io_trace_hook, 1);
    EXPECT_EQ(run(R"({"cmd":"record_frame","frame":5})")["armed_frame"], 5);
    EXPECT_EQ(g_psx_io_trace_hook, 3);
    EXPECT_EQ(run(R"({"cmd":"record_frame"})")["armed_frame"], -1);
    EXPECT_EQ(g_psx_io_trace_hook, 1);
    debug_server_shutdown();
    EXPECT_EQ(g_psx_guest_write_hook, 0);
    EXPECT_EQ(g_psx_io_trace_hook, 0);
}

// The ping that reaches the emulation thread counts the real unknown dispatches.
TEST_F(DebugCommands, PingCountsUnknownDispatches) {
    const uint64_t before = crash_trace_unknown_seq_get();
    psx_unknown_dispatch_record(0x80777770u, 0x00777770u, 0, 0, 0);
    const json p = run(R"({"cmd":"ping"})");
    EXPECT_EQ(p["dispatch_miss_total"], before + 1);
    EXPECT_EQ(p["dispatch_miss_unique"], crash_trace_unknown_unique_count());
    EXPECT_GE(p["dispatch_miss_unique"], 1);
}

// A connection made by another user is closed without a reply (needs root to
// make a connection as another user).
TEST_F(DebugCommands, AnotherUsersConnectionIsClosed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const int port = free_port();
    debug_server_init(port);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setuid(65534) != 0) _exit(3);
        _exit(exchange(port, "{\"cmd\":\"ping\"}\n").empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(exchange(port, "{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_GE(debug_server_get_refused_connections(), 1u);
    debug_server_shutdown();
}

TEST_F(DebugCommands, DeviceFamiliesReadTheirGetters) {
    spu_init();
    sio_init();
    dma_init();
    timers_init();
    EXPECT_EQ(run(R"({"cmd":"spu_ram","addr":"0x7FFF0","len":64})")["len"], 16);
    EXPECT_EQ(run(R"({"cmd":"spu_ram","addr":524288})")["hex"], "");
    // Voice 3's start register in 8-byte units reads back as a byte address.
    spu_write(0x1F801C00 + 3 * 16 + 6, 0x0200);
    spu_write(0x1F801C00 + 3 * 16 + 4, 0x1000);
    spu_write(0x1F801DAA, 0xC000);
    const json v = run(R"({"cmd":"spu_voices"})");
    ASSERT_EQ(v["voices"].size(), 24u);
    EXPECT_EQ(v["voices"][3]["v"], 3);
    EXPECT_EQ(v["voices"][3]["start"], "0x01000");
    EXPECT_EQ(v["voices"][3]["pitch"], "0x1000");
    EXPECT_EQ(v["ctrl"], "0xC000");
    const json st = run(R"({"cmd":"spu_status"})");
    EXPECT_EQ(st["ctrl"], "0xC000");
    for (const char* k :
         {"render_blocks", "sample_queries", "sample_checks", "sample_pumps", "sweep_main", "capture_pos"})
        EXPECT_TRUE(st.contains(k)) << k;
    EXPECT_EQ(run(R"({"cmd":"card_buffer_dump","slot":2})")["error"], "bad slot");
    EXPECT_EQ(run(R"({"cmd":"card_buffer_dump","len":0})")["error"], "bad len");
    EXPECT_EQ(run(R"({"cmd":"card_buffer_dump","offset":131072})")["error"], "slot empty or read failed");
    // SPU and audio failures use the key err.
    EXPECT_EQ(run(R"({"cmd":"audio_wav"})")["err"], "missing path");
    EXPECT_EQ(run(R"({"cmd":"audio_wav","path":"x.wav","tap":4})")["err"], "dump failed (bad tap/path or empty ring)");
    timers_write(PSX_TIMERS_BASE + 4, 0x0358);
    const json t = run(R"({"cmd":"timers_state"})");
    ASSERT_EQ(t["timers"].size(), 3u);
    EXPECT_EQ(t["timers"][0]["mode"].get<std::string>().size(), 6u);
    EXPECT_EQ(run(R"({"cmd":"dma_trace_clear"})")["ok"], true);
    const json d = run(R"({"cmd":"dma_trace_dump","count":5})");
    EXPECT_EQ(d["total"], 0);
    EXPECT_EQ(d["emitted"], 0);
    EXPECT_EQ(run(R"({"cmd":"dma_state"})")["channels"].size(), 7u);
    i_mask = 0;
    const json c = run(R"({"cmd":"cycles_to_next_event"})");
    EXPECT_EQ(c["timers"], 4294967295u);
    EXPECT_EQ(run(R"({"cmd":"irq_state"})")["i_mask"], "0x00000000");
    EXPECT_EQ(run(R"({"cmd":"sio_state"})")["ok"], true);
    EXPECT_EQ(run(R"({"cmd":"card_handoff","count":1000})")["count"], 0);
    EXPECT_EQ(run(R"({"cmd":"vblank_rate"})")["video_standard"], "NTSC");
    cdrom_init();
    EXPECT_EQ(run(R"({"cmd":"cdrom_state"})")["has_disc"], 0);
    EXPECT_EQ(run(R"({"cmd":"cdrom_trace_clear"})")["ok"], true);
    EXPECT_EQ(run(R"({"cmd":"cdrom_trace_dump","count":10})")["emitted"], 0);
    EXPECT_LE(run(R"({"cmd":"cdrom_sector_dump","len":5000})")["len"], 2340);
    EXPECT_EQ(run(R"({"cmd":"cdrom_command_history","frame_lo":100,"frame_hi":90})")["emitted"], 0);
    EXPECT_EQ(run(R"({"cmd":"disc_select"})")["error"], "no multi-disc roster registered");
    const char* roster[2] = {"/nonexistent/a \"1\".iso", "/nonexistent/b.iso"};
    cdrom_disc_roster_set(roster, 2, 1);
    const json sel = run(R"({"cmd":"disc_select","n":5})");
    EXPECT_EQ(sel["ok"], false);
    EXPECT_EQ(sel["discs"][0], "/nonexistent/a \"1\".iso");
    EXPECT_EQ(run(R"({"cmd":"disc_select"})")["ok"], true);
    // Changes from the debug server go through the tray and are logged with their origin.
    auto newest = [&] { return run(R"({"cmd":"disc_tray_log"})")["records"].back(); };
    EXPECT_EQ(newest()["origin"], "debug_select");
    EXPECT_EQ(newest()["requested"], 5);
    run(R"({"cmd":"cd_reinsert"})");
    EXPECT_EQ(newest()["origin"], "debug_reinsert");
    const json menu = run(R"({"cmd":"runtime_menu","op":"status"})");
    EXPECT_EQ(menu["ok"], true);
    EXPECT_EQ(menu["open"], false);
    EXPECT_EQ(menu["tray_events"], run(R"({"cmd":"disc_tray_log"})")["total"]);
    const json reset = run(R"({"cmd":"runtime_menu","op":"reset"})");
    EXPECT_EQ(reset["ok"], false);
    EXPECT_EQ(reset["mounted"], menu["mounted"]);
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(run(R"({"cmd":"cdrom_instant_rate","n":10000})")["instant_max_per_frame"], 4096);
    EXPECT_LE(run(R"({"cmd":"cdrom_bursts","count":500})")["bursts"].size(), 128u);
    EXPECT_EQ(run(R"({"cmd":"cd_read_log","max_entries":0})")["entries"].size(), 0u);
    // Replies that wrap another module's JSON members are whole objects.
    for (const char* c : {"data_shards",    "vsync_query_hle", "warm_cd_route",  "idle_skip",      "ce_profile",
                          "dispatch_tail",  "cdrom_timing",    "dispatch_check", "starv_ring",     "bios_info",
                          "bioscall_dump",  "mc_status",       "pace_state",     "audio_stats",    "freeze_check",
                          "capture_freeze", "get_snapshots",   "pad_status",     "overlay_status", "rewind_status"})
        EXPECT_EQ(run(std::string("{\"cmd\":\"") + c + "\"}")["ok"], true) << c;
}

TEST_F(DebugCommands, GpuStateDoesNotCountAsAGuestRead) {
    gpu_init();
    g_gpu.gpustat_poll_count = 7;
    const json g = run(R"({"cmd":"gpu_state"})");
    EXPECT_TRUE(g["ok"]);
    EXPECT_EQ(g_gpu.gpustat_poll_count, 7);
    EXPECT_EQ(g["gpustat"].get<std::string>().rfind("0x", 0), 0u);
}

TEST_F(DebugCommands, HostCommandsUseTheHostServices) {
    const int depth = psx_host_pause_depth();
    EXPECT_EQ(run(R"({"cmd":"host_pause","on":1})")["depth"], depth + 1);
    EXPECT_EQ(run(R"({"cmd":"host_pause","on":0})")["depth"], depth);
    EXPECT_EQ(run(R"({"cmd":"host_pause","on":0})")["depth"], depth);  // a pop at the bottom changes nothing
    const json k = run(R"({"cmd":"debug_key","key":5})");
    EXPECT_EQ(k["ok"], false);
    EXPECT_EQ(k["state"], "unavailable (debug tools not built)");
    EXPECT_EQ(run(R"({"cmd":"debug_key","key":42})")["state"], "");
    EXPECT_TRUE(run(R"({"cmd":"stack_profile"})")["sp"].is_object());
    EXPECT_EQ(run(R"({"cmd":"load_transitions"})")["ok"], true);
    // Headless: the presenter has no readback, and the reserved name is given back.
    const fs::path dir = fs::temp_directory_path() / ("psxv_debug_present_shot_" + std::to_string(getpid()));
    fs::remove_all(dir);
    setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    const uint8_t headless = g_headless;
    g_headless = 1;
    EXPECT_EQ(run(R"({"cmd":"present_shot"})")["ok"], false);
    EXPECT_FALSE(fs::exists(dir / "psx_present_shot.png"));
    g_headless = 0;
    const json staged = run(R"({"cmd":"present_shot","path":"s.png"})");
    EXPECT_EQ(staged["staged"], true);
    EXPECT_EQ(staged["path"], (dir / "s.png").string());
    EXPECT_EQ(run(R"({"cmd":"present_shot","path":"../s.png"})")["error"], "cannot open file");
    g_headless = headless;
    // The OSD's text layer, once a message is up.
    host_osd_reset();
    EXPECT_EQ(run(R"({"cmd":"host_osd_shot"})")["error"], "need path");
    EXPECT_EQ(run(R"({"cmd":"host_osd_shot","path":"osd.png"})")["error"], "no host OSD text image");
    host_osd_push("Disc 2 inserted", 5000);
    const json osd = run(R"({"cmd":"host_osd_shot","path":"osd.png"})");
    ASSERT_EQ(osd["ok"], true) << osd.dump();
    EXPECT_GT(osd["width"].get<int>(), 8 * 15);
    EXPECT_EQ(png_size(dir / "osd.png"), std::make_pair(osd["width"].get<int>(), osd["height"].get<int>()));
    host_osd_reset();
    unsetenv("PSX_DIAG_DIR");
    fs::remove_all(dir);
}

// The overlay and rewind replies follow the history and the browser as they are.
TEST_F(DebugCommands, OverlayAndRewindRepliesShowTheBrowser) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_debug_overlay_" + std::to_string(getpid()));
    fs::remove_all(dir);
    setenv("PSX_DIAG_DIR", dir.c_str(), 1);
    const struct {
        const char* request;
        const char* error;
    } refusals[] = {{R"({"cmd":"overlay_image","panel":"rewind"})", "panel and path required"},
                    {R"({"cmd":"overlay_image","path":"a.png"})", "panel and path required"},
                    {R"({"cmd":"overlay_image","panel":"menu","path":"a.png"})", "panel must be save_states or rewind"},
                    {R"({"cmd":"overlay_image","panel":"rewind","path":"a.png"})", "overlay is not open"},
                    {R"({"cmd":"overlay_image","panel":"save_states","path":"a.png"})", "overlay is not open"}};
    for (const auto& r : refusals) EXPECT_EQ(run(r.request)["error"], r.error) << r.request;
    EXPECT_EQ(run(R"({"cmd":"rewind_status"})")["enabled"], false);

    setenv("PSX_REWIND", "1", 1);
    psx_rewind_configure(0, 0x80010000u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1180);
    const json st = run(R"({"cmd":"rewind_status"})");
    EXPECT_EQ(st["enabled"], true);
    EXPECT_EQ(st["open"], true);
    EXPECT_EQ(st["snaps"], 0);
    EXPECT_EQ(st["hd_residency_bytes"], 0);
    const json ov = run(R"({"cmd":"overlay_status"})");
    EXPECT_EQ(ov["rewind_open"], true);
    EXPECT_EQ(ov["save_menu_open"], false);
    const json img = run(R"({"cmd":"overlay_image","panel":"rewind","path":"strip.png"})");
    ASSERT_EQ(img["ok"], true) << img.dump();
    EXPECT_EQ(png_size(dir / "strip.png"), std::make_pair(640, 176));
    EXPECT_EQ(run(R"({"cmd":"overlay_image","panel":"rewind","path":"../strip.png"})")["error"],
              "overlay PNG write failed");
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(run(R"({"cmd":"overlay_status"})")["rewind_blocked"], true);
    EXPECT_EQ(run(R"({"cmd":"rewind_status"})")["open"], false) << "a block closes the browser";
    psx_rewind_set_title_blocked(0);
    psx_rewind_shutdown();
    unsetenv("PSX_REWIND");
    unsetenv("PSX_DIAG_DIR");
    fs::remove_all(dir);
}

TEST_F(DebugCommands, PostShaderTakesOnlyPresetsOfTheShippedFolder) {
    for (const char* bad : {"../x.pfx", "/etc/passwd", "sub/x.pfx", "sub\\\\x.pfx", "x.txt", ".pfx", "C:x.pfx"}) {
        const json r = run(std::string(R"({"cmd":"post_shader","name":")") + bad + R"("})");
        EXPECT_EQ(r["ok"], false) << bad;
        EXPECT_EQ(r["error"], "name must be a .pfx file of the presets folder") << bad;
    }
    const fs::path presets = fs::path(plat_path_executable_dir()) / "presets";
    const std::string name = "debug_" + std::to_string(getpid()) + ".pfx";
    fs::create_directories(presets);
    std::ofstream(presets / name) << "pfx 1\npass a\nshader builtin:blur\nuniform u_amt 0.25 0.5\n";
    psx_host_set_post_uniform("u_live", 1, 2, 3, 4);
    const json r = run(R"({"cmd":"post_shader","name":")" + name + R"("})");
    EXPECT_EQ(r["loaded"], 1);
    EXPECT_EQ(r["status"], "parsed: 1 passes");
    EXPECT_EQ(r["path"], (presets / name).string());
    EXPECT_EQ(r["uniforms"]["u_amt"], json::parse("[0.25,0.5,0,0]")) << r.dump();
    EXPECT_EQ(r["uniforms"]["u_live"], json::parse("[1,2,3,4]")) << r.dump();
    const json off = run(R"({"cmd":"post_shader","name":"off"})");
    EXPECT_EQ(off["loaded"], 0);
    fs::remove(presets / name);
}

// The post-processing and movie-filter switches: what each keeps, what it refuses.
TEST_F(DebugCommands, PostProcessingAndMovieFilterSwitches) {
    run(R"({"cmd":"bloom","strength":0.5,"threshold":0.6})");
    gl_renderer_set_fmv_filter(1);
    struct Case {
        const char* request;
        const char* key;
        json want;
    } cases[] = {
        {R"({"cmd":"post_aa","mode":3})", "mode", 3},
        {R"({"cmd":"post_aa","mode":7})", "mode", 0},
        {R"({"cmd":"post_aa"})", "gpu_us", 0.0},
        {R"({"cmd":"bloom","strength":2.5})", "strength", 0.5},
        {R"({"cmd":"bloom","strength":1.25})", "strength", 1.25},
        {R"({"cmd":"bloom","threshold":0})", "threshold", 0.6},
        {R"({"cmd":"bloom","threshold":0.75})", "threshold", 0.75},
        {R"({"cmd":"fmv_filter","mode":4})", "mode", 4},
        {R"({"cmd":"fmv_filter","mode":-2,"measure":-1})", "mode", 4},
        {R"({"cmd":"fmv_filter","mode":-1})", "mode", 1},
        {R"({"cmd":"fmv_filter","mode":5})", "error", "mode must be -1..4 and measure must be 0 or 1"},
        {R"({"cmd":"fmv_filter","measure":2})", "error", "mode must be -1..4 and measure must be 0 or 1"},
    };
    for (const Case& c : cases) {
        const json r = run(c.request);
        ASSERT_TRUE(r.contains(c.key)) << c.request << " " << r.dump();
        if (r[c.key].is_number_float()) EXPECT_NEAR(r[c.key].get<double>(), c.want.get<double>(), 1e-3) << c.request;
        else EXPECT_EQ(r[c.key], c.want) << c.request;
    }
    gl_renderer_set_post_aa(0);
    gl_renderer_set_bloom(0);
}

TEST_F(DebugCommands, IoTraceRings) {
    run(R"({"cmd":"mmio_clear"})");
    run(R"({"cmd":"rtrace_clear"})");
    const uint64_t mmio_writes = s_fp.mmio_writes;
    debug_server_trace_mmio_write(0x1F801814, 0x03000000, 4);  // GP1: both rings
    debug_server_trace_mmio_write(0x1F801810, 0xE1000000, 4);
    EXPECT_EQ(s_fp.mmio_writes, mmio_writes + 2);
    EXPECT_EQ(run(R"({"cmd":"mmio_dump"})")["emitted"], 2);
    const json one = run(R"({"cmd":"mmio_dump","addr":"0x1F801810"})");
    ASSERT_EQ(one["emitted"], 1);
    EXPECT_EQ(one["entries"][0]["val"], "0xE1000000");
    const json gp1 = run(R"({"cmd":"gp1_dump"})");
    ASSERT_EQ(gp1["emitted"], 1);
    EXPECT_EQ(gp1["entries"][0]["val"], "0x03000000");
    // Reads are kept when they overlap an armed range (the defaults: CD-ROM registers, I_STAT/I_MASK).
    debug_server_trace_mmio_read(0x1F801803, 1, 1);
    debug_server_trace_mmio_read(0x1F80106E, 1, 4);  // its last bytes reach I_STAT
    debug_server_trace_mmio_read(0x1F801804, 1, 1);  // the GPU port: not armed
    EXPECT_EQ(run(R"({"cmd":"rtrace_stats"})")["total"], 2);
    EXPECT_EQ(run(R"({"cmd":"rtrace_dump","newest":1})")["entries"][0]["addr"], "0x1F80106E");
    for (int i = 0; i < 6; i++) run(R"({"cmd":"rtrace_arm","lo":"0x1F801040","hi":"0x1F801050"})");
    EXPECT_EQ(run(R"({"cmd":"rtrace_arm","lo":1,"hi":2})")["error"], "max ranges reached");
    EXPECT_EQ(run(R"({"cmd":"rtrace_ranges"})")["ranges"].size(), 8u);
    // The bus hands the trace the reads of a range armed later too.
    g_psx_io_trace_hook = 1;
    (void)psx_read_half(0x1F801044);
    g_psx_io_trace_hook = 0;
    EXPECT_EQ(run(R"({"cmd":"rtrace_dump","newest":1})")["entries"][0]["addr"], "0x1F801044");
}

// The bus itself feeds the hooks: guest stores with the word they replace,
// I/O accesses, and RAM word reads while a read watch is armed.
TEST_F(DebugCommands, TheBusFeedsTheHooks) {
    run(R"({"cmd":"wtrace_all_reset"})");
    run(R"({"cmd":"wtrace_trans_reset"})");
    run(R"({"cmd":"mmio_clear"})");
    psx_set_guest_write_hook(1);
    psx_write_word(0x80097424, 5);
    psx_write_word(0xA0097424, 6);  // a mirror: the address the hook sees is reduced
    psx_write_byte(0x1F800010, 7);
    psx_set_guest_write_hook(0);
    psx_write_word(0x80012340, 1);  // no hook while the server is not listening
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_stats"})")["total"], 3);
    const json t = run(R"({"cmd":"wtrace_trans_dump"})");
    ASSERT_GE(t["emitted"], 1);
    EXPECT_EQ(t["entries"][t["emitted"].get<int>() - 1]["old"], "0x00000005");
    EXPECT_EQ(t["entries"][t["emitted"].get<int>() - 1]["new"], "0x00000006");
    const json all = run(R"({"cmd":"wtrace_all_dump","newest":1,"count":1})");
    EXPECT_EQ(all["entries"][0]["addr"], "0x1F800010");
    run(R"({"cmd":"rtrace_clear"})");
    psx_write_word(0x1F801814, 0x04000000);  // no I/O trace while the server is not listening
    (void)psx_read_word(0x1F801070);
    EXPECT_EQ(run(R"({"cmd":"mmio_dump"})")["emitted"], 0);
    EXPECT_EQ(run(R"({"cmd":"rtrace_stats"})")["total"], 0);
    g_psx_io_trace_hook = 1;
    psx_write_word(0x1F801814, 0x03000000);
    EXPECT_EQ(run(R"({"cmd":"gp1_dump"})")["entries"][0]["val"], "0x03000000");
    (void)psx_read_word(0x1F801070);
    EXPECT_EQ(run(R"({"cmd":"rtrace_dump","newest":1})")["entries"][0]["addr"], "0x1F801070");
    run(R"({"cmd":"record_frame","frame":)" + std::to_string(s_frame_count) + "}");
    setenv("PSX_READ_WATCH", "0x97420,0x97430", 1);
    debug_read_watch_from_env();
    EXPECT_EQ(g_ram_read_watch_active, 1);
    EXPECT_EQ(psx_read_word(0x80097424), 6u);
    const json r = run(R"({"cmd":"record_frame_dump","kind":4})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["addr"], "0x00097424");
    // The frame recorder takes every I/O read, also of a word no read range holds.
    (void)psx_read_word(0x1F801814);
    const json io = run(R"({"cmd":"record_frame_dump","kind":3})");
    ASSERT_FALSE(io["entries"].empty()) << io.dump();
    EXPECT_EQ(io["entries"].back()["addr"], "0x1F801814");
    setenv("PSX_READ_WATCH", "0,0", 1);
    debug_read_watch_from_env();
    unsetenv("PSX_READ_WATCH");
    g_psx_io_trace_hook = 0;
}

TEST_F(DebugCommands, CoreRingsListTheNewestOldestFirst) {
    for (uint32_t i = 0; i < 40; i++) psx_write_word(0x80079D44, i);
    const json d = run(R"({"cmd":"d44_ring"})");
    ASSERT_EQ(d["entries"].size(), 32u);
    EXPECT_EQ(d["total"], g_d44_seq);
    EXPECT_EQ(d["entries"][0]["seq"], g_d44_seq - 32);
    EXPECT_EQ(d["entries"][31]["new"], "0x00000027");
    EXPECT_EQ(d["entries"][31]["old"], "0x00000026");
    // A ring of 5000 deliveries: count 10 lists the last ten, a frame filter fewer.
    for (uint64_t q = 0; q < 5000; q++) {
        g_irqctx_ring[q % PSX_IRQCTX_RECORDS] = PsxIrqCtxRecord{};
        g_irqctx_ring[q % PSX_IRQCTX_RECORDS].seq = q;
        g_irqctx_ring[q % PSX_IRQCTX_RECORDS].frame = uint32_t(q / 4);
    }
    const uint64_t saved = g_irqctx_seq;
    g_irqctx_seq = 5000;
    const json i = run(R"({"cmd":"irqctx_ring","count":10})");
    ASSERT_EQ(i["emitted"], 10);
    EXPECT_EQ(i["entries"][0]["seq"], 4990);
    EXPECT_EQ(i["entries"][9]["seq"], 4999);
    EXPECT_EQ(run(R"({"cmd":"irqctx_ring","count":10,"frame_lo":1249})")["emitted"], 4);
    g_irqctx_seq = saved;
    EXPECT_LE(run(R"({"cmd":"disp_ring","count":500})")["entries"].size(), 128u);
    const json h = run(R"({"cmd":"dma_hold_ring","count":0})");
    EXPECT_EQ(h["emitted"], 0);
    EXPECT_EQ(h["total"], 0);
    EXPECT_EQ(run(R"({"cmd":"irq_exc_stats"})")["src"].size(), 12u);
    EXPECT_EQ(run(R"({"cmd":"pgxp_hook_stats"})")["active_only"], true);
    EXPECT_EQ(run(R"({"cmd":"dma_hold_stats"})")["native_fallbacks"], 0);
    EXPECT_TRUE(run(R"({"cmd":"sp_ring"})")["entries"].is_array());
}

TEST_F(DebugCommands, SaveStateRequestsAndCardManager) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {R"({"cmd":"savestate","slot":12,"op":"save"})", "slot 12 out of range (0..11)"},
        {R"({"cmd":"savestate","slot":-1,"op":"save"})", "missing slot"},
        {R"({"cmd":"savestate","op":"save"})", "missing slot"},
        {R"({"cmd":"savestate","slot":3})", "missing op"},
        {R"({"cmd":"savestate","slot":"3","op":"Save"})", "op must be save|load"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.line)["error"], c.error) << c.line;
    const json st = run(R"({"cmd":"savestate_status"})");
    EXPECT_EQ(st["ok"], true);
    EXPECT_TRUE(st.contains("pending"));
    EXPECT_TRUE(run(R"({"cmd":"snapshot_status"})").contains("safe"));
    const json m = run(R"({"cmd":"card_mgr_trace","count":5,"newest":1})");
    EXPECT_EQ(m["total"], 0);
    EXPECT_EQ(m["entries"].size(), 0u);
    EXPECT_EQ(run(R"({"cmd":"card_mgr_clear"})")["ok"], true);
    const json t = run(R"({"cmd":"card_txn_dump","slot":1})");
    EXPECT_EQ(t["slot_filter"], 1);
    EXPECT_EQ(t["emitted"], 0);
    EXPECT_EQ(t["entries"].size(), 0u);
}

// A transaction record's byte arrays hold min(bytes, 256) elements.
TEST_F(DebugCommands, CardTransactionRecordWriter) {
    for (uint16_t bytes : {uint16_t(1), uint16_t(300)}) {
        SioCardTxn t{};
        t.seq = 7;
        t.cmd = 0x52;
        t.bytes = bytes;
        t.outcome = 2;
        t.sent[0] = 0x81;
        t.answered[0] = 0xFF;
        const json j = json::parse(card_txn_json(t, 1));
        EXPECT_EQ(j["tx"].size(), bytes < 256 ? bytes : 256u);
        EXPECT_EQ(j["rx"].size(), bytes < 256 ? bytes : 256u);
        EXPECT_EQ(j["tx"][0], "0x81");
        EXPECT_EQ(j["end_reason"], "abort_reselect");
        EXPECT_EQ(j["live"], true);
        EXPECT_EQ(j["cmd"], "0x52");
    }
}

TEST_F(DebugCommands, BootSummaryGroupsWritesByAddress) {
    run(R"({"cmd":"wtrace_boot_reset"})");
    for (uint32_t v : {5u, 6u, 6u, 0xFFu}) debug_server_trace_write_check(0x97424, 0, v, 4);
    debug_server_trace_write_check(0x97428, 0, 0, 4);
    const json j = run(R"({"cmd":"wtrace_boot_summary"})");
    ASSERT_EQ(j["distinct"], 2);
    EXPECT_EQ(j["overflow"], false);
    const json& a = j["entries"][0];
    EXPECT_EQ(a["addr"], "0x00097424");
    EXPECT_EQ(a["writes"], 4);
    EXPECT_EQ(a["transition_count"], 3);
    EXPECT_EQ(a["transitions"], json::array({"0x00000005", "0x00000006", "0x000000FF"}));
    EXPECT_EQ(a["has_ff"], true);
    EXPECT_EQ(a["max_new"], "0x000000FF");
    EXPECT_EQ(a["first_nonzero_new"], "0x00000005");
    EXPECT_FALSE(j["entries"][1].contains("first_nonzero_seq"));
    const json one = run(R"({"cmd":"wtrace_boot_summary","max_addrs":1})");
    EXPECT_EQ(one["distinct"], 1);
    EXPECT_EQ(one["overflow"], true);
    EXPECT_EQ(one["entries"][0]["writes"], 4);
}

TEST_F(DebugCommands, BootAllWritesAndTransitionRings) {
    run(R"({"cmd":"wtrace_all_reset"})");
    run(R"({"cmd":"wtrace_trans_reset"})");
    run(R"({"cmd":"wtrace_boot_reset"})");
    debug_server_trace_write_check(0x97424, 5, 5, 4);  // no change: boot ring only
    debug_server_trace_write_check(0x97424, 5, 6, 4);
    debug_server_trace_write_check(0x12340, 0, 1, 1);  // outside every list: all-writes only
    const json t = run(R"({"cmd":"wtrace_trans_dump"})");
    ASSERT_EQ(t["emitted"], 1);
    EXPECT_EQ(t["entries"][0]["old"], "0x00000005");
    EXPECT_EQ(t["entries"][0]["new"], "0x00000006");
    EXPECT_EQ(run(R"({"cmd":"wtrace_boot_stats"})")["stored"], 2);
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_stats"})")["total"], 3);
    const json all = run(R"({"cmd":"wtrace_all_dump","newest":1,"count":1})");
    EXPECT_EQ(all["entries"][0]["addr"], "0x00012340");
    // Each record keeps its place, width, value and frame, oldest first as asked.
    debug_server_trace_write_check(0x1F8003FE, 0, 0xBEEF, 2);
    const json old = run(R"({"cmd":"wtrace_all_dump","count":4})");
    ASSERT_EQ(old["emitted"], 4);
    const struct {
        const char *addr, *nw;
        int w;
    } want[] = {{"0x00097424", "0x00000005", 4},
                {"0x00097424", "0x00000006", 4},
                {"0x00012340", "0x00000001", 1},
                {"0x1F8003FE", "0x0000BEEF", 2}};
    for (int i = 0; i < 4; i++) {
        const json& e = old["entries"][i];
        EXPECT_EQ(e["seq"], i);
        EXPECT_EQ(e["addr"], want[i].addr);
        EXPECT_EQ(e["new"], want[i].nw);
        EXPECT_EQ(e["w"], want[i].w);
        EXPECT_EQ(e["frame"], uint32_t(s_frame_count));
    }
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_dump","newest":1,"count":1})")["entries"][0]["seq"], 3);
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_dump","addr_lo":"0x1F800000","count":4})")["emitted"], 1);
    // Writes of later frames, one frame writing nothing, keep their own frames.
    const uint64_t f0 = s_frame_count;
    for (const uint64_t f : {f0 + 2, f0 + 3, f0 + 3, f0 + 7}) {
        s_frame_count = f;
        debug_server_trace_write_check(0x12344, 0, uint32_t(f), 4);
    }
    const json later = run(R"({"cmd":"wtrace_all_dump","count":8})");
    ASSERT_EQ(later["emitted"], 8);
    const uint64_t frames[] = {f0, f0, f0, f0, f0 + 2, f0 + 3, f0 + 3, f0 + 7};
    for (int i = 0; i < 8; i++) EXPECT_EQ(later["entries"][i]["frame"], uint32_t(frames[i])) << i;
    run(R"({"cmd":"wtrace_all_reset"})");
    debug_server_trace_write_check(0x12348, 0, 1, 4);  // the frame it resets in is marked again
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_dump"})")["entries"][0]["frame"], uint32_t(f0 + 7));
    s_frame_count = f0;
    EXPECT_EQ(run(R"({"cmd":"wtrace_trans_dump","seq_lo":5})")["emitted"], 0);
    EXPECT_EQ(run(R"({"cmd":"wtrace_trans_stats"})")["env_error"], "");

    struct Case {
        const char* text;
        int ranges;
        const char* why;
    } cases[] = {
        {"100 - 200 , 300-400", 2, nullptr},
        {" \t100-200", 1, nullptr},
        {"80097420-80097430", 1, nullptr},
        {"100-80", 0, "range 1: hi must exceed lo (physical)"},
        {"100-200;300-400", 0, "range 2: expected hex lo-hi"},
        {"100-200,", 0, "range 2: expected hex lo-hi"},
        {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", 0, "more than 8 ranges"},
    };
    for (const Case& c : cases) {
        TraceRange r[8];
        int n = -1;
        const char* why = debug_parse_boot_ranges(c.text, r, &n);
        if (c.why) {
            ASSERT_NE(why, nullptr) << c.text;
            EXPECT_STREQ(why, c.why);
        } else {
            EXPECT_EQ(why, nullptr) << c.text << ": " << why;
            EXPECT_EQ(n, c.ranges);
        }
    }
}
