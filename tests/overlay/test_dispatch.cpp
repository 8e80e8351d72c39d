// Dispatch of a unit in one process: the unit is loaded on first reach,
// validated by page generations, checked by CRC again after a write into
// its range; a patched byte sends the PC to the interpreter and writing it
// back makes it native again. Also the blocklist, the native switch, the
// structural test and the callback record.
#include <cstring>
#include <vector>

#include "overlay_fixture.h"
#include "psx_gte.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "mods/runtime/mod_runtime_state.h"
#include "overlay/loader_state.h"
#include "psx_memory.h"
#include "psx_widescreen.h"
#include "psx_cpu_context.h"

using namespace ovtest;

namespace {

const Program& alu() { return programs()[0]; }

}  // namespace

class OverlayDispatch : public OverlayMachine {};

TEST_F(OverlayDispatch, PatchedByteInterpretsAndWritingItBackIsNativeAgainWithOneCrc) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);
    EXPECT_EQ(overlay_loader_is_candidate(ENTRY), 1);

    // First reach: the library is loaded, its candidate registered valid.
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 5;
    ASSERT_EQ(dispatch_f(), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.pc, 0x800A0010u);  // the unit leaves the return address as the next pc
    EXPECT_NE(cpu.gpr[2], 0u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    const uint32_t crc0 = crcs();
    const uint64_t fast0 = overlay_loader_gen_fastpath();
    ASSERT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0);  // unchanged pages: no CRC
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast0 + 1);

    // A byte patched inside the range: the next dispatch interprets.
    const uint32_t byte_addr = ENTRY + 0x11;
    const uint32_t old = psx_read_byte(byte_addr);
    psx_write_byte(byte_addr, old ^ 0x40);
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(crcs(), crc0 + 1);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_EQ(dispatch_f(), 0);  // answered from the negative cache or the stale state, no CRC
    EXPECT_EQ(crcs(), crc0 + 1);

    // Written back: native again, with one more CRC.
    psx_write_byte(byte_addr, old);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 2);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 2);

    // A write that leaves the bytes as they are costs one CRC and keeps it valid.
    psx_write_byte(byte_addr, old);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 3);
    uint32_t rehash_miss = 0;
    overlay_loader_get_crc_counts(nullptr, &rehash_miss);
    EXPECT_EQ(rehash_miss, 1u);

    int32_t loads = 0;
    uint64_t native = 0;
    overlay_loader_get_counters(&loads, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(native, 5u);
}

// A bound call of f runs it in place of the lookup, but not while the
// negative cache holds a live miss of its pc: the bound road keeps what it
// learnt of that cache only until an entry is stored or the cache is emptied.
TEST_F(OverlayDispatch, ABoundCallHeedsAMissStoredAfterItsCheck) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ov::fp_on();  // the fingerprint log known off, as the first dispatch of a run leaves it
    PsxCallSite site{};
    // A pass as the trampoline makes it: the site's road, else the ordinary
    // one. 2: ran through the site, 1: ran the ordinary way, 0: interpreted.
    const auto pass = [&] {
        cpu.gpr[31] = 0x800A0010u;
        cpu.pc = 0;
        if (overlay_loader_dispatch_site(&cpu, ENTRY, &site)) return 2;
        return dispatch_f();
    };
    ASSERT_EQ(pass(), 1) << overlay_loader_last_msg();  // loads the library and binds the site
    ASSERT_EQ(pass(), 2);

    ov::NegativeCacheEntry& e = ov::L.miss_cache[(ENTRY >> 2) & (ov::MISS_CACHE - 1)];
    const ov::NegativeCacheEntry other = e;
    e = ov::NegativeCacheEntry{ENTRY, g_dirty_ram_code_gen, ov::L.watched_code_gen, ov::L.loader_gen};
    ov::bound_stamp_bump();
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(pass(), 0);
    ov::bump_watched_gen();  // the miss is dead now
    EXPECT_EQ(pass(), 2);
    e = other;
    ov::bound_stamp_bump();
    EXPECT_EQ(pass(), 2);
}

namespace {
int s_hook_wanted = 0;
int hook_wanted() { return s_hook_wanted; }
void hook_apply(CPUState*, uint32_t) {}
}  // namespace

