// Generated programs (unit_fuzz.py) run natively from their captures against
// their interpreted runs: every register, hi, lo, COP0 and the cycle count at
// the end, and every byte of main RAM (which holds what each call returned,
// the GTE's registers, the I/O registers written and the scratchpad). A few seeds run in the normal
// suite; PSXV_UNIT_FUZZ_PROGRAMS=N runs N from PSXV_UNIT_FUZZ_SEED (default 1).
// The faults the fuzz found stay as reduced cases, and a translator with one
// instruction's translation changed must be caught.
#include <cstdlib>
#include <regex>

#include "compile_workspace.h"
#include "overlay_fixture.h"

using namespace ovtest;

namespace {

const std::string k_fuzz = std::string(PSXV_SOURCE_DIR) + "/tests/overlay/unit_fuzz.py";

// A generated program in the workspace: "seed.exe" (from a seed) or "case.exe" (from one function's lines).
std::string generate(const CompileWorkspace& w, const std::string& how) {
    const std::string out = w.tmp.path() + "/prog";
    std::string log;
    if (run("python3 " + k_fuzz + " " + how + " --out " + out + " --gcc " + PSXV_MIPSEL_GCC + " --objcopy " +
                PSXV_MIPSEL_OBJCOPY,
            &log) != 0) {
        ADD_FAILURE() << log;
        return "";
    }
    return out + ".exe";
}

struct Run {
    std::string out, regs;
    std::vector<uint8_t> ram;
};

Run run_exe(CompileWorkspace& w, const std::string& exe, const std::string& extra) {
    Run r;
    const std::string dump = w.tmp.path() + "/ram.bin";
    std::remove(dump.c_str());
    r.out = w.run_exe(exe, "--ram-dump 0x80000000:0x200000:" + dump + " " + extra, &r.regs, "timeout -k 2 120");
    r.ram = read_file(dump);
    return r;
}

// "" when the native run ended as the interpreted one, else what differs first.
std::string compare(const Run& interp, const Run& native) {
    if (native.regs != interp.regs)
        return "registers:\n  interpreted " + interp.regs + "\n  native      " + native.regs;
    if (native.ram.size() != interp.ram.size()) return "no RAM dump";
    for (size_t i = 0; i < interp.ram.size(); i++)
        if (native.ram[i] != interp.ram[i]) {
            char b[128];
            std::snprintf(b, sizeof b, "RAM at 0x%08zX: interpreted 0x%02X, native 0x%02X", 0x80000000u + i,
                          interp.ram[i], native.ram[i]);
            return b;
        }
    return "";
}

// One program interpreted with a capture, compiled with the tool line tool (the
// workspace's own by default) and run natively; what differs ("" for nothing)
// and the compile's and native run's output.
struct Verdict {
    std::string diff, compile, native;
    long long native_calls = 0;
};

Verdict check(CompileWorkspace& w, const std::string& exe, const std::string& tool = "",
              const std::string& extra = "") {
    Verdict v;
    const Run interp = run_exe(w, exe, extra + " --overlay-capture " + w.capture);
    if (interp.regs.find("\"stop\":\"pc_zero\"") == std::string::npos) {
        v.diff = "the interpreted run did not end at pc 0:\n" + interp.out;
        return v;
    }
    run((tool.empty() ? w.tool() : tool) + " --jobs 4", &v.compile);
    const Run native = run_exe(
        w, exe, extra + " --overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash));
    v.native = native.out;
    v.native_calls = count_after(native.out, " native calls");
    v.diff = compare(interp, native);
    if (v.diff.empty() &&
        interpreted(interp.out) != interpreted(native.out) + count_after(native.out, " instructions run natively"))
        v.diff = "instructions counted twice or not at all:\n" + interp.out + "\n" + native.out;
    return v;
}

long long env_number(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

constexpr int k_suite_programs = 6;

}  // namespace

TEST(UnitFuzz, GeneratedProgramsRunNativeToTheInterpretersLastRegisterCycleAndByte) {
    const long long first = env_number("PSXV_UNIT_FUZZ_SEED", 1);
    const long long n = env_number("PSXV_UNIT_FUZZ_PROGRAMS", k_suite_programs);
    for (long long seed = first; seed < first + n; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CompileWorkspace w;
        const std::string exe = generate(w, "--seed " + std::to_string(seed));
        ASSERT_FALSE(exe.empty());
        const Verdict v = check(w, exe);
        EXPECT_EQ(v.compile.find("SHARD FAIL"), std::string::npos) << v.compile;
        EXPECT_TRUE(std::regex_search(v.compile, std::regex("PSX_SHARD_RESULT ok=[1-9][0-9]* failed=0 skipped=0")))
            << v.compile;
        EXPECT_GT(v.native_calls, 10) << v.native;
        EXPECT_EQ(v.diff, "") << "python3 " << k_fuzz << " --seed " << seed << " --out prog\n" << v.native;
    }
}

// The faults the fuzz found, reduced to one function's code: each runs
// native (no unit refused) to the interpreter's end.
TEST(UnitFuzz, ReducedCasesRunNativeToTheInterpretersLastRegisterCycleAndByte) {
    struct Case {
        const char* name;
        const char* body;
        const char* run = "";  // what both runs are given besides
    };
    const Case cases[] = {
        // The hot copy of a block with frame accesses leaves for the cold one
        // at a store or load in a transfer's slot whose address it may not
        // take in line: the cold copy has its slot's label.
        {"store in a branch's slot",
         "sw $5, 0($29); sw $6, 4($29); lw $7, 8($29); beqz $8, L1; sw $0, 28($16);"
         "addiu $2, $2, 1; L1: addu $3, $3, $7"},
        {"store in a call's slot", "sw $5, 0($29); sw $6, 4($29); jal H0; sh $9, 30($16); addu $3, $3, $2"},
        {"load in a jump's slot", "sw $5, 0($29); sw $6, 4($29); j L1; lw $9, 28($19); nop; L1: addu $3, $9, $9"},
        // A branch at a page's end whose slot lies in a page that never ran:
        // the interpreter takes the branch, the unit the rest.
        {"slot in a page that never ran",
         "bnez $0, L1; nop; b L2; nop; .org 0xFF8; L1: addiu $2, $2, 1;"
         "beq $2, $3, L2; sw $0, 28($16); .org 0x2000; L2: addu $3, $3, $2"},
        // A call's slot loads what the callee's first instruction reads: a
        // unit entered there would start with the load landed.
        {"load in a call's slot read at the callee's entry",
         "jal L9; lhu $13, 4($16); b L8; nop; L9: swl $13, 30($29); jr $31; nop; L8: addu $2, $13, $0"},
        // A callee through a register returns with a load in its slot that
        // the instruction returned to reads: the caller's unit resumed after
        // the call would see the load landed.
        {"load in a return's slot read at the return point",
         "la $9, L9; jalr $9; nop; addu $2, $13, $0; b L8; nop; L9: jr $31; lw $13, 8($16); L8: addu $3, $2, $0"},
        // Narrow stores to 32-bit I/O registers write the whole register.
        {"narrow stores to I/O",
         "sb $5, 0x80($18); lw $2, 0x80($18); sh $6, 0x84($18); lw $3, 0x84($18);"
         "sb $7, 0x108($18); lw $4, 0x108($18); sh $5, 0xF0($18); lw $8, 0xF0($18);"
         "sb $6, 0x74($18); lw $9, 0x74($18)"},
        // A timer's interrupts, which the kernel takes, while jumps chain the
        // blocks of one unit: the interpreter checks where a jump lands only
        // without other roads (the kernel is one), where a branch lands always.
        {"interrupts where jumps land",
         "li $8, 0x58; sw $8, 0x104($18); li $8, 2000; sw $8, 0x108($18); li $8, 0x10; sw $8, 0x74($18);"
         "mfc0 $10, $12; nop; ori $11, $10, 0x401; mtc0 $11, $12; li $12, 3000;"
         "L1: j L2; addiu $12, $12, -1; L2: addu $2, $2, $12; j L3; nop; L3: bgtz $12, L1; nop;"
         "mtc0 $10, $12; sw $0, 0x74($18); sw $0, 0x104($18)",
         "--bios bundled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileWorkspace w;
        const std::string body = w.tmp.path() + "/body.s";
        write_file(body, c.body);
        const std::string exe = generate(w, "--body " + body);
        ASSERT_FALSE(exe.empty());
        const Verdict v = check(w, exe, "", c.run);
        EXPECT_EQ(v.compile.find("SHARD FAIL"), std::string::npos) << v.compile;
        EXPECT_GT(v.native_calls, 0) << v.native;
        EXPECT_EQ(v.diff, "") << v.native;
    }
}

// The translator with one instruction translated wrongly (a copy of the
// tools with one line changed): the suite's seeds find it.
TEST(UnitFuzz, AFaultPlantedInOneTranslatedInstructionIsFound) {
    struct Plant {
        const char* file;
        const char* from;
        const char* to;
    };
    const Plant plants[] = {
        {"unit_insn.py", "'NOR': '~(a | b)'", "'NOR': '~(a & b)'"},
        // The I/O road's narrow stores masked, as they once were.
        {"unit_insn.py", "'SB': '8'}[op], t", "'SB': '8'}[op], (t + ' & 0xFFu' if op == 'SB' else t)"},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.to);
        TempDir tools;
        for (const char* dir : {"bios-xlate", "overlay-compile"}) {
            fs::create_directories(tools.path() + "/" + dir);
            for (const auto& e : fs::directory_iterator(std::string(PSXV_SOURCE_DIR) + "/tools/" + dir))
                if (e.path().extension() == ".py")
                    fs::copy_file(e.path(), tools.path() + "/" + dir + "/" + e.path().filename().string());
        }
        const std::string file = tools.path() + "/bios-xlate/" + p.file;
        const std::vector<uint8_t> b = read_file(file);
        std::string text(b.begin(), b.end());
        const size_t at = text.find(p.from);
        ASSERT_NE(at, std::string::npos) << p.from;
        write_file(file, text.replace(at, std::strlen(p.from), p.to));
        bool found = false;
        for (int seed = 1; seed <= k_suite_programs && !found; seed++) {
            CompileWorkspace w;
            const std::string exe = generate(w, "--seed " + std::to_string(seed));
            ASSERT_FALSE(exe.empty());
            std::string tool = w.tool();
            tool.replace(tool.find(k_tool), k_tool.size(), tools.path() + "/overlay-compile/overlay_compile.py");
            const Verdict v = check(w, exe, tool);
            ASSERT_NE(v.compile.find("PSX_SHARD_PUBLISHED"), std::string::npos) << v.compile;
            found = !v.diff.empty();
        }
        EXPECT_TRUE(found);
    }
}
