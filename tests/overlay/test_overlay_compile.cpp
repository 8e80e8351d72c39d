// The compile command on the overlay test programs: each program runs
// interpreted with a capture, the tool turns the capture into units, and the
// program runs again with them: natively, ending in the state of the
// interpreted run, and without divergence under the shadow comparison.
// Also the tool's structural refusals and the protocol lines it prints.
#include <algorithm>
#include <fstream>
#include <regex>

#include "compile_workspace.h"
#include "overlay_fixture.h"
#include "tests/enhance/enhance_product_util.h"

using namespace ovtest;

namespace {

std::vector<std::string> program_names() {
    std::vector<std::string> n;
    for (const Program& p : programs()) n.push_back(p.name);
    n.push_back("ov_hot");
    n.push_back("ov_irq");        // the guest's interrupt handler reads and changes a native loop's registers
    n.push_back("ov_irqline");    // the same with the handler on the loop's cache lines: refetched after each
    n.push_back("ov_gtecmd");     // GTE commands, one in a delay slot; code across a page; a call through a pointer
    n.push_back("ov_access");     // narrow stores and loads in and off main RAM, words through a mirror
    n.push_back("ov_iowidth");    // stores and loads of other widths at 16-bit registers and expansion 3
    n.push_back("ov_misalign");   // misaligned accesses trap, one in a delay slot: cycles as interpreted
    n.push_back("ov_storerun");   // runs of stores of each width around loads off RAM, a watched page, the noted word
    n.push_back("ov_callpatch");  // a unit's calls of another whose code the guest rewrites and puts back
    n.push_back("ov_callptr");    // the same through a register call of two callees, and a return left for
    n.push_back("ov_popret");     // a callee that returns with its caller's stack moved
    return n;
}

// The program run native from a capture of its first frame only: code it
// reaches later stays the interpreter's. The registers must be the
// interpreter's alone.
void native_from_first_frame_matches(const std::string& name) {
    CompileWorkspace w;
    std::string interp_regs;
    const std::string alone = w.run_exe(name, "", &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << alone;
    w.run_exe(name, "--frames 1 --overlay-capture " + w.capture);
    std::string out;
    ASSERT_EQ(w.compile(&out), 0) << out;
    std::string native_regs;
    const std::string run = w.native(name, &native_regs);
    EXPECT_GT(count_after(run, " native calls"), 0) << run;
    EXPECT_GT(interpreted(run), 0) << run;
    EXPECT_EQ(native_regs, interp_regs);
}

// The program's interpreted run, captured, and the compile of its capture: the compile's status.
int compile_from_run(CompileWorkspace& w, const std::string& name, std::string* interp_regs, std::string* out) {
    w.run_exe(name, "--overlay-capture " + w.capture, interp_regs);
    return w.compile(out);
}

// A native run with a debug server listening on a port it could bind.
std::string listening(CompileWorkspace& w, const std::string& name, std::string* regs, const std::string& env,
                      const std::string& extra = "") {
    std::string served;
    for (int attempt = 0; attempt < 8 && served.find("debug server LISTENING") == std::string::npos; attempt++)
        served = w.native(name, regs, env, extra + " --debug-port " + std::to_string(enhance_test::free_port()));
    return served;
}

}  // namespace

// A unit's store into a page where only the interpreter ran code moves the
// page's write generation, as the bus's store does: the interpreter then
// runs the code as rewritten.
TEST(OverlayCompile, AUnitsStoreIntoCodeOnlyTheInterpreterRunsIsSeenThere) {
    native_from_first_frame_matches("ov_latecode");
    // The same store made in line, in a block whose frame accesses go without their tests.
    native_from_first_frame_matches("ov_segpatch");
    // Frame stores into a page where code came to run since the unit's last look at its stack.
    native_from_first_frame_matches("ov_stackcode");
}

// Frame accesses made in line where the frame is in main RAM no code ran in,
// and through the accessors where it is in the scratchpad, reaches into a
// page of code (h's, which the interpreter runs) or is written with the cache
// isolated: every road gives the interpreter's registers.
TEST(OverlayCompile, FrameAccessesInLineOnlyWhereTheyMayBeMadeThere) {
    native_from_first_frame_matches("ov_frame");
    // A frame up to the window's last word, one word past it into code, and one on a misaligned stack.
    native_from_first_frame_matches("ov_frameedge");
}

TEST(OverlayCompile, EveryProgramRunsNativeFromItsCaptureAndMatchesTheInterpreter) {
    for (const std::string& name : program_names()) {
        SCOPED_TRACE(name);
        CompileWorkspace w;
        std::string interp_regs;
        const std::string first = w.run_exe(name, "--overlay-capture " + w.capture, &interp_regs);
        ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << first;
        std::string out;
        ASSERT_EQ(w.compile(&out), 0) << out;
        EXPECT_NE(out.find("PSX_SHARD_PUBLISHED " + w.cache + "/game/gcc/"), std::string::npos) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("PSX_SHARD_RESULT ok=[1-9][0-9]* failed=0 "))) << out;