// An instruction hook inside a unit's code: native code would run past it, so
// the dispatch is a miss and the interpreter runs the unit; without the hook
// the unit is native again.
TEST_F(OverlayDispatch, AUnitHoldingAHookedInstructionIsLeftToTheInterpreter) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    // The game's precision hooks live for the process; this one asks its switch.
    static const int registered =
        psx_game_register_pgxp_instruction(ENTRY + 8, psx_read_word(ENTRY + 8), hook_apply, hook_wanted);
    ASSERT_EQ(registered, 1);
    PSXVantroV4::clear_function_entry_hooks();  // the hooks in force: the game's, no plan's
    uint64_t before[10], after[10];
    overlay_loader_get_miss_reasons(before, nullptr);
    s_hook_wanted = 1;
    EXPECT_EQ(dispatch_f(), 0);
    overlay_loader_get_miss_reasons(after, nullptr);
    EXPECT_EQ(after[ov::MISS_MOD_HOOK], before[ov::MISS_MOD_HOOK] + 1);
    s_hook_wanted = 0;
    EXPECT_EQ(dispatch_f(), 1);
}

TEST_F(OverlayDispatch, StateRestoreForcesOneCrcEach) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    const uint32_t crc0 = crcs();
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 1);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 1);
}

TEST_F(OverlayDispatch, SwitchesAndBlocklistSendToTheInterpreter) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    EXPECT_EQ(overlay_loader_set_native_exec(0), 0);
    EXPECT_EQ(dispatch_f(), 0);
    overlay_loader_set_native_exec(1);
    EXPECT_EQ(overlay_loader_native_block_add(0xA00A0100u), 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x000A0100u), 1);  // the same physical address
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    for (uint32_t i = 1; i < 64; i++) EXPECT_EQ(overlay_loader_native_block_add(0x10000u + 4 * i), int(i) + 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x20000u), -1);
    overlay_loader_native_block_clear();
    EXPECT_EQ(dispatch_f(), 1);

    uint64_t high[10], low[10];
    overlay_loader_get_miss_reasons(high, low);
    EXPECT_EQ(high[5], 2u);  // native off, then blocked
    // A PC in KSEG2 or 0x20000000..0x7FFFFFFF is never native.
    cpu.gpr[31] = 0x800A0010u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xC00A0100u), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x200A0100u), 0);
    overlay_loader_get_miss_reasons(high, nullptr);
    EXPECT_EQ(high[3], 2u);
    // The KSEG1 alias of the entry has no candidate of its segment.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xA00A0100u), 0);
    EXPECT_EQ(overlay_loader_segment_alias_interp(), 3u);
}

TEST_F(OverlayDispatch, SealedSessionAndFreezeLoadNothing) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_session_can_seal_interpreted(), 1);
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 1);
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(overlay_loader_session_set_interpreted(0), 1);
    EXPECT_EQ(overlay_loader_set_load_freeze(1), 1);
    EXPECT_EQ(dispatch_f(), 0);
    int32_t loads = -1;
    overlay_loader_get_counters(&loads, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(loads, 0);
    overlay_loader_set_load_freeze(0);
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch_f(), 1);
    // Once a dispatch was seen, the session cannot be sealed.
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 0);
}

TEST_F(OverlayDispatch, DelaySlotsMustLieInsideTheRanges) {
    load(alu().name);
    const uint32_t f = ENTRY & 0x1FFFFFFFu;
    uint32_t starts[2] = {f, 0}, lens[2] = {0x44, 0};
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 1);
    lens[0] = 0x40;  // jr ra is the last word: its delay slot is outside
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
    starts[1] = f + 0x40;
    lens[1] = 4;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 2), 1);
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 0), 0);
    lens[0] = 6;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
    // A branch-likely anywhere refuses the ranges.
    psx_write_word(ENTRY + 8, 0x50000001u);  // beql zero, zero
    lens[0] = 0x44;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
}

