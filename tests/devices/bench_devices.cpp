// Device hot paths: sectors through the CD-ROM read stream from a .bin and
// from a CHD, XA-ADPCM decode per sector, and MDEC frames of 320x240 on the
// vector and the reference IDCT.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "../disc/disc_test_util.h"
#include "cdrom_xa_encoder.h"
#include "psx_cdrom.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_debug.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

// Puts memory, the cycle counter, interrupts and DMA back to their starting state, so a benchmark
// doesn't inherit guest state from the one before. The callers mount their disc afterwards.
void machine() {
    memory_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    dma_init();
}

// The index written first selects which bank the three other ports address, so both writes are
// made each time and no caller depends on the bank left behind.
void reg(int index, uint32_t r, uint8_t v) {
    cdrom_write(0x1F801800, uint32_t(index));
    cdrom_write(0x1F801800 + r, v);
}

// The parameters have to be queued before the code is written, because that write issues the
// command. The response is acknowledged and one byte of it read at once; psx_cycle_count doesn't
// move in here.
void command(uint8_t code, std::initializer_list<uint8_t> params) {
    for (uint8_t p : params) reg(0, 2, p);
    reg(0, 1, code);
    reg(1, 3, 0x1F);
    cdrom_read(0x1F801801);
}

// Streams sectors at the fastest period, acknowledging each INT1 and taking
// its data as a guest would.
void stream(benchmark::State& st, const fs::path& image, uint8_t mode, int divisor) {
    machine();
    cdrom_init(image.string().c_str());
    if (!cdrom_has_disc()) {
        st.SkipWithError("no disc");
        return;
    }
    cdrom_set_speed(divisor);
    cdrom_set_instant_rate(4096);
    command(0x0E, {mode});
    // Setloc takes BCD minute, second and frame: 00:02:16 is 2 * 75 + 16 = 166, less the 150 of
    // lead-in, so LBA 16. ReadN then starts from there.
    command(0x02, {0x00, 0x02, 0x16});
    command(0x06, {});
    // Mode 0xA0 has bit 5 set, which delivers the 2,340 bytes after the sync, and 2,340 / 4 = 585
    // words. A mode with larger sectors would overrun this buffer.
    uint32_t words[585];
    uint64_t sectors = 0;
    // The loop counts passes, not interrupts. Comparing "delivered" with the number of passes
    // shows whether each pass really got a sector.
    const uint64_t start = cdrom_get_dataready_fires();
    for (auto _ : st) {
        psx_cycle_count += 500;
        psx_devices_service_to_now();
        // BFRD moves the sector into the data FIFO, so it must come before the DMA reads. INT1 is
        // acknowledged only once the data is taken.
        reg(0, 3, 0x80);
        for (uint32_t i = 0, n = cdrom_dma_sector_word_count(); i < n; ++i) words[i] = cdrom_dma_read();
        benchmark::DoNotOptimize(words);
        reg(1, 3, 0x1F);
        ++sectors;
        if (sectors % 1500 == 0) {  // rewind before the drive runs off the disc
            st.PauseTiming();
            command(0x02, {0x00, 0x02, 0x16});
            command(0x06, {});
            st.ResumeTiming();
        }
    }
    st.counters["sectors/s"] = benchmark::Counter(double(sectors), benchmark::Counter::kIsRate);
    st.counters["delivered"] = double(cdrom_get_dataready_fires() - start);
}

void BM_ReadStreamBin(benchmark::State& st) {
    disc_test::Images& im = disc_test::images();
    stream(st, im.cue, 0xA0, 0);
}
BENCHMARK(BM_ReadStreamBin);

void BM_ReadStreamChd(benchmark::State& st) {
    disc_test::Images& im = disc_test::images();
    // The library may call this function several times while it settles on an iteration count; the
    // static keeps the conversion to one run.
    static const fs::path chd = disc_test::chd_of(im.cue, "cdzl");
    stream(st, chd, 0xA0, 0);
}
BENCHMARK(BM_ReadStreamChd);