        std::string native_regs;
        const std::string run = w.native(name, &native_regs);
        EXPECT_GT(count_after(run, " native calls"), 0) << run;
        EXPECT_EQ(count_after(run, " refused"), 0) << run;
        EXPECT_EQ(native_regs, interp_regs);  // registers, hi, lo, COP0 and cycles
        // What the interpreter ran alone ran in units or around them, each instruction counted once.
        EXPECT_EQ(interpreted(first), interpreted(run) + count_after(run, " instructions run natively")) << run;
        // Every unit refused: the interpreter, leaving at each entry and taken
        // back, takes its interrupts where it takes them without units.
        std::string refused_regs;
        const std::string refused = w.native(name, &refused_regs, "PSX_OVERLAY_NATIVE_OFF=1");
        EXPECT_EQ(count_after(refused, " native calls"), 0) << refused;
        EXPECT_EQ(refused_regs, interp_regs);

        std::string diff_regs;
        const std::string diff = w.native(name, &diff_regs, "PSX_OVERLAY_DIFF=1");
        EXPECT_GT(count_after(diff, " comparisons"), 0) << diff;
        EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
        EXPECT_EQ(diff_regs, interp_regs);
        // Every program calls f at least 32 times: as many passes for its candidate.
        const std::string diff_f = w.native(name, &diff_regs, "PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=0x800A0100");
        EXPECT_GE(count_after(diff_f, " comparisons"), 32) << diff_f;
        EXPECT_EQ(count_after(diff_f, " divergences"), 0) << diff_f;

        // A second run of the tool finds the units in place.
        ASSERT_EQ(w.compile(&out), 0) << out;
        EXPECT_EQ(out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("PSX_SHARD_RESULT ok=0 failed=0 skipped=[1-9]"))) << out;

        // The same cache as another user's compile left it (another key's
        // records): refused by the loader, then compiled again and loaded.
        for (const auto& e : fs::recursive_directory_iterator(w.cache)) {
            if (e.path().extension() != ".ranges") continue;
            const std::vector<uint8_t> b = read_file(e.path().string());
            std::string text(b.begin(), b.end());
            const size_t t = text.find("\nT ");
            ASSERT_NE(t, std::string::npos) << text;
            text.replace(t + 3, 64, std::string(64, '0'));
            write_file(e.path().string(), text);
        }
        const std::string foreign = w.native(name, &native_regs);
        EXPECT_NE(foreign.find(" refused: its manifest's record is not this user's compile of it"), std::string::npos)
            << foreign;
        EXPECT_EQ(count_after(foreign, " native calls"), 0) << foreign;
        ASSERT_EQ(w.compile(&out), 0) << out;
        EXPECT_NE(out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << out;
        const std::string again = w.native(name, &native_regs);
        EXPECT_GT(count_after(again, " native calls"), 0) << again;
        EXPECT_EQ(count_after(again, " refused"), 0) << again;
    }
}

// A unit's call of another runs through its call site's binding, or the
// loader's binding of the callee's pc where the site is bound to another
// callee or no site made the pass; a write to the callee's code undoes the
// binding: the calls after it run the code the guest wrote, as interpreted.
TEST(OverlayCompile, CallsBetweenUnitsRunThroughTheirBoundSitesUntilTheCalleeIsRewritten) {
    for (const char* name : {"ov_hot", "ov_callpatch", "ov_callptr"}) {
        SCOPED_TRACE(name);
        CompileWorkspace w;
        std::string interp_regs, native_regs, out;
        ASSERT_EQ(compile_from_run(w, name, &interp_regs, &out), 0) << out;
        const std::string run = w.native(name, &native_regs);
        const long long bound = count_after(run, " calls through bound call sites");
        EXPECT_GT(bound, 0) << run;
        // Only a callee's first call, and its first after a rewrite or a
        // registration, takes the ordinary road.
        const long long calls = count_after(run, " native calls");
        EXPECT_LT(calls - bound, calls / 10) << run;
        if (std::string(name) == "ov_callptr") EXPECT_GT(count_after(run, " bound by pc"), 0) << run;
        // A unit's site bound to its callee calls it as C, the trampoline
        // left out (the interpreter's bound calls are all by pc).
        const long long direct = count_after(run, " calls between units made directly");
        EXPECT_GT(direct, 0) << run;
        EXPECT_GE(direct * 10, (bound - count_after(run, " bound by pc")) * 9) << run;
        EXPECT_EQ(native_regs, interp_regs) << run;
        // The sites off: the same calls through the ordinary road, the same end.
        const std::string off = w.native(name, &native_regs, "PSX_OVERLAY_CALL_SITES=0");
        EXPECT_EQ(count_after(off, " calls through bound call sites"), 0) << off;
        EXPECT_EQ(count_after(off, " calls between units made directly"), 0) << off;
        EXPECT_EQ(count_after(off, " native calls"), count_after(run, " native calls")) << off;
        EXPECT_EQ(native_regs, interp_regs) << off;
        // A debug server listening keeps the direct road: the call records a
        // client may ask for are made on it, to the same end.
        const std::string served = listening(w, name, &native_regs, "");
        ASSERT_NE(served.find("debug server LISTENING"), std::string::npos) << served;
        EXPECT_GE(count_after(served, " calls between units made directly") * 10, direct * 9) << served;
        EXPECT_EQ(count_after(served, " native calls"), count_after(run, " native calls")) << served;
        EXPECT_EQ(native_regs, interp_regs) << served;
    }
}

