// Runs of accesses off one base in translated code: bytes, halves and words,
// loads and stores mixed, with register arithmetic between them. One road
// test stands for all of them, and when it fails each instruction takes
// its own road: the machine must be the same either way.
#include "core/bios_native.h"
#include "bios_diff.h"
#include "native_pass_util.h"
#include "psx_spu.h"
#include "test_shell_music_util.h"

namespace {

using namespace bios_diff_detail;

struct RunAccess {
    int width;
    int32_t off;
    bool load;
};
using RunShape = std::vector<RunAccess>;

uint32_t open_bit(const RunAccess& a) { return a.load ? bx_ld_open(a.width) : bx_st_open(a.width); }

// The road test the translator emits for a run off base b.
bool run_road(const BxRun& R, const RunShape& run, uint32_t b) {
    uint32_t open = 0;
    int32_t lo = run[0].off, hi = run[0].off;
    int widest = 1;
    bool whole = true;  // every offset a multiple of the widest access
    for (const RunAccess& a : run) {
        open |= open_bit(a);
        lo = std::min(lo, a.off);
        hi = std::max(hi, a.off);
        widest = std::max(widest, a.width);
    }
    for (const RunAccess& a : run) whole = whole && a.off % widest == 0;
    const uint32_t l = b + uint32_t(lo), h = b + uint32_t(hi);
    if (whole)
        return widest == 4 ? bx_run_road<4>(R, open, l, h)
            : widest == 2  ? bx_run_road<2>(R, open, l, h)
                           : bx_run_road<1>(R, open, l, h);
    return widest == 4 ? bx_run_road<4>(R, open, b, l, h) : bx_run_road<2>(R, open, b, l, h);
}
bool each_road(const BxRun& R, const RunShape& run, uint32_t b) {
    bool each = true;
    for (const RunAccess& a : run) {
        const uint32_t at = b + uint32_t(a.off), open = open_bit(a);
        each = each &&
            (a.width == 4       ? bx_road<4>(R, open, at)
                 : a.width == 2 ? bx_road<2>(R, open, at)
                                : bx_road<1>(R, open, at));
    }
    return each;
}

const struct {
    const char* name;
    RunShape run;
} RUNS[] = {
    {"two byte loads", {{1, 2, true}, {1, 3, true}}},
    {"byte and word loads, a word store",
     {{1, 0x3D54, true}, {4, 0x3D70, true}, {4, 0x3D74, true}, {4, 0x3D70, false}}},
    {"a byte and a half both ways, a word store",
     {{1, 0x40, true}, {1, 0x40, false}, {2, 0x4A, true}, {2, 0x4A, false}, {4, 0x70, false}}},
    {"halves and bytes at the offsets' ends", {{2, -0x8000, false}, {1, 0x7FFF, true}, {2, 0x7FFE, true}}},
    {"word stores and half loads, whole", {{4, -8, false}, {2, 4, true}, {4, 0x7FF8, false}}},
    {"stores alone, a routine saving registers",
     {{4, 0x1C, false}, {4, 0x34, false}, {2, 0x22, false}, {1, 0x21, false}}},
};

constexpr uint32_t RAM_WORD = 0x80012340u;
// Bases around each edge of RAM's windows, the scratchpad, ROM, KSEG2 and the wrap.
constexpr uint32_t EDGES[] = {0x00000000u, 0x00200000u, 0x00800000u, 0x1F800000u, 0x20000000u, 0x80000000u,
                              0x80800000u, 0xA0000000u, 0xA0800000u, 0xBFC00000u, 0xC0000000u, 0xE0000000u};

template <int W, bool S>
bool loads_alike(CPUState* ctx, BxRun& R, uint32_t a) {
    uint32_t v = 0;
    return bx_load_at<W, S>(ctx, R, a, 0, 0, v) && bx_run_load<W, S>(a) == v;
}

struct NativeRuns : ::testing::Test {
    CPUState cpu{};
    void SetUp() override { prepare(cpu, 0, nullptr, false); }
    // Another accessor for one width and direction shuts the road of that one alone.
    void pass_through(const RunAccess& a) { native_pass::install(cpu, a.width, a.load); }
    void default_accessors() { native_pass::defaults(cpu); }
};

// A run of word accesses off one base takes one road test for its lowest and
// highest address: it must pass exactly when every access of the run would
// pass its own, at the ends of each RAM window, the scratchpad, KSEG2 and
// the wrap, and fail while the road is shut (counters asked for, the
// precision geometry listening).
TEST_F(NativeRuns, ARunsRoadTestPassesExactlyWhenEveryAccessInItWould) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    const int32_t spans[][2] = {{0, 4}, {0, 0x7C}, {-0x40, 0x40}, {-0x8000, 0x7FFC}, {0x7F00, 0x7FFC}};
    int passed = 0, failed = 0;
    for (const uint32_t open : {uint32_t(BX_LD4), uint32_t(BX_ST4)})
        for (const uint32_t edge : EDGES)
            for (const int32_t d : {-0x10000, -0x8004, -0x80, -8, -4, 0, 4, 0x7FFC, 0x8000, 0x10000})
                for (const auto& sp : spans)
                    for (const uint32_t mis : {0u, 2u}) {
                        const uint32_t b = edge + uint32_t(d) + mis;
                        bool each = true;
                        for (int32_t o = sp[0]; o <= sp[1]; o += 4) each = each && bx_road<4>(R, open, b + uint32_t(o));
                        const bool one = bx_run_road<4>(R, open, b + uint32_t(sp[0]), b + uint32_t(sp[1]));
                        ASSERT_EQ(one, each) << std::hex << "base " << b << " offsets " << sp[0] << ".." << sp[1];
                        (one ? passed : failed)++;
                    }
    EXPECT_GT(passed, 100);
    EXPECT_GT(failed, 100);
    for (const int shut : {0, 1}) {
        SCOPED_TRACE(shut ? "counters asked for" : "precision geometry on");
        if (shut) BX_CALL(g_psx_memory_stats = 1);
        else BX_CALL(pgxp_set_enabled(1));
        EXPECT_FALSE(bx_run_road<4>(R, BX_ST4, RAM_WORD, RAM_WORD + 0x40));
        EXPECT_FALSE(bx_run_road<4>(R, BX_LD4, RAM_WORD, RAM_WORD + 0x40));
        if (shut) BX_CALL(g_psx_memory_stats = 0);
        else BX_CALL(pgxp_set_enabled(0));
        EXPECT_TRUE(bx_run_road<4>(R, BX_ST4, RAM_WORD, RAM_WORD + 0x40));
    }
    bx_exit(R);
}

