// The write hook's commands run in-process: the digests, the recorder and
// its ranged ring, the in-line block of ring appends and the queued frames'
// fingerprints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "debug/server/debug_internal.h"
#include "psx_core_observer.h"
#include "psx_debug_server.h"
#include "psx_interp.h"
#include "psx_memory.h"

TEST_F(DebugCommands, WriteHookDigestsRecorderAndRangedRing) {
    debug_fp_ring_reset();
    const WriteDigest before = s_fp;
    debug_server_trace_write_check(0x7514, 0, 0x12, 1);        // in a default range
    debug_server_trace_write_check(0x7558, 0, 0x12345678, 4);  // only its first byte's address counts
    debug_server_trace_write_check(0x1F800010, 0, 7, 4);
    debug_write_digest_sync();  // the digest takes the staged writes when it is read
    EXPECT_EQ(s_fp.ram_writes, before.ram_writes + 2);
    EXPECT_EQ(s_fp.scratch_writes, before.scratch_writes + 1);
    EXPECT_NE(s_fp.ram_hash, before.ram_hash);
    const json d = run(R"({"cmd":"wtrace_dump","addr_lo":"0x7500","addr_hi":"0x7600"})");
    ASSERT_EQ(d["emitted"], 1);
    EXPECT_EQ(d["entries"][0]["addr"], "0x00007514");
    EXPECT_EQ(d["entries"][0]["dma_ch"], -1);
    EXPECT_EQ(run(R"({"cmd":"wtrace_range","lo":"0x100","hi":"0x100"})")["ok"], true);
    EXPECT_EQ(run(R"({"cmd":"wtrace_ranges"})")["count"], 0);
    // The frame recorder takes the accesses of the armed frame only.
    run(R"({"cmd":"record_frame","frame":)" + std::to_string(s_frame_count) + "}");
    debug_server_trace_write_check(0x100, 0, 9, 4);
    debug_server_trace_mmio_read(0x1F801070, 3, 4);
    const json r = run(R"({"cmd":"record_frame_dump","kind":3})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["kind"], "mmior");
    EXPECT_EQ(run(R"({"cmd":"record_frame","frame":-5})")["armed_frame"], -1);
    // Fingerprints copy the digests once per frame.
    debug_server_history_frame();
    const json fp = run(R"({"cmd":"frame_fingerprint","count":1})");
    EXPECT_EQ(fp["entries"][0]["wc"], s_fp.ram_writes);
}

// A range's ends need not fall on the lines the hook first looks at: a store
// shares a line with a range yet misses it, or hits a range's first or last
// byte, in RAM and in the scratchpad alike.
TEST_F(DebugCommands, RangedRingTakesExactlyTheStoresInsideItsRanges) {
    run(R"({"cmd":"wtrace_disarm_all"})");
    run(R"({"cmd":"wtrace_add","lo":"0x1234A","hi":"0x12352"})");
    run(R"({"cmd":"wtrace_add","lo":"0x1F80000C","hi":"0x1F800014"})");
    run(R"({"cmd":"wtrace_add","lo":"0x1F8003F0","hi":"0x1F800401"})");
    run(R"({"cmd":"wtrace_clear"})");
    const struct {
        uint32_t addr;
        bool kept;
    } cases[] = {{0x12340, false},    {0x12349, false},   {0x1234A, true},    {0x1234F, true},     {0x12350, true},
                 {0x12351, true},     {0x12352, false},   {0x1235F, false},   {0x12360, false},    {0x1F800000, false},
                 {0x1F80000B, false}, {0x1F80000C, true}, {0x1F800013, true}, {0x1F800014, false}, {0x1F80001F, false},
                 {0x1F8003EF, false}, {0x1F8003F0, true}, {0x1F8003FF, true}};
    std::vector<std::string> want;
    for (const auto& c : cases) {
        debug_server_trace_write_check(c.addr, 0, 1, 1);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", c.addr);
        if (c.kept) want.push_back(hex);
    }
    const json d = run(R"({"cmd":"wtrace_dump","count":64})");
    std::vector<std::string> got;
    for (const json& e : d["entries"]) got.push_back(e["addr"]);
    EXPECT_EQ(got, want);
    run(R"({"cmd":"wtrace_disarm_all"})");
}

// The bus's guest stores while the write hook is armed: most go to the
// all-writes ring in line and into the digest later, the rest through the
// hook; both reach the ring in their order, with their frame, and the digest
// as the stores were made, across the staging block's turns.
TEST_F(DebugCommands, StoresInLineAndThroughTheHookKeepTheirOrderFrameAndDigest) {
    run(R"({"cmd":"wtrace_all_reset"})");
    run(R"({"cmd":"wtrace_trans_reset"})");
    debug_fp_ring_reset();
    // Plain RAM pages, a page a default range watches (0x97420), a card
    // variable's page (0x7520) and the scratchpad, every width, for more
    // writes than the staging block holds.
    struct Store {
        uint32_t addr, value, width;
    };
    std::vector<Store> stores;
    for (uint32_t i = 0; i < 5000; i++) {
        const uint32_t w = i % 7 == 0 ? 1 : i % 5 == 0 ? 2 : 4;
        uint32_t a = 0x80100000u + i * 8;
        if (i % 97 == 0) a = 0x80097424u;
        else if (i % 131 == 0) a = 0x80007520u;
        else if (i % 61 == 0) a = 0x1F800000u + (i & 0x3F8);
        stores.push_back({a, i * 0x9E3779B1u & (w == 4 ? 0xFFFFFFFFu : w == 2 ? 0xFFFFu : 0xFFu), w});
    }
    const uint64_t frame0 = s_frame_count;
    uint64_t ram_hash = 0x14650FB0739D0383ull, scratch_writes = 0;
    auto fnv = [](uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; };
    psx_set_guest_write_hook(1);
    for (size_t i = 0; i < stores.size(); i++) {
        const Store& s = stores[i];
        if (i == 3000) {  // a frame begins between two stores
            s_frame_count++;
            psx_write_log_frame_moved();
        }
        cpu.gpr[31] = 0x80010000u + uint32_t(i);
        g_debug_last_store_pc = 0x80020000u + uint32_t(i) * 4;
        if (s.width == 4) psx_write_word(s.addr, s.value);
        else if (s.width == 2) psx_write_half(s.addr, s.value);
        else psx_write_byte(s.addr, s.value);
        const uint32_t phys = s.addr & 0x1FFFFFFFu;
        if (phys >= 0x1F800000u) scratch_writes++;
        else ram_hash = fnv(fnv(ram_hash, phys), s.value);
    }
    psx_set_guest_write_hook(0);
    EXPECT_EQ(run(R"({"cmd":"wtrace_all_stats"})")["total"], stores.size());
    // The oldest writes are in the ring proper, the newest still staged.
    const json oldest = run(R"({"cmd":"wtrace_all_dump","count":2048})");
    const json newest = run(R"({"cmd":"wtrace_all_dump","newest":1,"count":2048})");
    ASSERT_EQ(oldest["emitted"], 2048);
    ASSERT_EQ(newest["emitted"], 2048);
    auto check = [&](const json& e, size_t i) {
        SCOPED_TRACE(i);
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", stores[i].addr & 0x1FFFFFFFu);
        EXPECT_EQ(e["addr"], want);
        std::snprintf(want, sizeof want, "0x%08X", stores[i].value);
        EXPECT_EQ(e["new"], want);
        std::snprintf(want, sizeof want, "0x%08X", 0x80010000u + uint32_t(i));
        EXPECT_EQ(e["ra"], want);
        EXPECT_EQ(e["w"], stores[i].width);
        EXPECT_EQ(e["frame"], i < 3000 ? frame0 : frame0 + 1);
    };
    for (size_t k = 0; k < 2048; k++) {
        check(oldest["entries"][k], k);
        check(newest["entries"][k], stores.size() - 1 - k);
    }
    // The watched page's writes reached the transition ring through the hook.
    EXPECT_GE(run(R"({"cmd":"wtrace_trans_stats"})")["total"], 1);
    debug_server_history_frame();
    const json fp = run(R"({"cmd":"frame_fingerprint","count":1})");
    char hash[24];
    std::snprintf(hash, sizeof hash, "0x%016llx", static_cast<unsigned long long>(ram_hash));
    EXPECT_EQ(fp["entries"][0]["wr"], hash);
    EXPECT_EQ(fp["entries"][0]["wc"], stores.size() - scratch_writes);
    EXPECT_EQ(fp["entries"][0]["sc"], scratch_writes);
}

// The interpreter's stores while the hook listens: to main RAM each takes
// its record in line, narrow ones with only their own bytes of the register,
// and one to a watched page still reaches the hook; the scratchpad's go
// through the bus. All reach the ring in program order with their pc and ra.
TEST_F(DebugCommands, InterpretedStoresReachTheRingAsTheBusPutsThem) {
    run(R"({"cmd":"wtrace_all_reset"})");
    run(R"({"cmd":"wtrace_trans_reset"})");
    const uint32_t code[] = {
        0x3C088010u,  // lui t0, 0x8010
        0x3C091234u,  // lui t1, 0x1234
        0x35295678u,  // ori t1, t1, 0x5678
        0xAD090000u,  // sw t1, 0(t0)
        0xA5090006u,  // sh t1, 6(t0)
        0xA1090009u,  // sb t1, 9(t0)
        0x3C0A8009u,  // lui t2, 0x8009
        0xAD497424u,  // sw t1, 0x7424(t2): a page a default range watches
        0x3C0B1F80u,  // lui t3, 0x1F80
        0xAD690010u,  // sw t1, 0x10(t3): the scratchpad
        0xAD000004u,  // sw zero, 4(t0)
        0x00000008u,  // jr zero
        0x00000000u,
    };
    for (uint32_t i = 0; i < std::size(code); i++) psx_host_write_word(0x80010000u + 4 * i, code[i]);
    psx_interp_flush_all();
    cpu.gpr[31] = 0x80012345u;
    psx_set_guest_write_hook(1);
    psx_interp_run(&cpu, 0x80010000u, 0);
    psx_set_guest_write_hook(0);
    auto ram_word = [](uint32_t a) {
        uint32_t v;
        std::memcpy(&v, memory_get_ram_ptr() + (a & 0x1FFFFFu), 4);
        return v;
    };
    const struct {
        const char *addr, *value;
        int w;
        uint32_t pc;
    } want[] = {
        {"0x00100000", "0x12345678", 4, 0x8001000Cu}, {"0x00100006", "0x00005678", 2, 0x80010010u},
        {"0x00100009", "0x00000078", 1, 0x80010014u}, {"0x00097424", "0x12345678", 4, 0x8001001Cu},
        {"0x1F800010", "0x12345678", 4, 0x80010024u}, {"0x00100004", "0x00000000", 4, 0x80010028u},
    };
    const json d = run(R"({"cmd":"wtrace_all_dump","count":16})");
    ASSERT_EQ(d["emitted"], std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        const json& e = d["entries"][i];
        char pc[16];
        std::snprintf(pc, sizeof pc, "0x%08X", want[i].pc);
        EXPECT_EQ(e["addr"], want[i].addr);
        EXPECT_EQ(e["new"], want[i].value);
        EXPECT_EQ(e["w"], want[i].w);
        EXPECT_EQ(e["pc"], pc);
        EXPECT_EQ(e["ra"], "0x80012345");
    }
    EXPECT_GE(run(R"({"cmd":"wtrace_trans_stats"})")["total"], 1);
    EXPECT_EQ(ram_word(0x80100000u), 0x12345678u);
    EXPECT_EQ(ram_word(0x80100004u), 0x00000000u);
    EXPECT_EQ(ram_word(0x80100008u), 0x00007800u);
}

// The block of appends the bus and the units make in line never runs past
// the ring's end (a unit puts a run of records at places fixed where it was
// written); the store at the end takes the hook, which opens the next block
// from the ring's start, and the writes go on in their order around it.
TEST_F(DebugCommands, TheInLineBlockStopsAtTheRingsEndAndTheWritesGoOnAroundIt) {
    run(R"({"cmd":"wtrace_all_reset"})");
    const uint64_t cap = run(R"({"cmd":"wtrace_all_stats"})")["capacity"];
    ASSERT_GT(cap, 0u);
    psx_set_guest_write_hook(1);
    bool ended = false;
    for (uint64_t i = 0; i < cap + 40; i++) {
        // A frame's end takes the block where it stands: the blocks after it
        // begin off any multiple of their length.
        if (i == 1001) debug_server_history_frame();
        g_debug_last_store_pc = 0x80020000u + uint32_t(i) * 4;
        psx_write_word(0x80100000u + uint32_t(i % 4096) * 4, uint32_t(i));
        const PsxWriteLog& l = g_psx_write_log;
        ended |= l.fast_until == cap;
        if (l.fast_until > (l.seq / cap + 1) * cap) {
            ADD_FAILURE() << "the block past the ring's end at write " << i << ": " << l.fast_until;
            break;
        }
    }
    psx_set_guest_write_hook(0);
    EXPECT_TRUE(ended) << "a block ended at the ring's end";
    const json newest = run(R"({"cmd":"wtrace_all_dump","newest":1,"count":80})");
    ASSERT_EQ(newest["emitted"], 80);
    for (uint64_t k = 0; k < 80; k++) {
        const uint64_t i = cap + 39 - k;
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", uint32_t(i));
        EXPECT_EQ(newest["entries"][k]["new"], want) << k;
        std::snprintf(want, sizeof want, "0x%08X", 0x80020000u + uint32_t(i) * 4);
        EXPECT_EQ(newest["entries"][k]["pc"], want) << k;
    }
}

// Frames whose fingerprints are asked for together: each keeps the digest
// of the writes up to its own end, however far the fold has got when the
// next frames' writes arrive.
TEST_F(DebugCommands, EachQueuedFrameFingerprintHoldsTheDigestAtItsEnd) {
    run(R"({"cmd":"wtrace_all_reset"})");
    debug_fp_ring_reset();
    constexpr uint64_t SEED = 0x14650FB0739D0383ull;
    auto fnv = [](uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; };
    struct Want {
        uint64_t wr, pc, wc, sc;
    };
    std::vector<Want> want;
    Want d{SEED, SEED, 0, 0};
    psx_set_guest_write_hook(1);
    for (uint32_t f = 0; f < 48; f++) {
        // None, a few, and more than a block of writes; now and then the scratchpad.
        const uint32_t n = f % 5 == 0 ? 0 : f % 7 == 0 ? 4500 : f * 53 % 700;
        for (uint32_t i = 0; i < n; i++) {
            const bool scratch = i % 89 == 3;
            const uint32_t a = scratch ? 0x1F800100u + (i & 0xFC) : 0x80100000u + (f * 4100 + i * 4) % 0x80000;
            const uint32_t v = (f << 20) ^ (i * 0x9E3779B1u);
            g_debug_last_store_pc = 0x80030000u + f * 16 + (i & 0xF) * 4;
            psx_write_word(a, v);
            if (scratch) {
                d.sc++;
                continue;
            }
            d.wr = fnv(fnv(d.wr, a & 0x1FFFFFFFu), v);
            d.pc = fnv(d.pc, g_debug_last_store_pc);
            d.wc++;
        }
        debug_server_history_frame();
        want.push_back(d);
        s_frame_count++;
        psx_write_log_frame_moved();
    }
    psx_set_guest_write_hook(0);
    const json fp = run(R"({"cmd":"frame_fingerprint","count":48})");
    ASSERT_EQ(fp["entries"].size(), want.size());
    auto hex = [](uint64_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(v));
        return std::string(b);
    };
    for (size_t k = 0; k < want.size(); k++) {
        SCOPED_TRACE(k);
        const json& e = fp["entries"][k];
        EXPECT_EQ(e["wr"], hex(want[k].wr));
        EXPECT_EQ(e["pc"], hex(want[k].pc));
        EXPECT_EQ(e["wc"], want[k].wc);
        EXPECT_EQ(e["sc"], want[k].sc);
    }
}
