#include <cstring>
#include <random>
#include <vector>

#include "core_fixture.h"
#include "psx_cdrom_debug.h"
#include "psx_devices.h"
#include "psx_sio.h"
#include "psx_gpu.h"
#include "psx_interp.h"

namespace {

class MemoryTest : public CoreTest {};

struct MirrorCase {
    uint32_t write_addr, read_addr;
    bool same;
};

TEST_F(MemoryTest, RamMirrorsAcrossSegmentsAndTheEightMegabyteWindow) {
    const MirrorCase cases[] = {
        {0x00000100, 0x80000100, true},  // KUSEG / KSEG0
        {0x00000100, 0xA0000100, true},  // KSEG1
        {0x80000100, 0x00200100, true},  // 2 MiB mirror
        {0x80000100, 0x00600100, true},  // last mirror of the 8 MiB window
        {0x80000100, 0x80000104, false}, {0x801FFFFC, 0xA07FFFFC, true},
        {0x00000100, 0x1F000100, false},  // expansion 1 is not RAM
        {0x00000100, 0xC0000100, false},  // KSEG2 is not RAM
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.write_addr << " -> " << c.read_addr);
        memory_init();
        psx_write_word(c.write_addr, 0xCAFEF00D);
        EXPECT_EQ(psx_read_word(c.read_addr) == 0xCAFEF00D, c.same);
    }
}

TEST_F(MemoryTest, WidthsAreLittleEndianAndMisalignedAccessesStayInTheWord) {
    psx_write_word(0x80000010, 0x44332211);
    EXPECT_EQ(psx_read_half(0x80000010), 0x2211u);
    EXPECT_EQ(psx_read_half(0x80000012), 0x4433u);
    EXPECT_EQ(psx_read_byte(0x80000013), 0x44u);
    psx_write_byte(0x80000011, 0xAA);
    psx_write_half(0x80000012, 0xBBCC);
    EXPECT_EQ(psx_read_word(0x80000010), 0xBBCCAA11u);
    // The caller raises the address error; the bus only keeps inside the word.
    EXPECT_EQ(psx_read_word(0x80000013), 0xBBCCAA11u);
    EXPECT_EQ(psx_read_half(0x80000013), 0xBBCCu);
    // The last word of RAM, and of the scratchpad, read misaligned, stay inside.
    psx_write_word(0x801FFFFC, 0x01020304);
    EXPECT_EQ(psx_read_word(0x801FFFFF), 0x01020304u);
    psx_write_word(0x1F8003FC, 0x05060708);
    EXPECT_EQ(psx_read_word(0x1F8003FF), 0x05060708u);
}

TEST_F(MemoryTest, ScratchpadIsOneKilobyteInEverySegment) {
    psx_write_word(0x1F800000, 0x11111111);
    psx_write_word(0x9F8003FC, 0x22222222);
    EXPECT_EQ(psx_read_word(0x9F800000), 0x11111111u);
    EXPECT_EQ(psx_read_word(0xBF800000), 0x11111111u);
    EXPECT_EQ(psx_read_word(0x1F8003FC), 0x22222222u);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0], 0x11);
    // Past the kilobyte there is nothing, and RAM is untouched.
    psx_write_word(0x1F800400, 0x33333333);
    EXPECT_EQ(psx_read_word(0x1F800400), 0u);
    EXPECT_EQ(psx_read_word(0x80000000), 0u);
}

TEST_F(MemoryTest, BiosRomReadsInAllSegmentsIgnoresStoresAndKeepsItsChecksum) {
    std::vector<uint8_t> rom(PSX_BIOS_BYTES);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_BYTES; i += 4) {
        const uint32_t w = i * 2654435761u;
        std::memcpy(&rom[i], &w, 4);
        sum += w;
    }
    ASSERT_EQ(memory_load_bios(rom.data(), uint32_t(rom.size())), 1);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    uint32_t w100;
    std::memcpy(&w100, &rom[0x100], 4);
    EXPECT_EQ(psx_read_word(0xBFC00100), w100);
    EXPECT_EQ(psx_read_word(0x9FC00100), w100);
    EXPECT_EQ(psx_read_word(0x1FC00100), w100);
    psx_write_word(0xBFC00100, 0);
    EXPECT_EQ(psx_read_word(0xBFC00100), w100);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    EXPECT_EQ(memory_load_bios(rom.data(), PSX_BIOS_BYTES + 1), 0);
    // A short image leaves the rest of the ROM zero.
    const uint8_t small[4] = {1, 2, 3, 4};
    ASSERT_EQ(memory_load_bios(small, 4), 1);
    EXPECT_EQ(psx_read_word(0xBFC00000), 0x04030201u);
    EXPECT_EQ(psx_read_word(0xBFC00004), 0u);
    EXPECT_EQ(memory_get_bios_checksum(), 0x04030201u);
}

