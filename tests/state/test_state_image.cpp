// The state image: round trips on every sink, the header's reasons, and
// refusals that leave the running machine exactly as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gpu/gpu_state.h"
#include "state/boot_state_sections.h"
#include "state_fixture.h"

namespace {

// The process id in the name keeps two runs of the tests at the same time from writing over each
// other's file.
std::string tmp_path(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("psxv-state-") + std::to_string(getpid()) + name))
        .string();
}

// The summary is taken before the images are made, and each sink then has to bring that summary
// back into a machine that was filled with something else.
TEST_F(StateMachineTest, EverySinkRoundTripsTheWholeMachine) {
    const MachineSummary saved = summarize(cpu);
    const std::vector<uint8_t> raw = save_raw(), packed = save_compressed();
    const std::string file = tmp_path("-round.pst");
    ASSERT_TRUE(boot_state_save(&cpu, kBios, kEntry, file.c_str()));
    EXPECT_LT(packed.size(), raw.size());
    for (const auto& [ok_expected, name] : {std::pair{1, "raw"}, std::pair{1, "compressed"}, std::pair{1, "file"}}) {
        // Without this refill a load that did nothing would pass, so the next line also proves
        // that the machine really differs.
        fill(9);
        ASSERT_FALSE(summarize(cpu) == saved);
        const std::string n = name;
        const int ok = n == "raw" ? load(raw)
            : n == "compressed"   ? load(packed)
                                  : boot_state_load(file.c_str(), kBios, kEntry, &cpu);
        ASSERT_EQ(ok, ok_expected) << name << ": " << boot_state_last_error();
        boot_state_resync_after_load(&cpu);
        const MachineSummary now = summarize(cpu);
        // Comparing 32-bit words one at a time, instead of the whole struct, lets a failure print
        // the index of the word that was not restored.
        for (size_t k = 0; k < sizeof now / 4; ++k)
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(&now)[k], reinterpret_cast<const uint32_t*>(&saved)[k])
                << name << " word " << k;
    }
    std::remove(file.c_str());
    // A raw image never holds a compressed section.
    for (auto [off, id] : section_offsets(raw)) {
        // A section header is 16 bytes: the id at 0, the encoding at 4 and a 64-bit payload length
        // at 8. Encoding 0 means the payload is stored as it is.
        uint32_t enc;
        std::memcpy(&enc, raw.data() + off + 4, 4);
        EXPECT_EQ(enc, 0u) << "section " << id;
    }
}

// With 21 sections of 16 header bytes this makes 336 loads, each from a fresh copy with one byte
// inverted. The error has to name the section that belongs at that place, even when the inverted
// byte is part of the id itself.
TEST_F(StateMachineTest, AnyByteChangedInASectionHeaderIsRefusedNamingTheSection) {
    const std::vector<uint8_t> img = save_raw();
    fill(5);  // the machine now differs from the image
    const MachineSummary before = summarize(cpu);
    const auto sections = section_offsets(img);
    // The count is exact on purpose of the check: a section added to or dropped from the saved
    // image has to be reflected here.
    ASSERT_EQ(sections.size(), 21u);
    for (auto [off, id] : sections) {
        const std::string name =
            std::string("section ") + std::to_string(id) + " (" + boot_state_section_name(id) + ")";
        for (size_t b = 0; b < 16; ++b) {
            std::vector<uint8_t> bad = img;
            bad[off + b] ^= 0xFF;
            ASSERT_EQ(load(bad), 0) << name << " header byte " << b;
            EXPECT_NE(std::string(boot_state_last_error()).find(name), std::string::npos)
                << "byte " << b << " of " << name << ": " << boot_state_last_error();
            ASSERT_TRUE(summarize(cpu) == before) << name << " header byte " << b;
        }
    }
}

