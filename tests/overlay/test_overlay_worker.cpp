// The overlay worker's file rules: where the capture store is (environment,
// environment files, the default beside the executable) and which compiler
// the toolchain names, with the shared store's verification; the cache's bound.
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "overlay/cache_prune.h"
#include "overlay/worker.h"
#include "overlay_fixture.h"
#include "psx_digest.h"

using namespace ovtest;
using ovworker::OverlayWorkerInputs;

namespace {

std::string sha256_hex(const std::string& bytes) {
    VmodSha256Ctx c;
    vmod_sha256_init(&c);
    vmod_sha256_update(&c, bytes.data(), bytes.size());
    uint8_t d[32];
    vmod_sha256_final(&c, d);
    char h[65];
    for (int i = 0; i < 32; i++) std::snprintf(h + 2 * i, 3, "%02x", d[i]);
    return h;
}

struct EnvGuard {
    EnvGuard() {
        ::unsetenv("PSX_OVERLAY_CAPTURES");
        ::unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    }
    ~EnvGuard() {
        ::unsetenv("PSX_OVERLAY_CAPTURES");
        ::unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
    }
};

}  // namespace

TEST(OverlayWorker, CaptureStoreFromEnvironmentFilesOrBesideTheExecutable) {
    EnvGuard env;
    TempDir tmp;
    const fs::path top = tmp.path(), exe = top / "a" / "b" / "bin", project = top / "project";
    fs::create_directories(exe);
    fs::create_directories(project);
    OverlayWorkerInputs in;
    in.exe_dir = exe;
    in.project_root = project;
    in.serial = "SLUS_000.01";
    EXPECT_EQ(ovworker::overlay_capture_store(in), exe / "overlay_captures.json");

    // Folders above the executable are never read; its own folder is.
    write_file((top / "a" / ".psxvantro.env").string(), "PSX_OVERLAY_CAPTURES=/tmp/x.json\n");
    write_file((exe.parent_path() / ".psxvantro.env").string(), "PSX_OVERLAY_CAPTURES=/tmp/x.json\n");
    EXPECT_EQ(ovworker::overlay_capture_store(in), exe / "overlay_captures.json");
    write_file((exe / ".psxvantro.env").string(), "# captures\n  PSX_OVERLAY_CAPTURE_ROOT = \"caps\"  \n");
    fs::path from;
    EXPECT_EQ(ovworker::overlay_capture_store(in, &from), exe / "caps" / "SLUS_000.01" / "overlay_captures.json");
    EXPECT_EQ(from, exe / ".psxvantro.env");

    // An empty value does not stop the search; a lone quote stays.
    write_file((project / ".env").string(), "PSX_OVERLAY_CAPTURES=\n");
    EXPECT_EQ(ovworker::overlay_capture_store(in), exe / "caps" / "SLUS_000.01" / "overlay_captures.json");
    write_file((project / ".psxvantro.env").string(), "PSX_OVERLAY_CAPTURES='x.json\n");
    EXPECT_EQ(ovworker::overlay_capture_store(in, &from), project / "'x.json");
    EXPECT_EQ(from, project / ".psxvantro.env");

    // Without a project folder the working folder is not searched.
    in.project_root.clear();
    const fs::path cwd = fs::current_path();
    fs::current_path(project);
    EXPECT_EQ(ovworker::overlay_capture_store(in), exe / "caps" / "SLUS_000.01" / "overlay_captures.json");
    fs::current_path(cwd);
    in.project_root = project;

    // The environment wins and the files are not read.
    ::setenv("PSX_OVERLAY_CAPTURES", "/elsewhere/c.json", 1);
    EXPECT_EQ(ovworker::overlay_capture_store(in), fs::path("/elsewhere/c.json"));
}

// Only an absent file or what the capture writer leaves may be replaced.
TEST(OverlayWorker, OnlyACaptureFileIsReplacedByTheStore) {
    TempDir tmp;
    const fs::path d = tmp.path();
    struct {
        const char* name;
        const char* bytes;
        bool replaceable;
    } cases[] = {
        {"empty.json", "", false},
        {"notes.txt", "my notes\n", false},
        {"array.json", "[1, 2]", false},
        {"open.json", "[", false},
        {"none.json", " [\n]\n", true},
        {"store.json", "[\n  {\n    \"schema\": \"psxvantro overlay capture v3\",\n", true},
    };
    for (const auto& c : cases) {
        write_file((d / c.name).string(), c.bytes);
        EXPECT_EQ(ovworker::capture_store_replaceable(d / c.name), c.replaceable) << c.name;
    }
    EXPECT_TRUE(ovworker::capture_store_replaceable(d / "absent.json"));
    EXPECT_FALSE(ovworker::capture_store_replaceable(d));
    fs::create_symlink(d / "store.json", d / "link.json");
    EXPECT_FALSE(ovworker::capture_store_replaceable(d / "link.json"));
}

namespace {

// A shared store entry with the given manifest lines (bin/clang is always a file of it).
struct Store {
    TempDir tmp;
    fs::path toolchain, entry;
    std::string digest;

