// The demo disc through the program with the overlay cache on: the first run
// captures the demo's code as the BIOS loaded it; compiled by the staged
// toolchain's command, the units make the next run execute the demo natively,
// drawing the frames of the interpreted run.
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "overlay/codegen_host.h"
#include "overlay_fixture.h"
#include "overlay_product.h"
#include "tests/enhance/enhance_product_util.h"

using namespace ovtest;

namespace {

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = read_file(p.string());
    return std::string(b.begin(), b.end());
}

uint64_t fnv(const std::string& b) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (char c : b) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    return h;
}

std::vector<uint8_t> unbase64(const std::string& s) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
            : c >= 'a' && c <= 'z'   ? c - 'a' + 26
            : c >= '0' && c <= '9'   ? c - '0' + 52
            : c == '+'               ? 62
            : c == '/'               ? 63
                                     : -1;
        if (v < 0) break;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) out.push_back(uint8_t(acc >> (bits -= 8)));
    }
    return out;
}

class OverlayDemo : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-overlay-demo-" + std::to_string(getpid()));
        if (!fs::exists(fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        ASSERT_TRUE(stage_product(dir, fs::path(PSXV_GUEST_DIR) / "demo.exe", "psxvantro demo", dir / "demo.iso"));
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    int run(const std::string& toml, const std::string& frames, const std::string& log, const std::string& env = "",
            int exit_at = 3000) {
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 180 ./bin/psxvantro --game '" + (dir / toml).string() + "' --disc '" +
            (dir / "demo.iso").string() + "' --memcard-dir '" + (dir / "cards").string() +
            "' --headless --capture-out '" + (dir / frames).string() + "' --capture-every 30 --exit-at-frame " +
            std::to_string(exit_at) + " > " + log + " 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Every frame of the interpreted run, byte for byte, in the named run's captures.
    void expect_interpreted_frames(const std::string& run) {
        size_t frames = 0;
        for (const auto& e : fs::directory_iterator(dir / "interp")) {
            const fs::path other = dir / run / e.path().filename();
            ASSERT_TRUE(fs::exists(other)) << other;
            EXPECT_EQ(read_file(e.path().string()), read_file(other.string())) << e.path().filename();
            frames++;
        }
        EXPECT_GT(frames, 5u);
    }
    // The compiled libraries in the overlay cache.
    size_t libraries() {
        size_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir / "bin" / "cache", ec), end; !ec && it != end; it.increment(ec))
            n += it->path().extension() == ".so";
        return n;
    }
    long long native_calls(const std::string& log) { return loader_count(log, 1); }
    long long interpreted(const std::string& log) { return loader_count(log, 2); }
    long long loader_count(const std::string& log, int which) {
        std::smatch m;
        const std::string t = text_of(dir / log);
        return std::regex_search(
                   t, m,
                   std::regex(
                       "overlay loader: \\d+ libraries, \\d+ candidates, (\\d+) native calls, (\\d+) interpreted"))
            ? std::atoll(m[which].str().c_str())
            : -1;
    }
};

}  // namespace

