// Disc images for the tests, made at test time by the real tools (xorriso,
// sox, chdman) in a private temporary folder, plus small hand-made files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "disc/disc_chd.h"

namespace disc_test {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& tag) {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        fs::path p = base / ("psxv_disc_" + tag + "_" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) return p;
    }
    // An empty path would put the test's files in the working folder.
    throw std::runtime_error("cannot make a scratch folder in " + base.string());
}

// A private folder removed with everything in it when the test ends.
struct ScratchDir {
    fs::path p = make_temp_dir("t");
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(p, ec);
    }
};

// Runs a command under a timeout, its output discarded or written to out.
inline int run(const std::string& cmd, const std::string& out = "/dev/null") {
    return std::system(("timeout 120 " + cmd + " >'" + out + "' 2>/dev/null").c_str());
}

inline std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

inline void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const fs::path& p, const std::string& text) {
    write_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream i(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
}

inline uint8_t bcd(unsigned v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

inline uint32_t edc(const uint8_t* p, size_t n) {
    static uint32_t tab[256];
    static bool init = false;
    if (!init) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            tab[i] = e;
        }
        init = true;
    }
    uint32_t e = 0;
    for (size_t i = 0; i < n; ++i) e = (e >> 8) ^ tab[(e ^ p[i]) & 0xFF];
    return e;
}

// A full raw sector (sync, header, EDC, parity) around 2048 user bytes, in
// Mode 1 or Mode 2 Form 1 as a mastering tool writes it.
inline void encode_sector(uint8_t* s, const uint8_t* user, uint32_t lba, int mode) {
    std::memset(s, 0, 2352);
    std::memset(s + 1, 0xFF, 10);
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = static_cast<uint8_t>(mode);
    uint32_t e = 0;
    if (mode == 1) {
        std::memcpy(s + 16, user, 2048);
        e = edc(s, 2064);
        std::memcpy(s + 2064, &e, 4);
    } else {
        s[18] = s[22] = 0x08;
        std::memcpy(s + 24, user, 2048);
        e = edc(s + 16, 2056);
        std::memcpy(s + 2072, &e, 4);
    }
    chd_cd_ecc_generate(s);
}

inline std::vector<uint8_t> cooked_to_raw(const std::vector<uint8_t>& iso, int mode) {
    const size_t n = iso.size() / 2048;
    std::vector<uint8_t> raw(n * 2352);
    for (size_t i = 0; i < n; ++i) encode_sector(&raw[i * 2352], &iso[i * 2048], static_cast<uint32_t>(i), mode);
    return raw;
}

// The shared image set, made once per test program and removed when it exits.
struct Images {
    fs::path dir;
    bool ok = false;
    ~Images() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path iso;        // xorriso ISO (cooked 2048)
    fs::path tree;       // its source folder
    fs::path data_bin;   // the ISO as raw Mode 2 Form 1 sectors
    fs::path audio_bin;  // 2 s of sox-made stereo audio
    fs::path cue;        // data_bin (MODE2/2352) + audio_bin (AUDIO with INDEX 00)
    fs::path m1_cue;     // the ISO as Mode 1 raw sectors, plus the audio
};

inline Images& images() {
    static Images im;
    static bool made = false;
    if (made) return im;
    made = true;
    im.dir = make_temp_dir("img");
    im.tree = im.dir / "tree";
    write_text(im.tree / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    std::vector<uint8_t> exe = random_bytes(6144, 1);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    write_file(im.tree / "SLUS_123.45", exe);
    write_file(im.tree / "DATA" / "BIG.BIN", random_bytes(3 * 1024 * 1024 + 123, 2));
    write_file(im.tree / "DATA" / "LEVEL1" / "DEEP" / "MAP.DAT", random_bytes(5000, 3));
    write_text(im.tree / "DATA" / "README.TXT", "nested folders\n");
    im.iso = im.dir / "game.iso";
    if (run("xorriso -as mkisofs -V 'VANTRO TEST' -o " + q(im.iso) + " " + q(im.tree)) != 0) return im;
    const std::vector<uint8_t> iso = read_file(im.iso);
    im.data_bin = im.dir / "game (Track 1).bin";
    write_file(im.data_bin, cooked_to_raw(iso, 2));
    write_file(im.dir / "m1.bin", cooked_to_raw(iso, 1));
    im.audio_bin = im.dir / "game (Track 2).bin";
    if (run("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " + q(im.audio_bin) + " synth 2 sine 440 sine 660") !=
        0)
        return im;
    im.cue = im.dir / "game.cue";
    write_text(im.cue,
               "FILE \"game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n");
    im.m1_cue = im.dir / "m1.cue";
    write_text(im.m1_cue,
               "FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
               "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n");
    im.ok = true;
    return im;
}

// chdman's CHD of an image, made once per codec.
inline fs::path chd_of(const fs::path& input, const std::string& codec) {
    const fs::path out = input.parent_path() / (input.filename().string() + "_" + codec + ".chd");
    if (!fs::exists(out) && run("chdman createcd -f -c " + codec + " -i " + q(input) + " -o " + q(out)) != 0) return {};
    return out;
}

// chdman's own extraction of a CHD: one .bin of every track in order.
inline std::vector<uint8_t> chdman_extract(const fs::path& chd) {
    const fs::path cue = chd.parent_path() / (chd.stem().string() + "_x.cue");
    const fs::path bin = chd.parent_path() / (chd.stem().string() + "_x.bin");
    if (run("chdman extractcd -f -i " + q(chd) + " -o " + q(cue) + " -ob " + q(bin)) != 0) return {};
    return read_file(bin);
}

}  // namespace disc_test
