// Fixtures of the mod runtime tests: a scratch folder with a disc made by
// xorriso and a mods root, and the helpers that read them back.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "mods_test_util.h"

namespace mods_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string sha256_of(const fs::path& p) {
    RunResult r = run("sha256sum " + quote(p));
    return r.out.substr(0, 64);
}

// Deterministic bytes that are not a repeated pattern.
inline std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

struct RuntimeDir : ::testing::Test {
    fs::path dir;
    fs::path mods;

    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-modrt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        mods = dir / "mods";
        // Prepared media go below a private cache folder of the test.
        setenv("XDG_CACHE_HOME", (dir / "xdg").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // An ISO9660 image of the files (path relative to the disc root, bytes).
    fs::path make_iso(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path src = dir / (name + ".d");
        fs::remove_all(src);
        for (const auto& [path, bytes] : files) write_file(src / path, bytes);
        const fs::path iso = dir / name;
        RunResult r = run("xorriso -as mkisofs -quiet -V MODRT -o " + quote(iso) + " " + quote(src));
        EXPECT_EQ(r.status, 0) << r.out;
        return iso;
    }
    void package(const std::string& id, const std::string& manifest) {
        write_file(mods / "installed" / id / "1.0.0" / "manifest.toml", manifest);
    }
};

}  // namespace mods_test