// A listening server's store hook takes a unit's stores to main RAM in line,
// its ring's record first; the rest (a watched page, the noted word, off
// RAM) through the accessors: each width's store lands as interpreted, and
// the units compared with the interpreter on that road diverge nowhere.
TEST(OverlayCompile, AListeningServersUnitStoresLandAsInterpreted) {
    for (const char* name : {"ov_access", "ov_storerun", "ov_frame"}) {
        SCOPED_TRACE(name);
        CompileWorkspace w;
        std::string interp_regs, native_regs, out;
        ASSERT_EQ(compile_from_run(w, name, &interp_regs, &out), 0) << out;
        for (const char* env : {"", "PSX_OVERLAY_DIFF=1"}) {
            SCOPED_TRACE(env);
            // A bound many times the run: a store gone wrong must not leave the guest spinning unserved.
            const std::string served = listening(w, name, &native_regs, env, " --cycles 50000000");
            ASSERT_NE(served.find("debug server LISTENING"), std::string::npos) << served;
            if (*env) {
                EXPECT_GT(count_after(served, " comparisons"), 0) << served;
                EXPECT_EQ(count_after(served, " divergences"), 0) << served;
            } else {
                EXPECT_GT(count_after(served, " native calls"), 0) << served;
            }
            EXPECT_EQ(native_regs, interp_regs) << served;
        }
    }
}

namespace {

// A listening run of program, with the units when native, logging to log:
// it serves until the client quits (finish() ends a run that hangs).
enhance_test::Product serve_program(CompileWorkspace& w, const char* program, bool native, const fs::path& log,
                                    const std::string& env = "") {
    const std::string units =
        native ? " --overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash) : "";
    return enhance_test::start_with_debug_server(
        [&](int port) {
            return env + "exec " + std::string(PSXV_DEV_BIN) + " run-exe " + exe_path(program) + units +
                " --debug-port " + std::to_string(port) + " > '" + log.string() + "' 2>&1";
        },
        log);
}

// Whether the served program noted that it is done (its word at 0x800A2004).
bool served_program_done(const enhance_test::Product& p) {
    using namespace enhance_test;
    return wait_for([&] {
        return debug_request(p.port, R"({"cmd":"read_ram","addr":"0x800A2004","len":4})").find("\"01000000\"") !=
            std::string::npos;
    });
}

// What a listening server recorded of f's stores (ov_framelog) once the
// program is done: each record's address, width, value, store pc and return
// address, oldest first (the run's sequence numbers and frames left out);
// in *native_calls the calls of units the loader made, in *watched the
// hook's ranged records of the watched word.
std::vector<std::string> framelog_records(CompileWorkspace& w, bool native, std::string* log_text,
                                          long long* native_calls, long long* watched) {
    using namespace enhance_test;
    const fs::path log = fs::path(w.tmp.path()) / "served.log";
    Product p = serve_program(w, "ov_framelog", native, log);
    std::vector<std::string> out;
    if (p.port <= 0) return out;
    const bool done = served_program_done(p);
    const std::string dump =
        done ? debug_request(p.port, R"({"cmd":"wtrace_all_dump","count":2048,"newest":1})") : std::string();
    // The watched line's stores reach the hook itself: its ranged ring holds each.
    const std::string ranged = done ? debug_request(p.port, R"({"cmd":"wtrace_dump","count":256})") : std::string();
    *watched = 0;
    for (size_t at = ranged.find(R"("addr":"0x00097424")"); at != std::string::npos;
         at = ranged.find(R"("addr":"0x00097424")", at + 1))
        ++*watched;
    *native_calls = count(debug_request(p.port, R"({"cmd":"overlay_loader_status"})"), "dispatch_native");
    debug_request(p.port, R"({"cmd":"quit"})");
    p.finish();
    *log_text = slurp(log) + dump + ranged;
    const std::regex entry(
        R"re(\{"seq":\d+,("addr":"0x[0-9A-F]+","new":"0x[0-9A-F]+","pc":"0x800A06[0-9A-F]{2}","ra":"0x[0-9A-F]+"),"frame":\d+,("w":\d))re");
    for (std::sregex_iterator m(dump.begin(), dump.end(), entry), end; m != end; ++m)
        out.insert(out.begin(), (*m)[1].str() + "," + (*m)[2].str());
    return out;
}

}  // namespace

