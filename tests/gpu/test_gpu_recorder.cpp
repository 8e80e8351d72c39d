// The backend-call recorder: files only inside the diagnostics folder,
// created new; a recorded frame replayed into a fresh rasteriser gives the
// VRAM the frame left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../gte/pgxp_guest_util.h"
#include "backend_calls.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster_internal.h"
#include "gpu/sw_state_image.h"
#include "psx_diag_paths.h"
#include "psx_gpu_precision.h"

namespace fs = std::filesystem;

namespace {

// Records renderer calls to a file, then checks the file's layout and that playing it back ends in
// the same VRAM and state. A recording holds a 16-byte header, an image of the rasteriser's state,
// one record per call, a zero byte, and the final state after its size. replay() loads the first
// image and sends the records to SW_BACKEND, which works on the global g_sw. A test therefore
// points the rasteriser at its own VRAM with sw_renderer_init before replaying, and back at the
// GPU's afterwards.
class RecorderTest : public ::testing::Test {
  protected:
    fs::path dir;
    // The process id and test name keep parallel runs apart, and a folder left by an earlier run
    // is removed first. The GPU is set up here because starting a recording saves the rasteriser's
    // state.
    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-rec-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);  // the executable's folder
        diag_set_folder_for_testing((dir / "diagnostics").string());
        gr_set_backend(0);
        memory_init();
        gpu_init();  // the rasteriser has VRAM to save
    }
    // A test that stops early can leave a recording open, so it is ended before its folder is
    // deleted. With none active the call just returns 0.
    void TearDown() override {
        gr_record_stop();
        diag_set_folder_for_testing("");
        fs::remove_all(dir);
    }
    std::vector<uint8_t> read(const std::string& name) {
        std::ifstream f(dir / "diagnostics" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
};

// A read past the end gives 0 instead of failing, so callers must check the file's size
// themselves, as replay() does with its last comparison.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Plays a recording's calls into the software rasteriser, starting from the
// state image at its head. Returns false on a malformed file.
bool replay(const std::vector<uint8_t>& f, std::vector<uint8_t>* final_state) {
    // The header is eight bytes of magic, counting the string's terminator, then the version at 8
    // and the state image's size at 12.
    if (f.size() < 16 || std::memcmp(f.data(), "PSXGRR1", 8) || u32_at(f, 8) != 1) return false;
    const uint32_t s = u32_at(f, 12);
    if (16 + size_t(s) > f.size() || !sw_state_load(f.data() + 16, s)) return false;
    size_t p = 16 + s;
    const GpuRendererBackend& b = SW_BACKEND;
    // The number of 32-bit argument words after each opcode, indexed by opcode 0 to 34. A wrong
    // entry would put all later records out of step. The largest, 19 for opcode 14, sets the size
    // of a below.
    static const int kArgs[35] = {0, 1, 1, 2, 2, 1, 4, 7, 4, 5, 6, 7, 9, 15, 19, 5, 9, 11,
                                  5, 6, 6, 6, 3, 3, 4, 4, 4, 4, 2, 0, 2, 4,  1,  0, 1};
    while (p < f.size()) {
        const uint8_t op = f[p++];
        if (op >= 35) return false;
        if (op == 0) break;
        int32_t a[19] = {};
        if (p + 4 * size_t(kArgs[op]) > f.size()) return false;
        std::memcpy(a, f.data() + p, 4 * size_t(kArgs[op]));
        p += 4 * size_t(kArgs[op]);
        std::vector<uint16_t> px;
        // Opcodes 24 and 25 carry width * height 16-bit pixels after their four words. Those of
        // 25, a read, are not used, but p must still step over them to reach the next opcode.
        if ((op == 24 || op == 25) && a[2] > 0 && a[3] > 0) {
            const size_t n = size_t(a[2]) * size_t(a[3]);
            if (p + 2 * n > f.size()) return false;
            px.resize(n);
            std::memcpy(px.data(), f.data() + p, 2 * n);
            p += 2 * n;
        }
        // Words 1 to 3 of opcode 8 are the bits of floats, so they are copied rather than
        // converted. Other opcodes ignore q.
        float q[3];
        std::memcpy(q, &a[1], sizeof q);
        switch (op) {
        case 1: b.set_scale(a[0]); break;
        case 2: b.set_texture_filter(a[0]); break;
        case 3: b.set_semi_transparency(a[0], a[1]); break;
        case 4: b.set_mask_bits(a[0], a[1]); break;
        case 5: b.set_texture_window(uint32_t(a[0])); break;
        case 6: b.set_color_modulation(a[0], a[1], a[2], a[3]); break;
        case 7: b.set_precise_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case 8: b.set_perspective_triangle(a[0], q[0], q[1], q[2]); break;
        case 9: b.fill_rect(a[0], a[1], a[2], a[3], uint16_t(a[4])); break;
        case 10: b.copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 11: b.draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], uint16_t(a[6])); break;
        case 12:
            b.draw_gouraud_triangle(a[0], a[1], uint32_t(a[2]), a[3], a[4], uint32_t(a[5]), a[6], a[7], uint32_t(a[8]));
            break;
        case 13:
            b.draw_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                     uint16_t(a[12]), uint16_t(a[13]), uint16_t(a[14]));
            break;
        case 14:
            b.draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], uint32_t(a[4]), a[5], a[6], a[7], a[8],
                                            uint32_t(a[9]), a[10], a[11], a[12], a[13], uint32_t(a[14]),
                                            uint16_t(a[15]), uint16_t(a[16]), uint16_t(a[17]), a[18]);
            break;
        case 15: b.draw_flat_rect(a[0], a[1], a[2], a[3], uint16_t(a[4])); break;
        case 16:
            b.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], uint16_t(a[6]), uint16_t(a[7]), uint16_t(a[8]));
            break;
        case 17:
            b.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], uint16_t(a[8]), uint16_t(a[9]),
                                        uint16_t(a[10]));
            break;
        case 18: b.draw_line(a[0], a[1], a[2], a[3], uint16_t(a[4])); break;
        case 19: b.draw_shaded_line(a[0], a[1], uint32_t(a[2]), a[3], a[4], uint32_t(a[5])); break;
        case 22: b.vram_write(a[0], a[1], uint16_t(a[2])); break;
        case 24: b.vram_transfer_in(a[0], a[1], a[2], a[3], px.data()); break;
        case 26: b.set_draw_area(a[0], a[1], a[2], a[3]); break;
        case 28: b.set_draw_offset(a[0], a[1]); break;
        // The record has no arguments, so the VRAM pointer comes from the rasteriser being
        // replayed into.
        case 29: b.init(g_sw.vram); break;
        case 34: b.set_dither(a[0]); break;
        default: break;  // reads and queries change nothing
        }
    }
    // The final image must end exactly at the end of the file. A recording without its end mark
    // fails here too: p is then the file's size, and p + 4 lies beyond it.
    const uint32_t s2 = u32_at(f, p);
    if (p + 4 + s2 != f.size()) return false;
    final_state->assign(f.begin() + long(p + 4), f.end());
    return true;
}