TEST_F(OverlayDemo, CapturedDemoRunsNativeAndDrawsTheInterpretedFrames) {
    ASSERT_EQ(run("plain.toml", "interp", "interp.log"), 0) << text_of(dir / "interp.log");
    ASSERT_EQ(run("game.toml", "first", "first.log"), 0) << text_of(dir / "first.log");
    const std::string first = text_of(dir / "first.log");
    EXPECT_NE(first.find("psxvantro: overlay autocompile enabled (gcc)"), std::string::npos) << first;

    // The capture: named by its content, holding the demo's code as it was loaded.
    const fs::path store = dir / "bin" / "overlay_captures.json";
    const std::string cap = text_of(store);
    ASSERT_FALSE(cap.empty()) << first;
    char name[32];
    std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(fnv(cap)));
    EXPECT_TRUE(fs::exists(fs::path(store.string() + ".d") / name)) << name;
    const std::vector<uint8_t> exe = read_file((dir / "disc" / "SLUS_000.01").string());
    ASSERT_GT(exe.size(), 0x800u);
    uint32_t t_addr = 0;
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    size_t checked = 0;
    // Each window by plain search: a regular expression over the whole capture
    // recurses once per character it skips.
    const auto field = [&](size_t from, const char* open, char close, std::string* out) -> size_t {
        const size_t a = cap.find(open, from);
        if (a == std::string::npos) return a;
        const size_t b = cap.find(close, a + std::strlen(open));
        if (b == std::string::npos) return b;
        *out = cap.substr(a + std::strlen(open), b - a - std::strlen(open));
        return b;
    };
    static const char kLoad[] = "\"load_addr\": \"0x";
    for (size_t at = cap.find(kLoad); at != std::string::npos; at = cap.find(kLoad, at + 1)) {
        std::string b64, pcs;
        const size_t b = field(at, "\"bytes_b64\": \"", '"', &b64);
        if (b == std::string::npos || field(b, "\"executed_pcs\": [", ']', &pcs) == std::string::npos) break;
        const uint32_t load = uint32_t(std::strtoul(cap.c_str() + at + std::strlen(kLoad), nullptr, 16));
        const std::vector<uint8_t> bytes = unbase64(b64);
        static const std::regex hex("0x([0-9A-F]{8})");
        for (std::sregex_iterator it(pcs.begin(), pcs.end(), hex), end; it != end; ++it) {
            const uint32_t pc = uint32_t(std::strtoul((*it)[1].str().c_str(), nullptr, 16));
            EXPECT_GE(pc, load);
            EXPECT_LT(pc - load, bytes.size());
            if (pc < t_addr || pc - t_addr + 4 > exe.size() - 0x800) continue;
            EXPECT_EQ(std::memcmp(bytes.data() + (pc - load), exe.data() + 0x800 + (pc - t_addr), 4), 0)
                << std::hex << pc;
            checked++;
        }
    }
    EXPECT_GT(checked, 100u) << cap.substr(0, 400);

    // The compile command as the program builds it.
    std::string out;
    ASSERT_EQ(ovtest::run(compile_command(dir, store), &out), 0) << out;
    EXPECT_NE(out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << out;

    ASSERT_EQ(run("game.toml", "second", "second.log"), 0) << text_of(dir / "second.log");
    EXPECT_GT(native_calls("second.log"), 0) << text_of(dir / "second.log");
    expect_interpreted_frames("second");
}