struct OpenCase {
    uint32_t addr;
    uint32_t word;
};

TEST_F(MemoryTest, UnmappedRegionsAnswerWithoutTouchingAnything) {
    const OpenCase cases[] = {
        // No device fitted: the expansions read what their bus last carried,
        // nothing since power-on here, so its lines are still high.
        {0x1F000000, 0xFFFFFFFF},                            // expansion 1
        {0x1F7FFFFC, 0xFFFFFFFF}, {0x1FA00000, 0xFFFFFFFF},  // expansion 3
        {0x1F802000, 0xFFFFFFFF},                            // expansion 2
        {0x1F801200, 0},                                     // unclaimed I/O
        {0x1FC80000, 0},                                     // past the ROM
        {0xC0000000, 0},                                     // KSEG2
        {0xFFFE0000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.addr);
        EXPECT_EQ(psx_read_word(c.addr), c.word);
        EXPECT_EQ(psx_read_byte(c.addr), c.word & 0xFF);
    }
    const uint64_t open_before = g_io_openbus_writes;
    psx_write_byte(0x1F802041, 0x0F);  // POST code: accepted and not counted
    psx_write_word(0x1F802080, 1);
    EXPECT_EQ(g_io_openbus_writes, open_before);
    psx_write_word(0x1F801200, 1);
    EXPECT_EQ(g_io_openbus_writes, open_before + 1);
    psx_write_word(0xC0000000, 1);
    psx_write_word(0x1F000000, 1);
    for (uint32_t off = 0; off < 0x100; off += 4) EXPECT_EQ(psx_read_word(0x80000000 + off), 0u);
}

TEST_F(MemoryTest, CacheControlLivesInKseg2Only) {
    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x0001E988);
    EXPECT_EQ(psx_read_word(PSX_CACHE_CTRL_ADDR), 0x0001E988u);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x0001E988u);
    EXPECT_EQ(psx_read_word(0x1FFE0130), 0u);  // not mirrored below KSEG2
    psx_write_word(0xFFFE0134, 5);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x0001E988u);
    // A power-on clears the register, and the cache model with it.
    memory_init();
    EXPECT_EQ(memory_get_cache_ctrl(), 0u);
    EXPECT_EQ(psx_icache_active(), 0);
}

TEST_F(MemoryTest, MemoryControlAndRamSizeRegistersReadBack) {
    for (uint32_t i = 0; i < 16; ++i) psx_write_word(0x1F801000 + 4 * i, 0x1000 + i);
    psx_write_word(0x1F801060, 0x00000B88);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(psx_read_word(0xBF801000 + 4 * i), 0x1000 + i);
    EXPECT_EQ(psx_read_word(0x1F801060), 0xB88u);
    psx_write_byte(0x1F801001, 0xAB);  // a narrow store changes its lane only
    EXPECT_EQ(psx_read_word(0x1F801000), 0xAB00u);
    EXPECT_EQ(psx_read_half(0x1F801062), 0u);
}

struct RouteCase {
    const char* what;
    uint32_t addr;
    int width;  // bytes
    bool write;
    int device;  // placeholder device
    uint64_t accesses;
};

// Register accesses a device has seen: the CD-ROM traces every one; the
// placeholder count shows that an address reached no device.
uint64_t accesses(int device) {
    if (device == PSX_PH_CDROM) return cdrom_debug_get_trace(nullptr);
    return psx_placeholder_access_count(device);
}

uint64_t route(uint32_t addr, int width, bool write) {
    if (write) {
        if (width == 4) psx_write_word(addr, 0x12345678);
        else if (width == 2) psx_write_half(addr, 0x1234);
        else psx_write_byte(addr, 0x12);
        return 0;
    }
    return width == 4 ? psx_read_word(addr) : width == 2 ? psx_read_half(addr) : psx_read_byte(addr);
}

