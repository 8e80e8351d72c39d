// The shell song's instruments: the build's ADPCM encoder against the SPU's
// own block decoder, and the module in the image holding what it encoded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devices/spu_internal.h"
#include "psx_spu.h"

namespace {

// Checks the build's encoded instruments from three sides, taking the source samples, block flags
// and encoded bytes from the JSON written beside the image. Two tests copy the bytes into the
// emulated SPU's sound RAM and let its decoder run on voice 0, first against the source samples,
// then through a second pass of the loop. The last finds the same bytes in the ROM's module. The
// SPU state is global, so each decoding run starts with spu_init.
struct Instrument {
    std::string name;
    std::vector<int> pcm;
    std::vector<int> flags;
    std::vector<uint8_t> data;
};

std::string gen_dir() {
    const std::string image = PSXV_BIOS_IMAGE;
    return image.substr(0, image.rfind('/')) + "/gen";
}

// A missing file records a failure and gives an empty list. The count check in the first test then
// stops it, while the loop test has nothing to walk.
std::vector<Instrument> instruments() {
    std::ifstream in(gen_dir() + "/shell_samples.json");
    EXPECT_TRUE(in.good()) << "the build writes " << gen_dir() << "/shell_samples.json";
    std::vector<Instrument> out;
    if (!in.good()) return out;
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& j : doc.at("instruments")) {
        Instrument i;
        i.name = j.at("name").get<std::string>();
        i.pcm = j.at("pcm").get<std::vector<int>>();
        i.flags = j.at("flags").get<std::vector<int>>();
        const std::string hex = j.at("data").get<std::string>();
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            i.data.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
        out.push_back(std::move(i));
    }
    return out;
}

// The blocks decoded one by one by the SPU's decoder on voice 0, from sound
// RAM at addr and a silent history, as a key-on starts them.
std::vector<int> spu_decode(const std::vector<uint8_t>& data, uint32_t addr) {
    spu_init();
    std::memcpy(spu::g_ram + addr, data.data(), data.size());
    spu::SpuVoice& vc = spu::g.voices[0];
    vc.addr = addr;
    vc.bank = 0;
    vc.block_flags = 0;
    // ADPCM filters predict from the two previous output samples, so values left by an earlier
    // instrument would change the first block.
    vc.s1 = vc.s2 = 0;
    std::vector<int> out;
    // decode_block moves the voice's address on by itself; the samples are copied out before the
    // next call replaces them.
    for (size_t b = 0; b < data.size() / spu::BLOCK_BYTES; b++) {
        spu::decode_block(0);
        for (uint32_t i = 0; i < spu::BLOCK_SAMPLES; i++) out.push_back(vc.sample(int32_t(i)));
    }
    return out;
}

TEST(ShellMusicSamples, TheSpuDecodesEveryInstrumentWithinHalfAStep) {
    const std::vector<Instrument> all = instruments();
    ASSERT_EQ(all.size(), 4u);
    for (const Instrument& ins : all) {
        SCOPED_TRACE(ins.name);
        ASSERT_EQ(ins.data.size() % 16, 0u);
        const size_t blocks = ins.data.size() / 16;
        // Rounds up to whole blocks of 28 samples: 29 samples give 56 / 28 = 2 blocks.
        ASSERT_EQ(blocks, (ins.pcm.size() + 27) / 28);
        const std::vector<int> dec = spu_decode(ins.data, 0x1010);
        double err = 0, sig = 0;
        for (size_t k = 0; k < ins.pcm.size(); k++) {
            const uint8_t head = ins.data[16 * (k / 28)];
            ASSERT_LE(head >> 4, 4) << "filters 0 to 4";
            ASSERT_LE(head & 15, 12) << "shifts 0 to 12";
            // Half the quantiser step for this block's shift: shift 4 gives 256 / 2 = 128, and
            // shift 12 gives 1 / 2 = 0, an exact match. The check on the shift above also keeps
            // the shift count from going negative.
            const int half = (1 << (12 - (head & 15))) / 2;
            ASSERT_LE(std::abs(dec[k] - ins.pcm[k]), half) << "sample " << k << " of block " << k / 28;
            err += double(dec[k] - ins.pcm[k]) * (dec[k] - ins.pcm[k]);
            sig += double(ins.pcm[k]) * ins.pcm[k];
        }
        EXPECT_GT(10 * std::log10(sig / err), 15.0) << "signal to error, dB";
        for (size_t b = 0; b < blocks; b++)
            EXPECT_EQ(ins.data[16 * b + 1], ins.flags[b]) << "block " << b << "'s flags";
        EXPECT_TRUE(ins.flags.back() & spu::BLK_LOOP_END) << "the last block ends the sample";
    }
}