// The demo ends within a second, long before a periodic capture and its
// compile are due. What it ran stays in the capture store: the next start
// compiles it while the game plays (the start does not wait for it; as the
// demo ends first, its end waits for the compile), the frames staying those
// of the interpreted run. A start after that finds nothing new in the store
// and runs no compile, natively from the first instruction. A compile
// command that fails costs nothing but the native code.
TEST_F(OverlayDemo, TheNextStartCompilesWhatTheFirstRunCapturedWhileItPlays) {
    ASSERT_EQ(run("plain.toml", "interp", "interp.log"), 0) << text_of(dir / "interp.log");
    ASSERT_EQ(run("game.toml", "first", "first.log"), 0) << text_of(dir / "first.log");
    const std::string first = text_of(dir / "first.log");
    EXPECT_EQ(first.find("an earlier session"), std::string::npos) << first;
    ASSERT_GT(fs::file_size(dir / "bin" / "overlay_captures.json"), 0u);
    // A machine loaded enough to run the demo slowly lets a periodic capture's compile
    // finish while it plays: its libraries go, so the next start has the capture alone.
    // Without them the demo ran interpreted throughout.
    if (libraries() > 0) fs::remove_all(dir / "bin" / "cache");
    else EXPECT_EQ(native_calls("first.log"), 0) << first;

    ASSERT_EQ(run("game.toml", "second", "second.log"), 0) << text_of(dir / "second.log");
    std::string second = text_of(dir / "second.log");
    // A machine too loaded to finish the compile by the end of the wait: the
    // next starts go on with it, each not waiting to play either.
    for (int more = 0; more < 4 && second.find("the next start goes on with it") != std::string::npos; more++) {
        ASSERT_EQ(run("game.toml", "second", "second.log"), 0) << text_of(dir / "second.log");
        second = text_of(dir / "second.log");
    }
    const size_t started = second.find(
        "psxvantro: overlay autocompile: compiling the capture an earlier session left while "
        "the game plays\n");
    ASSERT_NE(started, std::string::npos) << second;
    // The game started without waiting: its BIOS ran before the compile ended.
    const size_t played = second.find("psxvantro runtime: executing from PC=");
    const size_t compiled = second.find("psxvantro: overlay autocompile: the earlier capture is compiled\n");
    ASSERT_NE(compiled, std::string::npos) << second;
    EXPECT_LT(started, played) << second;
    EXPECT_LT(played, compiled) << second;
    EXPECT_EQ(second.find("still compiling after"), std::string::npos) << second;
    expect_interpreted_frames("second");
    for (const auto& e : fs::recursive_directory_iterator(dir / "bin" / "cache"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_GT(libraries(), 0u);

    // The second session's end wrote the store again; its periodic captures
    // fall due by wall time, so that store may differ from the one compiled
    // (a start then compiles it, publishing nothing new). Once a compile saw
    // the store as it is, a start runs none.
    const std::string nothing_new =
        "psxvantro: overlay autocompile: nothing new in the capture store since its last compile\n";
    std::string third;
    for (int k = 0; k < 6 && third.find(nothing_new) == std::string::npos; k++) {  // a loaded machine takes more
        ASSERT_EQ(run("game.toml", "third", "third.log"), 0) << text_of(dir / "third.log");
        third = text_of(dir / "third.log");
    }
    EXPECT_NE(third.find(nothing_new), std::string::npos) << third;
    EXPECT_EQ(third.find("compiling the capture"), std::string::npos) << third;
    // The first run's periodic captures also fall due by wall time, so on a
    // loaded machine they can miss a routine or two the demo runs later: those
    // stay interpreted, but nearly every call runs natively.
    EXPECT_LT(interpreted("third.log") * 10, native_calls("third.log")) << third;
    expect_interpreted_frames("third");

    // A failing compile command: reported, and the game starts interpreted.
    fs::remove_all(dir / "bin" / "cache");
    std::ofstream(dir / "failing.toml") << text_of(dir / "game.toml") << "overlay_autocompile_cmd = \"exit 1\"\n";
    ASSERT_EQ(run("failing.toml", "failing", "failing.log"), 0) << text_of(dir / "failing.log");
    const std::string failing = text_of(dir / "failing.log");
    EXPECT_NE(failing.find("psxvantro: overlay autocompile: the compile of the earlier capture failed\n"),
              std::string::npos)
        << failing;
    EXPECT_EQ(native_calls("failing.log"), 0) << failing;
    expect_interpreted_frames("failing");
}

// The tcc tier: the translator's C compiled by tcc into the tier's own folder,
// the compiler named in each unit; the demo then runs natively as with gcc.
// Without a tcc the tier compiles nothing and the game stays interpreted.
TEST_F(OverlayDemo, TheTccTierBuildsItsUnitsWithTcc) {
    const std::string tcc = cghost::host_path_lookup("tcc");
    if (tcc.empty()) GTEST_SKIP() << "tcc is not installed";
    ASSERT_EQ(run("plain.toml", "interp", "interp.log"), 0) << text_of(dir / "interp.log");
    setenv("PSX_OVERLAY_BACKEND", "tcc", 1);
    // The first run captures (a periodic compile may land too); the second compiles what is left while it
    // plays (or, when the demo ends first, at its end); the third runs the units.
    const int first = run("game.toml", "first", "first.log"), second = run("game.toml", "second", "second.log");
    const int third = run("game.toml", "third", "third.log");
    // Every unit lies in the tier's folder and names its compiler.
    size_t units = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "bin" / "cache")) {
        if (e.path().extension() != ".so") continue;
        // A periodic compile the second run's end cut short leaves its scratch folder behind.
        if (e.path().string().find("/cache/tmp/") != std::string::npos) continue;
        units++;
        EXPECT_NE(e.path().string().find("/SLUS_000.01/tcc/linux-x64/"), std::string::npos) << e.path();
        std::string out;
        ovtest::run("readelf -p .comment '" + e.path().string() + "'", &out);
        EXPECT_NE(out.find("tcc version"), std::string::npos) << e.path() << out;
    }
    // No tcc on the way: the tier says so and compiles nothing.
    fs::create_directories(dir / "notcc");
    fs::create_symlink(cghost::host_path_lookup("python3"), dir / "notcc" / "python3");
    fs::remove_all(dir / "bin" / "cache");
    const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY PATH='" + (dir / "notcc").string() +
        "' SDL_AUDIODRIVER=dummy ./bin/psxvantro --game '" + (dir / "game.toml").string() + "' --disc '" +
        (dir / "demo.iso").string() + "' --memcard-dir '" + (dir / "cards").string() +
        "' --headless --exit-at-frame 600 > notcc.log 2>&1";
    const int none = std::system(cmd.c_str());
    unsetenv("PSX_OVERLAY_BACKEND");
    ASSERT_EQ(first, 0) << text_of(dir / "first.log");
    ASSERT_EQ(second, 0) << text_of(dir / "second.log");
    const std::string log = text_of(dir / "second.log");
    EXPECT_NE(log.find("psxvantro: tcc tier using bundled toolchain (" + (dir / "bin" / "overlay_toolchain").string() +
                       ") with " + tcc + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("psxvantro: overlay autocompile enabled (tcc)"), std::string::npos) << log;
    EXPECT_GT(units, 0u) << log;
    ASSERT_EQ(third, 0) << text_of(dir / "third.log");
    EXPECT_GT(native_calls("third.log"), 0) << text_of(dir / "third.log");
    expect_interpreted_frames("third");

    EXPECT_EQ(none, 0) << text_of(dir / "notcc.log");
    const std::string notcc = text_of(dir / "notcc.log");
    EXPECT_NE(notcc.find("psxvantro: tcc tier active but no tcc found (neither " +
                         (dir / "bin" / "overlay_toolchain" / "tcc").string() +
                         " nor one on PATH) (overlay gaps -> interpreter)\n"),
              std::string::npos)
        << notcc;
    EXPECT_EQ(notcc.find("overlay autocompile enabled"), std::string::npos) << notcc;
    EXPECT_EQ(libraries(), 0u);
}

// A game that stays in one loop never returns to the dispatcher by itself: the
// interpreter counts what it runs as it goes, so the periodic capture falls due
// and its compile lands while the loop spins; the loop then runs natively. The
// run is asked until its dispatcher has made a native call, however long the
// compile takes on a loaded machine, and then told to quit.
TEST_F(OverlayDemo, ASpinLoopIsCapturedCompiledAndRunNativelyWithinItsRun) {
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / "dbg_spin.exe", dir / "disc" / "SLUS_000.01",
                  fs::copy_options::overwrite_existing);
    const std::string mk = "xorriso -as mkisofs -quiet -V SPIN -o '" + (dir / "demo.iso").string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(("rm -f '" + (dir / "demo.iso").string() + "' && " + mk).c_str()), 0);
    using namespace enhance_test;
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd '" + dir.string() + "' && exec env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 600 " +
                "./bin/psxvantro --game '" + (dir / "game.toml").string() + "' --disc '" + (dir / "demo.iso").string() +
                "' --memcard-dir '" + (dir / "cards").string() + "' --headless --debug-port " + std::to_string(port) +
                " > spin.log 2>&1";
        },
        dir / "spin.log");
    ASSERT_GT(p.port, 0) << text_of(dir / "spin.log");
    const std::string status = poll_until(p, R"({"cmd":"overlay_loader_status"})", "dispatch_native", 1);
    EXPECT_GE(count(status, "dispatch_native"), 1) << status;
    if (p.running()) debug_request(p.port, R"({"cmd":"quit"})");
    const bool ended = wait_for([&] { return !p.running(); });
    const int st = p.finish();
    const std::string log = text_of(dir / "spin.log");
    ASSERT_TRUE(ended) << log;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
    EXPECT_EQ(log.find("an earlier session"), std::string::npos) << log;
    EXPECT_GT(libraries(), 0u) << log;
    EXPECT_GT(native_calls("spin.log"), 0) << log;
}

