// The unit cache on the player's road, driven from outside the program: the
// build's own title configuration (no serial) finds the units it compiled; a
// quit ends a compile that would go on for minutes, leaving no compiler
// running and no half library in the cache; and a cache held to a small bound
// keeps the game's working set native while other units come and go.
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

const fs::path kBuild = fs::path(PSXV_MAIN_BIN).parent_path();

// A process that has ended: no longer listed, or a zombie nobody reaped yet.
bool process_gone(const std::string& pid) {
    return wait_for(
        [&] {
            const std::string st = slurp("/proc/" + pid + "/stat");
            const size_t close = st.rfind(')');
            return st.empty() || (close != std::string::npos && close + 2 < st.size() && st[close + 2] == 'Z');
        },
        30);
}

struct CacheRoad : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("demo.iso", "demo.exe", "demo"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        fs::copy_file(PSXV_DEV_BIN, dir / "psxv-dev");
        fs::copy(kBuild / "overlay_toolchain", dir / "overlay_toolchain", fs::copy_options::recursive);
        // The title configuration the build puts beside the program (the cache on
        // where a build kept a file of its own from before).
        std::string toml = slurp(kBuild / "game.toml");
        if (toml.find("overlay_cache = true") == std::string::npos) toml += "[runtime]\noverlay_cache = true\n";
        write_file(dir / "game.toml", toml);
    }
    // One headless start of the disc to its end (or frame); its log.
    std::string start(const std::string& log, const std::string& env = "", const std::string& end = "") {
        const int st = std::system(("cd " + quote(dir) + " && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
                                    " timeout -k 5 200 ./psxvantro --game game.toml --disc demo.iso --memcard-dir "
                                    "cards --headless " +
                                    end + " > " + log + " 2>&1")
                                       .c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(dir / log);
        return slurp(dir / log);
    }
    // Starts until the compile of the first start's capture has finished
    // (a loaded machine may need more than one start's wait).
    void warm(const std::string& env = "") {
        ASSERT_EQ(start("first.log", env).find("an earlier session"), std::string::npos);
        std::string log = start("second.log", env);
        for (int more = 0; more < 4 && log.find("the next start goes on with it") != std::string::npos; more++)
            log = start("second.log", env);
        ASSERT_NE(log.find("the earlier capture is compiled"), std::string::npos) << log;
    }
    static long long loader(const std::string& log, int which) {
        std::smatch m;
        static const std::regex line(
            "overlay loader: \\d+ libraries, \\d+ candidates, (\\d+) native calls, (\\d+) "
            "interpreted");
        return std::regex_search(log, m, line) ? std::atoll(m[which].str().c_str()) : -1;
    }
    // The unit libraries below the cache, with their last write.
    std::map<fs::path, fs::file_time_type> libraries(const fs::path& below) {
        std::map<fs::path, fs::file_time_type> libs;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(below, ec), e; !ec && it != e; it.increment(ec))
            if (it->path().extension() == ".so") libs[it->path()] = fs::last_write_time(it->path());
        return libs;
    }
};

TEST_F(CacheRoad, ATitleWithoutASerialLoadsItsUnitsOnTheThirdStart) {
    warm();
    const std::string third = start("third.log", "PSX_OVERLAY_CACHE_INVENTORY=1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(third, m, std::regex("overlay cache scan: (\\d+) shared library file"))) << third;
    EXPECT_GT(std::atoi(m[1].str().c_str()), 0) << third;
    EXPECT_GT(loader(third, 1), 0) << third;
    // Compile, loader and trim agree on the title's folder.
    const auto libs = libraries(dir / "cache");
    EXPECT_FALSE(libs.empty());
    for (const auto& [path, when] : libs)
        if (path.string().find("/cache/tmp/") == std::string::npos)
            EXPECT_EQ(path.string().rfind((dir / "cache" / "game").string() + "/", 0), 0u) << path;
}

// A profiler's cache links every library it saw: each is refused, and the
// log says once what to do about it.
TEST_F(CacheRoad, HardLinkedUnitsAreRefusedWithOneWordOnWhatToDo) {
    warm();
    const auto libs = libraries(dir / "cache" / "game");
    ASSERT_GT(libs.size(), 1u);
    fs::create_directories(dir / "build-id");
    int n = 0;
    for (const auto& [path, when] : libs) fs::create_hard_link(path, dir / "build-id" / std::to_string(n++));
    const std::string log = start("linked.log", "PSX_OVERLAY_AUTOCOMPILE_OFF=1");
    size_t refusals = 0, hints = 0;
    for (size_t at = 0; (at = log.find("refused: a hard link", at)) != std::string::npos; at++) refusals++;
    for (size_t at = 0; (at = log.find("perf record --no-buildid-cache", at)) != std::string::npos; at++) hints++;
    EXPECT_GT(refusals, 1u) << log;
    EXPECT_EQ(hints, 1u) << log;
    EXPECT_EQ(loader(log, 1), 0) << log;
}

// How the session ends while a compile runs that would take ten minutes.
enum class End { debug_quit, sigint, killed };

struct CacheRoadQuit : CacheRoad, ::testing::WithParamInterface<End> {};

TEST_P(CacheRoadQuit, EndsTheCompileAtOnceAndLeavesNoHalfLibrary) {
    // A game that never ends by itself, whose capture the next start compiles.
    make_iso("demo.iso",
             {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / "dbg_spin.exe")},
              {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
    start("first.log", "", "--exit-at-frame 600");
    fs::remove_all(dir / "cache");  // what a periodic compile of the first start made
    // The compiler: writes half its library, then takes ten minutes.
    const fs::path pids = dir / "compilers";
    write_file(dir / "slowcc",
               "#!/bin/sh\necho $$ >> " + quote(pids) +
                   "\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\nprintf half > \"$out\"\n"
                   "exec sleep 600\n");
    fs::permissions(dir / "slowcc", fs::perms::owner_all);
    write_file(dir / "overlay_toolchain" / "compiler.txt", (dir / "slowcc").string() + "\n");

    const End how = GetParam();
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) + " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy ./psxvantro --game game.toml " +
                "--disc demo.iso --memcard-dir cards --headless --debug-port " + std::to_string(port) +
                " > second.log 2>&1";
        },
        dir / "second.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "second.log");
    ASSERT_TRUE(wait_for([&] { return !slurp(pids).empty() || !p.running(); })) << slurp(dir / "second.log");
    ASSERT_TRUE(p.running()) << slurp(dir / "second.log");
    if (how == End::debug_quit) debug_request(p.port, R"({"cmd":"quit"})");
    else ::kill(p.pid, how == End::sigint ? SIGINT : SIGKILL);
    // The old quit waited 30 s for the compiler: far less is a hang guard here.
    const bool ended = wait_for([&] { return !p.running(); }, 20);
    const int status = p.finish();
    const std::string log = slurp(dir / "second.log");
    ASSERT_TRUE(ended) << log;
    if (how != End::killed) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(log.find("finishing the compile"), std::string::npos) << log;
    std::istringstream list(slurp(pids));
    for (std::string pid; std::getline(list, pid);) EXPECT_TRUE(process_gone(pid)) << "compiler " << pid;
    EXPECT_TRUE(libraries(dir / "cache" / "game").empty());
    // The scratch of the run goes with it; a killed runtime's is swept by the next start, and so
    // is that of a signalled one whose teardown a loaded machine held past its grace (it leaves
    // at once then, as a kill does).
    const bool left_at_once = log.find("did not end in time after the signal") != std::string::npos;
    if (how != End::killed && !left_at_once) EXPECT_TRUE(libraries(dir / "cache" / "tmp").empty()) << log;
}

