// The differential check on the program's real road: a game-like program
// booted from a disc by psxvantro with its units compiled from an earlier
// start, then run in diff mode, where every unit call that a call reaches
// is run by the interpreter and by the unit from the same state and the
// two ends compared. The units the translator wrote compare equal, many
// calls over; a unit rebuilt with one translated instruction changed is
// named, with its entry and pc, as the first divergence.
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "overlay_fixture.h"

using namespace ovtest;

namespace {

struct DiffProgram {
    const char* name;
    std::string exe;   // booted from a disc made at test time
    int frames;        // of each start
    long long judged;  // comparisons that must reach a verdict in the diff run, at least
    bool plant;        // a fault planted in its most judged unit shows in the calls judged
};

// Programs whose units the check runs over (a game, the heap allocator that
// stands for a game's own, a script machine whose step jumps through a
// switch's table to its cases inside its unit); a program's row names its executable, its length
// in frames and how many judged calls it must show. A test's name carries its
// program's.
void PrintTo(const DiffProgram& p, std::ostream* os) { *os << p.name; }

const std::vector<DiffProgram>& diff_programs() {
    static const std::vector<DiffProgram> p = {
        {"game3d", std::string(PSXV_WORKLOAD_DIR) + "/game3d.exe", 600, 5000, true},
        {"heap_Og", exe_path("ov_heap_Og"), 1200, 1000, true},
        // Three functions, each judged up to the check's pass limit; the step's
        // first ALU result only picks its bound test's outcome, which the
        // judged steps' opcodes do not change.
        {"switch_O2", exe_path("ov_switch_O2"), 600, 80, false},
    };
    return p;
}

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = read_file(p.string());
    return std::string(b.begin(), b.end());
}

// The translator's text of every unit holding entry, with the first ALU
// instruction from the entry on that writes a value register changed to
// write its result plus one, in each copy the text holds of it.
constexpr char kPlant[] = R"PY(import importlib.util, re, sys
tool, entry = sys.argv[1], int(sys.argv[2], 16)
found = importlib.util.spec_from_file_location('compile_overlays', tool)
co = importlib.util.module_from_spec(found)
found.loader.exec_module(co)
NAMES = {n: i for i, n in enumerate('zero at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7'.split())}
NAMES.update({'t8': 24, 't9': 25})
ALU = set('addu addiu subu or ori and andi xor xori nor sll srl sra slt sltu slti sltiu lui'.split())
INSN = re.compile(r'// ([0-9A-F]{8}): (\w+) (\w+)')
planted = set()
source = co.ux.unit_source

def plant(text):
    at = text.find('// %08X: ' % entry)
    target = next((m for m in INSN.finditer(text, at) if m.group(2) in ALU and NAMES.get(m.group(3), 0) > 1), None)
    if at < 0 or not target:
        return text
    reg = NAMES[target.group(3)]
    assign = re.compile(r'((?:r%d_|c->gpr\[%d\]) = )([^;]+);' % (reg, reg))
    out, pos = [], 0
    for m in re.finditer('// %s: ' % target.group(1), text):
        a, end = assign.search(text, m.end()), text.find('// ', m.end())
        if a and (end < 0 or a.start() < end) and a.start() >= pos:
            out += [text[pos:a.start()], a.group(1), '(', a.group(2), ') + 1u;']
            pos = a.end()
            planted.add(target.group(1))
    return ''.join(out) + text[pos:]

co.ux.unit_source = lambda clusters: plant(source(clusters))
try:
    co.main(sys.argv[3:])
finally:
    sys.stderr.write('planted at %s\n' % ' '.join(sorted(planted)))
)PY";

class OverlayDiff : public ::testing::TestWithParam<DiffProgram> {
  protected:
    fs::path dir;
    std::string serial = "SLUS_900.01";