// The set-up host's generate step on the demo disc: the generator turns the
// boot program into units ahead of time, and the next start runs the demo
// natively from its entry, drawing the interpreted run's frames.
TEST_F(OverlayDemo, GenerateStepMakesTheDemoNativeFromTheFirstStart) {
    ASSERT_EQ(run("plain.toml", "interp", "interp.log"), 0) << text_of(dir / "interp.log");
    fs::create_directories(dir / "psxvantro");
    fs::copy_file(dir / "bin" / "overlay_toolchain" / "psxvantro_cli.py", dir / "psxvantro" / "psxvantro_cli.py");
    cghost::host_env_clear();
    cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", dir.string());
    cghost::host_setenv("KESTRELWATCHVANTRO_BUILD_DIR", (dir / "bin").string());
    cghost::host_setenv("HOME", dir.string());
    cghost::host_setenv("PATH", "/usr/bin:/bin");
    // The project lies under the system's temporary folder; the host refuses those.
    fs::create_directories(dir / "tmp");
    cghost::host_setenv("TMPDIR", (dir / "tmp").string());
    const fs::path was = fs::current_path();
    fs::current_path(dir);
    ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
    std::vector<std::pair<float, std::string>> calls;
    auto progress = [](void* u, float at, const char* t) {
        static_cast<std::vector<std::pair<float, std::string>>*>(u)->emplace_back(at, t ? t : "");
    };
    char out[512] = "", err[640] = "";
    const std::string disc = (dir / "demo.iso").string();
    const int ok = cghost::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, progress, &calls);
    fs::current_path(was);
    cghost::host_env_clear();
    ASSERT_EQ(ok, 1) << err;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1], std::make_pair(0.1f, std::string("Reading the boot program from the disc")));
    EXPECT_EQ(calls[2].first, 0.3f);
    EXPECT_EQ(calls[3], std::make_pair(0.6f, std::string("Translating the built-in BIOS")));
    EXPECT_EQ(calls[4], std::make_pair(0.9f, std::string("Writing the generated sources")));
    EXPECT_EQ(calls[5], std::make_pair(1.0f, std::string("Generate complete")));
    EXPECT_NE(text_of(dir / "generated" / "SLUS_000.01_dispatch.c").find("ok="), std::string::npos);
    // The built-in BIOS's backend, translated as the build translates it: the project's sources are complete.
    EXPECT_NE(text_of(dir / "psxvantro" / "generated" / "DiraRUVO_dispatch.c")
                  .find("PsxBiosBackend DiraRUVO_psx_bios_backend"),
              std::string::npos);
    EXPECT_GT(fs::file_size(dir / "psxvantro" / "generated" / "DiraRUVO_full.c"), 100000u);
    std::string check;
    const int st = ovtest::run("cd '" + dir.string() + "' && KESTRELWATCHVANTRO_PROJECT_ROOT='" + dir.string() +
                                   "' bin/psxvantro --setup-selfcheck",
                               &check);
    EXPECT_EQ(st, 0) << check;
    EXPECT_NE(check.find("\"bios_backends_present\": true,\n  \"sources_missing\": false,"), std::string::npos)
        << check;

    // The same user as the generate step's, whose key recorded the units.
    ASSERT_EQ(run("game.toml", "generated", "generated.log", "HOME='" + dir.string() + "'"), 0)
        << text_of(dir / "generated.log");
    EXPECT_GT(native_calls("generated.log"), 0) << text_of(dir / "generated.log");
    expect_interpreted_frames("generated");

    // A disc of another title is refused as a failed verification.
    std::ofstream(dir / "disc" / "SYSTEM.CNF", std::ios::trunc) << "BOOT = cdrom:\\SLUS_999.99;1\r\n";
    const std::string mk = "xorriso -as mkisofs -quiet -V OTHER -o '" + (dir / "other.iso").string() + "' '" +
        (dir / "disc").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    cghost::host_setenv("KESTRELWATCHVANTRO_PROJECT_ROOT", dir.string());
    cghost::host_setenv("KESTRELWATCHVANTRO_BUILD_DIR", (dir / "bin").string());
    cghost::host_setenv("PATH", "/usr/bin:/bin");
    cghost::host_setenv("TMPDIR", (dir / "tmp").string());
    fs::current_path(dir);
    ASSERT_TRUE(cghost::codegen_host_prepare_state(&cghost::kCodegenConfig));
    const std::string other = (dir / "other.iso").string();
    EXPECT_EQ(cghost::host_prepare_generate(other.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    fs::current_path(was);
    cghost::host_env_clear();
    EXPECT_STREQ(err, "Disc verification failed: the disc boots SLUS_999.99, not this game's SLUS_000.01");
}