// The out-of-line loads of the cost model: a load in game code costs what the
// interpreter's block charge counts for it, an LWC2 lands in the GTE, and the
// precise block slot interprets f through its return.
TEST_F(OverlayDispatch, CostModelSlotsChargeLoadsByTheirCodeRegion) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    void** s = overlay_loader_callbacks();
    for (int slot : {PSX_SLOT_CYC_LOAD_WORD, PSX_SLOT_CYC_LOAD_HALF, PSX_SLOT_CYC_LOAD_BYTE, PSX_SLOT_CYC_LWC2_READ,
                     PSX_SLOT_SLICE_BLOCK, PSX_SLOT_CYC_LOAD_COST, PSX_SLOT_CYC_LWC2_COST})
        EXPECT_NE(s[slot], nullptr) << slot;
    using Cost = uint32_t (*)(uint32_t);
    using Load = uint32_t (*)(CPUState*, uint32_t, uint32_t);
    EXPECT_EQ(reinterpret_cast<Cost>(s[PSX_SLOT_CYC_LOAD_COST])(ENTRY), 4u);
    psx_write_word(0x80100000u, 0x8765ABCDu);
    struct Case {
        int slot;
        uint32_t addr, value;
    };
    for (const Case& c :
         {Case{PSX_SLOT_CYC_LOAD_WORD, 0x80100000u, 0x8765ABCDu}, Case{PSX_SLOT_CYC_LOAD_HALF, 0x80100002u, 0x8765u},
          Case{PSX_SLOT_CYC_LOAD_BYTE, 0x80100001u, 0xABu}}) {
        psx_cyc_batch_flush();
        const uint64_t c0 = psx_get_cycle_count();
        EXPECT_EQ(reinterpret_cast<Load>(s[c.slot])(&cpu, ENTRY, c.addr), c.value) << c.slot;
        psx_cyc_batch_flush();
        EXPECT_EQ(psx_get_cycle_count() - c0, 4u) << c.slot;
    }
    reinterpret_cast<void (*)(CPUState*, uint32_t, uint32_t, uint32_t)>(s[PSX_SLOT_CYC_LWC2_READ])(&cpu, ENTRY,
                                                                                                   0x80100000u, 0);
    EXPECT_EQ(gte_read_data(&cpu, 0), 0x8765ABCDu);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 5;
    cpu.gpr[31] = 0x800A0010u;
    ASSERT_EQ(reinterpret_cast<int (*)(CPUState*, uint32_t, uint32_t)>(s[PSX_SLOT_SLICE_BLOCK])(&cpu, ENTRY, 17), 1);
    EXPECT_EQ(cpu.pc, 0x800A0010u);
    const uint32_t interpreted = cpu.gpr[2];
    init();
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 5;
    ASSERT_EQ(dispatch_f(), 1);
    EXPECT_EQ(cpu.gpr[2], interpreted);
}

// A library's flush that is a bare return is never called around an entry;
// any other code is. The code is only read here, never run.
TEST(OverlayCallbacks, OnlyAFlushWithNothingToDoIsLeftOut) {
    struct Case {
        std::vector<uint8_t> code;
        bool kept;
    };
#if defined(__x86_64__)
    const Case cases[] = {
        {{0xC3}, false},                                     // ret
        {{0xF3, 0x0F, 0x1E, 0xFA, 0xC3}, false},             // endbr64; ret
        {{0x55, 0x48, 0x89, 0xE5, 0x90, 0x5D, 0xC3}, true},  // a frame around nothing, as -O0 makes it
        {{0xF3, 0x0F, 0x1E, 0xFA, 0xE9, 0, 0, 0, 0}, true},  // endbr64; jmp
        {{0x48, 0x83, 0x05, 0, 0, 0, 0, 0x01, 0xC3}, true},  // adds to a counter, then returns
    };
#elif defined(__aarch64__)
    const Case cases[] = {
        {{0xC0, 0x03, 0x5F, 0xD6}, false},                          // ret
        {{0x5F, 0x24, 0x03, 0xD5, 0xC0, 0x03, 0x5F, 0xD6}, false},  // bti c; ret
        {{0x1F, 0x20, 0x03, 0xD5, 0xC0, 0x03, 0x5F, 0xD6}, true},   // nop; ret
    };
#else
    const Case cases[] = {{{0}, true}};
#endif
    EXPECT_EQ(ov::flush_to_call(nullptr), nullptr);
    for (const Case& c : cases) {
        std::vector<uint8_t> code = c.code;
        code.resize(16, 0);
        const auto fn = reinterpret_cast<PsxUnitFlushFn>(reinterpret_cast<uintptr_t>(code.data()));
        EXPECT_EQ(ov::flush_to_call(fn) == fn, c.kept) << int(c.code[0]) << " " << c.code.size();
    }
}