// A listening server's record of a unit's store made in line (f's frame
// stores of each width, globals' between them, two through pointers off
// KSEG0, a local stored while ra
// holds another word, globals stored in blocks of their own, beside and on
// a watched line) is the interpreter's record of that store.
TEST(OverlayCompile, AListeningServerRecordsAUnitsStoresAsTheInterpreterDoes) {
    CompileWorkspace w;
    std::string out, interp_log, native_log;
    long long interp_calls = 0, native_calls = 0, interp_watched = 0, native_watched = 0;
    w.run_exe("ov_framelog", "--overlay-capture " + w.capture + " --cycles 20000000");
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::vector<std::string> interp = framelog_records(w, false, &interp_log, &interp_calls, &interp_watched);
    ASSERT_EQ(interp.size(), 40u * 15) << interp_log;
    EXPECT_EQ(interp_watched, 40) << interp_log;
    const std::vector<std::string> native = framelog_records(w, true, &native_log, &native_calls, &native_watched);
    EXPECT_GT(native_calls, 0) << native_log;
    EXPECT_EQ(native, interp) << native_log;
    EXPECT_EQ(native_watched, 40) << native_log;
}

namespace {

// The hook's boot-ring records of f's stores while the top 64 KB of RAM, f's
// frame among it, are watched (address, old and new values, return address
// and store pc of each, oldest first): a unit's frame stores there must
// reach the hook.
std::vector<std::string> watched_frame_records(CompileWorkspace& w, bool native, std::string* log_text) {
    using namespace enhance_test;
    const fs::path log = fs::path(w.tmp.path()) / "served_watched.log";
    Product p = serve_program(w, "ov_framelog", native, log, "PSX_WTRACE_BOOT_RANGES=1F0000-200000 ");
    std::vector<std::string> out;
    if (p.port <= 0) return out;
    const std::string ranged =
        served_program_done(p) ? debug_request(p.port, R"({"cmd":"wtrace_boot_dump","count":2048})") : std::string();
    debug_request(p.port, R"({"cmd":"quit"})");
    p.finish();
    *log_text = slurp(log) + ranged;
    const std::regex entry(R"re("addr":"0x[0-9A-F]+"[^}]*"pc":"0x800A06[0-9A-F]{2}")re");
    for (std::sregex_iterator m(ranged.begin(), ranged.end(), entry), end; m != end; ++m) out.push_back(m->str());
    return out;
}

}  // namespace

// With the stack's pages watched, a listening server's ranged ring holds a
// unit's frame stores as the interpreter's stores put them there: the units'
// in-line records leave such pages to the hook.
TEST(OverlayCompile, AListeningServerSeesAUnitsFrameStoresOnWatchedPages) {
    CompileWorkspace w;
    std::string out, interp_log, native_log;
    w.run_exe("ov_framelog", "--overlay-capture " + w.capture + " --cycles 20000000");
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::vector<std::string> interp = watched_frame_records(w, false, &interp_log);
    ASSERT_EQ(interp.size(), 40u * 8) << interp_log;
    EXPECT_EQ(watched_frame_records(w, true, &native_log), interp) << native_log;
}

