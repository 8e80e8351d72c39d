// CD audio into the SPU's CD input: a sox-made 440 Hz CD-DA track played
// with Play (measured by sox), its position reports, and XA-ADPCM sectors of
// a small encoder decoded back to the encoder's input, with the channel
// filter and end-of-file auto-pause.
#include <cmath>
#include <cstdio>
#include <regex>

#include "cdrom_fixture.h"
#include "cdrom_xa_encoder.h"
#include "psx_memory.h"
#include "psx_spu.h"

namespace {

using disc_test::bcd;
using disc_test::images;
namespace fs = std::filesystem;

// sox's rough frequency of one channel of 44.1 kHz stereo frames.
double sox_frequency(const std::vector<uint32_t>& frames, int channel, const fs::path& dir) {
    // Each frame holds the left sample in its low half and the right in its high half, so on a
    // little-endian host the copied bytes are already the interleaved 16-bit stereo that sox is
    // told to expect. Channels count from 1, left first.
    const fs::path raw = dir / "cd.raw", out = dir / "stat.txt";
    std::vector<uint8_t> b(frames.size() * 4);
    std::memcpy(b.data(), frames.data(), b.size());
    disc_test::write_file(raw, b);
    // The stat effect prints to standard error, hence the redirection of stream 2 into a file. A
    // failed run or a missing line yields -1, which no expected frequency comes near.
    const std::string cmd = "sox -t raw -r 44100 -e signed-integer -b 16 -c 2 " + disc_test::q(raw) + " -n remix " +
        std::to_string(channel) + " stat 2> " + disc_test::q(out);
    if (std::system(cmd.c_str()) != 0) return -1;
    const std::vector<uint8_t> t = disc_test::read_file(out);
    std::smatch m;
    const std::string text(t.begin(), t.end());
    if (!std::regex_search(text, m, std::regex("Rough\\s+frequency:\\s+(\\d+)"))) return -1;
    return std::stod(m[1]);
}

class CdromAudio : public CdromTest {
  protected:
    disc_test::ScratchDir tmp;
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
    }
    // Runs the drive, acknowledging every interrupt, until INT4 or the limit;
    // the responses of INT1 in order.
    std::vector<std::vector<uint8_t>> play_out(int max_interrupts, std::vector<uint8_t>* int4 = nullptr) {
        std::vector<std::vector<uint8_t>> reports;
        // The limit of 40,000,000 cycles for each wait is over a second of console time, so a
        // silent drive ends the loop instead of hanging it. The response is taken before the
        // acknowledge; interrupts other than 1 and 4 are acknowledged and dropped, and int4 stays
        // as it was if none comes.
        for (int i = 0; i < max_interrupts && run_until_flag(40000000); ++i) {
            const uint8_t f = flag();
            const std::vector<uint8_t> r = response();
            ack();
            if (f == 4) {
                if (int4) *int4 = r;
                break;
            }
            if (f == 1) reports.push_back(r);
        }
        return reports;
    }
    void write_xa_disc(const fs::path& bin, const std::vector<std::vector<uint8_t>>& sectors) {
        // The cue sheet puts INDEX 01 at the very start of the file, so the position of a sector
        // in the list is its sector number on the disc, and Setloc reaches it at that number plus
        // 150.
        std::vector<uint8_t> all;
        for (const auto& s : sectors) all.insert(all.end(), s.begin(), s.end());
        disc_test::write_file(bin, all);
        disc_test::write_text(
            bin.string() + ".cue",
            "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        mount(bin.string() + ".cue");
    }
};

TEST_F(CdromAudio, PlayedTrackReachesTheCdInputAndTheSpuOutputAt440Hz) {
    mount(images().cue);
    spu_init();
    psx_write_half(0x1F801D80, 0x3FFF);  // main volume
    psx_write_half(0x1F801D82, 0x3FFF);
    psx_write_half(0x1F801DB0, 0x7FFF);  // CD volume
    psx_write_half(0x1F801DB2, 0x7FFF);
    psx_write_half(0x1F801DAA, 0xC001);  // SPU on, unmuted, CD audio in
    const std::vector<uint8_t> first = exchange(0x03, {0x02});
    EXPECT_EQ(first, (std::vector<uint8_t>{0x82})) << "playing and motor on";
    // Nothing touches the CD-ROM's registers: the drive is stepped at its own sector times.
    std::vector<uint32_t> frames, out;
    std::vector<uint32_t> buf(SPU_OUT_RING_FRAMES);
    // Five sectors a round for at most 20 rounds allows 100 sectors, more than the 75 of the
    // track. The SPU output is drained in each round, about 2,940 frames at a time, so that it
    // does not pile up in the ring.
    for (int i = 0; i < 20 && flag() != 4; ++i) {
        run(5 * 451584);
        const std::vector<uint32_t> f = cd_audio();
        frames.insert(frames.end(), f.begin(), f.end());
        // Two rounds make ten sectors, each of 2,352 bytes or 588 stereo frames.
        if (i == 1) EXPECT_EQ(frames.size(), 10u * 588u) << "one sector every 451,584 cycles";
        spu_catch_up();
        const int32_t n = spu_output_pop(buf.data(), uint32_t(buf.size()));
        out.insert(out.end(), buf.begin(), buf.begin() + std::max(n, 0));
    }
    const std::vector<uint32_t> rest = cd_audio();
    frames.insert(frames.end(), rest.begin(), rest.end());
    EXPECT_EQ(flag(), 4) << "INT4 at the end of the last track";
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x02})) << "playing bit clear";
    EXPECT_EQ(frames.size(), 75u * 588u) << "the one second after INDEX 01";
    EXPECT_NEAR(sox_frequency(frames, 1, tmp.p), 440.0, 4.0);
    EXPECT_NEAR(sox_frequency(frames, 2, tmp.p), 660.0, 6.0);
    ASSERT_GT(out.size(), 40000u);
    EXPECT_NEAR(sox_frequency(out, 1, tmp.p), 440.0, 4.0) << "through the SPU's mixer";
}