// The same for runs of mixed widths and directions, at every misalignment
// of the base.
TEST_F(NativeRuns, AMixedRunsRoadTestPassesExactlyWhenEveryAccessInItWould) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    BxRun R;
    bx_enter(&cpu, R, 0x1234u);
    bx_charge(&cpu, R, 1);
    for (const auto& c : RUNS) {
        SCOPED_TRACE(c.name);
        int passed = 0, failed = 0;
        for (const uint32_t edge : EDGES)
            for (const int32_t d : {-0x10000, -0x8004, -0x80, -8, -4, 0, 4, 0x7FFC, 0x8000, 0x10000})
                for (const uint32_t mis : {0u, 1u, 2u, 3u}) {
                    const uint32_t b = edge + uint32_t(d) + mis;
                    const bool one = run_road(R, c.run, b);
                    ASSERT_EQ(one, each_road(R, c.run, b)) << std::hex << "base " << b;
                    (one ? passed : failed)++;
                }
        EXPECT_GT(passed, 10);
        EXPECT_GT(failed, 100);
    }
    // With one width and direction shut, exactly the runs that hold it fail.
    const RunAccess each[] = {{1, 0, true}, {2, 0, true}, {4, 0, true}, {1, 0, false}, {2, 0, false}, {4, 0, false}};
    for (const RunAccess& shut : each) {
        BX_CALL(pass_through(shut));
        for (const auto& c : RUNS) {
            bool holds = false;
            for (const RunAccess& a : c.run) holds = holds || open_bit(a) == open_bit(shut);
            EXPECT_EQ(run_road(R, c.run, RAM_WORD), !holds) << c.name << ", shut " << open_bit(shut);
            EXPECT_EQ(run_road(R, c.run, RAM_WORD), each_road(R, c.run, RAM_WORD)) << c.name;
        }
        BX_CALL(default_accessors());
    }
    // A run's loads extend as each load does.
    psx_write_word(RAM_WORD, 0x80FF7F81u);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_TRUE((loads_alike<1, true>(ctx, R, RAM_WORD + k))) << k;
        EXPECT_TRUE((loads_alike<1, false>(ctx, R, RAM_WORD + k))) << k;
        EXPECT_TRUE(((k & 1) || loads_alike<2, true>(ctx, R, RAM_WORD + k))) << k;
        EXPECT_TRUE(((k & 1) || loads_alike<2, false>(ctx, R, RAM_WORD + k))) << k;
    }
    EXPECT_EQ((bx_run_load<1, true>(RAM_WORD)), 0xFFFFFF81u);
    EXPECT_EQ((bx_run_load<2, true>(RAM_WORD + 2)), 0xFFFF80FFu);
    bx_exit(R);
}