INSTANTIATE_TEST_SUITE_P(Ends, CacheRoadQuit, ::testing::Values(End::debug_quit, End::sigint, End::killed),
                         [](const ::testing::TestParamInfo<End>& i) {
                             return i.param == End::debug_quit ? "DebugQuit"
                                 : i.param == End::sigint      ? "Sigint"
                                                               : "Killed";
                         });

// Each start brings other units (here: libraries of another configuration,
// never loaded); the bound holds the working set and one start's others. The
// libraries the demo loads are loaded at every start, so none of them is
// trimmed or compiled again, and the demo runs natively at every start.
TEST_F(CacheRoad, TheWorkingSetStaysNativeAcrossStartsWithinASmallBound) {
    warm();
    // Until a start finds nothing new to compile: then the cache holds the demo's working set.
    const std::string settled = "nothing new in the capture store since its last compile";
    const fs::path title = dir / "cache" / "game";
    std::string log;
    for (int k = 0; k < 6 && log.find(settled) == std::string::npos; k++) {
        fs::remove(title / ".use");
        log = start("settle.log");
    }
    ASSERT_NE(log.find(settled), std::string::npos) << log;
    // The working set: what the settled start loaded.
    std::map<fs::path, fs::file_time_type> working;
    uint64_t bytes = 0;
    const std::string uses = slurp(title / ".use");
    for (const auto& [path, when] : libraries(title)) {
        if (uses.find(path.filename().string()) == std::string::npos) continue;
        working[path] = when;
        fs::path manifest = path;
        bytes += fs::file_size(path) + fs::file_size(manifest.replace_extension(".ranges"));
    }
    ASSERT_FALSE(working.empty()) << uses;
    // Room for the working set, one start's others (as much again) and half as much.
    const std::string bound = "PSX_OVERLAY_CACHE_MAX_KIB=" + std::to_string(5 * bytes / 2 / 1024);
    std::vector<std::vector<fs::path>> others;
    for (int n = 0; n < 5; n++) {
        SCOPED_TRACE(n);
        const fs::path folder = title / "gcc" / "linux-x64" / ("cg1_00000000_gc0000000" + std::to_string(n) + "_f2");
        fs::create_directories(folder);
        others.emplace_back();
        for (const auto& [path, when] : working) {
            const std::string stem = "00400000_0000000" + std::to_string(n) + "_" + path.stem().string().substr(18);
            fs::copy_file(path, folder / (stem + ".so"));
            fs::path manifest = path;
            fs::copy_file(manifest.replace_extension(".ranges"), folder / (stem + ".ranges"));
            others.back().push_back(folder / (stem + ".so"));
        }
        log = start("warm.log", bound);
        EXPECT_GT(loader(log, 1), 10 * loader(log, 2)) << log;
        for (const auto& [path, when] : working) {
            ASSERT_TRUE(fs::exists(path)) << path << "\n" << log;
            EXPECT_EQ(fs::last_write_time(path), when) << path;  // never compiled again
        }
        // The others of this start are kept, those of the start before make room; the bound holds.
        for (const fs::path& o : others.back()) EXPECT_TRUE(fs::exists(o)) << o << "\n" << log;
        size_t gone = 0;
        if (n > 0)
            for (const fs::path& o : others[size_t(n - 1)]) gone += !fs::exists(o);
        EXPECT_EQ(gone > 0, n > 0) << log;
        uint64_t total = 0;
        for (const auto& [path, when] : libraries(title)) {
            fs::path manifest = path;
            total += fs::file_size(path) + fs::file_size(manifest.replace_extension(".ranges"));
        }
        EXPECT_LE(total, 5 * bytes / 2 / 1024 * 1024) << log;
    }
}

}  // namespace