TEST(OverlayCallbacks, RecordSlotsAndIdentity) {
    void** a = overlay_loader_callbacks();
    void** b = overlay_loader_callbacks();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[PSX_SLOT_NOTE_EXEC_PAGE], reinterpret_cast<void*>(&dirty_ram_note_exec_page));
    EXPECT_EQ(a[PSX_SLOT_LOAD_LANES], reinterpret_cast<void*>(&g_psx_load_lanes));
    EXPECT_EQ(a[PSX_SLOT_CHARGE], reinterpret_cast<void*>(&overlay_cpu_charge));
    EXPECT_EQ(a[PSX_SLOT_READ_WORD], reinterpret_cast<void*>(&psx_read_word));
    EXPECT_EQ(a[PSX_SLOT_BAD_ENTRY], reinterpret_cast<void*>(&psx_native_bad_entry));
    EXPECT_EQ(a[PSX_SLOT_MOD_FUNCTION_ENTRY], reinterpret_cast<void*>(&psx_mod_function_entry));
    EXPECT_EQ(a[PSX_SLOT_MOD_FUNCTION_REPLACE], reinterpret_cast<void*>(&psx_mod_try_function_replacement));
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
    EXPECT_EQ(overlay_loader_codegen_hash(), 0x37387764u);
    EXPECT_EQ(psx_game_text_native_ok(), 0);
}

// Native units reach the widescreen layer only through the record: its
// slots must answer as the layer does, with the margin in force.
TEST(OverlayCallbacks, WidescreenSlotsAnswerForTheLayer) {
    void** s = overlay_loader_callbacks();
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_GT(psx_ws_x_margin(), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(void)>(s[PSX_SLOT_WS_X_MARGIN])(), psx_ws_x_margin());
    using Bound = int32_t (*)(int32_t);
    const struct {
        int slot;
        Bound layer;
        int32_t arg;
    } rows[] = {
        {PSX_SLOT_WS_SCREEN_X_BOUND, &psx_ws_screen_x_bound, 320},
        {PSX_SLOT_WS_PLAYER_X_BOUND, &psx_ws_player_x_bound, 300},
        {PSX_SLOT_WS_DEPTH_BOUND, &psx_ws_depth_bound, 4000},
        {PSX_SLOT_WS_PLANE_NX, &psx_ws_plane_nx, 3000},
        {PSX_SLOT_WS_ANGLE_WIDEN, &psx_ws_angle_widen, 512},
        {PSX_SLOT_WS_BACKDROP_X, &psx_ws_backdrop_x, 10},
    };
    for (const auto& r : rows) {
        ASSERT_NE(s[r.slot], nullptr) << r.slot;
        EXPECT_EQ(reinterpret_cast<Bound>(s[r.slot])(r.arg), r.layer(r.arg)) << r.slot;
    }
    EXPECT_NE(psx_ws_screen_x_bound(320), 320);  // the row above compared widened answers
    for (int slot :
         {PSX_SLOT_WS_SPRITE_TAG, PSX_SLOT_WS_BACKDROP_VALUE, PSX_SLOT_WS_XCLIP_BOUND, PSX_SLOT_WS_CULL_KEEP,
          PSX_SLOT_WS_ASPECT_CONE, PSX_SLOT_WS_MASKED_REJECT, PSX_SLOT_WS_NCLIP_BRANCH, PSX_SLOT_WS_CULL_SCALE})
        EXPECT_NE(s[slot], nullptr) << slot;
    gpu_ws_reset_for_tests();
}