TEST_F(StateMachineTest, ATruncatedImageIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> img = save_compressed();
    fill(6);
    const MachineSummary before = summarize(cpu);
    // The image header is 36 bytes, so 35 cuts it short, 36 leaves it alone, 37 adds one byte of
    // the first section header and 52 ends right behind that header (36 + 16).
    std::vector<size_t> cuts = {0, 1, 35, 36, 37, 52, img.size() - 1};
    for (auto [off, id] : section_offsets(img)) {
        (void)id;
        // Relative to a section's start, 0 cuts cleanly between two sections, 1 and 8 cut inside
        // the section header, 16 keeps the header without its payload and 17 keeps one byte behind
        // the header. The clean cut must fail too, because the image header still counts the
        // sections that are gone.
        for (size_t d : {size_t(0), size_t(1), size_t(8), size_t(16), size_t(17)}) cuts.push_back(off + d);
    }
    for (size_t cut : cuts) {
        std::vector<uint8_t> bad(img.begin(), img.begin() + long(cut));
        ASSERT_EQ(load(bad), 0) << "cut at " << cut;
        const std::string why = boot_state_last_error();
        // Below 36 bytes the image header itself is incomplete, so only longer cuts have to blame
        // a section.
        if (cut >= 36) EXPECT_NE(why.find("section"), std::string::npos) << "cut at " << cut << ": " << why;
        ASSERT_TRUE(summarize(cpu) == before) << "cut at " << cut;
    }
}

TEST_F(StateMachineTest, ADevicePayloadRefusedAtApplyPutsTheMachineBack) {
    // The raw form is needed because offset 16 of a section is then the first byte of the device's
    // own payload; in a compressed section that place holds the inflated size.
    std::vector<uint8_t> img = save_raw();
    // DMA's size rule holds but its version byte does not: found only when applied.
    for (auto [off, id] : section_offsets(img))
        if (id == 12) img[off + 16] ^= 0x5A;
    fill(7);
    const MachineSummary before = summarize(cpu);
    ASSERT_EQ(load(img), 0);
    EXPECT_NE(std::string(boot_state_last_error()).find("section 12 (dma)"), std::string::npos);
    // The refusal comes while sections are being applied, so an unchanged summary shows that
    // nothing applied before it remains.
    EXPECT_TRUE(summarize(cpu) == before);
}

TEST_F(StateMachineTest, HeaderReasons) {
    std::vector<uint8_t> img = save_raw();
    // Returns the verdict together with the reason. The reason buffer is read as a string even on
    // success, so the checker has to leave it empty and terminated then.
    auto check = [&](const std::vector<uint8_t>& b, uint32_t bios, uint32_t entry) {
        char why[256];
        const int ok = boot_state_check_buffer(b.data(), b.size(), bios, entry, why, sizeof why);
        return std::make_pair(ok, std::string(why));
    };
    EXPECT_EQ(check(img, kBios, kEntry), std::make_pair(1, std::string()));
    EXPECT_EQ(check(std::vector<uint8_t>(img.begin(), img.begin() + 35), kBios, kEntry).second, "missing_or_truncated");
    std::vector<uint8_t> v = img;
    v[24] = 17;  // code-generation version
    // All mismatches are reported in one string, joined by commas: the ids as eight hex digits,
    // the code-generation version in decimal.
    EXPECT_EQ(check(v, 1, 2),
              std::make_pair(0,
                             std::string("bios=1234ABCD(want 00000001),entry=80010000(want 00000002),"
                                         "codegen_ver=17(want 18)")));
    // A caller that wants only the verdict may pass a null reason buffer with size 0.
    EXPECT_EQ(boot_state_check_buffer(v.data(), v.size(), kBios, kEntry, nullptr, 0), 0);
    v = img;
    // The magic is stored low byte first, so flipping bit 0 of byte 0 turns 50535842 into
    // 50535843. The flipped bit in the word at 32 matches no known RAM mode difference, so it gets
    // the general reason.
    v[0] ^= 1, v[32] ^= 1;
    EXPECT_EQ(check(v, kBios, kEntry).second,
              "magic=50535843(want 50535842),enhancement_memory_layout_or_execution_profile_or_host_provider");
    v = img;
    uint32_t cookie;
    std::memcpy(&cookie, v.data() + 32, 4);
    // Only a difference of exactly this constant is told apart as the other RAM mode; XOR switches
    // the word from one mode's value to the other's.
    cookie ^= 0x384D4252u;  // written by a machine in the other RAM mode
    std::memcpy(v.data() + 32, &cookie, 4);
    EXPECT_EQ(check(v, kBios, kEntry).second, "main_ram=8MiB(want 2MiB)");
    // 36 bytes and no sections: the header passes, the loader refuses.
    v.assign(img.begin(), img.begin() + 36);
    // The section count at offset 28 becomes 0, so that the header agrees with an image that ends
    // right behind it.
    std::memset(v.data() + 28, 0, 4);
    EXPECT_EQ(check(v, kBios, kEntry).first, 1);
    EXPECT_EQ(load(v), 0);
}

