// The inline RAM store of translated code against the bus: from the same
// state, every store must leave the same machine behind, whichever road it
// takes.
#include <cstring>
#include <functional>
#include <vector>

#include "core_fixture.h"
#include "core/bios_native.h"
#include "psx_interp.h"
#include "psx_cpu_context.h"

namespace {

class NativeStoreTest : public CoreTest {};

uint32_t g_hooked_calls = 0;
// Writes the inverted byte, so a road that ignored the replaced accessor would show up in RAM as
// well as in the call count: storing 0x0F through here leaves 0xF0.
void hooked_write_byte(uint32_t addr, uint32_t v) {
    ++g_hooked_calls;
    psx_write_byte(addr, v ^ 0xFFu);
}

// What a store may change, taken after it.
struct Outcome {
    // Full copies, not pointers: the second road runs over the same globals and would overwrite
    // what the first one left.
    std::vector<uint8_t> ram, scratch;
    std::vector<uint32_t> page_gen, icache;
    uint64_t stores, d44_seq, hooked;
    uint32_t i_mask;
    // Defaulted, so it compares member by member; a field added here joins the comparison once
    // outcome() fills it.
    bool operator==(const Outcome&) const = default;
};

Outcome outcome() {
    Outcome o;
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    o.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + PSX_SCRATCH_BYTES);
    o.page_gen.assign(g_psx_ram_page_gen, g_psx_ram_page_gen + PSX_RAM_PAGES);
    o.icache.assign(g_psx_icache_tv, g_psx_icache_tv + 1024);
    o.stores = g_guest_store_count;
    o.d44_seq = g_d44_seq;
    o.hooked = g_hooked_calls;
    o.i_mask = i_mask;
    return o;
}

struct Case {
    const char* name;
    int width;
    uint32_t addr, value;
    // Whether the store is expected in the inline counters; it matters only on the pass with
    // counting on.
    bool inline_road;
    // An empty function means no extra state. Calling an empty std::function throws, hence the
    // test before the call.
    std::function<void(CPUState&)> setup;
    bool hooked = false;
};

