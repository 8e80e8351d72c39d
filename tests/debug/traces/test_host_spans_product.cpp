// Host spans from a real run: the product compiles the spin program's code
// in the background and loads the units it made, and the span ring lists
// the compile's request, the prepared and committed units, the libraries
// registered and the rescan, each with its argument.
#include <algorithm>
#include <map>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct HostSpansProduct : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("spin.iso", "dbg_spin.exe", "spin"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        fs::copy_file(PSXV_DEV_BIN, dir / "psxv-dev");
        fs::copy(fs::path(PSXV_MAIN_BIN).parent_path() / "overlay_toolchain", dir / "overlay_toolchain",
                 fs::copy_options::recursive);
        write_file(dir / "game.toml",
                   "[game]\nname = \"spin\"\nserial = \"SLUS_000.01\"\n[runtime]\noverlay_cache = true\n");
    }
};

// Kind name → [count, last argument] of the ring's events.
std::map<std::string, std::pair<int, long long>> kinds(const std::string& ring) {
    std::map<std::string, std::pair<int, long long>> out;
    for (size_t at = ring.find("\"events\":[") + 10; (at = ring.find("[", at)) != std::string::npos; ++at) {
        const size_t q1 = ring.find('"', at), q2 = ring.find('"', q1 + 1), end = ring.find(']', at);
        if (q1 == std::string::npos || q2 > end) break;
        auto& k = out[ring.substr(q1 + 1, q2 - q1 - 1)];
        k.first++;
        k.second = std::atoll(ring.c_str() + ring.rfind(',', end) + 1);
    }
    return out;
}

TEST_F(HostSpansProduct, TheCompileAndTheUnitLoadsAreTimed) {
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "timeout -k 5 200 ./psxvantro --game " +
                quote(dir / "game.toml") +
                " --disc spin.iso --headless "
                "--debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string first = debug_request(p.port, R"({"cmd":"host_span_ring"})");
    const char* const wanted[] = {"ac_request", "ac_prepare_image", "publish_commit", "dll_register", "loader_rescan"};
    std::string ring;
    wait_for([&] {
        ring = debug_request(p.port, R"({"cmd":"host_span_ring"})");
        const auto k = kinds(ring);
        return !p.running() ||
            std::all_of(std::begin(wanted), std::end(wanted), [&](const char* n) { return k.count(n); });
    });
    ::kill(-p.pid, SIGTERM);
    p.finish();
    const auto k = kinds(ring);
    EXPECT_GT(count(ring, "total"), count(first, "total")) << ring;
    for (const char* name : wanted)
        EXPECT_TRUE(k.count(name)) << name << "\n" << ring << "\n" << slurp(dir / "run.log");
    if (k.count("ac_prepare_image")) EXPECT_EQ(k.at("ac_prepare_image").second, 1) << ring;  // prepared
    if (k.count("publish_commit")) EXPECT_GT(k.at("publish_commit").second, 0) << ring;
    if (k.count("dll_register")) EXPECT_GT(k.at("dll_register").second, 0) << ring;    // entries registered
    if (k.count("loader_rescan")) EXPECT_GT(k.at("loader_rescan").second, 0) << ring;  // cache index entries
}

}  // namespace