TEST_F(StateMachineTest, OneLimitForWritersAndReaders) {
    // The largest image the writer could ever produce still passes the reader's size check.
    std::vector<uint8_t> big(BOOT_STATE_MAX_BYTES, 0);
    const std::vector<uint8_t> img = save_raw();
    // Only the header is real and everything behind it is zero. The check still accepts the
    // buffer, so its answer rests on the header and the total size, not on the sections.
    std::memcpy(big.data(), img.data(), 36);
    char why[64];
    EXPECT_EQ(boot_state_check_buffer(big.data(), big.size(), kBios, kEntry, why, sizeof why), 1) << why;
    big.push_back(0);
    EXPECT_EQ(boot_state_check_buffer(big.data(), big.size(), kBios, kEntry, why, sizeof why), 0);
    EXPECT_STREQ(why, "too_large");
}

TEST_F(StateMachineTest, SectionRulesOnRepeatsAndUnknownIds) {
    const std::vector<uint8_t> img = save_raw();
    // Appends one section to a copy of the good image and raises the header's count to match, so
    // the added section is the only thing a refusal can be about.
    auto with_extra = [&](uint32_t id, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> v = img;
        uint32_t count;
        std::memcpy(&count, v.data() + 28, 4);
        ++count;
        std::memcpy(v.data() + 28, &count, 4);
        // Starting from zeros leaves the encoding word at 0, which marks the payload as stored.
        uint8_t h[16] = {};
        const uint64_t len = payload.size();
        std::memcpy(h, &id, 4);
        std::memcpy(h + 8, &len, 8);
        v.insert(v.end(), h, h + 16);
        v.insert(v.end(), payload.begin(), payload.end());
        return v;
    };
    struct Case {
        uint32_t id;
        std::vector<uint8_t> payload;
        int loads;
    };
    // Section 18 is refused with either payload, while section 4 may come again; its 8 bytes are
    // the older layout without the cycle count.
    const Case cases[] = {
        {40, {1, 2, 3}, 1},  // no rule: skipped
        {0, {}, 1},
        {27, {9}, 1},
        {18, {0, 0, 0, 0}, 0},  // at most once
        {23, std::vector<uint8_t>(36, 0), 0},
        {4, std::vector<uint8_t>(8, 0), 1},  // 8 bytes accepted
        {18, {2, 0, 0, 0}, 0},
    };
    // Loads that succeed change the machine, but every case is built from the same saved image, so
    // the order of the cases does not matter.
    for (const Case& c : cases) EXPECT_EQ(load(with_extra(c.id, c.payload)), c.loads) << "id " << c.id;
    // An image that claims mod records without holding them fails, old or new.
    for (uint32_t version : {BOOT_STATE_VERSION_OLD_MODS, BOOT_STATE_VERSION_MODS}) {
        std::vector<uint8_t> v = img;
        // The format version is the word at offset 4; the rest of the image stays as the plain
        // version wrote it.
        std::memcpy(v.data() + 4, &version, 4);
        EXPECT_EQ(load(v), 0) << version;
    }
}

