// A bound call runs its callee from the loader's view of it, not from the
// candidate: every event that changes what the candidate's check would
// answer must make the next call take the road the check takes. Each row is
// one event after the site was bound, then the roads the next calls take.
#include <cstring>
#include <string>
#include <vector>

#include "overlay_fixture.h"
#include "overlay/loader_state.h"
#include "overlay/overlay_debug_face.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dispatch_bound.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_run_phase.h"
#include "psx_unit_links.h"

using namespace ovtest;

namespace {

// 2: ran through the bound site, 1: ran by the ordinary road, 0: interpreted.
enum Road { INTERPRETED = 0, ORDINARY = 1, BOUND = 2 };

class OverlayBoundCall : public OverlayMachine {
  protected:
    PsxCallSite site{};

    void start() {
        ASSERT_FALSE(publish(root, programs()[0]).empty());
        load(programs()[0].name);
        init();
        ov::fp_on();  // the fingerprint log known off, as the first dispatch of a run leaves it
        ASSERT_EQ(pass(), ORDINARY) << overlay_loader_last_msg();  // loads the library and binds the site
        ASSERT_EQ(pass(), BOUND);
    }
    // A fresh machine and cache folder (below the temporary one), the site bound.
    void restart(const std::string& folder) {
        TearDown();
        SetUp();
        root = tmp.path() + folder;
        fs::create_directories(root);
        site = PsxCallSite{};
        start();
    }
    // A pass as the trampoline makes it: the site's road, else the ordinary one.
    int pass() {
        cpu.gpr[4] = 3;
        cpu.gpr[5] = 5;
        cpu.gpr[31] = 0x800A0010u;
        cpu.pc = 0;
        if (overlay_loader_dispatch_site(&cpu, ENTRY, &site)) return BOUND;
        return dispatch_f();
    }
};

struct Event {
    const char* name;
    void (*happen)(CPUState& cpu, const std::string& root);
    std::vector<int> roads;  // of the calls after it
};

void flip_byte_behind_the_bus() { g_psx_ram[(ENTRY + 0x11) & g_psx_ram_mask] ^= 0x40; }

const Event EVENTS[] = {
    {"a store changes the callee's code",
     [](CPUState&, const std::string&) { psx_write_byte(ENTRY + 0x11, psx_read_byte(ENTRY + 0x11) ^ 0x40); },
     {INTERPRETED, INTERPRETED}},
    {"a store leaves the callee's code as it was",
     [](CPUState&, const std::string&) { psx_write_byte(ENTRY + 0x11, psx_read_byte(ENTRY + 0x11)); },
     {ORDINARY, BOUND}},
    {"a state load brings other code",
     [](CPUState&, const std::string&) {
         flip_byte_behind_the_bus();
         overlay_watch_invalidate_after_ram_restore();
     },
     {INTERPRETED, INTERPRETED}},
    {"a state load brings the same code",
     [](CPUState&, const std::string&) { overlay_watch_invalidate_after_ram_restore(); },
     {ORDINARY, BOUND}},
    // Neither moves a page generation.
    {"RAM is replaced and the validations resynced",
     [](CPUState&, const std::string&) {
         flip_byte_behind_the_bus();
         overlay_loader_resync_validation_after_restore();
     },
     {INTERPRETED, INTERPRETED}},
    {"a new boot brings other code",
     [](CPUState&, const std::string&) {
         flip_byte_behind_the_bus();
         dirty_ram_reset();
     },
     {INTERPRETED, INTERPRETED}},
    {"the callee stores into its own code while it runs",
     [](CPUState&, const std::string&) {
         ov::L.active_stack[0] = 0;  // the program's one candidate
         ov::L.active_depth = 1;
         overlay_loader_active_write_check(ENTRY + 8, 4);
         ov::L.active_depth = 0;
     },
     {INTERPRETED, INTERPRETED}},
    {"the loader is reset and its libraries let go",
     [](CPUState&, const std::string&) { overlay_loader_reset(); },
     {INTERPRETED, INTERPRETED}},
    {"the loader is reset and started again",
     [](CPUState&, const std::string& root) {
         overlay_loader_reset();
         ASSERT_EQ(overlay_loader_init(root.c_str(), "game", 0), 1);
         ov::fp_on();
     },
     {ORDINARY, BOUND}},
    {"a miss of another pc is stored",
     [](CPUState& cpu, const std::string&) {
         cpu.gpr[31] = 0x800A0010u;
         ASSERT_EQ(overlay_loader_dispatch(&cpu, ENTRY + 0x400), 0);
     },
     {BOUND, BOUND}},
    {"the negative cache is emptied",
     [](CPUState&, const std::string&) { overlay_loader_clear_lazy_miss(); },
     {BOUND, BOUND}},
};

}  // namespace