TEST_F(MemoryTest, IoDecodeReachesEachDeviceFaceAtEveryWidth) {
    const RouteCase cases[] = {
        {"cdrom byte", 0x1F801800, 1, false, PSX_PH_CDROM, 1},
        {"cdrom index write", 0x1F801800, 1, true, PSX_PH_CDROM, 1},
        {"cdrom word takes four byte registers", 0x1F801800, 4, false, PSX_PH_CDROM, 4},
        {"cdrom via kseg1", 0xBF801803, 1, false, PSX_PH_CDROM, 1},
        {"expansion 2 is no device", 0x1F802041, 1, true, PSX_PH_CDROM, 0},
        {"irq status is no device", 0x1F801074, 4, false, PSX_PH_SPU, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = accesses(c.device);
        route(c.addr, c.width, c.write);
        EXPECT_EQ(accesses(c.device) - before, c.accesses);
    }
    // The serial port counts its own register accesses, one per access whatever the width.
    sio_init();
    const struct {
        const char* what;
        uint32_t addr;
        int width;
        bool write;
    } sio_cases[] = {
        {"sio data byte", 0x1F801040, 1, false},
        {"sio control half", 0x1F80104A, 2, true},
        {"sio1 word", 0x1F801050, 4, false},
    };
    for (const auto& c : sio_cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = sio_get_access_count();
        route(c.addr, c.width, c.write);
        EXPECT_EQ(sio_get_access_count() - before, 1u);
    }
}

TEST_F(MemoryTest, MdecRegistersAnswerThroughTheBus) {
    mdec_init();
    EXPECT_EQ(psx_read_word(0x1F801824), 0x8604FFFFu) << "idle: output empty, 15-bit, block 4";
    psx_write_word(0xBF801820, 0x60000000);  // set scale table: 32 words follow
    EXPECT_EQ(psx_read_word(0x1F801824) & 0xFFFFu, 31u);
    psx_write_half(0x1F801820, 0x0001);  // a narrow store still delivers one word
    EXPECT_EQ(psx_read_half(0x1F801824), 30u);
    psx_write_word(0x1F801824, 0x80000000);  // reset
    EXPECT_EQ(psx_read_word(0x1F801824), 0x8604FFFFu);
}

TEST_F(MemoryTest, IoAccessesBringTheDevicesUpToNow) {
    g_psx_cyc_batch = 40;  // pending, not yet on the clock
    psx_read_word(0x1F801070);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 40u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 40u);
}

TEST_F(MemoryTest, GpuPortsAnswerThroughTheBus) {
    gpu_init();
    const uint32_t stat = gpu_read_gpustat();
    EXPECT_EQ(psx_read_word(0x1F801814), stat);
    EXPECT_EQ(psx_read_word(0xBF801814), stat);
    EXPECT_EQ(psx_read_half(0x1F801816), stat >> 16);
}

TEST_F(MemoryTest, IsolatedCacheStoresNeverReachRam) {
    psx_write_word(0x80000400, 0xAAAAAAAA);
    for (uint32_t i = 0; i < 1024; ++i) g_psx_icache_tv[i] = 0x1001;
    sr() |= 1u << 16;
    psx_write_word(0x80000400, 0);
    psx_write_byte(0x80000401, 0);
    EXPECT_EQ(psx_read_word(0x80000400), 0xAAAAAAAAu);
    EXPECT_EQ(g_psx_icache_tv[0x100], 0u);
    // Host code writing guest memory is not the CPU: isolation does not apply.
    psx_host_write_word(0x80000400, 0x12345678);
    EXPECT_EQ(psx_read_word(0x80000400), 0x12345678u);
    sr() &= ~(1u << 16);
    psx_write_word(0x80000400, 0x55);
    EXPECT_EQ(psx_read_word(0x80000400), 0x55u);
    EXPECT_EQ(memory_get_sr(), sr());
}