void BM_XaDecodeSector(benchmark::State& st) {
    static disc_test::ScratchDir dir;
    static fs::path cue;
    // The path doubles as the flag that the image is built, so repeated calls reuse it.
    if (cue.empty()) {
        std::vector<int16_t> tone(2 * 2016);
        for (size_t n = 0; n < tone.size(); ++n) tone[n] = int16_t(9000 * std::sin(0.05 * double(n)));
        xa_test::Channel ch[2];
        std::vector<uint8_t> all;
        // Sixteen sectors without audio put the first XA sector at LBA 16, where the Setloc below
        // points.
        for (uint32_t lba = 0; lba < 16; ++lba) {
            const auto s = xa_test::sector(lba, 0, 0, 0x08, 0, nullptr, ch);
            all.insert(all.end(), s.begin(), s.end());
        }
        // Encoding searches 52 filter and range pairs for each unit, so it is done once and the
        // copies differ only in their header time. LBA 4015 gives 4165, hence 00:55:40.
        const auto xa = xa_test::sector(16, 1, 0, 0x64, 0x01, tone.data(), ch);
        for (uint32_t lba = 16; lba < 4016; ++lba) {
            std::vector<uint8_t> s = xa;
            const uint32_t a = lba + 150;
            s[12] = disc_test::bcd(a / 4500);
            s[13] = disc_test::bcd(a / 75 % 60);
            s[14] = disc_test::bcd(a % 75);
            all.insert(all.end(), s.begin(), s.end());
        }
        disc_test::write_file(dir.p / "xa.bin", all);
        cue = dir.p / "xa.cue";
        disc_test::write_text(cue, "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    machine();
    cdrom_init(cue.string().c_str());
    command(0x0E, {0xC0});
    uint32_t sink[4096];
    uint64_t sectors = 0;
    for (auto _ : st) {
        // Also true at zero, so this starts the first read too. Restarting after 3,900 sectors
        // reaches about LBA 3916, short of the image's end at 4016.
        if (sectors % 3900 == 0) {
            st.PauseTiming();
            command(0x02, {0x00, 0x02, 0x16});
            command(0x06, {});
            psx_cycle_count += 451584;
            psx_devices_service_to_now();
            st.ResumeTiming();
        }
        // One sector at double speed: 33,868,800 cycles a second / 150 sectors = 225,792. The
        // audio queue is then drained so it doesn't fill up over the passes.
        psx_cycle_count += 225792;
        psx_devices_service_to_now();
        while (spu_cd_audio_test_take(sink, 4096)) {}
        ++sectors;
    }
    st.counters["sectors/s"] = benchmark::Counter(double(sectors), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XaDecodeSector);

std::vector<uint32_t> frame_words(int depth) {
    static disc_test::ScratchDir dir;
    static bool made = false;
    if (!made) {
        // One run of the script serves both depths; the argument only picks which stream file is
        // read.
        made = true;
        const std::string cmd = std::string("python3 ") + PSXV_SOURCE_DIR + "/tests/devices/mdec_ref.py frame 1 " +
            disc_test::q(dir.p) + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    const std::vector<uint8_t> b = disc_test::read_file(dir.p / ("stream" + std::to_string(depth) + ".bin"));
    std::vector<uint32_t> words(b.size() / 4);
    std::memcpy(words.data(), b.data(), words.size() * 4);
    return words;
}

void mdec_frames(benchmark::State& st, int depth, int reference) {
    const std::vector<uint32_t> w = frame_words(depth);
    if (w.empty()) {
        st.SkipWithError("no reference stream");
        return;
    }
    mdec_init();
    mdec_use_reference_idct(reference);
    uint64_t frames = 0;
    for (auto _ : st) {
        for (uint32_t x : w) mdec_write(0x1F801820, x);
        while (!(mdec_read(0x1F801824) & 0x80000000u)) benchmark::DoNotOptimize(mdec_read(0x1F801820));
        ++frames;
    }
    // The IDCT choice outlives this call, so the vector one is put back for whatever runs next.
    mdec_use_reference_idct(0);
    st.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_MdecFrame320x240Vector15(benchmark::State& st) { mdec_frames(st, 15, 0); }
void BM_MdecFrame320x240Scalar15(benchmark::State& st) { mdec_frames(st, 15, 1); }
void BM_MdecFrame320x240Vector24(benchmark::State& st) { mdec_frames(st, 24, 0); }
void BM_MdecFrame320x240Scalar24(benchmark::State& st) { mdec_frames(st, 24, 1); }
BENCHMARK(BM_MdecFrame320x240Vector15);
BENCHMARK(BM_MdecFrame320x240Scalar15);
BENCHMARK(BM_MdecFrame320x240Vector24);
BENCHMARK(BM_MdecFrame320x240Scalar24);

}  // namespace
