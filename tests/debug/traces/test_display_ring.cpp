// The display ring run in-process on the software renderer: every frame it
// keeps reads back as VRAM stood at its vertical blank, whether its rows
// changed since the frame before, changed back or stayed, and after the ring
// has turned over several times; with the GPU's written rows tracked (rows
// it left are shared without a compare) and without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "psx_machine.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json run(const std::string& line) { return json::parse(debug_server_run_line(line.c_str())); }

// A filled rectangle of VRAM (x and width in steps of 16, as the GPU fills).
void fill(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (uint32_t word : {0x02000000u | colour, y << 16 | x, h << 16 | w}) gpu_write_gp0(word);
}
// Frame f read back raw, as VRAM stood at its blank (was null: not kept).
void expect_frame_reads_back(const fs::path& dir, uint32_t f, const std::vector<uint16_t>* was) {
    SCOPED_TRACE(f);
    const std::string name = "aux_" + std::to_string(f) + ".bin";
    const json r = run("{\"cmd\":\"display_ring_aux\",\"frame\":" + std::to_string(f) + ",\"path\":\"" + name + "\"}");
    if (!was) {
        EXPECT_EQ(r["error"], "frame not in display ring") << r.dump();
        return;
    }
    ASSERT_EQ(r["vram_words"], 1024 * 512) << r.dump();
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(dir / name);
    ASSERT_EQ(bytes.size(), 1024u * 512 * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), was->data(), bytes.size()), 0);
}
// The ring's 64 newest frames, up to end; a frame missing from was (its
// display was off) is not kept.
void expect_kept_frames_read_back(const fs::path& dir, std::map<uint32_t, std::vector<uint16_t>>& was, uint32_t end) {
    for (uint32_t f = end - 64; f < end; f++) expect_frame_reads_back(dir, f, was.count(f) ? &was[f] : nullptr);
}

// The frame's vertical blank as the host's frame loop meets it: the ring takes VRAM.
void record_frame(uint32_t f) {
    s_frame_count = f;
    debug_display_ring_record();
}
// VRAM as it stands, to compare frame f's kept copy with.
void keep_vram(std::map<uint32_t, std::vector<uint16_t>>& was, uint32_t f) {
    const uint16_t* v = gpu_get_vram();
    was[f].assign(v, v + 1024 * 512);
}

class DisplayRing : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        unsetenv("PSX_DIAG_DIR");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // A powered machine drawing 320x240 through the software rasteriser, VRAM
    // tracking as the case asks, its pictures written under a folder of its own.
    fs::path start(const std::string& name) {
        psx_machine_power_on();
        gpu_init();
        gr_backend_table_replace(&SW_BACKEND);
        gpu_vram_dirty_set_tracking(GetParam() ? 1 : 0);
        for (uint32_t w : {0x00000000u, 0x08000001u, 0x06C60260u, 0x07040010u, 0x03000000u}) gpu_write_gp1(w);
        const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        setenv("PSX_DIAG_DIR", dir.c_str(), 1);
        return dir_ = dir;
    }

  private:
    fs::path dir_;
};