TEST_F(MemoryTest, EightMegabyteModeWidensRamAndItsMask) {
    ASSERT_EQ(psx_mod_set_main_ram_8mb(1), 1);
    memory_init();
    EXPECT_EQ(memory_get_ram_bytes(), PSX_RAM_8MB);
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_word(0x80000100, 1);
    psx_write_word(0x80200100, 2);
    psx_write_word(0x807FFFFC, 3);
    EXPECT_EQ(psx_read_word(0x00000100), 1u);
    EXPECT_EQ(psx_read_word(0x00200100), 2u);
    EXPECT_EQ(psx_read_word(0xA07FFFFC), 3u);
    psx_ram_reset_size_request();
    memory_init();
    EXPECT_EQ(memory_get_ram_bytes(), PSX_RAM_2MB);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
}

TEST_F(MemoryTest, StoresRaiseTheGenerationOfWatchedPagesOnly) {
    g_psx_ram_page_watch[2] = 1;
    const uint32_t g2 = g_psx_ram_page_gen[2], g3 = g_psx_ram_page_gen[3];
    psx_write_word(0x80002010, 1);
    psx_write_byte(0xA0003000, 1);
    psx_write_half(0x00202FFE, 1);  // a mirror of page 2
    EXPECT_EQ(g_psx_ram_page_gen[2], g2 + 2);
    EXPECT_EQ(g_psx_ram_page_gen[3], g3);
    g_psx_ram_page_watch[2] = 0;
}

TEST_F(MemoryTest, PeekReadsMemoryOnlyAndNeverIo) {
    psx_write_word(0x80000040, 0x77);
    uint32_t v = 0;
    EXPECT_EQ(psx_peek_word(0x00200040, &v), 1);
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(psx_peek_word(0x80000041, &v), 0);
    EXPECT_EQ(psx_peek_word(0x1F800000, nullptr), 1);
    EXPECT_EQ(psx_peek_word(0xBFC00000, nullptr), 1);
    const uint64_t cd = accesses(PSX_PH_CDROM);
    EXPECT_EQ(psx_peek_word(0x1F801800, &v), 0);
    EXPECT_EQ(accesses(PSX_PH_CDROM), cd);
    EXPECT_EQ(psx_peek_word(0xFFFE0130, &v), 0);
}

uint32_t hooked_read(uint32_t addr) { return psx_read_word(addr) ^ 1u; }
void hooked_write(uint32_t addr, uint32_t v) { psx_write_word(addr, v + 1); }

TEST_F(MemoryTest, SpanServicesReadRamDirectlyAndCountEachRegion) {
    g_psx_memory_stats = 1;
    psx_write_word(0x80000080, 0xABCD1234);
    std::memset(g_psx_direct_memory_stats, 0, sizeof g_psx_direct_memory_stats);
    std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
    // Every count as the getter reports it: the direct reads live in the width counters.
    auto stat = [](int i) {
        uint64_t s[12];
        psx_direct_memory_get_stats(s);
        return s[i];
    };
    std::memset(psx_hr_bus_callbacks, 0, sizeof psx_hr_bus_callbacks);
    EXPECT_EQ(psx_native_span_word(psx_read_word, 0x80000080), 0xABCD1234u);
    EXPECT_EQ(psx_native_span_half(psx_read_half, 0x80000082), 0xABCDu);
    EXPECT_EQ(psx_native_span_byte(psx_read_byte, 0xA0000080), 0x34u);
    EXPECT_EQ(stat(0), 3u);
    // Not direct: another accessor, the scratchpad, I/O, an inhibitor.
    EXPECT_EQ(psx_native_span_word(hooked_read, 0x80000080), 0xABCD1235u);
    EXPECT_EQ(psx_hr_bus_callbacks[2], 1u);
    EXPECT_EQ(stat(2), 1u);
    psx_native_span_word(psx_read_word, 0x1F800000);
    EXPECT_EQ(stat(3), 1u);
    psx_native_span_word(psx_read_word, 0x1F801074);
    EXPECT_EQ(stat(4), 1u);
    psx_native_span_word(psx_read_word, 0xBFC00000);
    EXPECT_EQ(stat(5), 1u);
    g_dma_exec_depth = 1;
    EXPECT_EQ(psx_native_span_word(psx_read_word, 0x80000080), 0xABCD1234u);
    g_dma_exec_depth = 0;
    EXPECT_EQ(stat(2), 2u);
    // Stores always go through the accessor and are counted by region.
    psx_native_store_word(hooked_write, 0x80000084, 5);
    EXPECT_EQ(psx_read_word(0x80000084), 6u);
    EXPECT_EQ(psx_hr_bus_callbacks[5], 1u);
    psx_native_store_half(psx_write_half, 0x1F800002, 0x12345);
    EXPECT_EQ(psx_read_word(0x1F800000), 0x23450000u);
    psx_native_store_byte(psx_write_byte, 0x1F801200, 1);
    EXPECT_EQ(stat(8), 1u);
    EXPECT_EQ(stat(9), 1u);
    EXPECT_EQ(stat(10), 1u);
    // The direct reads are counted by width too, one counter per access.
    EXPECT_EQ(g_psx_memory_width_stats[2], 1u);
    EXPECT_EQ(g_psx_memory_width_stats[1], 1u);
    EXPECT_EQ(g_psx_memory_width_stats[0], 1u);
}