// The writer emits the table's rows in the table's order, and an image that
// lost any section the reader requires is refused, naming it.
TEST_F(StateMachineTest, TheSectionTableIsTheImagesOrderAndItsRequiredSet) {
    const std::vector<uint8_t> img = save_raw();
    const auto offsets = section_offsets(img);
    std::vector<uint32_t> written, table;
    for (const auto& [off, id] : offsets) written.push_back(id);
    for (const BootStateSection& row : boot_state_sections()) {
        EXPECT_NE(std::string(row.name), "section") << row.id;
        EXPECT_TRUE(row.valid && row.max_len) << "section " << row.id << " has no reader rule";
        // The table may hold rows that this machine does not save, so only the ids found in the
        // image are kept. Equal lists then prove the order, and also that each written id has its
        // row.
        if (std::find(written.begin(), written.end(), row.id) != written.end()) table.push_back(row.id);
    }
    EXPECT_EQ(written, table);
    // Bit n of the mask stands for section id n.
    const uint32_t required = boot_state_sections_required(BOOT_STATE_VERSION);
    for (size_t k = 0; k < offsets.size(); ++k) {
        const uint32_t id = offsets[k].second;
        const size_t end = k + 1 < offsets.size() ? offsets[k + 1].first : img.size();
        std::vector<uint8_t> v = img;
        // Takes out the header and the payload together, up to the next section or the end of the
        // image.
        v.erase(v.begin() + long(offsets[k].first), v.begin() + long(end));
        // The count drops from 21 to 20 with the section, so the loader finds a well-formed image
        // that lacks one id, not a truncated one.
        const uint32_t count = uint32_t(offsets.size() - 1);
        std::memcpy(v.data() + 28, &count, 4);
        const bool needed = (required >> id) & 1u;
        EXPECT_EQ(load(v), needed ? 0 : 1) << "without section " << id;
        if (needed)
            EXPECT_NE(std::string(boot_state_last_error())
                          .find(std::string("(") + boot_state_section_name(id) + "): missing"),
                      std::string::npos)
                << boot_state_last_error();
    }
}

// The bus and cache control travel in the image; an image from before they
// did still loads and leaves them as the run has them.
TEST_F(StateMachineTest, MemoryControlIsRestoredAndOlderImagesStillLoad) {
    PsxMemoryControl start{}, mc{};
    // The control as the test found it, put back at the end.
    memory_control_get(&start);
    mc = start;
    mc.cache_ctrl = 0x00000800u;
    mc.mem_ctrl[3] = 0x12345u;
    memory_control_set(&mc);
    const std::vector<uint8_t> img = save_raw();
    std::vector<uint8_t> without = img;
    for (auto [off, id] : section_offsets(img)) {
        if (id != 26) continue;
        uint64_t len;
        std::memcpy(&len, img.data() + off + 8, 8);
        // The offsets were measured in the full image and hold for the copy only because a single
        // section is erased from it.
        without.erase(without.begin() + long(off), without.begin() + long(off + 16 + len));
        uint32_t count;
        std::memcpy(&count, without.data() + 28, 4);
        --count;
        std::memcpy(without.data() + 28, &count, 4);
    }
    // Fails if section 26 was not in the image, since the rest of the test would then prove
    // nothing.
    ASSERT_LT(without.size(), img.size());
    PsxMemoryControl other = mc;
    other.cache_ctrl = 0;
    other.mem_ctrl[3] = 0;
    memory_control_set(&other);
    ASSERT_EQ(load(img), 1) << boot_state_last_error();
    PsxMemoryControl now{};
    memory_control_get(&now);
    EXPECT_EQ(now.cache_ctrl, 0x00000800u);
    EXPECT_EQ(now.mem_ctrl[3], 0x12345u);

    memory_control_set(&other);
    EXPECT_EQ(load(without), 0);
    EXPECT_NE(std::string(boot_state_last_error()).find("section 26 (memory_control): missing"), std::string::npos)
        << boot_state_last_error();
    // The same bytes, relabelled as the older version, now load: whether the section is required
    // depends on the version word.
    const uint32_t old = BOOT_STATE_VERSION_OLD;
    std::memcpy(without.data() + 4, &old, 4);
    ASSERT_EQ(load(without), 1) << boot_state_last_error();
    memory_control_get(&now);
    // The 0 comes from the values set just before the load; the image was saved with 0x800.
    EXPECT_EQ(now.cache_ctrl, 0u) << "an older image leaves the control as the run has it";
    const uint32_t future = BOOT_STATE_VERSION_MODS + 1;
    std::memcpy(without.data() + 4, &future, 4);
    EXPECT_EQ(load(without), 0);
    memory_control_set(&start);
}