TEST_F(OverlayBoundCall, EveryEventSendsTheNextCallTheWayTheCheckWould) {
    int n = 0;
    for (const Event& e : EVENTS) {
        SCOPED_TRACE(e.name);
        restart("/cache-" + std::to_string(n++));
        if (HasFatalFailure()) return;
        const uint32_t v2 = cpu.gpr[2];
        e.happen(cpu, root);
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < e.roads.size(); i++) {
            cpu.gpr[2] = 0xDEADBEEFu;
            const int road = pass();
            EXPECT_EQ(road, e.roads[i]) << "call " << i;
            if (road != INTERPRETED) EXPECT_EQ(cpu.gpr[2], v2) << "call " << i;  // the unit ran, as before
            else EXPECT_EQ(cpu.gpr[2], 0xDEADBEEFu) << "call " << i;             // nothing ran
        }
    }
}

// The page sum a view keeps is the candidate's, for every shape of ranges:
// within a page, across pages, pages shared by ranges, ranges apart, more
// pages than a view holds, a range past RAM and one in a mirror of RAM.
TEST_F(OverlayBoundCall, AViewSumsThePagesTheRangesSum) {
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // physical start, length
    } shapes[] = {
        {"one page", {{0xA0100, 0x40}}},
        {"across a page end", {{0xA0FF0, 0x20}}},
        {"two ranges on one page", {{0xA0100, 0x40}, {0xA0200, 0x40}}},
        {"a range over three pages", {{0xA0F00, 0x1200}}},
        {"as many pages as a view holds", {{0xA0000, ov::BOUND_PAGES * 0x1000u}}},
        {"more pages than a view holds", {{0xA0000, (ov::BOUND_PAGES + 1) * 0x1000u}}},
        {"two ranges apart", {{0xA0100, 0x40}, {0xA3000, 0x1800}}},
        {"a range past RAM", {{0xA0100, 0x40}, {0x7FFF00, 0x1000}}},
        {"a mirror of RAM", {{0x6A0100, 0x1800}}},
        {"no range", {}},
    };
    uint32_t seed = 12345;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ov::OverlayCandidate& c = ov::L.cand[0];
        std::memset(&c, 0, sizeof c);
        for (const auto& [start, len] : shape.ranges) {
            c.range_start[c.nranges] = start;
            c.range_len[c.nranges++] = len;
        }
        ov::BoundView v{};
        ov::bound_view_pages(v, c);
        for (int round = 0; round < 4; round++) {
            for (uint32_t p = 0; p < PSX_RAM_PAGES; p++) g_psx_ram_page_gen[p] = seed = seed * 1103515245u + 12345u;
            EXPECT_EQ(ov::bound_view_pagegen(v, c), ov::ranges_pagegen(c.range_start, c.range_len, c.nranges));
        }
    }
}

namespace {

int s_hook_calls = 0;
int counting_hook(CPUState*, uint32_t) {
    s_hook_calls++;
    return 0;  // not handled: the call goes on to the unit
}

// A term of the road that only the runtime moves, set and cleared as the
// runtime does it in its turn (whose end makes the clock block again).
struct Term {
    const char* name;
    void (*set)(bool on);
    bool hooked;           // the hook sees the call the term sends the ordinary way
    bool rebinds = false;  // that call leaves the site to be bound again by the next
};

const Term TERMS[] = {
    {"a function override hook", [](bool on) { psx_dispatch_set_func_override_hook(on ? counting_hook : nullptr); },
     true},
    {"a kernel-call hook", [](bool on) { psx_dispatch_set_bios_hle_hook(on ? counting_hook : nullptr); }, true},
    {"another unit kept from running natively",
     [](bool on) {
         if (on) overlay_loader_native_block_add(ENTRY + 0x400);
         else ov::L.native_block_n = 0;
     },
     false},
    {"a mod's function entry hook", [](bool on) { g_psx_mod_function_entry_hooks = on ? 1 : 0; }, false},
    {"the function trace watching",
     [](bool on) {
         g_fntrace_watch = on ? g_fntrace_watch | PSX_FNTRACE_WATCH_TRACE : g_fntrace_watch & ~PSX_FNTRACE_WATCH_TRACE;
     },
     false, true},
    {"a debug probe watching the blocks",
     [](bool on) {
         g_psx_debug_block_interest = on ? g_psx_debug_block_interest | 2u : g_psx_debug_block_interest & ~2u;
     },
     false, true},
};

struct Counts {
    uint64_t native, site, fast;
};
Counts counts() {
    Counts c{0, overlay_loader_site_calls(), overlay_loader_gen_fastpath()};
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &c.native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return c;
}

}  // namespace