TEST_F(OverlayDispatch, ResumeInsideAUnitThatCannotIsReportedAndInterpreted) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    const int32_t saved = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    overlay_loader_cps_probe_set(ENTRY + 8);
    cpu.gpr[31] = 0x800A0010u;
    const uint32_t v0 = cpu.gpr[2];
    EXPECT_EQ(overlay_loader_dispatch(&cpu, ENTRY + 8), 0);
    g_psx_cps_mode = saved;
    int32_t owner = -1, pc = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(uint32_t(pc), ENTRY + 8);
    EXPECT_EQ(cpu.gpr[2], v0);  // the guest state as it was
    uint64_t high[10];
    overlay_loader_get_miss_reasons(high, nullptr);
    EXPECT_EQ(high[8], 1u);
    uint64_t probes = 0;
    int32_t outcome = -9, matched = -9;
    overlay_loader_cps_probe_get(nullptr, &probes, nullptr, nullptr, nullptr, &matched, &outcome, nullptr);
    EXPECT_EQ(probes, 1u);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(outcome, 2);
    EXPECT_EQ(dispatch_f(), 1);  // entered at its entry it still runs
}

TEST_F(OverlayDispatch, AdmissionListDecidesWhatLoads) {
    const std::string lib = publish(root, alu());
    ASSERT_FALSE(lib.empty());
    load(alu().name);
    init();
    char line[768];
    overlay_unit_line(lib.c_str(), line);
    EXPECT_EQ(std::string(line).rfind("gcc/linux-x64/", 0), 0u) << line;
    overlay_loader_admit_begin();
    EXPECT_EQ(dispatch_f(), 0);  // admission on and empty: nothing loads
    EXPECT_EQ(overlay_loader_admit(""), 0);
    EXPECT_EQ(overlay_loader_admit(line), 1);
    EXPECT_EQ(overlay_loader_admit(line), 1);
    EXPECT_EQ(overlay_loader_unit_present(line), 1);
    EXPECT_EQ(overlay_loader_unit_present("gcc/../../x.so"), 0);
    OverlayPreparedUnit* rec = overlay_loader_prepare_published(lib.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(rec), -2);  // the publisher is refused while a replay admits
    EXPECT_EQ(overlay_loader_load_unit(line), 1);
    EXPECT_EQ(overlay_loader_load_unit(line), 1);  // already loaded
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch_f(), 1);
    overlay_loader_admit_end();
    EXPECT_EQ(overlay_loader_admit(line), 0);
}

TEST_F(OverlayDispatch, FingerprintRingKeepsTheLatestCalls) {
    ::setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_loader_reset();  // the switch is read again after a reset
    EXPECT_EQ(overlay_fp_enabled(), 1);
    uint32_t in[34] = {};
    for (int i = 0; i < 70000; i++) {
        in[4] = uint32_t(i);
        overlay_fp_log(ENTRY, in, &cpu, i & 1);
    }
    const std::string out = tmp.path() + "/fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(out.c_str()), 65536);
    const std::vector<uint8_t> text = read_file(out);
    const std::string s(text.begin(), text.end());
    EXPECT_EQ(s.rfind("[{\"seq\":4464,", 0), 0u) << s.substr(0, 80);
    EXPECT_EQ(s.substr(s.size() - 2), "]\n");
    EXPECT_EQ(overlay_loader_write_fp_file((tmp.path() + "/no/such/dir/fp.json").c_str()), -1);
    ::unsetenv("PSX_OVERLAY_FP_LOG");
    overlay_loader_reset();
    EXPECT_EQ(overlay_fp_enabled(), 0);
    uint32_t regs[34] = {};
    regs[0] = 99;  // r0 is not part of the digest
    EXPECT_EQ(overlay_regs_crc(regs), crc32_compute(regs + 1, 132));
}

TEST(OverlayIrq, SuppressionRateLimitAndDiagnostics) {
    CPUState cpu{};
    psx_cpu_reset(&cpu);
    overlay_loader_reset();
    uint64_t supp = 0, none = 0;
    overlay_loader_set_irq_suppress(1, 0);
    for (int i = 0; i < 5; i++) overlay_ci_wrapper(&cpu);
    overlay_loader_get_ci_skip_diag(nullptr, &supp, &none, nullptr, nullptr, nullptr);
    EXPECT_EQ(supp, 5u);
    EXPECT_EQ(none, 0u);
    overlay_loader_set_irq_suppress(1, 3);  // every third check goes through
    for (int i = 0; i < 9; i++) overlay_ci_wrapper(&cpu);
    overlay_loader_get_ci_skip_diag(nullptr, &supp, &none, nullptr, nullptr, nullptr);
    EXPECT_EQ(supp, 11u);
    EXPECT_EQ(none, 3u);  // nothing pending at the three that went through
    int32_t on = -1;
    uint32_t rl = 0;
    uint64_t count = 0;
    overlay_loader_get_irq_suppress(&on, &rl, &count);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(rl, 3u);
    EXPECT_EQ(count, 6u);
    overlay_loader_set_native_nesting(65, 0x1234);  // a depth above 64 changes only the address
    uint32_t depth = 9;
    int32_t inprogress = 0;
    overlay_loader_native_nesting(&depth, &inprogress);
    EXPECT_EQ(depth, 0u);
    EXPECT_EQ(inprogress, 0x1234);
    overlay_loader_reset();
}