    void SetUp() override {
        const DiffProgram& p = GetParam();
        ASSERT_TRUE(fs::exists(p.exe)) << p.exe;
        dir = fs::temp_directory_path() / ("psxv-overlay-diff-" + std::string(p.name) + "-" + std::to_string(getpid()));
        if (!stage_product(dir, p.exe, serial)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        std::ofstream(dir / "game.toml") << "[game]\nname = \"" << p.name << "\"\nserial = \"" << serial
                                         << "\"\n[runtime]\noverlay_cache = true\n";
        const std::string mk = "xorriso -as mkisofs -quiet -V PSXV_DIFF -o '" + (dir / "disc.iso").string() + "' '" +
            (dir / "disc").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(mk.c_str()), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    // One headless start of the program, the compiler left to the test; its exit status.
    int start(const std::string& log, const std::string& env = "") {
        const std::string cmd = "cd '" + dir.string() +
            "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_OVERLAY_AUTOCOMPILE_OFF=1 " + env +
            " timeout -k 5 240 ./bin/psxvantro --game '" + (dir / "game.toml").string() + "' --disc '" +
            (dir / "disc.iso").string() + "' --memcard-dir '" + (dir / "cards").string() +
            "' --headless --exit-at-frame " + std::to_string(GetParam().frames) + " > " + log + " 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // The compile of what the starts captured into the unit cache, through
    // the staged command or (script) a driver around it; at -O1 to stay quick.
    int compile(std::string* out, const std::string& script = "") {
        const std::string tc = (dir / "bin" / "overlay_toolchain").string();
        const std::string args = " --captures '" + (dir / "bin" / "overlay_captures.json").string() +
            "' --game-toml '" + (dir / "game.toml").string() + "' --psxv-dev bin/psxv-dev --runtime-include " + tc +
            "/include --out-dir bin/cache --game-id " + serial + " --compiler g++ --opt=-O1";
        return ovtest::run(
            "cd '" + dir.string() + "' && python3 " + (script.empty() ? tc + "/compile_overlays.py" : script) + args,
            out);
    }
    // A start and the compile of what it ran.
    void warm() {
        std::string out;
        ASSERT_EQ(start("first.log"), 0) << text_of(dir / "first.log");
        ASSERT_EQ(compile(&out), 0) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("PSX_SHARD_RESULT ok=[1-9][0-9]* failed=0 "))) << out;
    }
    // The counts of the diff run's summary line: compared, judged, divergences.
    static std::vector<long long> summary(const std::string& log) {
        std::smatch m;
        if (!std::regex_search(
                log, m, std::regex("overlay diff: (\\d+) calls compared \\((\\d+) judged\\), (\\d+) divergences")))
            return {};
        return {std::atoll(m[1].str().c_str()), std::atoll(m[2].str().c_str()), std::atoll(m[3].str().c_str())};
    }
};

}  // namespace

TEST_P(OverlayDiff, EveryUnitCallComparedEqualsTheInterpreter) {
    warm();
    ASSERT_EQ(start("diff.log", "PSX_OVERLAY_DIFF=1"), 0) << text_of(dir / "diff.log");
    const std::string log = text_of(dir / "diff.log");
    const std::vector<long long> s = summary(log);
    ASSERT_EQ(s.size(), 3u) << log;
    EXPECT_GE(s[1], GetParam().judged) << log;
    EXPECT_EQ(s[2], 0) << log;
    const std::string report = text_of(dir / "psx_overlay_diff.json");
    EXPECT_NE(report.find("\"first\":null"), std::string::npos) << report.substr(0, 2000);
}

TEST_P(OverlayDiff, AUnitWithOneInstructionChangedIsNamedWithItsEntryAndPc) {
    if (!GetParam().plant) GTEST_SKIP() << "the planted instruction would change nothing the judged calls compare";
    warm();
    ASSERT_EQ(start("clean.log", "PSX_OVERLAY_DIFF=1"), 0) << text_of(dir / "clean.log");
    // The entry that passed most often, and its unit's library.
    const std::string report = text_of(dir / "psx_overlay_diff.json");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        report, m, std::regex("\"passed\":\\[\\s*\\{\"entry\":\"0x([0-9A-F]{8})\",\"unit\":\"([^\"]+)\"")))
        << report.substr(0, 2000);
    const std::string entry = m[1].str(), unit = m[2].str();
    const fs::path lib = dir / "bin" / "cache" / serial / unit;
    ASSERT_TRUE(fs::exists(lib)) << lib;
    fs::remove(lib);
    fs::remove(fs::path(lib).replace_extension(".ranges"));

    // That unit alone built again, one instruction of it translated wrong.
    std::ofstream(dir / "plant.py") << kPlant;
    const std::string script =
        "'" + (dir / "plant.py").string() + "' bin/overlay_toolchain/compile_overlays.py " + "8" + entry.substr(1);
    std::string out;
    ASSERT_EQ(compile(&out, script), 0) << out;
    std::smatch at;
    ASSERT_TRUE(std::regex_search(out, at, std::regex("planted at ([0-9A-F]{8})"))) << out;
    EXPECT_NE(out.find("PSX_SHARD_RESULT ok=1 "), std::string::npos) << out;

    ASSERT_EQ(start("fault.log", "PSX_OVERLAY_DIFF=1"), 0) << text_of(dir / "fault.log");
    const std::string log = text_of(dir / "fault.log");
    const std::vector<long long> s = summary(log);
    ASSERT_EQ(s.size(), 3u) << log;
    EXPECT_GE(s[2], 1) << log;
    EXPECT_NE(
        log.find("first divergence in unit " + unit + ", entry 0x" + entry + ", call at pc 0x8" + entry.substr(1)),
        std::string::npos)
        << log;
    const std::string fault = text_of(dir / "psx_overlay_diff.json");
    EXPECT_NE(fault.find("\"first\":{\"unit\":\"" + unit + "\",\"entry\":\"0x" + entry + "\""), std::string::npos)
        << fault.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Programs, OverlayDiff, ::testing::ValuesIn(diff_programs()));
