// Derived discs end to end: an xdelta3 patch between a stock and a modded
// xorriso image, built once into the cache, reused while its record holds,
// rebuilt when the cached image changed, and refused when the decoder is
// missing, the output is not the declared one or would pass its declared size.
#include <gtest/gtest.h>

#include "mods/runtime/mod_runtime.h"
#include "../mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

struct DerivedDisc : RuntimeDir {
    fs::path stock, modded;
    void SetUp() override {
        RuntimeDir::SetUp();
        unsetenv("PSXVANTRO_XDELTA3");
        stock = make_iso("stock.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"DATA.BIN", noise(40000, 3)}});
        modded =
            make_iso("modded.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"DATA.BIN", noise(41000, 5)}});
        fs::create_directories(mods / "installed" / "dd" / "1.0.0");
        RunResult r = run("xdelta3 -e -f -s " + quote(stock) + " " + quote(modded) + " " +
                          quote(mods / "installed" / "dd" / "1.0.0" / "disc.vcdiff"));
        ASSERT_EQ(r.status, 0) << r.out;
        write_file(mods / "state.toml", "format_version = 2\n[[package]]\nid = \"dd\"\nenabled = true\n");
    }
    void declare(const std::string& output_sha256, uint64_t output_size = 0) {
        const fs::path patch = mods / "installed" / "dd" / "1.0.0" / "disc.vcdiff";
        if (output_size == 0) output_size = fs::file_size(modded);
        package("dd",
                "format_version = 1\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"DD\"\n[[target]]\ngame_id = \"*\"\n"
                "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                    sha256_of(patch) + "\"\noutput_size = " + std::to_string(output_size) + "\noutput_sha256 = \"" +
                    output_sha256 + "\"\n");
    }
    // A fresh start-up and commit of the stock disc; the commit's result, its message and its output.
    bool commit(std::string& error, std::string& out) {
        EXPECT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        testing::internal::CaptureStderr();
        const bool ok = mod_runtime_commit(stock.string(), &error, true);
        out = testing::internal::GetCapturedStderr();
        return ok;
    }
    std::vector<std::string> cache_files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mods / "cache", ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DerivedDisc, BuiltOnceThenReusedWhileItsRecordHolds) {
    declare(sha256_of(modded));
    std::string error, out;
    ASSERT_TRUE(commit(error, out)) << error;
    EXPECT_NE(out.find("psxvantro: building derived disc for dd..."), std::string::npos) << out;
    const fs::path cached = mod_runtime_effective_disc_path();
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(cached.parent_path(), mods / "cache");
    EXPECT_EQ(run("cmp " + quote(cached) + " " + quote(modded)).status, 0);
    for (const auto& name : cache_files()) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;

    ASSERT_TRUE(commit(error, out)) << error;
    EXPECT_EQ(out.find("building derived disc"), std::string::npos) << out;
    EXPECT_EQ(fs::path(mod_runtime_effective_disc_path()), cached);

    // Same size, other bytes: the record no longer vouches for it, so it is built again.
    {
        std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(40000);
        f.put('\x5A');
    }
    ASSERT_TRUE(commit(error, out)) << error;
    EXPECT_NE(out.find("building derived disc"), std::string::npos) << out;
    EXPECT_EQ(run("cmp " + quote(cached) + " " + quote(modded)).status, 0);
}

TEST_F(DerivedDisc, AWrongOutputDigestOrAMissingDecoderLeavesNoImage) {
    declare(std::string(64, 'a'));
    std::string error, out;
    EXPECT_FALSE(commit(error, out));
    EXPECT_EQ(error, "dd: derived disc checksum failed");
    EXPECT_EQ(mod_runtime_effective_disc_path(), "");
    EXPECT_TRUE(cache_files().empty()) << cache_files().front();

    declare(sha256_of(modded));
    setenv("PSXVANTRO_XDELTA3", (dir / "no-such-xdelta3").c_str(), 1);
    EXPECT_FALSE(commit(error, out));
    EXPECT_EQ(error,
              "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "no-such-xdelta3").string());
    EXPECT_TRUE(cache_files().empty());

    // A decoder file that cannot be run is a start failure with the system's reason.
    write_file(dir / "plain-file", "not a program\n");
    fs::permissions(dir / "plain-file", fs::perms::owner_read | fs::perms::owner_write);
    setenv("PSXVANTRO_XDELTA3", (dir / "plain-file").c_str(), 1);
    EXPECT_FALSE(commit(error, out));
    EXPECT_EQ(error, "cannot start trusted xdelta3 decoder (error 13: Permission denied)");
    EXPECT_TRUE(cache_files().empty());
    unsetenv("PSXVANTRO_XDELTA3");
}

// The decoder may write no more than the declared size: a small patch that
// expands far past it is stopped at the first byte over, and its partial
// output is removed; a declared size the cache folder cannot hold is refused
// before anything is written.
TEST_F(DerivedDisc, OutputPastTheDeclaredSizeIsStoppedAndRemoved) {
    const fs::path huge = dir / "huge.iso";
    {
        std::ofstream f(huge, std::ios::binary);
        std::ifstream in(stock, std::ios::binary);
        f << in.rdbuf();
        const std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 16; i++) f << zeros;
    }
    const fs::path patch = mods / "installed" / "dd" / "1.0.0" / "disc.vcdiff";
    RunResult r = run("xdelta3 -e -f -s " + quote(stock) + " " + quote(huge) + " " + quote(patch));
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_LT(fs::file_size(patch), 64u << 10) << "the patch itself stays small";
    declare(sha256_of(modded));
    std::string error, out;
    EXPECT_FALSE(commit(error, out));
    EXPECT_EQ(error,
              "trusted xdelta3 decoder was stopped: its output passed the declared " +
                  std::to_string(fs::file_size(modded)) + " bytes");
    EXPECT_EQ(mod_runtime_effective_disc_path(), "");
    EXPECT_TRUE(cache_files().empty()) << cache_files().front();

    const uint64_t beyond_any_disk = uint64_t(1) << 60;
    declare(sha256_of(modded), beyond_any_disk);
    EXPECT_FALSE(commit(error, out));
    EXPECT_EQ(
        error.rfind("dd: derived disc needs " + std::to_string(beyond_any_disk) + " bytes, but the cache has ", 0), 0u)
        << error;
    EXPECT_EQ(out.find("building derived disc"), std::string::npos) << out;
    EXPECT_TRUE(cache_files().empty());
}

}  // namespace

// A patch compressed by gzip is refused by the decoder itself: no outside
// decompressor (found on PATH) is ever started for it.
TEST_F(DerivedDisc, ACompressedPatchStartsNoOutsideDecompressor) {
    const fs::path patch = mods / "installed" / "dd" / "1.0.0" / "disc.vcdiff";
    ASSERT_EQ(run("gzip -c " + quote(patch) + " > " + quote(dir / "p.gz") + " && mv " + quote(dir / "p.gz") + " " +
                  quote(patch))
                  .status,
              0);
    write_file(dir / "bin" / "gzip", "#!/bin/sh\ntouch " + quote(dir / "gzip-ran") + "\nexec /bin/gzip \"$@\"\n");
    fs::permissions(dir / "bin" / "gzip", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    declare(sha256_of(modded));
    std::string error, out;
    const bool ok = commit(error, out);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind("trusted xdelta3 decoder failed with exit code ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(dir / "gzip-ran")) << "xdelta3 ran gzip";
    EXPECT_TRUE(cache_files().empty());
}