// A bound site's call tests the road's runtime terms once a clock block: a
// term the runtime sets in its turn sends the next call the ordinary way
// (where a hook sees it), and once cleared the calls go direct again.
TEST_F(OverlayBoundCall, ATermSetInTheRuntimesTurnSendsTheNextCallTheOrdinaryWay) {
    const uint64_t limit = g_psx_cycle_limit;
    int n = 0;
    for (const Term& t : TERMS) {
        SCOPED_TRACE(t.name);
        restart("/terms-" + std::to_string(n++));
        if (HasFatalFailure()) return;
        g_psx_cycle_limit = ~uint64_t(0);
        const uint32_t v2 = cpu.gpr[2];
        // A bound call as a unit's site makes it, after the runtime's turn; true when it went direct.
        auto call = [&] {
            g_psx_unit_clock.load(&cpu);
            EXPECT_EQ(site.epoch, g_psx_unit_clock.bind);
            cpu.gpr[2] = 0xDEADBEEFu;
            cpu.gpr[31] = 0x800A0010u;
            const uint64_t direct = overlay_loader_direct_calls();
            const Counts before = counts();
            overlay_bound_call(&cpu, ENTRY, 0x800A0010u, &site);
            EXPECT_EQ(cpu.gpr[2], v2);  // the unit ran on either road
            // Either road counts the call once as native; a direct one once
            // in every counter the loader reports, the ordinary road's at most once.
            const Counts after = counts();
            const bool went = overlay_loader_direct_calls() != direct;
            EXPECT_EQ(after.native, before.native + 1);
            EXPECT_LE(after.site - before.site, 1u);
            if (went) { EXPECT_EQ(after.site, before.site + 1); }
            EXPECT_EQ(after.fast, before.fast + 1);
            return went;
        };
        EXPECT_TRUE(call());
        s_hook_calls = 0;
        t.set(true);
        EXPECT_FALSE(call());
        EXPECT_EQ(s_hook_calls, t.hooked ? 1 : 0);
        t.set(false);
        EXPECT_EQ(call(), !t.rebinds);
        EXPECT_TRUE(call());
        g_psx_cycle_limit = limit;
    }
}

// The mod hooks' epoch moving in the runtime's turn (a hook added or taken
// anywhere) sends the next call the ordinary way, which binds the site
// again, and the calls after it go direct: the direct road tests no hook
// itself.
TEST_F(OverlayBoundCall, AMovedHookEpochBindsTheSiteAgainBeforeItGoesDirect) {
    restart("/hooks");
    if (HasFatalFailure()) return;
    const uint64_t limit = g_psx_cycle_limit;
    g_psx_cycle_limit = ~uint64_t(0);
    const uint32_t v2 = cpu.gpr[2];
    auto call = [&](PsxCallSite* s) {
        g_psx_unit_clock.load(&cpu);
        cpu.gpr[2] = 0xDEADBEEFu;
        cpu.gpr[31] = 0x800A0010u;
        const uint64_t direct = overlay_loader_direct_calls();
        overlay_bound_call(&cpu, ENTRY, 0x800A0010u, s);
        EXPECT_EQ(cpu.gpr[2], v2);  // the unit ran on either road
        return overlay_loader_direct_calls() != direct;
    };
    EXPECT_TRUE(call(&site));
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        if (++g_psx_mod_hook_epoch == 0) g_psx_mod_hook_epoch = 1;
        EXPECT_FALSE(call(&site));
        EXPECT_EQ(site.epoch, g_psx_unit_clock.bind);
        EXPECT_EQ(site.hooks, g_psx_mod_hook_epoch);
        EXPECT_TRUE(call(&site));
        EXPECT_TRUE(call(&site));
    }
    g_psx_cycle_limit = limit;
}