// A run made as the translator makes it on a listening server's road (loads
// counted, stores leaving the hook's record alone): false when that road is
// shut and the accesses would go one by one. loaded holds the loads' values.
uint32_t run_value(size_t k) { return 0xA5C3F00Du + uint32_t(k) * 0x01020304u; }
uint32_t run_pc(size_t k) { return 0x80030000u + 4 * uint32_t(k); }
bool run_heard(const BxRun& R, const RunShape& run, uint32_t b, uint32_t* loaded) {
    uint32_t ld = 0, n = 0, counts[2][3] = {};
    int32_t lo = run[0].off, hi = run[0].off;
    int widest = 1;
    for (const RunAccess& a : run) {
        ld |= a.load ? bx_ld_open(a.width) : 0u;
        n += !a.load;
        counts[a.load ? 0 : 1][a.width / 2]++;
        lo = std::min(lo, a.off);
        hi = std::max(hi, a.off);
        widest = std::max(widest, a.width);
    }
    bool whole = true;
    for (const RunAccess& a : run) whole = whole && a.off % widest == 0;
    const uint32_t l = b + uint32_t(lo), h = b + uint32_t(hi), base = whole ? l : b;
    if (!(widest == 4       ? bx_run_heard<4>(R, ld, n, base, l, h)
              : widest == 2 ? bx_run_heard<2>(R, ld, n, base, l, h)
                            : bx_run_heard<1>(R, ld, n, base, l, h)))
        return false;
    // Stores alone over one plain page put their bytes after their records, as the translator makes them.
    int32_t end = lo;
    for (const RunAccess& a : run) end = std::max(end, a.off + a.width);
    const uint32_t span = uint32_t(end - lo);
    if (ld == 0)
        if (uint8_t* const p = bx_store_run_heard_at(l, span)) {
            for (size_t k = 0; k < run.size(); k++) {
                const uint32_t at = b + uint32_t(run[k].off);
                uint8_t* const q = p + (run[k].off - lo);
                if (run[k].width == 4) bx_store_put_heard<4>(q, at, run_value(k), run_pc(k));
                else if (run[k].width == 2) bx_store_put_heard<2>(q, at, run_value(k), run_pc(k));
                else bx_store_put_heard<1>(q, at, run_value(k), run_pc(k));
            }
            bx_store_run_done(l, n, run_pc(run.size() - 1));
            bx_run_heard_done(R, 0, 0, 0, counts[1][0], counts[1][1], counts[1][2]);
            return true;
        }
    for (size_t k = 0; k < run.size(); k++) {
        const uint32_t at = b + uint32_t(run[k].off);
        if (run[k].load)
            loaded[k] = run[k].width == 4 ? bx_run_load<4>(at)
                : run[k].width == 2       ? bx_run_load<2>(at)
                                          : bx_run_load<1>(at);
        else if (run[k].width == 4) bx_run_store_heard<4>(at, run_value(k), run_pc(k));
        else if (run[k].width == 2) bx_run_store_heard<2>(at, run_value(k), run_pc(k));
        else bx_run_store_heard<1>(at, run_value(k), run_pc(k));
    }
    bx_run_heard_done(R, counts[0][0], counts[0][1], counts[0][2], counts[1][0], counts[1][1], counts[1][2]);
    return true;
}
// The same accesses on their own roads, as the translator makes them when the run's road is shut.
void run_one_by_one(CPUState* ctx, BxRun& R, const RunShape& run, uint32_t b, uint32_t* loaded) {
    for (size_t k = 0; k < run.size(); k++) {
        const uint32_t at = b + uint32_t(run[k].off), v = run_value(k), pc = run_pc(k);
        bool ok = true;
        if (run[k].load)
            ok = run[k].width == 4  ? bx_load_at<4, false>(ctx, R, at, pc, 0, loaded[k])
                : run[k].width == 2 ? bx_load_at<2, false>(ctx, R, at, pc, 0, loaded[k])
                                    : bx_load_at<1, false>(ctx, R, at, pc, 0, loaded[k]);
        else
            ok = run[k].width == 4  ? bx_store_at<4>(ctx, R, at, v, pc, 0)
                : run[k].width == 2 ? bx_store_at<2>(ctx, R, at, v, pc, 0)
                                    : bx_store_at<1>(ctx, R, at, v, pc, 0);
        ASSERT_TRUE(ok) << "access " << k;
    }
}

