// The switch table against the sources and the documentation: every getenv of
// product code goes through the checked reader, every name it is given is in
// the table, and docs/environment.md lists exactly the table's rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/env_registry.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = PSXV_SOURCE_DIR;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Product code: the program, its launcher, the developer tool and the BIOS host side.
std::vector<fs::path> product_sources() {
    std::vector<fs::path> out;
    for (const char* dir : {"runtime", "launcher", "tools/psxv-dev", "bios"})
        for (const auto& e : fs::recursive_directory_iterator(kRoot / dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".inc"))
                out.push_back(e.path());
        }
    return out;
}

// Strings that look like our switches but are not read from the environment:
// a build constant, a marker in a compiler's output, a variable only set for a child.
const std::set<std::string> kNotVariables = {"PSX_OVERLAY_CODEGEN_HASH", "PSX_SHARD_RESULT", "VANTRO_LAUNCHER_PREGAME"};

bool ours(const std::string& name) {
    for (const char* prefix : {"PSX_", "PSXVANTRO_", "KESTRELWATCHVANTRO_", "KW1_", "TVR_", "VANTRO_", "MORVANE_"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(EnvRegistry, TableIsSortedUniqueAndEachRowIsComplete) {
    size_t n = 0;
    const PsxEnvEntry* t = psx_env_table(&n);
    ASSERT_GT(n, 0u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(t[i].name);
        if (i) EXPECT_LT(std::strcmp(t[i - 1].name, t[i].name), 0) << "after " << t[i - 1].name;
        EXPECT_TRUE(t[i].fallback && *t[i].fallback);
        EXPECT_TRUE(t[i].what && *t[i].what);
        EXPECT_EQ(t[i].outside != 0, !ours(t[i].name)) << "outside marks the variables of other software";
        EXPECT_EQ(psx_env_find(t[i].name), &t[i]);
    }
}

TEST(EnvRegistry, ReaderGivesTableNamesAndRefusesOthers) {
    ::setenv("PSX_HEADLESS", "1", 1);
    ::setenv("PSX_NOT_A_SWITCH_OF_OURS", "1", 1);
    EXPECT_STREQ(psx_env_get("PSX_HEADLESS"), "1");
    ::unsetenv("PSX_HEADLESS");
    EXPECT_EQ(psx_env_get("PSX_HEADLESS"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_env_get("PSX_NOT_A_SWITCH_OF_OURS"), nullptr);
    EXPECT_EQ(psx_env_get("PSX_NOT_A_SWITCH_OF_OURS"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // One line, however often it is asked.
    EXPECT_EQ(err,
              "psxvantro: environment variable PSX_NOT_A_SWITCH_OF_OURS is read but not in the switch "
              "table; ignored\n");
    ::unsetenv("PSX_NOT_A_SWITCH_OF_OURS");
    EXPECT_EQ(psx_env_get(nullptr), nullptr);
    EXPECT_EQ(psx_env_get(""), nullptr);
}

TEST(EnvRegistry, ProductCodeReadsTheEnvironmentOnlyThroughTheReader) {
    const std::regex raw(R"((^|[^\w])(std::|SDL_|secure_)?getenv\s*\()");
    const fs::path reader = kRoot / "runtime/src/common/env_registry.cpp";
    std::vector<std::string> found;
    for (const fs::path& p : product_sources()) {
        if (p == reader) continue;
        std::istringstream in(read_text(p));
        std::string line;
        for (int no = 1; std::getline(in, line); ++no) {
            const size_t comment = line.find("//");
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            if (std::regex_search(code, raw))
                found.push_back(fs::relative(p, kRoot).string() + ":" + std::to_string(no) + ": " + line);
        }
    }
    std::string all;
    for (const std::string& f : found) all += f + "\n";
    EXPECT_TRUE(found.empty()) << "read these through psx_env_get:\n" << all;
}

TEST(EnvRegistry, EveryNameTheCodeReadsIsInTheTable) {
    // Names given to the readers directly, and any string shaped like one of our
    // switches (the wrappers take them as arguments).
    const std::regex direct(R"re((psx_env_get|psx_env_on|psx_env_flag|psx_env_number|host_getenv)\s*\(\s*"([^"]+)")re");
    const std::regex shaped(R"re("([A-Z][A-Z0-9]*_[A-Z0-9_]+)")re");
    std::map<std::string, std::string> missing;
    std::set<std::string> seen;
    for (const fs::path& p : product_sources()) {
        const std::string text = read_text(p);
        const std::string where = fs::relative(p, kRoot).string();
        for (std::sregex_iterator it(text.begin(), text.end(), direct), end; it != end; ++it) {
            const std::string name = (*it)[2];
            if (!psx_env_find(name.c_str())) missing.emplace(name, where);
        }
        for (std::sregex_iterator it(text.begin(), text.end(), shaped), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (!ours(name) || kNotVariables.count(name)) continue;
            seen.insert(name);
            if (!psx_env_find(name.c_str())) missing.emplace(name, where);
        }
    }
    std::string all;
    for (const auto& [name, where] : missing) all += name + " (" + where + ")\n";
    EXPECT_TRUE(missing.empty()) << "not in runtime/src/common/env_registry.cpp:\n" << all;
    // And the other way: a switch of ours that nothing names any more leaves the table.
    size_t n = 0;
    const PsxEnvEntry* t = psx_env_table(&n);
    for (size_t i = 0; i < n; ++i)
        if (!t[i].outside) EXPECT_TRUE(seen.count(t[i].name)) << t[i].name << " is in the table but read nowhere";
}

TEST(EnvRegistry, TheDocumentationListsExactlyTheTable) {
    const std::string doc = read_text(kRoot / "docs/environment.md");
    ASSERT_FALSE(doc.empty());
    std::set<std::string> rows;
    std::istringstream in(doc);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("| `", 0) == 0) rows.insert(line);
    size_t n = 0;
    const PsxEnvEntry* t = psx_env_table(&n);
    std::set<std::string> want;
    for (size_t i = 0; i < n; ++i)
        want.insert(std::string("| `") + t[i].name + "` | " + psx_env_kind_name(t[i].kind) + " | " + t[i].fallback +
                    " | " + t[i].what + " |");
    std::string stale, absent;
    for (const std::string& r : rows)
        if (!want.count(r)) stale += r + "\n";
    for (const std::string& w : want)
        if (!rows.count(w)) absent += w + "\n";
    EXPECT_TRUE(stale.empty() && absent.empty())
        << "docs/environment.md differs from the table; run scripts/env-doc.py\nonly in the page:\n"
        << stale << "only in the table:\n"
        << absent;
}

// The one rule for "on" that the switches without their own share.
TEST(EnvRegistry, OnIsSetNotEmptyAndNotZero) {
    const char* name = "PSX_FAIL_FAST_UNKNOWN_DISPATCH";
    struct Case {
        const char* value;  // nullptr: unset
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0x1", 0}, {"1", 1}, {"yes", 1}, {"on", 1}, {" 0", 1}};
    for (const Case& c : cases) {
        if (c.value) setenv(name, c.value, 1);
        else unsetenv(name);
        EXPECT_EQ(psx_env_on(name), c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv(name);
}