// The span services reach every region but RAM without the accessor's call:
// each read must equal the bus's, with the counters asked for or not, and
// unasked they must not move.
TEST_F(MemoryTest, SpanReadsAnswerAsTheBusInEveryRegionAndCountOnlyWhenAsked) {
    psx_write_word(0x80000080, 0xABCD1234);
    psx_write_word(0x1F800010, 0x55AA3344);
    psx_write_word(0x1F801074, 0x0405);      // the interrupt mask
    psx_write_word(0x1F801060, 0x0B88);      // RAM size
    psx_write_word(0x1F801010, 0xA1B2C3D4);  // a memory control register
    psx_write_word(0xFFFE0130, 0x1E988);     // cache control
    const uint8_t rom[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_TRUE(memory_load_bios(rom, sizeof rom));
    const uint32_t addrs[] = {0x80000080, 0x00200080, 0x1F800010, 0x9F800010, 0x1F801074,
                              0xBF801060, 0x1F801010, 0x1F802080, 0xBFC00004, 0x9FC00000,
                              0x1F000000, 0x1FA00000, 0xFFFE0130, 0xC0000000, 0x1F900000};
    for (const int counted : {0, 1}) {
        g_psx_memory_stats = counted;
        std::memset(g_psx_direct_memory_stats, 0, sizeof g_psx_direct_memory_stats);
        std::memset(g_psx_memory_width_stats, 0, sizeof g_psx_memory_width_stats);
        for (const uint32_t a : addrs) {
            SCOPED_TRACE(testing::Message() << std::hex << a << (counted ? " counted" : ""));
            const uint64_t before = g_psx_unmapped_reads;
            EXPECT_EQ(psx_native_span_word(psx_read_word, a), psx_read_word(a));
            EXPECT_EQ(psx_native_span_half(psx_read_half, a + 2), psx_read_half(a + 2));
            EXPECT_EQ(psx_native_span_byte(psx_read_byte, a + 3), psx_read_byte(a + 3));
            EXPECT_EQ((g_psx_unmapped_reads - before) % 2, 0u) << "an unmapped read counts on either road";
        }
        uint64_t all = 0;
        for (const uint64_t n : g_psx_memory_width_stats) all += n;
        EXPECT_EQ(all, counted ? 3 * std::size(addrs) : 0u);
        uint64_t regions[12];
        psx_direct_memory_get_stats(regions);
        EXPECT_EQ(regions[0] + regions[2] + regions[3] + regions[4] + regions[5], all);
    }
}

TEST_F(MemoryTest, RandomGuestAddressesStayInsideTheGuestBuffers) {
    // Every region at every width; device register files that start work on a
    // store (DMA, root counters, GPU ports, interrupt mask) are read only.
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        uint32_t a = rng();
        if (i & 1) a = (a & 0xE0000000u) | 0x1F800000u | (a & 0x3FFF);  // bias into scratch and I/O
        const uint32_t p = a & 0x1FFFFFFFu;
        const bool device_regs = (p >= 0x1F801070 && p < 0x1F801130) || (p >= 0x1F801810 && p < 0x1F801818);
        switch (rng() % 6) {
        case 0: psx_read_word(a); break;
        case 1: psx_read_half(a); break;
        case 2: psx_read_byte(a); break;
        case 3:
            if (!device_regs) psx_write_word(a, rng());
            break;
        case 4:
            if (!device_regs) psx_write_half(a, rng());
            break;
        default:
            if (!device_regs) psx_write_byte(a, rng());
            break;
        }
    }
    SUCCEED();
}