// One call in 4096 takes the ordinary road, which polls the debug server,
// counted over both roads: the trampoline's passes through the site and
// the direct calls, made at the outermost level and inside another.
TEST_F(OverlayBoundCall, EveryFourThousandNinetySixthCallOfEitherRoadTakesTheOrdinaryRoad) {
    for (const int32_t depth : {0, 1}) {
        SCOPED_TRACE(depth);
        restart("/poll-" + std::to_string(depth));
        if (HasFatalFailure()) return;
        const uint64_t limit = g_psx_cycle_limit;
        g_psx_cycle_limit = ~uint64_t(0);
        std::vector<int> ordinary;  // the calls that took the ordinary road
        for (int i = 0; i < 3 * 4096 + 100; i++) {
            bool went;
            if (i % 5 == 4) {
                went = pass() == BOUND;
            } else {
                g_psx_unit_clock.load(&cpu);
                cpu.gpr[31] = 0x800A0010u;
                const uint64_t direct = overlay_loader_direct_calls();
                g_psx_dispatch_depth = depth;
                overlay_bound_call(&cpu, ENTRY, 0x800A0010u, &site);
                EXPECT_EQ(g_psx_dispatch_depth, depth);
                g_psx_dispatch_depth = 0;
                went = overlay_loader_direct_calls() != direct;
            }
            if (!went) ordinary.push_back(i);
        }
        g_psx_cycle_limit = limit;
        ASSERT_EQ(ordinary.size(), 3u);
        EXPECT_EQ(ordinary[1] - ordinary[0], 4096);
        EXPECT_EQ(ordinary[2] - ordinary[1], 4096);
    }
}

// What a direct call leaves to the counts and marks read elsewhere (the
// dirty window's dispatches, the session's dispatch seen, the callee's mark
// in the dispatch bitmaps) reads as the ordinary road would leave it, also
// after the bitmaps were emptied and their notes forgotten between calls.
TEST_F(OverlayBoundCall, ADirectCallLeavesTheRecordsTheOrdinaryRoadLeaves) {
    restart("/records");
    if (HasFatalFailure()) return;
    const uint64_t limit = g_psx_cycle_limit;
    g_psx_cycle_limit = ~uint64_t(0);
    const uint32_t w = (ENTRY & g_psx_ram_mask) >> 2;
    auto marked = [&] { return (g_dirty_ram_dispatch_pc_bitmap[w >> 5] >> (w & 31)) & 1u; };
    auto call = [&] {
        g_psx_unit_clock.load(&cpu);
        cpu.gpr[31] = 0x800A0010u;
        const uint64_t direct = overlay_loader_direct_calls();
        overlay_bound_call(&cpu, ENTRY, 0x800A0010u, &site);
        return overlay_loader_direct_calls() != direct;
    };
    EXPECT_TRUE(call());
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        dirty_ram_forget_indirect_notes();
        ov::session_seen_clear();
        ASSERT_EQ(overlay_loader_session_can_seal_interpreted(), 1);
        const uint64_t window = overlay_dirty_window_dispatches();
        int direct = 0;
        for (int i = 0; i < 3; i++) direct += call();
        EXPECT_GE(direct, 2);
        EXPECT_EQ(marked(), 1u);
        EXPECT_EQ(overlay_dirty_window_dispatches(), window + 3);
        EXPECT_EQ(overlay_loader_session_can_seal_interpreted(), 0);
    }
    g_psx_cycle_limit = limit;
}

namespace {

// A reader of the records a native call makes while it runs, its answer as text.
struct Reader {
    const char* name;
    std::string (*read)();
};

std::string nesting_text(const PsxUnitNesting& n) {
    return std::to_string(n.active_depth) + "/" + std::to_string(n.inprogress);
}

const Reader READERS[] = {
    {"the entry in progress", [] { return std::to_string(overlay_loader_get_inprogress()); }},
    {"the units' report",
     [] {
         char buf[4096];
         overlay_loader_units_json(buf, sizeof buf);
         return std::string(buf);
     }},
    {"a handler's kept nesting",
     [] {
         PsxUnitNesting n{};
         overlay_loader_nesting_save(&n);
         return nesting_text(n);
     }},
    {"a render pass's nesting",
     [] {
         uint32_t depth = 0;
         int32_t inprogress = 0;
         overlay_loader_native_nesting(&depth, &inprogress);
         return std::to_string(depth) + "/" + std::to_string(inprogress);
     }},
    {"a store into the callee's code",
     [] {
         const uint64_t selfmod = ov::L.selfmod;
         const int depth = overlay_loader_active_write_check(ENTRY + 8, 4);
         return std::to_string(depth) + "/" + std::to_string(ov::L.selfmod - selfmod);
     }},
    {"a handler's nesting put back",
     [] {
         PsxUnitNesting n{};
         overlay_loader_nesting_save(&n);
         overlay_loader_nesting_restore(&n);
         return std::to_string(ov::L.active_depth);
     }},
};

}  // namespace