// While a debug server listens (the write hook on, the counts asked for, or
// both) a run takes a road of its own where every access would have stayed
// in line: it must leave what its accesses one by one leave (the ring's
// records in order, every count, the store count, the last store's pc, RAM
// and the loaded values, a watched turn spoiled as they spoil it), and it is
// shut where one of them would have gone to the hook: a page of interest
// under the run, or the ring's block ending inside it.
TEST_F(NativeRuns, AListenedRunLeavesWhatItsAccessesOneByOneLeave) {
    CPUState* const ctx = &cpu;  // the name BX_CALL uses
    struct Case {
        const char* name;
        bool hook, counts;
        int interest;       // 1: the run's lowest page is of interest
        int block_short;    // the ring's block ends this many stores before the run's end
        bool stores_heard;  // a run with stores takes the road
        bool turn = false;  // a poll loop's turn watched
    };
    const Case cases[] = {
        {"the hook and the counts", true, true, 0, 0, true},
        {"the hook alone", true, false, 0, 0, true},
        {"the counts alone", false, true, 0, 0, false},
        {"a page of interest under the run", true, true, 1, 0, false},
        {"the ring's block ends at the run's last store", true, true, 0, 1, false},
        {"a turn watched", true, true, 0, 0, true, true},
    };
    constexpr uint32_t SPAN = 0x10000, WINDOW = (RAM_WORD & 0x1FFFFFu) - SPAN / 2;
    PsxWriteLogRecord ring[2][64];
    static uint8_t fine[0x800000 >> 4];  // no line watched: a page of interest shuts the road alone
    const PsxWriteLog saved = g_psx_write_log;
    uint8_t* const ram = memory_get_ram_ptr();
    cpu.gpr[31] = 0x80011110u;
    for (const Case& c : cases)
        for (const auto& r : RUNS) {
            SCOPED_TRACE(std::string(c.name) + ": " + r.name);
            uint32_t n = 0;
            int32_t lo = 0x7FFF, hi = -0x8000;
            for (const RunAccess& a : r.run) {
                n += !a.load;
                lo = std::min(lo, a.off);
                hi = std::max(hi, a.off);
            }
            const bool one_page_apart = ((RAM_WORD + uint32_t(hi)) >> 12) - ((RAM_WORD + uint32_t(lo)) >> 12) <= 1;
            struct Seen {
                uint32_t loaded[8];
                uint64_t seq, width[36], direct[12], stores;
                uint32_t last_pc, attn;
                bool turn;
                std::vector<uint8_t> window;
            } seen[2] = {};
            bool heard = false;
            for (const int way : {0, 1}) {
                if (way == 1 && !heard) break;
                std::memset(ring[way], 0, sizeof ring[way]);
                g_psx_write_log = PsxWriteLog{ring[way], 0, 64, s_frame_count, 63, 0, {}, nullptr};
                g_psx_write_log.fine = fine;
                if (c.interest) g_psx_write_log.interest[((RAM_WORD + uint32_t(lo)) & 0x1FFFFFu) >> 12] = 1;
                if (c.block_short) g_psx_write_log.fast_until = n - uint32_t(c.block_short);
                for (uint32_t i = 0; i < SPAN; i++) ram[WINDOW + i] = uint8_t(i * 7 + 3);
                std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
                std::memset(g_psx_direct_memory_stats, 0, sizeof g_psx_direct_memory_stats);
                g_debug_last_store_pc = 0;
                BxRun R;
                bx_enter(&cpu, R, 0x1234u);
                BX_CALL(psx_set_guest_write_hook(c.hook); g_psx_memory_stats = c.counts;
                        if (c.turn) psx_store_watch_mark(PSX_STORE_WATCH_TURN, g_psx_turn_watch = 1));
                const uint64_t stores = g_guest_store_count;
                Seen& s = seen[way];
                if (way == 0) heard = run_heard(R, r.run, RAM_WORD, s.loaded);
                else run_one_by_one(&cpu, R, r.run, RAM_WORD, s.loaded);
                s.seq = g_psx_write_log.seq;
                std::memcpy(s.width, g_psx_memory_width_stats, sizeof s.width);
                std::memcpy(s.direct, g_psx_direct_memory_stats, sizeof s.direct);
                s.stores = g_guest_store_count - stores;
                s.last_pc = g_debug_last_store_pc;
                s.attn = R.attn;
                s.turn = g_psx_turn_watch != 0;
                s.window.assign(ram + WINDOW, ram + WINDOW + SPAN);
                BX_CALL(psx_turn_spoil(); psx_set_guest_write_hook(0); g_psx_memory_stats = 0);
                bx_exit(R);
            }
            g_psx_write_log = saved;
            const bool expect = n == 0 ? c.counts || c.hook : c.stores_heard && one_page_apart;
            ASSERT_EQ(heard, expect);
            if (!heard) continue;
            const Seen &a = seen[0], &b = seen[1];
            EXPECT_EQ(a.seq, n);
            ASSERT_EQ(a.seq, b.seq);
            EXPECT_EQ(std::memcmp(ring[0], ring[1], sizeof ring[0]), 0) << "the same records";
            EXPECT_EQ(std::memcmp(a.width, b.width, sizeof a.width), 0) << "the same counts by width";
            EXPECT_EQ(std::memcmp(a.direct, b.direct, sizeof a.direct), 0) << "the same counts by road";
            EXPECT_EQ(a.stores, b.stores);
            EXPECT_EQ(a.last_pc, b.last_pc);
            EXPECT_EQ(a.attn, b.attn) << "one by one, every access stayed in line";
            EXPECT_EQ(a.turn, b.turn) << "the stores shown to a watched turn";
            EXPECT_TRUE(a.window == b.window);
            for (size_t k = 0; k < r.run.size(); k++) EXPECT_EQ(a.loaded[k], b.loaded[k]) << "load " << k;
        }
}