namespace {

// The write fingerprints of every frame of a listening run of ov_ringwrap
// once it is done, each frame's "frame, wr, wc, ws" in order; in *total the
// ring's record count, in *native_calls the calls of units the loader made.
std::vector<std::string> ringwrap_prints(CompileWorkspace& w, bool native, std::string* log_text, long long* total,
                                         long long* native_calls) {
    using namespace enhance_test;
    const fs::path log = fs::path(w.tmp.path()) / "served.log";
    Product p = serve_program(w, "ov_ringwrap", native, log);
    std::vector<std::string> out;
    if (p.port <= 0) return out;
    const bool done = served_program_done(p);
    const std::string prints =
        done ? debug_request(p.port, R"({"cmd":"frame_fingerprint","count":4096})") : std::string();
    *total = count(debug_request(p.port, R"({"cmd":"wtrace_all_stats"})"), "total");
    *native_calls = count(debug_request(p.port, R"({"cmd":"overlay_loader_status"})"), "dispatch_native");
    debug_request(p.port, R"({"cmd":"quit"})");
    p.finish();
    *log_text = slurp(log) + prints;
    const std::regex entry(
        R"re(\{"frame":(\d+),"wr":"([0-9a-fx]+)","pc":"[0-9a-fx]+","wc":(\d+),"ws":"([0-9a-fx]+)")re");
    for (std::sregex_iterator m(prints.begin(), prints.end(), entry), end; m != end; ++m)
        out.push_back((*m)[1].str() + " " + (*m)[2].str() + " " + (*m)[3].str() + " " + (*m)[4].str());
    return out;
}

}  // namespace

// A unit's block whose guard holds only loads still puts its stores' records
// at places fixed from its first: round the ring's end (three laps, every
// residue of the block's start) each record lands in the ring at its place,
// and the frames' write digests are the interpreter's.
TEST(OverlayCompile, AListeningUnitsRecordsGoRoundTheRingsEndAsInterpreted) {
    CompileWorkspace w;
    std::string out, interp_log, native_log;
    w.run_exe("ov_ringwrap", "--overlay-capture " + w.capture + " --cycles 2000000");
    ASSERT_EQ(w.compile(&out), 0) << out;
    long long interp_total = 0, native_total = 0, interp_calls = 0, native_calls = 0;
    const std::vector<std::string> interp = ringwrap_prints(w, false, &interp_log, &interp_total, &interp_calls);
    ASSERT_GT(interp_total, 3ll * 4194304) << interp_log;
    ASSERT_FALSE(interp.empty()) << interp_log;
    const std::vector<std::string> native = ringwrap_prints(w, true, &native_log, &native_total, &native_calls);
    EXPECT_GT(native_calls, 1000000) << native_log;
    EXPECT_EQ(native_total, interp_total) << native_log;
    // Each run is asked once it is done, a few frames apart: the frames both hold must agree.
    for (size_t i = 0; i < std::min(native.size(), interp.size()); i++)
        ASSERT_EQ(native[i], interp[i]) << "the first frame whose writes differ";
}

TEST(OverlayCompile, TheHotProgramPassesThirtyTwoComparisonsPerCandidate) {
    CompileWorkspace w;
    std::string regs, out;
    w.run_exe("ov_hot", "--overlay-capture " + w.capture, &regs);
    ASSERT_EQ(w.compile(&out), 0) << out;
    // f (with the return point after its call of g and its loop head), and g.
    for (const char* addr : {"0x800A0100", "0x800A0160"}) {
        SCOPED_TRACE(addr);
        const std::string diff =
            w.native("ov_hot", &regs, std::string("PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=") + addr);
        EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
        EXPECT_GE(count_after(diff, " comparisons"), 32) << diff;
        EXPECT_GE(count_after(diff, " reached a verdict"), 32) << diff;
    }
}

namespace {

// A capture of one window holding the given words at 0x800B0000, all executed, the first a dispatch entry.
void write_capture(const std::string& path, const std::vector<uint32_t>& words) {
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) bytes += char((w >> (8 * i)) & 0xFF);
    bytes.resize(4096 + 4, '\0');
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
            (i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0) |
            (i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0);
        b64 += k[v >> 18];
        b64 += k[(v >> 12) & 63];
        b64 += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        b64 += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    std::string pcs;
    for (size_t i = 0; i < words.size(); i++)
        pcs += std::string(i ? ", " : "") + "\"0x" + hex8(0x800B0000u + uint32_t(4 * i)) + "\"";
    write_file(path,
               "[\n  {\n    \"schema\": \"psxvantro overlay capture v3\",\n    \"load_addr\": \"0x800B0000\",\n"
               "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" +
                   b64 +
                   "\",\n"
                   "    \"executed_pcs\": [" +
                   pcs +
                   "],\n    \"dispatch_entry_pcs\": [\"0x800B0000\"],\n"
                   "    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x800B0000\"], \"kseg1\": []},\n"
                   "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x800B0000\"]\n  }\n]\n");
}

}  // namespace