// A direct call leaves its records (the active stack's entry, the entry in
// progress) in a slot until something reads them: every reader, asked in the
// middle of an ordinary call and two direct ones within it, answers as if the
// direct calls had made their records, and the nesting the returns leave is
// the same.
TEST_F(OverlayBoundCall, EveryReaderFindsTheDirectCallsAsIfTheirRecordsWereMade) {
    const uint32_t inner[] = {ENTRY + 0x40, ENTRY + 0x80};
    for (const Reader& r : READERS) {
        SCOPED_TRACE(r.name);
        std::string answer[2], after[2];
        for (int slots = 0; slots < 2; slots++) {
            restart(std::string("/readers-") + std::to_string(&r - READERS) + (slots ? "-slot" : "-made"));
            if (HasFatalFailure()) return;
            const ov::UnitCallMark outer = ov::unit_call_records(0, ENTRY, 0, false);
            ov::UnitCallMark m[2];
            for (int i = 0; i < 2; i++) {
                if (slots) {
                    ov::L.slot[ov::L.slot_n] = ov::DirectSlot{0, inner[i]};
                    ov::L.slot_n++;
                } else {
                    m[i] = ov::unit_call_records(0, inner[i], 0, false, true, false);
                }
            }
            answer[slots] = r.read();
            for (int i = 1; i >= 0; i--) {
                if (slots) ov::slot_return(uint32_t(i));
                else ov::unit_call_unrecords(m[i], false);
                after[slots] += READERS[3].read() + " ";  // a reader that makes the records
            }
            ov::unit_call_unrecords(outer);
            after[slots] += READERS[3].read();
        }
        EXPECT_EQ(answer[1], answer[0]);
        EXPECT_EQ(after[1], after[0]);
    }
}

namespace {

// A listening run's setting of the rare records' terms; on false puts the quiet run's back.
struct Listener {
    const char* name;
    void (*set)(bool on);
    bool bail;  // the caller asks every other callee to bail
};

int32_t s_xprobe_depth = 0;

void listen_all(bool on) {
    g_psx_guest_write_hook = on;
    g_fntrace_watch = on ? g_fntrace_watch | PSX_FNTRACE_WATCH_RINGS : 0u;
    ov::L.hot_enabled = on;
    g_exec_phase_read = on;
}

const Listener LISTENERS[] = {
    {"the write hook", [](bool on) { g_psx_guest_write_hook = on; }, false},
    {"the dispatch rings", [](bool on) { g_fntrace_watch = on ? g_fntrace_watch | PSX_FNTRACE_WATCH_RINGS : 0u; },
     false},
    {"the hot entries", [](bool on) { ov::L.hot_enabled = on; }, false},
    {"the phase sampler", [](bool on) { g_exec_phase_read = on; }, false},
    {"all of them", listen_all, false},
    {"all of them, the caller bailing", listen_all, true},
};

// Every record a nested bound call makes or moves, as text.
std::string listened_records(const CPUState& cpu, int ran) {
    using ov::L;
    std::string s = "ran " + std::to_string(ran) + " pc " + std::to_string(cpu.pc);
    for (int r : {2, 3, 29, 31}) s += " r" + std::to_string(r) + "=" + std::to_string(cpu.gpr[r]);
    s += " ring " + std::to_string(L.nring_pos) + "/" + std::to_string(L.nring_seq);
    for (uint32_t i = 0; i < 4 && i < L.nring_pos; i++) {
        const ov::NativeRingRecord& e = L.nring[(L.nring_pos - 1 - i) & (ov::NRING - 1)];
        s += " [" + std::to_string(e.addr) + " " + std::to_string(e.crc) + " " + std::to_string(e.frame) + " " +
            std::to_string(e.seq) + " " + std::to_string(e.returned) + "]";
    }
    for (const ov::HotEntry& h : L.native_hot)
        if (h.calls) s += " hot " + std::to_string(h.addr) + "x" + std::to_string(h.calls);
    s += " tail " + std::to_string(g_disp_tail_seq);
    for (uint64_t i = 0; i < 2 && i < g_disp_tail_seq; i++) {
        const PsxDispTail& t = g_disp_tail[(g_disp_tail_seq - 1 - i) & 127];
        s += " [" + std::to_string(t.cycle) + " " + std::to_string(t.target) + " " + std::to_string(t.ra) + " " +
            std::to_string(t.sp) + "]";
    }
    s += " last_sp " + std::to_string(g_fntrace_last_sp) + " xprobe " + std::to_string(s_xprobe_depth);
    s += " direct " + std::to_string(overlay_loader_direct_calls()) + " by_pc " + std::to_string(L.bound_pc_calls) +
        " interp " + std::to_string(L.disp_interp) + " session " + std::to_string(L.session_dispatch_depth) +
        " active " + std::to_string(L.active_depth) + " inprogress " + std::to_string(L.native_inprogress) + " poll " +
        std::to_string(L.poll_left);
    s += " phase " + std::to_string(g_exec_phase) + " depth " + std::to_string(g_psx_dispatch_depth) + " level [" +
        std::to_string(g_psx_dispatch_chain[1].pc) + " " + std::to_string(g_psx_dispatch_chain[1].stop) + " " +
        std::to_string(g_psx_dispatch_chain[1].sp) + "] bail " + std::to_string(g_psx_call_bail);
    s += " cycles " + std::to_string(psx_cycle_count) + " stores " + std::to_string(*g_psx_unit_clock.stores);
    return s;
}

}  // namespace