// The music player's ticks (effects between rows, and rows) and its effect
// pass over a row of every handler hold runs of each kind: the pass's byte
// pair, the tick's byte, words and store off one base, the frame's word
// stores, the handlers' halves and bytes. Natively with every road open,
// with one width and direction through another accessor (the runs holding
// it take their roads one by one) and under the interpreter, the machine is
// the same after every call.
TEST_F(NativeRuns, TranslatedRunsGiveTheSameMachineWithTheirRoadsShut) {
    constexpr uint32_t SONG = 0x80033B6C, SET_UP = 0x80033198u, TICK = 0x800333C4u;
    struct Scenario {
        const char* name;
        int calls;
        std::function<void(CPUState&)> start;
        std::function<uint32_t(CPUState&, int)> call;  // the pc to call
    };
    const std::vector<shell_test::Channel> row = shell_test::every_effect_row();
    const Scenario scenarios[] = {
        {"sixty ticks of the song", 60,
         [](CPUState& c) {
             c.gpr[4] = SONG;
             c.gpr[5] = 0;
             c.gpr[31] = STOP;
             psx_dispatch_call(&c, SET_UP, STOP);
         },
         [](CPUState&, int) { return TICK; }},
        {"the effect pass over every handler", 8, [](CPUState&) {},
         [&](CPUState&, int i) {
             shell_test::put_channels(memory_get_ram_ptr(), row, 1 + i / 2, i & 1);
             return shell_test::EFFECTS;
         }},
    };
    struct Mode {
        const char* name;
        bool native;
        RunAccess shut;  // width 0: every road open
        bool listened;   // the write hook's ring and the counts on
    };
    const Mode modes[] = {{"interpreted", false, {0, 0, true}},
                          {"native", true, {0, 0, true}},
                          {"byte loads shut", true, {1, 0, true}},
                          {"half loads shut", true, {2, 0, true}},
                          {"word loads shut", true, {4, 0, true}},
                          {"byte stores shut", true, {1, 0, false}},
                          {"half stores shut", true, {2, 0, false}},
                          {"word stores shut", true, {4, 0, false}},
                          {"listened, interpreted", false, {0, 0, true}, true},
                          {"listened, native", true, {0, 0, true}, true}};
    // The ring of each listened mode: the same records in the same order.
    static PsxWriteLogRecord rings[2][1 << 15];
    uint64_t ring_seq[2] = {};
    const PsxWriteLog saved_log = g_psx_write_log;
    struct After {
        CPUState cpu;
        uint64_t cycles;
        uint64_t ram_sum;
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        std::vector<After> seen[std::size(modes)];
        std::vector<uint8_t> ram_end[std::size(modes)], spu_end[std::size(modes)];
        for (size_t m = 0; m < std::size(modes); m++) {
            SCOPED_TRACE(modes[m].name);
            prepare(cpu, 0, nullptr, false);
            sc.start(cpu);
            if (!modes[m].native) psx_bios_registry_clear();
            if (modes[m].shut.width) pass_through(modes[m].shut);
            const int lr = modes[m].native ? 1 : 0;
            if (modes[m].listened) {
                std::memset(rings[lr], 0, sizeof rings[lr]);
                g_psx_write_log =
                    PsxWriteLog{rings[lr], 0, ~uint64_t(0), s_frame_count, (1u << 15) - 1, 0, {}, nullptr};
                psx_set_guest_write_hook(1);
                g_psx_memory_stats = 1;
            }
            native_pass::g_reads = native_pass::g_writes = 0;
            const uint64_t c0 = psx_get_cycle_count();
            psx_scheduler_set_cycle_limit(c0 + RUN_CYCLES * uint64_t(sc.calls));  // a run gone wrong ends
            for (int i = 0; i < sc.calls; i++) {
                cpu.gpr[31] = STOP;
                psx_dispatch_call(&cpu, sc.call(cpu, i), STOP);
                const uint64_t sum = ram_digest();
                seen[m].push_back({cpu, psx_get_cycle_count() - c0, sum});
            }
            psx_scheduler_set_cycle_limit(0);
            psx_scheduler_clear_stop();
            if (modes[m].listened) {
                ring_seq[lr] = g_psx_write_log.seq;
                psx_set_guest_write_hook(0);
                g_psx_memory_stats = 0;
                g_psx_write_log = saved_log;
            }
            if (modes[m].shut.width)
                EXPECT_GT(native_pass::g_reads + native_pass::g_writes, 0u) << "through the other accessor";
            ram_end[m].assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
            spu_end[m].resize(spu_snapshot_bytes());
            spu_snapshot_write(spu_end[m].data());
            default_accessors();
            psx_bios_register(&DiraRUVO_psx_bios_backend);
            psx_bios_activate(&DiraRUVO_psx_bios_backend);
        }
        for (size_t m = 1; m < std::size(modes); m++) {
            SCOPED_TRACE(modes[m].name);
            for (size_t t = 0; t < seen[0].size(); t++) {
                const After &want = seen[0][t], &got = seen[m][t];
                for (int r = 0; r < 32; r++) ASSERT_EQ(got.cpu.gpr[r], want.cpu.gpr[r]) << "call " << t << " r" << r;
                ASSERT_EQ(got.cpu.hi, want.cpu.hi) << "call " << t;
                ASSERT_EQ(got.cpu.lo, want.cpu.lo) << "call " << t;
                ASSERT_EQ(got.cycles, want.cycles) << "call " << t;
                ASSERT_EQ(got.ram_sum, want.ram_sum) << "call " << t;
            }
            EXPECT_TRUE(ram_end[m] == ram_end[0]);
            EXPECT_TRUE(spu_end[m] == spu_end[0]) << "the sound processor saw the same writes";
        }
        EXPECT_GT(ring_seq[0], 0u);
        ASSERT_EQ(ring_seq[1], ring_seq[0]) << "as many records";
        EXPECT_EQ(std::memcmp(rings[0], rings[1], sizeof rings[0]), 0) << "the same records";
    }
}

}  // namespace