TEST_P(DisplayRing, EveryKeptFrameReadsBackAsVramStoodAtItsBlank) {
    const fs::path dir = start("psxv_display_ring");
    std::map<uint32_t, std::vector<uint16_t>> was;
    const uint32_t first = uint32_t(s_frame_count) + 1, frames = 200;
    for (uint32_t f = first; f < first + frames; f++) {
        // A band that moves (rows change, and change back on its next pass),
        // a corner that flips, and rows left alone for many frames.
        fill(0x0000FF & (f * 7), 0, (f * 16) % 480, 320, 16);
        if (f % 3 == 0) fill(0x00FF00 & (f << 9), 640, 496, 64, 16);
        if (f % 50 == 0) fill(0xFF0000, 0, 0, 1024, 512);
        record_frame(f);
        keep_vram(was, f);
    }
    const json stats = run(R"({"cmd":"display_ring_stats"})");
    EXPECT_EQ(stats["valid"], 64);
    EXPECT_EQ(stats["newest_frame"], first + frames - 1);
    expect_kept_frames_read_back(dir, was, first + frames);
    const json gone = run("{\"cmd\":\"display_ring_aux\",\"frame\":" + std::to_string(first + frames - 65) +
                          ",\"path\":\"gone.bin\"}");
    EXPECT_EQ(gone["error"], "frame not in display ring");
    const json shot = run("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(first + frames - 1) +
                          ",\"path\":\"newest.png\"}");
    EXPECT_EQ(shot["width"], 320);
}
// Drawn into part of each row: a frame keeps of the rows it shares with the
// one before only the quarters the GPU did not write, so each drawing road
// must note every quarter it reaches (clipped triangles, rectangles and
// lines, and transfers wrapping past the row's end).
TEST_P(DisplayRing, AFrameDrawnInPartsOfItsRowsReadsBackWhole) {
    const fs::path dir = start("psxv_display_ring_q");
    std::map<uint32_t, std::vector<uint16_t>> was;
    const uint32_t first = uint32_t(s_frame_count) + 1, frames = 100;
    for (uint32_t f = first; f < first + frames; f++) {
        const uint32_t x1 = (f * 97) % 900, x2 = std::min(1023u, x1 + 40 + (f * 13) % 300), y = (f * 37) % 440;
        const uint32_t c = 0x00FFFFFFu & (f * 0x010305u);
        for (uint32_t w : {0xE3000000u | y << 10 | x1, 0xE4000000u | (y + 60) << 10 | x2, 0xE5000000u})
            gpu_write_gp0(w);
        for (uint32_t w : {0x20000000u | c, y << 16, y << 16 | 1023u, (y + 50) << 16}) gpu_write_gp0(w);
        for (uint32_t w : {0x60000000u | (c ^ 0x1F), (y + 20) << 16, 10u << 16 | 1023u}) gpu_write_gp0(w);
        for (uint32_t w : {0x40000000u | (c ^ 0x3E0), (y + 40) << 16, (y + 45) << 16 | 1023u}) gpu_write_gp0(w);
        for (uint32_t w : {0x01000000u, 0xA0000000u, (y + 5) << 16 | (1016u + f % 8), 2u << 16 | 16u}) gpu_write_gp0(w);
        for (uint32_t i = 0; i < 16; i++) gpu_write_gp0(f * 0x9E3779B9u + i);
        record_frame(f);
        keep_vram(was, f);
    }
    expect_kept_frames_read_back(dir, was, first + frames);
}
// A quarter row a fill left all one colour is kept as that colour, so every
// other road that writes into part of it afterwards, in the same frame or a
// later one, must end that: triangles, rectangles, lines, transfers, copies
// within VRAM and fills that cover it only in part (one wrapping past the
// row's end); and a fill that covers it again makes it one colour again.
TEST_P(DisplayRing, AQuarterAFillLeftOneColourReadsBackAfterEveryOtherWrite) {
    const fs::path dir = start("psxv_display_ring_solid");
    std::map<uint32_t, std::vector<uint16_t>> was;
    const uint32_t first = uint32_t(s_frame_count) + 1, frames = 120;
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
    for (uint32_t f = first; f < first + frames; f++) {
        const uint32_t c = 0x00FFFFFFu & (f * 0x0A0B0Cu), x = (f * 53) % 1000, y = (f * 29) % 480;
        if (f % 4 != 3)
            for (uint32_t half = 0; half < 4; half++)
                if (f % 5) fill(c, half % 2 * 512, half / 2 * 256, 512, 256);
                else if (half < 2) fill(c, 512, half * 256, 256, 256);  // quarter 2 alone
        switch (f % 8) {
        case 0:
            for (uint32_t w : {0x20000000u | (c ^ 0x1F), y << 16 | x, y << 16 | (x + 20), (y + 9) << 16 | x})
                gpu_write_gp0(w);
            break;
        case 1:
            for (uint32_t w : {0x60000000u | (c ^ 0x3E0), y << 16 | x, 3u << 16 | 5u}) gpu_write_gp0(w);
            break;
        case 2:
            for (uint32_t w : {0x40000000u | (c ^ 0x7C00), y << 16 | x, (y + 6) << 16 | (x + 3)}) gpu_write_gp0(w);
            break;
        case 3:
            for (uint32_t w : {0x01000000u, 0xA0000000u, y << 16 | x, 1u << 16 | 2u, f * 0x9E3779B9u}) gpu_write_gp0(w);
            break;
        case 4:
            for (uint32_t w : {0x80000000u, 0u, y << 16 | x, 4u << 16 | 16u}) gpu_write_gp0(w);
            break;
        case 5: fill(c ^ 0xFF, x & ~15u, y, 16, 4); break;
        case 6: fill(c ^ 0xFF00, 960, y, 128, 8); break;
        default: break;
        }
        record_frame(f);
        keep_vram(was, f);
    }
    expect_kept_frames_read_back(dir, was, first + frames);
}
// Frames drawing nothing share every row, and a frame whose display is off
// leaves the next one sharing with the frame before it; then 64 frames that
// each redraw all of VRAM hold the whole pool of rows between them, so a row
// or cell whose count a release missed runs the pool dry.
TEST_P(DisplayRing, FramesRedrawingAllOfVramKeepTurningOverTheRing) {
    const fs::path dir = start("psxv_display_ring_full");
    std::map<uint32_t, std::vector<uint16_t>> was;
    const uint32_t first = uint32_t(s_frame_count) + 1, frames = 200;
    for (uint32_t f = first; f < first + frames; f++) {
        const bool mixed = f - first < frames - 80;
        if (!mixed || f % 7)
            for (uint32_t q = 0; q < 4; q++) fill(0x00FFFFFFu & (f * 0x0A0B0Cu), q % 2 * 512, q / 2 * 256, 512, 256);
        const bool off = mixed && f % 11 == 0;
        if (off) gpu_write_gp1(0x03000001u);
        record_frame(f);
        if (off) {
            gpu_write_gp1(0x03000000u);
            continue;
        }
        keep_vram(was, f);
    }
    expect_kept_frames_read_back(dir, was, first + frames);
}
// Frame numbers that go back (a state loaded), jump ahead or stand still
// (a blank met twice) take slots out of their turn: the cells of a frame
// that goes and an older kept frame shares must stay with that frame, the
// others must return to the pool (the last run redraws all of VRAM in every
// slot, which a cell kept too long runs dry). Each run's frames read back
// before the next run's drawing could reuse a cell freed too soon.
TEST_P(DisplayRing, FramesTakenOutOfTurnKeepTheirPictures) {
    const fs::path dir = start("psxv_display_ring_turns");
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint16_t>>> slots;  // the frame each slot holds, as VRAM stood
    const struct {
        int32_t jump;
        uint32_t frames, stride;
        bool whole;
    } runs[] = {{0, 64, 1, true},     {0, 90, 1, false}, {-30, 20, 1, false}, {75, 10, 1, false}, {0, 2, 0, false},
                {-100, 70, 1, false}, {5, 20, 2, false}, {-40, 3, 0, true},   {9, 70, 1, true}};
    uint32_t f = uint32_t(s_frame_count) + 500;
    for (const auto& turn : runs) {
        f += uint32_t(turn.jump);
        for (uint32_t i = 0; i < turn.frames; i++, f += turn.stride) {
            const uint32_t c = 0x00FFFFFFu & (f * 0x0A0B0Cu + i);
            // Every quarter row its own colour: a cell handed to the wrong place shows.
            if (turn.whole)
                for (uint32_t cell = 0; cell < 2048; cell++)
                    fill((c + cell * 0x050709u) & 0xFFFFFF, cell % 4 * 256, cell / 4, 256, 1);
            fill(c ^ 0x1F, 0, (f * 16) % 480, 320, 16);
            fill(c ^ 0x3E0, (f * 64) % 960, (f * 48) % 448, 48, 64);
            record_frame(f);
            const uint16_t* v = gpu_get_vram();
            slots[f & 63] = {f, std::vector<uint16_t>(v, v + 1024 * 512)};
        }
        SCOPED_TRACE(&turn - runs);
        EXPECT_EQ(run(R"({"cmd":"display_ring_stats"})")["valid"], slots.size());
        for (const auto& [slot, kept] : slots) expect_frame_reads_back(dir, kept.first, &kept.second);
    }
}
INSTANTIATE_TEST_SUITE_P(WrittenRows, DisplayRing, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? std::string("Tracked") : std::string("Compared"); });

}  // namespace