// A listening run's nested bound calls take a road of their own past the
// common road's tests: whatever listens, it leaves every record, count,
// ring entry and mark the rare road leaves, call by call, a callee that
// comes back plain or one whose caller bails alike. The rare road is the
// same call with its callee's view off the common road.
TEST_F(OverlayBoundCall, AListeningCallLeavesTheRecordsTheRareRoadLeaves) {
    const uint64_t limit = g_psx_cycle_limit;
    int32_t* const probe = g_overlay_debug_face.xprobe_depth;
    g_overlay_debug_face.xprobe_depth = &s_xprobe_depth;
    for (const Listener& l : LISTENERS) {
        SCOPED_TRACE(l.name);
        std::vector<std::string> seen[2];
        for (int rare = 0; rare < 2; rare++) {
            restart("/listen-" + std::to_string(&l - LISTENERS) + (rare ? "-rare" : "-own"));
            if (HasFatalFailure()) break;
            g_psx_cycle_limit = ~uint64_t(0);
            s_xprobe_depth = 0;
            g_exec_phase = 1;
            std::memset(g_disp_tail, 0, sizeof g_disp_tail);
            g_disp_tail_seq = 0;
            g_fntrace_last_sp = 0;
            l.set(true);
            g_psx_unit_clock.load(&cpu);
            for (int i = 0; i < 4; i++) {
                // A call from a unit nested in a level of the trampoline's.
                g_psx_dispatch_depth = 1;
                g_psx_dispatch_chain[0] = PsxDispatchLevel{0x800A0000u, 0x800A0020u, cpu.gpr[29]};
                cpu.gpr[31] = 0x800A0010u;
                cpu.pc = 0;
                // A bailing call ends in the runtime's turn: the call before it settles the road again.
                const bool bail = l.bail && (i & 1);
                g_psx_call_bail = bail;
                if (i > 0 && (bail || !l.bail)) { EXPECT_EQ(ov::L.road_clear, 2); }
                if (rare) ov::L.bound_view[site.cand].fast_key = 0;
                const int ran = overlay_bound_call(&cpu, ENTRY, 0x800A0010u, &site);
                if (!rare) { EXPECT_NE(ov::L.bound_view[site.cand].fast_key, 0u); }
                seen[rare].push_back(listened_records(cpu, ran));
            }
            l.set(false);
            g_psx_call_bail = 0;
            g_psx_dispatch_depth = 0;
        }
        ASSERT_EQ(seen[0].size(), seen[1].size());
        for (size_t i = 0; i < seen[0].size(); i++) EXPECT_EQ(seen[0][i], seen[1][i]) << "call " << i;
    }
    g_overlay_debug_face.xprobe_depth = probe;
    g_psx_cycle_limit = limit;
}