// The frame callback is a plain function without arguments, so its counter, file name and copied
// VRAM pass through these globals. The counter must be reset before a run.
int g_frame = 0;
const char* g_record_name = nullptr;
std::vector<uint16_t> g_vram_at_stop;
// Records the calls of the fifth frame of the demo.
void record_one_frame() {
    ++g_frame;
    // A failed ASSERT leaves this callback but not the test that started the guest. g_vram_at_stop
    // is then not filled here, which is why the test checks its size.
    if (g_frame == 5) { ASSERT_EQ(gr_record_start(g_record_name), 1); }
    if (g_frame == 6) {
        ASSERT_EQ(gr_record_stop(), 1);
        const uint16_t* v = gpu_get_vram();
        g_vram_at_stop.assign(v, v + 1024 * 512);
    }
}

}  // namespace

TEST_F(RecorderTest, OnlyNewFilesInsideTheDiagnosticsFolderAreCreated) {
    ASSERT_EQ(gr_record_start("first.grr"), 1);
    EXPECT_EQ(gr_record_start("second.grr"), 0) << "one recording at a time";
    EXPECT_EQ(gr_record_stop(), 1);
    EXPECT_TRUE(fs::exists(dir / "diagnostics" / "first.grr"));
    const auto before = fs::file_size(dir / "diagnostics" / "first.grr");

    // Nothing is being recorded at this point, so each refusal comes from the name itself: a file
    // that exists, a way out of the folder, an absolute path, no name, or a backslash.
    for (const char* name : {"first.grr", "../escape.grr", "/tmp/abs.grr", "sub/../../x.grr", "", "..", "a\\b"})
        EXPECT_EQ(gr_record_start(name), 0) << "'" << name << "'";
    EXPECT_EQ(fs::file_size(dir / "diagnostics" / "first.grr"), before) << "the existing file is untouched";
    EXPECT_FALSE(fs::exists(dir / "escape.grr"));
    ASSERT_EQ(gr_record_start("frames/second.grr"), 1) << "a sub-folder inside is made";
    EXPECT_EQ(gr_record_stop(), 1);
    EXPECT_TRUE(fs::exists(dir / "diagnostics" / "frames" / "second.grr"));
    EXPECT_EQ(gr_record_stop(), 0);
}

TEST_F(RecorderTest, AnEmptyRecordingIsTwoStateBlocksAroundTheEndMark) {
    ASSERT_EQ(gr_record_start("empty.grr"), 1);
    ASSERT_EQ(gr_record_stop(), 1);
    EXPECT_EQ(gr_record_count(0), 1u);
    EXPECT_EQ(gr_record_count(34), 0u);
    const std::vector<uint8_t> f = read("empty.grr");
    const uint32_t s = u32_at(f, 12);
    ASSERT_EQ(std::memcmp(f.data(), "PSXGRR1\0", 8), 0);
    EXPECT_EQ(u32_at(f, 8), 1u);
    EXPECT_EQ(std::memcmp(f.data() + 16, "PSXSWS1\0", 8), 0);
    // Header, first image, one byte of end mark, four bytes of size, second image.
    ASSERT_EQ(f.size(), 16 + size_t(s) + 1 + 4 + s);
    EXPECT_EQ(f[16 + s], 0);
    EXPECT_EQ(u32_at(f, 16 + s + 1), s);
}