    explicit Store(const std::vector<std::string>& names, const std::string& line_end = "\n") {
        toolchain = fs::path(tmp.path()) / "overlay_toolchain";
        fs::create_directories(toolchain);
        std::string sums;
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& n : names) {
            const std::string body = "file " + n;
            files.push_back({n, body});
            sums += sha256_hex(body) + "  " + n + line_end;
        }
        digest = sha256_hex(sums);
        entry = fs::path(tmp.path()) / ("overlay-clang-" + digest);
        for (const auto& [n, body] : files) {
            if (n.find("..") != std::string::npos || n.find('\\') != std::string::npos || n[0] == '/') continue;
            fs::create_directories((entry / n).parent_path());
            write_file((entry / n).string(), body);
        }
        fs::create_directories(entry / "bin");
        write_file((entry / "SHA256SUMS.txt").string(), sums);
        write_file((toolchain / "compiler-store.sha256").string(), digest + "\n");
        write_file((toolchain / "compiler.txt").string(), (entry / "bin" / "clang").string() + "\n");
    }
    std::string resolve() const { return ovworker::resolve_overlay_compiler_path(toolchain); }
};

bool refused(const Store& s) {
    try {
        s.resolve();
        return false;
    } catch (const std::runtime_error& e) {
        return std::string(e.what()).rfind("shared overlay compiler unavailable or corrupt: ", 0) == 0;
    }
}

}  // namespace

TEST(OverlayWorker, SharedCompilerStoreIsVerifiedFileByFile) {
    const Store good({"bin/clang", "lib/x.a"});
    EXPECT_EQ(good.resolve(), (good.entry / "bin" / "clang").string());
    EXPECT_TRUE(fs::exists(good.entry.string() + ".lock"));
    EXPECT_EQ(good.resolve(), (good.entry / "bin" / "clang").string());  // the lock is held; a second look is fine

    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string line_end;
    };
    const std::vector<Case> cases = {
        {"unsorted names", {"lib/x.a", "bin/clang"}, "\n"},   {"a name twice", {"bin/clang", "bin/clang"}, "\n"},
        {"a .. element", {"bin/clang", "lib/../x"}, "\n"},    {"a leading separator", {"/bin/x", "bin/clang"}, "\n"},
        {"a backslash", {"bin/clang", "lib\\x"}, "\n"},       {"no compiler listed", {"lib/x.a"}, "\n"},
        {"carriage-return line ends", {"bin/clang"}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused(Store(c.files, c.line_end)));
    }
    {
        SCOPED_TRACE("digest file with CRLF");
        const Store s({"bin/clang"});
        write_file((s.toolchain / "compiler-store.sha256").string(), s.digest + "\r\n");
        EXPECT_TRUE(refused(s));
    }
    {
        SCOPED_TRACE("upper-case digest");
        const Store s({"bin/clang"});
        std::string up = s.digest;
        for (char& ch : up) ch = char(std::toupper(uint8_t(ch)));
        write_file((s.toolchain / "compiler-store.sha256").string(), up + "\n");
        EXPECT_TRUE(refused(s));
    }
    {
        SCOPED_TRACE("a file that changed");
        const Store s({"bin/clang", "lib/x.a"});
        write_file((s.entry / "lib" / "x.a").string(), "other");
        EXPECT_TRUE(refused(s));
    }
}

TEST(OverlayWorker, PortableCompilerIsFoundBesideTheToolchain) {
    TempDir tmp;
    const fs::path tc = fs::path(tmp.path()) / "overlay_toolchain";
    fs::create_directories(tc);
    EXPECT_EQ(ovworker::resolve_overlay_compiler_path(tc), "");  // no compiler.txt: one from PATH
    fs::create_directories(fs::path(tmp.path()) / "cc" / "bin");
    write_file((fs::path(tmp.path()) / "cc" / "bin" / "g++").string(), "");
    write_file((tc / "compiler.txt").string(), "../cc/bin/g++ \r\n");
    EXPECT_EQ(ovworker::resolve_overlay_compiler_path(tc), (fs::path(tmp.path()) / "cc" / "bin" / "g++").string());
    write_file((tc / "compiler.txt").string(), "../cc/bin/missing\n");
    EXPECT_THROW(ovworker::resolve_overlay_compiler_path(tc), std::runtime_error);
    write_file((tc / "compiler.txt").string(), "/nowhere/bin/g++\n");
    EXPECT_EQ(ovworker::resolve_overlay_compiler_path(tc), "");  // an absolute name that is gone: none
}

// Past its bound a title's cache loses its oldest libraries with their
// manifests, and never a compile's scratch folder; within it nothing goes.
TEST(OverlayWorker, TheCacheKeepsItsNewestLibrariesWithinTheBound) {
    TempDir tmp;
    const fs::path title = fs::path(tmp.path()) / "SLUS_900.01";
    const fs::path tier = title / "gcc" / "linux-x64" / "cg1";
    fs::create_directories(tier);
    fs::create_directories(title / "tmp");
    std::ofstream(title / "tmp" / "00010000_00000000.so") << "scratch";
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 6; i++) {
        const std::string stem = "00010000_0000000" + std::to_string(i);
        std::ofstream(tier / (stem + ".so")) << "lib";
        std::ofstream(tier / (stem + ".ranges")) << "S 80000000\n";
        fs::last_write_time(tier / (stem + ".so"), now - std::chrono::hours(10 - i));
    }
    EXPECT_EQ(ovworker::overlay_cache_prune(title, 6), 0u);
    EXPECT_EQ(ovworker::overlay_cache_prune(title, 4), 2u);
    for (int i = 0; i < 6; i++) {
        const std::string stem = "00010000_0000000" + std::to_string(i);
        EXPECT_EQ(fs::exists(tier / (stem + ".so")), i >= 2) << stem;
        EXPECT_EQ(fs::exists(tier / (stem + ".ranges")), i >= 2) << stem;
    }
    EXPECT_TRUE(fs::exists(title / "tmp" / "00010000_00000000.so"));
    EXPECT_EQ(ovworker::overlay_cache_prune(fs::path(tmp.path()) / "absent", 0), 0u);
}