TEST_F(CdromAudio, ReportModeAnswersOnEveryTenthFrame) {
    mount(images().cue);
    const int32_t data_sectors = int32_t(disc_test::read_file(images().data_bin).size() / 2352);
    // The audio track follows the data track with 75 pregap sectors and then 75 sectors of sound,
    // so INDEX 01 lies at data_sectors + 75.
    const int32_t pregap = data_sectors, start = data_sectors + 75, end = data_sectors + 150;
    exchange(0x0E, {0x04});
    const uint32_t a = uint32_t(pregap + 150);
    exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    exchange(0x03);  // from the Setloc target, in the pregap
    std::vector<uint8_t> int4;
    const auto reports = play_out(400, &int4);
    std::vector<std::vector<uint8_t>> want;
    std::vector<int32_t> at;
    // The expected reports are built sector by sector. Frames 0, 10 up to 70 of each absolute
    // second report, so 150 sectors give 16 reports wherever the data track ends.
    for (int32_t lba = pregap; lba < end; ++lba) {
        const int32_t abs = lba + 150, f = abs % 75;
        if (f % 10) continue;
        std::vector<uint8_t> r = {0x82, 0x02, uint8_t(lba >= start ? 1 : 0)};
        // Even tens carry the absolute time and odd tens the time within the track, marked by bit
        // 7 of the seconds. In the pregap that time runs from 74 frames down to 0.
        if ((f / 10) & 1) {
            const int32_t rel = lba >= start ? lba - start : start - lba - 1;  // counts down inside the pregap
            r.insert(r.end(), {bcd(rel / 4500), uint8_t(bcd(rel / 75 % 60) | 0x80), bcd(rel % 75)});
        } else {
            // The frame is a multiple of ten here, so shifting the tens digit gives its BCD form:
            // 20 becomes 0x20.
            r.insert(r.end(), {bcd(abs / 4500), bcd(abs / 75 % 60), uint8_t((f / 10) << 4)});
        }
        want.push_back(r);
        at.push_back(lba);
    }
    const std::vector<uint8_t> audio = disc_test::read_file(images().audio_bin);
    ASSERT_EQ(reports.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<uint8_t>(reports[i].begin(), reports[i].begin() + 6), want[i]);
        int peak = 0;
        for (int k = 0; k < 588; ++k) {
            int16_t l;
            // The audio file includes the pregap, so its first sector matches the first sector
            // played. Each frame is four bytes with the left sample first.
            std::memcpy(&l, &audio[size_t(at[i] - pregap) * 2352 + size_t(k) * 4], 2);
            peak = std::max(peak, std::abs(int(l)));
        }
        // The last two response bytes hold the peak, low byte first. The magnitude of -32768 does
        // not fit in 15 bits, hence the limit of 0x7FFF.
        EXPECT_EQ(reports[i][6] | reports[i][7] << 8, std::min(peak, 0x7FFF)) << "the left channel's peak";
    }
    EXPECT_EQ(int4, (std::vector<uint8_t>{0x02}));
}