TEST_F(MemoryTest, MemoryControlAndCacheTagSectionsRoundTripAndRefuseBadLengths) {
    for (uint32_t i = 0; i < 16; ++i) psx_write_word(0x1F801000 + 4 * i, 0x100 * i + 7);
    psx_write_word(0x1F801060, 0xB88);
    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x804);
    psx_write_word(0x1F802100, 0x5AA5C33Cu);  // nothing takes it; the slow bus keeps it
    std::vector<uint8_t> a(memory_control_snapshot_bytes()), b(a.size());
    ASSERT_EQ(a.size(), 92u);  // the registers, the bus's last value and its write queue
    memory_control_snapshot_write(a.data());
    memory_init();
    EXPECT_EQ(psx_read_word(0x1F801060), 0u);
    for (uint32_t bad : {0u, 71u, 76u, 93u}) EXPECT_EQ(memory_control_snapshot_read(a.data(), bad), 0) << bad;
    EXPECT_EQ(psx_read_word(0x1F801004), 0u);
    ASSERT_EQ(memory_control_snapshot_read(a.data(), 92), 1);
    memory_control_snapshot_write(b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(psx_read_word(0x1F801060), 0xB88u);
    EXPECT_EQ(memory_get_cache_ctrl(), 0x804u);
    EXPECT_EQ(psx_read_word(0x1F000000), 0x5AA5C33Cu) << "open bus after the load";
    // An older image without the bus's state: the bus as at power-on.
    ASSERT_EQ(memory_control_snapshot_read(a.data(), 72), 1);
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
    // Queue entries must go out in order and in bounded time.
    auto put = [&](int word, uint32_t v) { std::memcpy(a.data() + 72 + 4 * word, &v, 4); };
    put(1, 9), put(2, 5);
    EXPECT_EQ(memory_control_snapshot_read(a.data(), 92), 0);
    put(1, 0x10000), put(2, 0);
    EXPECT_EQ(memory_control_snapshot_read(a.data(), 92), 0);
    put(1, 5), put(2, 9);
    EXPECT_EQ(memory_control_snapshot_read(a.data(), 92), 1);

    for (uint32_t i = 0; i < 1024; ++i) g_psx_icache_tv[i] = i * 0x1001;
    std::vector<uint8_t> t(psx_icache_snapshot_bytes()), u(t.size());
    ASSERT_EQ(t.size(), 4096u);
    psx_icache_snapshot_write(t.data());
    psx_icache_reset();
    EXPECT_EQ(psx_icache_snapshot_read(t.data(), 4095), 0);
    EXPECT_EQ(g_psx_icache_tv[5], 0u);
    ASSERT_EQ(psx_icache_snapshot_read(t.data(), 4096), 1);
    psx_icache_snapshot_write(u.data());
    EXPECT_EQ(t, u);
}

TEST_F(MemoryTest, RestoredCacheTagsAreWhatTheNextBlockIsFetchedThrough) {
    psx_host_write_word(PSX_CACHE_CTRL_ADDR, 0x800);  // cache on
    psx_icache_reset();
    std::vector<uint8_t> cold(psx_icache_snapshot_bytes());
    psx_icache_snapshot_write(cold.data());
    psx_host_write_word(0x80010000, 0x00000008);  // jr zero
    psx_host_write_word(0x80010004, 0);
    psx_interp_flush_all();
    auto block_cycles = [&] {
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(psx_interp_run(&cpu, 0x80010000, 0), 1);
        return psx_get_cycle_count() - before;
    };
    const uint64_t miss = block_cycles(), hit = block_cycles();
    ASSERT_GT(miss, hit);
    // A state taken before the line was filled: the refill is paid again.
    ASSERT_EQ(psx_icache_snapshot_read(cold.data(), uint32_t(cold.size())), 1);
    EXPECT_EQ(block_cycles(), miss);
    psx_host_write_word(PSX_CACHE_CTRL_ADDR, 0);
}

}  // namespace
