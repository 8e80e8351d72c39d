// GPUSTAT's register fields (bits 0-24, 29-30) are packed once and kept until
// a writer changes one: every writer, read between each, must show at once.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "psx_gpu.h"
#include "psx_gpu_snapshot.h"

namespace {

// Bits 25 to 28 and 31 stay out: they report DMA requests, readiness and the current line, which
// follow the GPU's activity and not a register write.
constexpr uint32_t kFields = 0x01FFFFFFu | 0x60000000u;

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

// A textured triangle outside the drawing area: dropped, but its page word
// still sets the drawing mode's page.
void textured_triangle(uint32_t page_word) {
    // The vertices lie around (768, 768), far from pixel (0, 0); the page word sits in the upper
    // half of the second texture coordinate word, so 0x01F50000 carries page 0x1F5.
    gp0({0x24808080, 0x03000300, 0x00000000, 0x03010300, page_word, 0x03000301, 0x00000000});
}

// Steps build on each other: fields holds the state left by all steps so far, so moving or adding
// one changes the values expected after it.
struct Step {
    const char* what;
    std::function<void()> act;
    uint32_t fields;  // GPUSTAT & kFields afterwards
};

TEST(GpuStatusFields, EveryWriterShowsInTheNextRead) {
    gpu_init();
    gp0({0xE3000000, 0xE4000000, 0xE5000000});  // a 1x1 area at 0,0
    std::vector<uint8_t> snap(gpu_snapshot_bytes());
    // For example, E6 with 3 sets bits 11 and 12, taking 0x008026AB to 0x00803EAB; E1 with 0x800
    // then clears bits 0 to 10 but leaves those two, giving 0x00803800.
    const std::vector<Step> steps = {
        {"after init", [] {}, 0x00802000},
        {"E1 page, depth, dither, draw to display", [] { gp0({0xE10006AB}); }, 0x008026AB},
        {"E6 mask bits", [] { gp0({0xE6000003}); }, 0x00803EAB},
        {"E1 bit 11 without the permission", [] { gp0({0xE1000800}); }, 0x00803800},
        {"GP1 09 then E1 bit 11", [] { gpu_write_gp1(0x09000001), gp0({0xE1000800}); }, 0x0080B800},
        {"textured polygon page word", [] { textured_triangle(0x01F50000); }, 0x008039F5},
        {"textured polygon page word, bit 11", [] { textured_triangle(0x08120000); }, 0x0080B812},
        {"GP1 08 every mode bit", [] { gpu_write_gp1(0x080000FF); }, 0x00FFD812},
        {"vertical blank, odd field", [] { gpu_vblank_tick(), gpu_vblank_tick(); }, 0x00FFF812},
        {"vertical blank, even field", [] { gpu_vblank_tick(); }, 0x00FFD812},
        {"GP1 08 not interlaced", [] { gpu_write_gp1(0x08000001); }, 0x0082B812},
        {"GP1 03 display on", [] { gpu_write_gp1(0x03000000); }, 0x0002B812},
        {"GP1 04 direction 3", [] { gpu_write_gp1(0x04000003); }, 0x6002B812},
        {"GP0 1F interrupt", [] { gp0({0x1F000000}); }, 0x6102B812},
        {"state saved", [&snap] { gpu_snapshot_write(snap.data()); }, 0x6102B812},
        {"GP1 02 acknowledge", [] { gpu_write_gp1(0x02000000); }, 0x6002B812},
        {"GP1 00 reset", [] { gpu_write_gp1(0x00000000); }, 0x00802000},
        {"state loaded", [&snap] { ASSERT_TRUE(gpu_snapshot_read(snap.data(), uint32_t(snap.size()))); }, 0x6102B812},
    };
    for (const Step& s : steps) {
        // A failed ASSERT inside a step leaves only its lambda, so the comparison below still
        // runs.
        s.act();
        EXPECT_EQ(gpu_read_gpustat() & kFields, s.fields) << s.what;
    }
}

TEST(GpuStatusFields, CheckpointRestoreShowsTheSavedFields) {
    gpu_init();
    gp0({0xE1000123});
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    gp0({0xE1000456});
    // This read matters beyond its check: it packs the fields with 0x456, so a restore that left
    // the kept word alone would show 0x456 below, not 0x123.
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFu, 0x456u);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFu, 0x123u);
}

}  // namespace