TEST(ShellMusicSamples, LoopsPlayTheSameWhenTheyComeRound) {
    // The decoder reaches a loop's first block again with the history of the
    // loop's last one: it must decode as it did the first time.
    for (const Instrument& ins : instruments()) {
        if (!(ins.flags.back() & spu::BLK_REPEAT)) continue;
        SCOPED_TRACE(ins.name);
        size_t start = 0;
        while (start < ins.flags.size() && !(ins.flags[start] & spu::BLK_LOOP_START)) start++;
        ASSERT_LT(start, ins.flags.size()) << "a looped sample marks its loop start";
        spu_init();
        std::memcpy(spu::g_ram + 0x1010, ins.data.data(), ins.data.size());
        spu::SpuVoice& vc = spu::g.voices[0];
        vc.addr = 0x1010;
        vc.bank = 0;
        vc.block_flags = 0;
        vc.s1 = vc.s2 = 0;
        const size_t blocks = ins.data.size() / 16;
        std::vector<std::vector<int>> first(blocks), again;
        for (size_t b = 0; b < blocks; b++) {
            spu::decode_block(0);
            for (uint32_t i = 0; i < 28; i++) first[b].push_back(vc.sample(int32_t(i)));
        }
        // Neither address nor history is reset here: the decoder must find the loop start through
        // the block flags and carry over the last block's two samples.
        for (size_t b = start; b < blocks; b++) {
            spu::decode_block(0);
            std::vector<int> s;
            for (uint32_t i = 0; i < 28; i++) s.push_back(vc.sample(int32_t(i)));
            EXPECT_EQ(s, first[b]) << "block " << b << " the second time round";
        }
        // With 10 blocks and a loop start at 4, the second pass decodes 6 blocks and ends at
        // 0x10B0 again; without the jump back it would stand at 0x1110.
        EXPECT_EQ(vc.addr, 0x1010u + 16 * uint32_t(blocks)) << "the repeat went on past the loop again";
    }
}

TEST(ShellMusicSamples, TheModuleInTheImageHoldsTheEncodedInstruments) {
    std::ifstream in(PSXV_BIOS_IMAGE, std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rom.size(), 524288u);
    const uint8_t* m = rom.data() + 0xE06C;  // the song at 0x80033B6C
    ASSERT_EQ(std::memcmp(m + 1080, "HIT4", 4), 0);
    int npat = 0;
    // Pattern data precedes the samples, so its size comes from the highest number in the
    // 128-entry order table. A highest pattern of 5 makes npat 6, and the samples begin at 1084 +
    // 6 * 1024 = 7228.
    for (int i = 0; i < 128; i++) npat = std::max(npat, m[952 + i] + 1);
    size_t at = 1084 + size_t(npat) * 4 * 256;
    const std::vector<Instrument> all = instruments();
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(all[i].name);
        const uint8_t* rec = m + 20 + 30 * i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec)), all[i].name);
        // The length is big-endian: bytes 0x01, 0x40 mean 320, or 20 blocks.
        EXPECT_EQ(size_t(rec[22] << 8 | rec[23]), all[i].data.size()) << "the record's length counts bytes";
        EXPECT_GT(rec[25], 0) << "a default volume";
        EXPECT_EQ(std::vector<uint8_t>(m + at, m + at + all[i].data.size()), all[i].data);
        // Samples lie end to end in record order, so one wrong length also shifts every later
        // comparison.
        at += all[i].data.size();
    }
    EXPECT_EQ(m[20 + 30 * all.size() + 22], 0) << "no more samples";
}

}  // namespace