TEST_F(CdromAudio, XaSectorsDecodeToTheEncodersInput) {
    const int sectors = 8;
    const double amp = 12000, hz = 1000;
    std::vector<int16_t> in(size_t(sectors) * 4032);
    for (size_t n = 0; n < in.size(); ++n) in[n] = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * n / 37800.0)));
    std::vector<std::vector<uint8_t>> disc;
    // The encoder's prediction history runs on from one sector to the next, as the decoder's does,
    // so the same channel pair is passed for the whole disc.
    xa_test::Channel ch[2];
    for (int i = 0; i < 20; ++i) disc.push_back(xa_test::sector(uint32_t(i), 0, 0, 0x08, 0, nullptr, ch));
    for (int i = 0; i < sectors; ++i)
        disc.push_back(xa_test::sector(uint32_t(20 + i), 1, 0, 0x64, 0x00, &in[size_t(i) * 4032], ch));
    write_xa_disc(tmp.p / "xa.bin", disc);
    exchange(0x0E, {0x40});
    // BCD 00:02:20 is sector 20, the first audio sector after the 20 data ones. The run below
    // allows two periods before the first sector arrives and one for each of the eight.
    exchange(0x02, {0x00, 0x02, 0x20});
    exchange(0x06);
    run(uint64_t(sectors + 2) * 451584);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    const std::vector<uint32_t> out = cd_audio();
    ASSERT_EQ(out.size(), size_t(sectors) * 4704) << "4,032 samples at 37,800 Hz become 4,704 at 44,100 Hz";
    double sq = 0, worst = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        // The expected wave has no phase offset. At 1,000 Hz one output sample moves the sine by
        // up to about 1,710, so a shift of a single sample would already break the worst-case
        // limit of 600.
        const double want = amp * std::sin(2 * M_PI * hz * double(k) / 44100.0);
        const double l = int16_t(out[k] & 0xFFFF), r = int16_t(out[k] >> 16);
        EXPECT_EQ(l, r) << "mono goes to both sides";
        sq += (l - want) * (l - want);
        worst = std::max(worst, std::fabs(l - want));
    }
    EXPECT_LT(std::sqrt(sq / double(out.size())), amp * 0.01);
    EXPECT_LT(worst, amp * 0.05);
}

TEST_F(CdromAudio, XaFilterPicksOneChannelAndDataStillArrives) {
    std::vector<int16_t> tone(2 * 2016);
    for (size_t n = 0; n < 2016; ++n) {
        tone[2 * n] = int16_t(std::lround(8000 * std::sin(2 * M_PI * 500 * n / 37800.0)));
        // The right side is the negated left, so mixing the two would cancel to silence and
        // swapping them would flip the sign; either shows up in the error sum.
        tone[2 * n + 1] = int16_t(-tone[2 * n]);
    }
    const std::vector<int16_t> silence(2 * 2016, 0);
    std::vector<std::vector<uint8_t>> disc;
    // Interleaved channels each keep their own prediction history, so each needs its own encoder
    // state.
    xa_test::Channel c0[2], c3[2];
    for (int i = 0; i < 16; ++i) disc.push_back(xa_test::sector(uint32_t(i), 0, 0, 0x08, 0, nullptr, c0));
    uint32_t lba = 16;
    for (int i = 0; i < 3; ++i) {
        disc.push_back(xa_test::sector(lba++, 1, 0, 0x64, 0x01, silence.data(), c0));
        disc.push_back(xa_test::sector(lba++, 1, 3, 0x64, 0x01, tone.data(), c3));
        disc.push_back(xa_test::sector(lba++, 2, 3, 0x08, 0x00, nullptr, c0));  // data of another file
    }
    // The sector that is not decoded gets a separate state; encoding it with c3 would move that
    // history on and spoil the end-of-file sector after it.
    xa_test::Channel skipped[2];
    disc.push_back(xa_test::sector(lba++, 1, 3, 0x64, 0x10, tone.data(), skipped));  // 8-bit coding: never decoded
    disc.push_back(xa_test::sector(lba++, 1, 3, 0xE4, 0x01, tone.data(), c3));       // end of file
    write_xa_disc(tmp.p / "xa2.bin", disc);

    // Setfilter selects file 1, channel 3. It has effect through the filter bit in the mode byte
    // that follows.
    exchange(0x0D, {0x01, 0x03});
    exchange(0x0E, {0x4A});  // XA-ADPCM, filter, auto-pause
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    std::vector<uint8_t> int4;
    const auto data = play_out(20, &int4);
    // The three data sectors belong to file 2, outside the filter, yet they still reach the
    // program because only audio sectors are filtered here.
    EXPECT_EQ(data.size(), 3u) << "one INT1 per data sector, none for audio";
    EXPECT_FALSE(int4.empty()) << "the end-of-file sector raises INT4";
    EXPECT_EQ(cdrom_data_read_active(), 0) << "and auto-pause stops the stream";
    const std::vector<uint32_t> out = cd_audio();
    // A stereo sector holds 2,016 samples a side, which become 2,016 * 7 / 6 = 2,352 at 44,100 Hz.
    ASSERT_EQ(out.size(), 4u * 2352) << "channel 3 only: three sectors and the end-of-file one";
    // Every channel-3 sector holds the same tone from its start, left and negated right.
    double sq = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        // The tone does not fill a sector with whole periods (500 * 2,016 / 37,800 is about 26.7),
        // so the phase has to restart at each sector, which the remainder does.
        const double want = 8000 * std::sin(2 * M_PI * 500 * double(k % 2352) / 44100.0);
        const double l = int16_t(out[k] & 0xFFFF), r = int16_t(out[k] >> 16);
        sq += (l - want) * (l - want) + (r + want) * (r + want);
    }
    EXPECT_LT(std::sqrt(sq / double(2 * out.size())), 8000 * 0.02) << "left and right decoded apart";
}

}  // namespace