TEST_F(RecorderTest, SwitchingRendererEndsTheRecordingFirst) {
    ASSERT_EQ(gr_record_start("switch.grr"), 1);
    gr_vram_transfer_in(0, 0, 0, 4, nullptr);  // width 0: opcode and four words, no pixels
    gr_set_backend(0);
    EXPECT_EQ(gr_record_active(), 0);
    EXPECT_EQ(gr_backend_table(), &SW_BACKEND);
    const std::vector<uint8_t> f = read("switch.grr");
    const uint32_t s = u32_at(f, 12);
    // The transfer's record takes 1 + 4 * 4 = 17 bytes, so the end mark lies at 16 + s + 17. The
    // null pixel pointer is allowed because the width is 0.
    ASSERT_GT(f.size(), 16 + size_t(s) + 17);
    EXPECT_EQ(f[16 + s], 24);
    EXPECT_EQ(f[16 + s + 17], 0) << "the end mark follows the four words";
}

TEST_F(RecorderTest, ReplayingARecordedFrameGivesItsVram) {
    g_frame = 0;
    g_record_name = "frame.grr";
    const GuestRunResult r = run_guest_in_process("demo", 8 * 600000, record_one_frame);
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(g_vram_at_stop.size(), 1024u * 512);
    EXPECT_GT(gr_record_count(12), 0u) << "the demo draws Gouraud triangles";

    const std::vector<uint8_t> f = read("frame.grr");
    // The filler differs from the recorded picture, so a match has to come from the saved image
    // and the replayed calls.
    std::vector<uint16_t> fresh(1024 * 512, 0x1234);
    sw_renderer_init(fresh.data());
    std::vector<uint8_t> final_state;
    ASSERT_TRUE(replay(f, &final_state));
    EXPECT_TRUE(std::memcmp(fresh.data(), g_vram_at_stop.data(), fresh.size() * 2) == 0)
        << "replayed VRAM equals the recorded frame's";
    std::vector<uint8_t> replayed(sw_state_size());
    ASSERT_TRUE(sw_state_save(replayed.data(), uint32_t(replayed.size())));
    EXPECT_TRUE(replayed == final_state) << "and the whole rasteriser state equals the final image";
    // fresh dies with this function, so the rasteriser must not keep pointing at it.
    sw_renderer_init(gpu_get_vram_ptr());
}

// Every kind of call the recorder writes, replayed from the file into a
// fresh rasteriser: each record's payload is the call's arguments in order,
// so the replay draws the same VRAM and ends in the same state.
TEST_F(RecorderTest, EveryRecordedCallReplaysToTheSameVramAndState) {
    ASSERT_EQ(gr_record_start("calls.grr"), 1);
    EXPECT_EQ(gr_backend_table()->set_depth_triangle, nullptr) << "a slot the renderer lacks stays empty";
    // OR-ing in 0x0421 sets the lowest bit of each colour channel, so no texel is 0, the
    // transparent value.
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = uint16_t((i * 2654435761u) >> 9) | 0x0421;
    gr_set_scale(1);
    gr_set_texture_filter(0);
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    draw_backend_calls();
    // The reads are recorded with what they returned.
    std::vector<uint32_t> shown(320 * 240);
    EXPECT_GT(gr_render_display(shown.data(), 320 * 4, 0, 0, 320, 240), 0);
    EXPECT_GT(gr_render_display_hires(shown.data(), 320 * 4, 0, 0, 320, 240), 0);
    EXPECT_EQ(gr_vram_read(1023, 511), 0xBEEF);
    int area[4];
    gr_get_draw_area(&area[0], &area[1], &area[2], &area[3]);
    std::vector<uint16_t> back(16 * 16);
    gr_vram_transfer_out(640, 0, 16, 16, back.data());
    ASSERT_EQ(gr_record_stop(), 1);
    const uint16_t* v = gpu_get_vram();
    const std::vector<uint16_t> at_stop(v, v + 1024 * 512);
    // Kinds 1 to 28 must each occur at least once. A call added to the recorder in this range also
    // needs a place in replay's argument table.
    for (int kind = 1; kind <= 28; kind++) EXPECT_GT(gr_record_count(uint32_t(kind)), 0u) << "kind " << kind;
    EXPECT_EQ(gr_record_count(34), 2u);

    std::vector<uint16_t> fresh(1024 * 512, 0x1234);
    sw_renderer_init(fresh.data());
    std::vector<uint8_t> final_state;
    ASSERT_TRUE(replay(read("calls.grr"), &final_state));
    EXPECT_TRUE(fresh == at_stop) << "replayed VRAM equals the recorded calls'";
    std::vector<uint8_t> replayed(sw_state_size());
    ASSERT_TRUE(sw_state_save(replayed.data(), uint32_t(replayed.size())));
    EXPECT_TRUE(replayed == final_state) << "and the whole rasteriser state equals the final image";
    sw_renderer_init(gpu_get_vram_ptr());
}