// Each limit is tried at its last accepted value and one above it: 31 and 32 for the word at 368,
// 32 and 33 for the word at 372.
TEST_F(StateMachineTest, GpuSectionWithABadTimingQueueLeavesTheGpuAsItWas) {
    std::vector<uint8_t> before(gpu_snapshot_bytes()), after(gpu_snapshot_bytes());
    gpu_snapshot_write(before.data());
    struct Case {
        size_t off;
        uint32_t value;
        int ok;
    };
    const Case cases[] = {{368, 31, 1}, {368, 32, 0}, {372, 32, 1}, {372, 33, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> p = before;
        // A reader that applied fields as it went would leave this change behind when it later
        // refused the timing words, and the comparison with the first snapshot would show it.
        p[0] ^= 1;  // a field stored before the timing part
        std::memcpy(p.data() + c.off, &c.value, 4);
        EXPECT_EQ(gpu_snapshot_validate(p.data(), uint32_t(p.size())), c.ok) << c.off << "=" << c.value;
        EXPECT_EQ(gpu_snapshot_read(p.data(), uint32_t(p.size())), c.ok);
        gpu_snapshot_write(after.data());
        if (!c.ok) EXPECT_EQ(after, before) << "refused section changed the GPU";
        else EXPECT_EQ(after, p);
        // Puts the first state back, since an accepted case leaves its edited values in the GPU.
        ASSERT_TRUE(gpu_snapshot_read(before.data(), uint32_t(before.size())));
    }
    EXPECT_EQ(gpu_snapshot_read(before.data(), 771), 0);
}

// A GPU list walked part way, ordering-table entries (empty nodes) between
// slow VRAM fills: its draw-order rank comes back with the state, and a state
// taken between lists ends the rank of a list walking when it is loaded.
TEST_F(StateMachineTest, AGpuListWalkedPartWayKeepsItsDrawOrderRank) {
    constexpr uint32_t kList = 0x10000, kPairs = 64;
    uint8_t* ram = memory_get_ram_ptr();
    auto put = [&](uint32_t off, uint32_t v) { std::memcpy(ram + off, &v, 4); };
    for (uint32_t i = 0; i < kPairs; ++i) {
        // Each pair takes 20 bytes: one word for the empty node and four for the fill. For i = 0
        // the node is at 0x10000, the fill at 0x10004 and the next node at 0x10014.
        const uint32_t entry = kList + 20 * i, fill = entry + 4;
        put(entry, fill);  // empty: links to the fill
        // The top byte counts the words that follow, the low 24 bits link to the next node, and
        // FFFFFF ends the list.
        put(fill, 3u << 24 | (i + 1 < kPairs ? entry + 20 : 0x00FFFFFFu));
        put(fill + 4, 0x02000000u);  // fill the whole VRAM
        put(fill + 8, 0);
        put(fill + 12, 0x01FF03F0u);
    }
    const std::vector<uint8_t> idle = save_raw();
    psx_devices_service_to_now();
    // Bit 11 enables DMA channel 2, the GPU's; the other channels keep their settings.
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    dma_write(PSX_DMA_BASE + 0x20, kList);
    // Starts the channel from RAM to the GPU in linked-list mode.
    dma_write(PSX_DMA_BASE + 0x28, 0x01000401);
    // Small steps of 64 cycles let the loop stop while the list is still being walked; the bound
    // on i keeps a stuck transfer from hanging the test.
    for (int i = 0; i < 100000 && dma_gpu_linked_list_active() && g_gpu.gp0_ot_rank < 3; ++i) {
        psx_cycle_count += 64;
        psx_devices_service_to_now();
    }
    ASSERT_TRUE(dma_gpu_linked_list_active());
    const int rank = g_gpu.gp0_ot_rank;
    ASSERT_GT(rank, 0);
    const std::vector<uint8_t> walking = save_raw();
    // Ends the rank on the running GPU, so that the value checked after the load has to come from
    // the image.
    gpu_ws_end_linked_list();
    ASSERT_TRUE(boot_state_load_buffer(walking.data(), walking.size(), kBios, kEntry, &cpu));
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(g_gpu.gp0_ot_rank, rank);
    // Loaded while the list is walking again: the idle image has to stop the transfer and set the
    // rank to -1, its value outside a list.
    ASSERT_TRUE(boot_state_load_buffer(idle.data(), idle.size(), kBios, kEntry, &cpu));
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(g_gpu.gp0_ot_rank, -1);
}

}  // namespace