TEST_F(OverlayDispatch, NewBootWatchesTheRangesAgain) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    dirty_ram_reset();  // a session's boot resets the executable-RAM bookkeeping
    const uint32_t crc0 = crcs();
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 1);
    // A patch after the reset is still seen.
    const uint32_t old = psx_read_byte(ENTRY + 4);
    psx_write_byte(ENTRY + 4, old ^ 1);
    EXPECT_EQ(dispatch_f(), 0);
    psx_write_byte(ENTRY + 4, old);
    EXPECT_EQ(dispatch_f(), 1);
}

// The units' plain-page table follows every change of a page's watch at
// once (a unit may run on before the next clock load), and a page in it
// takes a unit's store in line only while a store may be made in place.
TEST_F(OverlayDispatch, ThePlainPagesFollowEveryChangeOfAPagesWatch) {
    overlay_loader_callbacks();
    dirty_ram_reset();
    PsxUnitClock& k = g_psx_unit_clock;
    // Each page's byte as the units read it, by its KSEG0 address.
    const auto at = [&](uint32_t a) { return int(k.pp[a >> 12]); };
    constexpr uint32_t DATA = 0x80050000u, CODE = 0x80012000u, TEXT = 0x80030000u, OVERLAY = 0x80040000u,
                       TRAP = 0x80079000u;
    k.load(&cpu);
    EXPECT_EQ(at(DATA), 0);
    EXPECT_EQ(at(TRAP), 2);
    const uint8_t text[0x1800] = {};
    struct Step {
        const char* name;
        void (*change)();
        uint32_t page;
        int plain, next;  // the page's byte and the next page's
    };
    // Only the pages a change names are made again: a range across a step of
    // eight pages, and a change beside the trap word's page, keep the rest.
    const Step steps[] = {
        {"code runs in a page", [] { dirty_ram_note_exec_page(0x12345u); }, CODE, 1, 0},
        {"the game's text", [] {}, TEXT, 1, 1},
        {"an overlay's range", [] { overlay_watch_set_range(0x40010u, 8); }, OVERLAY, 0xFF, 0},
        {"an overlay's range over eight pages' edge", [] { overlay_watch_set_range(0x47FF0u, 0x20); }, 0x80047000u,
         0xFF, 0xFF},
        {"code runs beside the trap word's page", [] { dirty_ram_note_exec_page(0x78000u); }, 0x80078000u, 1, 2},
        {"code runs in the trap word's page", [] { dirty_ram_note_exec_page(0x79000u); }, TRAP, 3, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.page == TEXT) dirty_ram_register_text_image(TEXT, text, sizeof text);
        else s.change();
        EXPECT_EQ(at(s.page), s.plain) << "before the next load";
        k.load(&cpu);
        EXPECT_EQ(at(s.page), s.plain);
        EXPECT_EQ(at(s.page + 0x1000u), s.next);
        EXPECT_EQ(at(DATA), 0);
    }
    EXPECT_EQ(at(CODE), 1);
    EXPECT_EQ(at(OVERLAY), 0xFF);
    // The cache isolated: stores go through the accessor, none in line.
    cpu.cop0[PSX_COP0_SR] |= 0x10000u;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    k.load(&cpu);
    EXPECT_EQ(at(DATA), 0xFF);
    EXPECT_EQ(at(CODE), 0xFF);
    cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
    k.load(&cpu);
    EXPECT_EQ(at(DATA), 0);
    dirty_ram_reset();
    k.load(&cpu);
    for (const Step& s : steps) EXPECT_EQ(at(s.page), s.page == TRAP ? 2 : 0) << s.name;
    EXPECT_EQ(at(0x80048000u), 0);
}