TEST_F(NativeStoreTest, LeavesTheMachineAsTheBusDoes) {
    // Addresses reduce to 2 MiB of RAM: 0x00200102 lands on offset 0x102, and 0xA07FFFFC on
    // 0x1FFFFC. A watch entry covers 4 KiB, so 0x80012340 falls under entry 0x12 (0x12340 >> 12).
    const Case cases[] = {
        {"byte, KSEG0", 1, 0x80001233u, 0xA5u, true, nullptr},
        {"half, the 2 MiB mirror", 2, 0x00200102u, 0xBEEFu, true, nullptr},
        {"word, last word of the 8 MiB window", 4, 0xA07FFFFCu, 0x12345678u, true, nullptr},
        {"word at 0x79D44 is noted", 4, 0xA0079D44u, 0xCAFEF00Du, true, nullptr},
        {"watched page raises its generation", 4, 0x80012340u, 7u, true,
         [](CPUState&) { g_psx_ram_page_watch[0x12] = 1; }},
        {"scratchpad", 4, 0x1F800010u, 0x55AA55AAu, false, nullptr},
        {"ROM ignores it", 1, 0xBFC00000u, 1u, false, nullptr},
        {"an I/O register: the interrupt mask", 2, 0x1F801074u, 0x0405u, false, nullptr},
        {"cache control in KSEG2", 4, 0xFFFE0130u, 0x800u, false, nullptr},
        {"cache isolated: the I-cache takes it", 4, 0x00000040u, 0x11223344u, false,
         [](CPUState& c) { c.cop0[PSX_COP0_SR] |= PSX_SR_ISC; }},
        {"debug write hook listening", 1, 0x80000100u, 9u, false, [](CPUState&) { psx_set_guest_write_hook(1); }},
        {"recording data shards", 2, 0x80000200u, 0x1234u, false, [](CPUState&) { g_ds_recording = 1; }},
        {"another accessor", 1, 0x80000300u, 0x0Fu, false, nullptr, true},
    };
    // With the counters asked for, the hand-written road leaves RAM to the
    // span service, which counts the store as the inline road it stands for.
    for (const int counted : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(counted ? "counted" : "not counted");
            Outcome want, got;
            uint64_t inline_stores[2] = {};
            // Road 0 gives the wanted outcome through the accessor, road 1 the outcome of
            // bx_store. Everything compared or counted is set up anew for each, or the first store
            // would leak into the second result.
            for (int road = 0; road < 2; ++road) {
                g_psx_memory_stats = counted;
                memory_init();
                i_mask = 0;
                std::memset(g_psx_ram_page_watch, 0, sizeof g_psx_ram_page_watch);
                std::memset(g_psx_icache_tv, 0, sizeof g_psx_icache_tv);
                std::memset(g_psx_direct_memory_stats, 0, sizeof g_psx_direct_memory_stats);
                std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
                g_guest_store_count = 0;
                g_hooked_calls = 0;
                // This sequence number is not reset between roads, so each outcome keeps only its
                // growth since here; the raw values would differ in the case that advances it.
                const uint64_t d44_before = g_d44_seq;
                psx_cpu_reset(&cpu);
                psx_cpu_publish(&cpu);
                if (c.hooked) cpu.write_byte = hooked_write_byte;
                // Runs after the resets above, which would otherwise wipe a watched page or the
                // cache isolation bit.
                if (c.setup) c.setup(cpu);
                if (road == 0) {  // as interpreted code stores: through the accessor
                    if (c.width == 4) cpu.write_word(c.addr, c.value);
                    else if (c.width == 2) cpu.write_half(c.addr, c.value);
                    else cpu.write_byte(c.addr, c.value);
                } else {
                    // The width is a template argument, so it has to be picked by branches. The
                    // CPU's current accessor is passed along, which is how a replaced one reaches
                    // bx_store.
                    if (c.width == 4) bx_store<4>(cpu.write_word, c.addr, c.value);
                    else if (c.width == 2) bx_store<2>(cpu.write_half, c.addr, c.value);
                    else bx_store<1>(cpu.write_byte, c.addr, c.value);
                }
                uint64_t stats[12];
                psx_direct_memory_get_stats(stats);
                inline_stores[road] = stats[6];
                (road == 0 ? want : got) = outcome();
                (road == 0 ? want : got).d44_seq -= d44_before;
                // Undone only after the outcome is taken: the store must run with these switches
                // on, but the next road or case must start with them off.
                psx_set_guest_write_hook(0);
                g_ds_recording = 0;
                cpu.cop0[PSX_COP0_SR] &= ~PSX_SR_ISC;
            }
            // A failure names the case through the traces, but not which field differed.
            EXPECT_TRUE(want == got);
            EXPECT_EQ(got.stores, 1u);
            EXPECT_EQ(inline_stores[1], counted && c.inline_road ? 1u : 0u);
            // Log2 of the width: 1, 2 and 4 bytes give 0, 1 and 2, so the inline counters looked
            // at are entries 6, 7 and 8.
            const int wlog = c.width == 4 ? 2 : c.width == 2 ? 1 : 0;
            EXPECT_EQ(g_psx_memory_width_stats[6 + wlog], counted && c.inline_road ? 1u : 0u);
            uint64_t all = 0;
            // These totals come from road 1 alone, since the array is cleared before each road. A
            // store off the inline road must still be counted once, in some other entry.
            for (const uint64_t n : g_psx_memory_width_stats) all += n;
            EXPECT_EQ(all, counted ? 1u : 0u) << "one counter per store, and none unless asked";
        }
    g_psx_memory_stats = 0;
    // The cases that show a side effect do show it.
    memory_init();
    // Equal outcomes would also result if neither road had the side effect, so the absolute change
    // is checked here.
    const uint64_t d44 = g_d44_seq;
    bx_store<4>(cpu.write_word, 0x80079D44u, 1u);
    EXPECT_EQ(g_d44_seq, d44 + 1);
    // Set after memory_init, and for entry 3 because 0x3001 >> 12 is 3.
    g_psx_ram_page_watch[3] = 1;
    const uint32_t gen = g_psx_ram_page_gen[3];
    bx_store<1>(cpu.write_byte, 0x80003001u, 1u);
    EXPECT_EQ(g_psx_ram_page_gen[3], gen + 1);
    g_psx_ram_page_watch[3] = 0;
}

}  // namespace