TEST(OverlayCompile, StructuralRefusalsAreReportedAndNothingIsPublished) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* cls;
    };
    const uint32_t jr_ra = 0x03E00008u, nop = 0;
    const std::vector<Case> cases = {
        {"branch-likely", {0x50000002u /* beql */, nop, jr_ra, nop}, "branch-likely"},
        {"branch in a delay slot", {0x10000002u /* b */, 0x10000003u /* b */, jr_ra, nop}, "branch-in-delay-slot"},
        {"code into data", {0x24020001u /* li v0, 1 */, 0xFC000000u /* no instruction */, jr_ra, nop}, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileWorkspace w;
        write_capture(w.capture, c.words);
        std::string out;
        EXPECT_EQ(w.compile(&out), 0) << out;
        EXPECT_NE(out.find(std::string("SHARD FAIL [") + c.cls + "] 0x800B0000"), std::string::npos) << out;
        EXPECT_EQ(out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << out;
        EXPECT_NE(out.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=1"), std::string::npos) << out;
    }
}

// A capture from outside with a field of the wrong form is refused window by
// window with the field named, one nested past any depth the reader follows
// ends the run with a message, and a window captured many times is one unit.
TEST(OverlayCompile, MalformedCapturesAreRefusedAndRepeatedWindowsCompiledOnce) {
    const auto text_of = [](const std::string& path) {
        const std::vector<uint8_t> b = read_file(path);
        return std::string(b.begin(), b.end());
    };
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    const Case cases[] = {
        {"\"load_addr\": \"0x800B0000\"", "\"load_addr\": 12", "load_addr is not an address"},
        {"\"guard_bytes\": 4", "\"guard_bytes\": -5", "guard_bytes is not a byte count of the window"},
        {"\"executed_pcs\": [", "\"executed_pcs\": [\"pc\", ", "executed_pcs holds \"pc\", not an address"},
        {"\"dispatch_entry_pcs\": [\"0x800B0000\"]", "\"dispatch_entry_pcs\": [null]",
         "dispatch_entry_pcs holds null, not an address"},
        {"\"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x800B0000\"], \"kseg1\": []}",
         "\"dispatch_entry_segments\": []", "dispatch_entry_segments is not an object"},
    };
    const uint32_t jr_ra = 0x03E00008u, nop = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CompileWorkspace w;
        write_capture(w.capture, {jr_ra, nop});
        std::string text = text_of(w.capture);
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        write_file(w.capture, text.replace(at, std::strlen(c.from), c.to));
        std::string out;
        EXPECT_EQ(w.compile(&out), 0) << out;
        EXPECT_NE(out.find("SHARD FAIL [capture] window 0 of " + w.capture + ": " + c.why + "\n"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << out;
        EXPECT_NE(out.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=0 units=0"), std::string::npos) << out;
    }

    // Elements that are no capture at all are named, one line each, not passed over.
    CompileWorkspace odd;
    write_file(odd.capture, "[null, 1, \"a\"]");
    std::string odd_out;
    EXPECT_EQ(odd.compile(&odd_out), 0) << odd_out;
    for (const char* line :
         {"window 0 of %s: null, not a capture object", "window 1 of %s: a number, not a capture object",
          "window 2 of %s: a string, not a capture object"}) {
        char want[1024];
        std::snprintf(want, sizeof want, line, odd.capture.c_str());
        EXPECT_NE(odd_out.find(std::string("SHARD FAIL [capture] ") + want + "\n"), std::string::npos) << odd_out;
    }

    CompileWorkspace deep;
    write_file(deep.capture, std::string(100000, '[') + std::string(100000, ']'));
    std::string out;
    EXPECT_EQ(deep.compile(&out), 1) << out;
    EXPECT_EQ(out, "overlay_compile: cannot read the captures " + deep.capture + ": nested too deeply\n");

    CompileWorkspace twice;
    write_capture(twice.capture, {jr_ra, nop});
    std::string one = text_of(twice.capture);
    one = one.substr(one.find('{'), one.rfind('}') - one.find('{') + 1);
    std::string many = "[" + one;
    for (int i = 0; i < 199; i++) many += ",\n" + one;
    write_file(twice.capture, many + "]\n");
    EXPECT_EQ(twice.compile(&out), 0) << out;
    EXPECT_NE(out.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=0 units=1"), std::string::npos) << out;

    // The same code in a window with other data around it (another name): one
    // library, in that run and in the next that captured only the other.
    CompileWorkspace other;
    std::string changed = one;
    // Bytes 2049 to 2051 of the window, zero and far past the code.
    changed.replace(changed.find("\"bytes_b64\": \"") + 14 + 2732, 4, "AQID");
    write_file(other.capture, "[" + one + ",\n" + changed + "]\n");
    EXPECT_EQ(other.compile(&out), 0) << out;
    EXPECT_NE(out.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=1 units=2"), std::string::npos) << out;
    write_file(other.capture, "[" + changed + "]\n");
    EXPECT_EQ(other.compile(&out), 0) << out;
    EXPECT_NE(out.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=1 units=1"), std::string::npos) << out;
}

// Loops that wait on I_STAT and GPUSTAT take, in native code, the turns the
// interpreter takes at once, and end in its state to the cycle; the narrow
// loads read RAM as the interpreter does, and every instruction is counted.
TEST(OverlayCompile, PollLoopsRunNativeTakingTheInterpretersTurnsAtOnce) {
    CompileWorkspace w;
    std::string interp_regs, native_regs, out;
    const std::string interp = w.run_exe("ov_poll", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    EXPECT_GT(count_after(interp, " turns taken at once"), 0) << interp;
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("ov_poll", &native_regs);
    EXPECT_GT(count_after(native, " native calls"), 0) << native;
    EXPECT_EQ(native_regs, interp_regs);
    EXPECT_GT(count_after(native, " turns taken at once"), 0) << native;
    // What the interpreter ran alone is what the native run ran in units and around them.
    EXPECT_EQ(interpreted(interp), interpreted(native) + count_after(native, " instructions run natively")) << native;
    EXPECT_GT(count_after(native, " instructions run natively"), 40 * 20) << native;
}

// Code that thrashes the instruction cache runs native to the interpreter's
// cycle: each refill charged where the interpreter charges it, the lines an
// isolated store dropped fetched again, none while the cache is off (by its
// control register or by PSX_ICACHE=0).
TEST(OverlayCompile, CodeThatThrashesTheInstructionCacheRunsNativeToTheInterpretersCycle) {
    CompileWorkspace w;
    std::string interp_regs, native_regs, off_regs, native_off_regs, out;
    const std::string interp = w.run_exe("ov_icache", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("ov_icache", &native_regs);
    EXPECT_GE(count_after(native, " native calls"), 48 * 7) << native;
    EXPECT_EQ(count_after(native, " interpreted,"), 0) << native;
    EXPECT_EQ(native_regs, interp_regs);
    w.run_exe("ov_icache", "", &off_regs, "PSX_ICACHE=0");
    const std::string native_off = w.native("ov_icache", &native_off_regs, "PSX_ICACHE=0");
    EXPECT_GT(count_after(native_off, " native calls"), 0) << native_off;
    EXPECT_EQ(native_off_regs, off_regs);
    // The refills are a good part of the run's cycles.
    EXPECT_NE(off_regs, interp_regs);
    const std::string diff = w.native("ov_icache", &native_regs, "PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=0x800A0100");
    EXPECT_GE(count_after(diff, " comparisons"), 48) << diff;
    EXPECT_GE(count_after(diff, " reached a verdict"), 48) << diff;
    EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
    // _start whole, the isolated stores and the cache switched off and on among its blocks.
    const std::string diff_start =
        w.native("ov_icache", &native_regs, "PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=0x800A0000");
    EXPECT_EQ(count_after(diff_start, " comparisons"), 1) << diff_start;
    EXPECT_EQ(count_after(diff_start, " reached a verdict"), 1) << diff_start;
    EXPECT_EQ(count_after(diff_start, " divergences"), 0) << diff_start;
    EXPECT_EQ(native_regs, interp_regs);
}

// A unit called from a loop keeps no line it lost between two calls: code on
// the same lines run between them, isolated stores into them, the cache off
// and on again; and the calls that find every line held charge no refill.
TEST(OverlayCompile, AUnitCalledInALoopRefillsWhatWentBetweenCallsToTheInterpretersCycle) {
    CompileWorkspace w;
    std::string interp_regs, native_regs, out;
    const std::string interp = w.run_exe("ov_ickeep", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("ov_ickeep", &native_regs);
    EXPECT_GE(count_after(native, " native calls"), 80) << native;
    EXPECT_EQ(native_regs, interp_regs);
    // f compared call by call, the inner calls among them.
    const std::string diff = w.native("ov_ickeep", &native_regs, "PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=0x800A0100");
    EXPECT_GE(count_after(diff, " comparisons"), 40) << diff;
    EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
    EXPECT_EQ(native_regs, interp_regs);
}

// Device waits as -O0 code writes them (the pointer to a DMA channel's CHCR
// reloaded from the stack or a global each turn, the register's address
// built inside the turn, a load into its own base): native code takes their
// turns in one step where the interpreter runs each, and ends in its state
// to the cycle, with the timer and DMA interrupts that land mid-wait taken at
// the same turns (the handler's sums in s3 and s4 say how late each was).
TEST(OverlayCompile, DeviceWaitsOfO0CodeRunNativeInOneStepAndMatchTheInterpretersTurns) {
    CompileWorkspace w;
    std::string interp_regs, turn_regs, native_regs, out;
    const std::string interp = w.run_exe("ov_dmawait", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    EXPECT_EQ(count_after(interp, " turns taken in one step"), -1) << interp;
    // Every turn run: the same machine at the end.
    w.run_exe("ov_dmawait", "", &turn_regs, "PSX_POLL_SKIP=0");
    EXPECT_EQ(turn_regs, interp_regs);
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("ov_dmawait", &native_regs);
    EXPECT_GT(count_after(native, " native calls"), 0) << native;
    EXPECT_EQ(native_regs, interp_regs);
    // Both channels' waits, 40 calls each, most of their turns.
    EXPECT_GT(count_after(native, " turns taken in one step"), 80) << native;
    EXPECT_GT(count_after(native, " turns taken at once"), count_after(interp, " turns taken at once")) << native;
    EXPECT_EQ(count_after(native, " walked"), count_after(interp, " walked"));
    // The shadow comparison runs every turn beside the unit: no divergence.
    const std::string diff = w.native("ov_dmawait", &native_regs, "PSX_OVERLAY_DIFF=1");
    EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
    EXPECT_EQ(native_regs, interp_regs);
}

namespace {

// The address of the first word w in the program's f, and its text with the address added to the
// dispatch entries of the window that holds it, as a capture that once saw a unit leave there has it.
uint32_t word_in_f(const std::string& program, uint32_t w) {
    const std::vector<uint8_t> b = program_bytes(program, ENTRY, 0x100);
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, b.data() + i, 4);
        if (v == w) return ENTRY + uint32_t(i);
    }
    return 0;
}

std::string with_entry(std::string cap, uint32_t pc) {
    const std::string q = "\"0x" + hex8(pc) + "\"";
    const size_t window = cap.find("\"load_addr\": \"0x" + hex8(ENTRY & ~0xFFFu) + "\"");
    if (window == std::string::npos) return "";
    for (const char* key : {"\"dispatch_entry_pcs\": [", "\"kseg0\": [", "\"seeds\": ["}) {
        const size_t at = cap.find(key, window);
        if (at == std::string::npos) return "";
        const size_t open = at + std::strlen(key);
        cap.insert(open, q + (cap[open] == ']' ? "" : ", "));
    }
    return cap;
}

}  // namespace

// A unit entered at an instruction it runs (a GTE command) runs it; entered at
// one it leaves to the interpreter (a SYSCALL), it runs nothing, and the
// dispatcher then interprets from there instead of offering the entry again:
// either way the program runs to its end in the interpreter's state.
TEST(OverlayCompile, AnEntryAtAnInstructionTheUnitCannotStartWithStillMovesTheGuest) {
    struct Case {
        const char* program;
        uint32_t word;
        bool ran_nothing;
    };
    const Case cases[] = {{"ov_gtecmd", 0x4A280030u /* RTPT */, false},
                          {"ov_syscall", 0x0000000Cu /* syscall */, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        CompileWorkspace w;
        std::string interp_regs, native_regs, out;
        w.run_exe(c.program, "--overlay-capture " + w.capture, &interp_regs);
        const uint32_t pc = word_in_f(c.program, c.word);
        ASSERT_NE(pc, 0u);
        const std::vector<uint8_t> b = read_file(w.capture);
        const std::string cap = with_entry(std::string(b.begin(), b.end()), pc);
        ASSERT_FALSE(cap.empty());
        write_file(w.capture, cap);
        ASSERT_EQ(w.compile(&out), 0) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("PSX_SHARD_RESULT ok=[1-9][0-9]* failed=0 "))) << out;
        const std::string run = w.run_exe(
            c.program, "--overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash),
            &native_regs, "timeout -k 2 60");
        EXPECT_GT(count_after(run, " native calls"), 0) << run;
        EXPECT_EQ(native_regs, interp_regs) << run;
        EXPECT_EQ(count_after(run, " calls that ran nothing") > 0, c.ran_nothing) << run;
    }
}

// The capture keeps the target of a call through a pointer as an entry, and the
// unit translator turns GTE commands into native code wherever they stand.
TEST(OverlayCompile, FunctionsCalledThroughPointersGetEntriesAndGteCommandsRunNatively) {
    CompileWorkspace w;
    std::string regs, out;
    w.run_exe("ov_gtecmd", "--overlay-capture " + w.capture, &regs);
    const std::vector<uint8_t> b = read_file(w.capture);
    const std::string cap(b.begin(), b.end());
    const size_t list = cap.find("\"dispatch_entry_pcs\": [");
    ASSERT_NE(list, std::string::npos) << cap.substr(0, 400);
    EXPECT_NE(cap.substr(list, cap.find(']', list) - list).find("\"0x800A1100\""), std::string::npos)
        << cap.substr(list, 200);
    ASSERT_EQ(w.compile(&out), 0) << out;
    EXPECT_EQ(out.find("SHARD FAIL"), std::string::npos) << out;
}
