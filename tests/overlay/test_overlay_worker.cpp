// The overlay worker's file rules: where the capture store is (environment,
// environment files, the default beside the executable) and which compiler
// the toolchain names, with the shared store's verification; the cache's bound.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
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
    // A title without a serial keeps its store in the folder its units have.
    in.serial.clear();
    EXPECT_EQ(ovworker::overlay_capture_store(in), exe / "caps" / "game" / "overlay_captures.json");
    in.serial = "SLUS_000.01";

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

// A process id that is surely gone: a child that ended and was reaped.
static unsigned long gone_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<unsigned long>(pid);
}

// Past its bound in bytes a title's cache loses the libraries used least
// recently (a load in its use record, else the compile), with their
// manifests; the record keeps one line for each library left. What a killed
// compile left half-written goes; a live compile's files and scratch stay.
TEST(OverlayWorker, TheCacheKeepsItsRecentlyUsedLibrariesWithinItsBytes) {
    TempDir tmp;
    const fs::path title = fs::path(tmp.path()) / "SLUS_900.01";
    const fs::path tier = title / "gcc" / "linux-x64" / "cg1";
    fs::create_directories(tier / "seg-kuseg");
    fs::create_directories(title / "tmp");
    std::ofstream(title / "tmp" / "00010000_00000000.so") << "scratch";
    const auto now = fs::file_time_type::clock::now();
    const long long now_ns = std::time(nullptr) * 1000000000ll;
    const std::string lib(1000, 'x');
    std::vector<fs::path> libs;
    for (int i = 0; i < 6; i++) {
        const fs::path folder = i == 4 ? tier / "seg-kuseg" : tier;
        const std::string stem = "00010000_0000000" + std::to_string(i);
        std::ofstream(folder / (stem + ".so")) << lib;
        std::ofstream(folder / (stem + ".ranges")) << "S 80000000\n";
        fs::last_write_time(folder / (stem + ".so"), now - std::chrono::hours(10 - i));  // compiled in this order
        libs.push_back(folder / (stem + ".so"));
    }
    const uint64_t each = 1000 + 11;
    const std::string rel = "gcc/linux-x64/cg1/";
    // 0 and 1 loaded lately (1 twice), 3 loaded before it was compiled again.
    std::ofstream(title / ".use") << now_ns - 60000000000ll << ' ' << rel << "00010000_00000001.so\n"
                                  << now_ns << ' ' << rel << "00010000_00000000.so\n"
                                  << "garbage\n"
                                  << now_ns - 30000000000ll << ' ' << rel << "00010000_00000001.so\n"
                                  << now_ns - 86400000000000ll << ' ' << rel << "00010000_00000003.so\n";
    const std::string dead = "00010000_00000009.so." + std::to_string(gone_pid()) + ".tmp";
    const std::string live = "00010000_00000008.so." + std::to_string(::getpid()) + ".tmp";
    std::ofstream(tier / dead) << "half";
    std::ofstream(tier / live) << "being written";

    EXPECT_EQ(ovworker::overlay_cache_prune(title, 6 * each), 0u);
    EXPECT_FALSE(fs::exists(tier / dead));
    EXPECT_TRUE(fs::exists(tier / live));
    EXPECT_EQ(ovworker::overlay_cache_prune(title, 3 * each), 3u);
    for (int i = 0; i < 6; i++) {
        const bool kept = i == 0 || i == 1 || i == 5;
        EXPECT_EQ(fs::exists(libs[size_t(i)]), kept) << libs[size_t(i)];
        fs::path manifest = libs[size_t(i)];
        EXPECT_EQ(fs::exists(manifest.replace_extension(".ranges")), kept) << manifest;
    }
    const std::vector<uint8_t> bytes = read_file((title / ".use").string());
    const std::string record(bytes.begin(), bytes.end());
    EXPECT_EQ(record,
              std::to_string(now_ns - 30000000000ll) + " " + rel + "00010000_00000001.so\n" + std::to_string(now_ns) +
                  " " + rel + "00010000_00000000.so\n");
    EXPECT_TRUE(fs::exists(title / "tmp" / "00010000_00000000.so"));
    EXPECT_EQ(ovworker::overlay_cache_prune(fs::path(tmp.path()) / "absent", 0), 0u);
}

// A library's bytes are its own, its manifest's and its resident list's: one byte under the sum removes the older.
TEST(OverlayWorker, ThePruneCountsTheFilesBesideEachLibrary) {
    TempDir tmp;
    const fs::path title = fs::path(tmp.path()) / "title", tier = title / "gcc";
    fs::create_directories(tier);
    const auto now = fs::file_time_type::clock::now();
    const char* stems[] = {"00010000_00000000", "00010000_00000001"};
    for (int i = 0; i < 2; i++) {
        std::ofstream(tier / (std::string(stems[i]) + ".so")) << std::string(100, 'x');
        std::ofstream(tier / (std::string(stems[i]) + ".ranges")) << std::string(10, 'r');
        fs::last_write_time(tier / (std::string(stems[i]) + ".so"), now - std::chrono::hours(2 - i));
    }
    std::ofstream(tier / (std::string(stems[1]) + ".resident")) << std::string(7, 'p');
    std::ofstream(tier / "notes.txt") << std::string(1000, 'n');  // no library's
    const uint64_t sum = 2 * 110 + 7;
    EXPECT_EQ(ovworker::overlay_cache_prune(title, sum), 0u);
    EXPECT_EQ(ovworker::overlay_cache_prune(title, sum - 1), 1u);
    EXPECT_FALSE(fs::exists(tier / (std::string(stems[0]) + ".ranges")));
    EXPECT_TRUE(fs::exists(tier / (std::string(stems[1]) + ".resident")));
    EXPECT_EQ(ovworker::overlay_cache_prune(title, 116), 1u);  // 117 bytes left: the resident list counts
    EXPECT_FALSE(fs::exists(tier / (std::string(stems[1]) + ".resident")));
}

// The scratch folder of a compile whose runtime is gone is removed whole.
TEST(OverlayWorker, ScratchOfACompileWhoseRuntimeIsGoneIsRemoved) {
    TempDir tmp;
    const fs::path scratch = fs::path(tmp.path()) / "tmp";
    const fs::path dead = scratch / ("run-" + std::to_string(gone_pid()) + "-3");
    const fs::path live = scratch / ("run-" + std::to_string(::getpid()) + "-1");
    const fs::path other = scratch / "kept";
    for (const fs::path& d : {dead, live, other}) {
        fs::create_directories(d / "work");
        std::ofstream(d / "work" / "a.so") << "x";
    }
    ovworker::overlay_cache_sweep_scratch(tmp.path());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live / "work" / "a.so"));
    EXPECT_TRUE(fs::exists(other / "work" / "a.so"));
}
