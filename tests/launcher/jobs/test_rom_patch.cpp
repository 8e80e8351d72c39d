// IPS and BPS patches made by a small Python encoder, applied by the launcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "launcher/app/launcher_job_outcomes.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/rom_patch.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so a missing output shows up
// as a failed comparison.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed before the function returns; the
// encoder process and the patcher can read it at once. An existing file is replaced.
void store(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Fixture with a source image and the target every encoded patch should lead to, both in memory
// and on disk. The process id in the folder name keeps test processes running side by side apart;
// tests in one process reuse the path, which is why TearDown removes it.
struct RomPatch : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("psxv-rompatch-" + std::to_string(getpid()));
    std::vector<uint8_t> source, target;

    void SetUp() override {
        fs::create_directories(dir);
        source.resize(200000);
        // The bytes repeat every 256 positions, and the shifted term moves the pattern on by one
        // every 512: source[0] is 0 and source[512] is 1. A copy taken from the wrong block
        // therefore does not match by accident.
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + (i >> 9));
        target = source;
        // XOR with a non-zero value changes every byte of the run, so no position in it equals the
        // source.
        for (size_t i = 1000; i < 1400; ++i) target[i] ^= 0x5A;   // a changed run
        for (size_t i = 50000; i < 50100; ++i) target[i] = 0xEE;  // a run of one byte
        // The target ends up at 203000 bytes against 200000, so a patcher cannot take its output
        // size from the source.
        target.insert(target.end(), 3000, 0x11);                  // grown at the end
        store(dir / "src.bin", source);
        store(dir / "dst.bin", target);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes a patch that leads from src to dst.bin and returns its bytes. The patch also stays in
    // the folder as kind.patch for the file-based calls, and a later call with the same kind
    // replaces it, whichever source it used.
    std::vector<uint8_t> encode(const std::string& kind, const std::string& src = "src.bin") {
        const std::string out = (dir / (kind + ".patch")).string();
        std::string cmd = std::string("python3 '") + PATCH_ENCODER + "' " + kind + " '" + (dir / src).string() + "' '" +
            (dir / "dst.bin").string() + "' '" + out + "'";
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        // After a failed encoder run the test goes on with whatever file is there, or with an
        // empty patch.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return slurp(out);
    }
};

TEST_F(RomPatch, EncodedPatchesGiveTheTarget) {
    for (const char* kind : {"ips", "bps"}) {
        std::vector<uint8_t> patch = encode(kind), out;
        std::string error;
        ASSERT_TRUE(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), out, error))
            << kind << ": " << error;
        EXPECT_EQ(out, target) << kind;
    }
    // Relies on the bps.patch that the loop above left in the folder.
    std::string error;
    ASSERT_TRUE(
        rom_patch_apply_files((dir / "src.bin").c_str(), (dir / "bps.patch").c_str(), (dir / "out.bin").c_str(), error))
        << error;
    EXPECT_EQ(slurp(dir / "out.bin"), target);
}

// BPS actions the encoder never makes: copies from elsewhere in the source and
// runs that repeat the output just written, at gaps of one byte, a few bytes,
// and more than the run.
std::vector<uint8_t> copy_actions_bps(const std::vector<uint8_t>& src, std::vector<uint8_t>* dst) {
    std::vector<uint8_t> p;  // the actions first; the header goes before them at the end
    // The BPS variable-length number: seven bits a byte, lowest first, with the top bit set on the
    // last byte. The decrement after each continued byte gives every value a single encoding: 127
    // is FF, and 128 is 00 80, because the remaining 1 drops to 0.
    auto number = [&](uint64_t v) {
        for (;;) {
            uint8_t x = v & 0x7F;
            v >>= 7;
            if (!v) return p.push_back(0x80 | x);
            p.push_back(x);
            --v;
        }
    };
    auto le32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) p.push_back(uint8_t(v >> (8 * k)));
    };
    std::vector<uint8_t> out;
    uint64_t src_rel = 0, tgt_rel = 0;
    // The kind sits in the low two bits and the length, less one, above them: three literal bytes
    // (kind 1) give (2 << 2) | 1 = 9, written as 89. A length of zero cannot be expressed and
    // would wrap.
    auto action = [&](int kind, uint64_t len) { number(((len - 1) << 2) | uint64_t(kind)); };
    // Copy offsets are stored as the distance from where the previous copy of the same sort ended,
    // with the sign in the lowest bit. For the gap of 3 the cursor is at 1508002 and the copy
    // starts at 1508000, so the number is (2 << 1) | 1 = 5.
    auto relative = [&](uint64_t& rel, uint64_t to) {
        number(to >= rel ? (to - rel) << 1 : ((rel - to) << 1) | 1);
        rel = to;
    };
    action(0, 5000);  // source read
    out.insert(out.end(), src.begin(), src.begin() + 5000);
    action(2, 3000);  // source copy from further on
    relative(src_rel, 90000);
    out.insert(out.end(), src.begin() + 90000, src.begin() + 93000);
    // The cursor has to stand after the copied bytes, as it does in a decoder; the target copies
    // below advance theirs in the same way.
    src_rel += 3000;
    action(1, 3);  // target read
    for (uint8_t b : {0xA1, 0xB2, 0xC3}) p.push_back(b), out.push_back(b);
    const uint64_t gaps[] = {1, 3, 4000};
    for (uint64_t gap : gaps) {
        const uint64_t len = gap == 4000 ? 2500 : gap == 1 ? 1500000 : 300000;  // past a 1 MiB piece
        action(3, len);
        relative(tgt_rel, out.size() - gap);
        // Written byte by byte because a gap shorter than the run reads bytes that this same run
        // has just produced; a block copy would reach past the end of the output.
        for (uint64_t k = 0; k < len; ++k) out.push_back(out[out.size() - gap]);
        tgt_rel += len;
    }
    // number and le32 append to p, so the finished actions are set aside and p starts again with
    // the header, whose target size is known only now.
    const std::vector<uint8_t> actions = p;
    p = {'B', 'P', 'S', '1'};
    number(src.size());
    number(out.size());
    // Length of the optional metadata: none.
    number(0);
    p.insert(p.end(), actions.begin(), actions.end());
    le32(uint32_t(crc32(0, src.data(), uInt(src.size()))));
    le32(uint32_t(crc32(0, out.data(), uInt(out.size()))));
    // The patch checksum comes last and covers everything before it, the source and target
    // checksums included. The argument is computed before le32 appends to p.
    le32(uint32_t(crc32(0, p.data(), uInt(p.size()))));
    *dst = out;
    return p;
}

// The file-to-file patcher gives what the in-memory one gives, and takes its refusals.
TEST_F(RomPatch, StreamedPatchesMatchTheInMemoryResult) {
    std::vector<uint8_t> copies_target;
    store(dir / "copies.patch", copy_actions_bps(source, &copies_target));
    encode("ips");
    encode("bps");
    std::vector<uint8_t> other = source;
    // One changed bit is enough for the BPS source checksum to refuse the image. IPS carries no
    // such checksum, so the table has no matching row for it.
    other[77] ^= 1;
    store(dir / "other.bin", other);
    struct Case {
        const char* source;
        const char* patch;
        const char* why;  // empty: patched
    } cases[] = {
        {"src.bin", "ips.patch", ""},
        {"src.bin", "bps.patch", ""},
        {"src.bin", "copies.patch", ""},
        {"other.bin", "bps.patch", "CRC-32"},
        {"src.bin", "src.bin", "not an IPS or BPS"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "streamed.bin";
        // Without this, the output of an earlier case could still be there and upset the check
        // that a refusal leaves no file.
        fs::remove(out);
        std::string error;
        RomPatchStreamResult r{};
        int ticks = 0;
        const bool ok = rom_patch_stream((dir / c.source).c_str(), (dir / c.patch).c_str(), out.c_str(),
                                         [&](float) { return ++ticks > 0; }, &r, error);
        // Holds for patched and refused cases alike: the temporary file beside the output must be
        // gone when the call returns.
        EXPECT_FALSE(fs::exists(dir / "streamed.bin.tmp")) << c.patch;
        if (*c.why) {
            EXPECT_FALSE(ok) << c.patch;
            EXPECT_NE(error.find(c.why), std::string::npos) << c.patch << ": " << error;
            EXPECT_FALSE(fs::exists(out)) << c.patch;
            continue;
        }
        ASSERT_TRUE(ok) << c.patch << ": " << error;
        const std::vector<uint8_t> patch = slurp(dir / c.patch), got = slurp(out);
        std::vector<uint8_t> want;
        // Every row that gets this far patches src.bin, so the in-memory result can be computed
        // from source.
        ASSERT_TRUE(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), want, error)) << error;
        EXPECT_EQ(got, want) << c.patch;
        // Here the expected bytes were built along with the patch, so the check does not depend on
        // the two patchers merely agreeing with each other.
        if (!std::strcmp(c.patch, "copies.patch")) EXPECT_EQ(got, copies_target);
        EXPECT_EQ(r.size, want.size());
        EXPECT_EQ(r.crc, uint32_t(crc32(0, want.data(), uInt(want.size()))));
        EXPECT_GT(ticks, 0) << "progress is told";
    }
    // A stop asked through the progress ends the job and leaves nothing.
    std::string error;
    EXPECT_FALSE(rom_patch_stream((dir / "src.bin").c_str(), (dir / "ips.patch").c_str(), (dir / "stopped.bin").c_str(),
                                  [](float) { return false; }, nullptr, error));
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "stopped.bin"));
    EXPECT_FALSE(fs::exists(dir / "stopped.bin.tmp"));
}

TEST_F(RomPatch, BpsForAnotherImageFailsOnItsCrc) {
    std::vector<uint8_t> other = source;
    other[12345] ^= 1;  // same size, one bit off
    store(dir / "other.bin", other);
    // The patch carries the checksum of other.bin but is applied to source. The sizes are equal,
    // so only the checksum can tell the two images apart.
    std::vector<uint8_t> patch = encode("bps", "other.bin"), out;
    std::string error;
    EXPECT_FALSE(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), out, error));
    EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(rom_patch_apply_files((dir / "src.bin").c_str(), (dir / "bps.patch").c_str(),
                                       (dir / "never.bin").c_str(), error));
    EXPECT_FALSE(fs::exists(dir / "never.bin"));
    // A damaged patch is caught by its own checksum before anything is written.
    std::vector<uint8_t> good = encode("bps");
    // The checksums are the last twelve bytes of a BPS patch, so a bit flipped in the middle
    // leaves them intact and no longer matching the contents. The reason has to be the damage, not
    // the wrong image.
    good[good.size() / 2] ^= 0x40;
    EXPECT_FALSE(rom_patch_apply(source.data(), source.size(), good.data(), good.size(), out, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// Patches of a few bytes that claim outputs of gigabytes are refused before
// anything that size is allocated.
TEST_F(RomPatch, HugeClaimsAreRefused) {
    const std::string huge = (dir / "huge.ips").string();
    ASSERT_EQ(std::system((std::string("python3 '") + PATCH_ENCODER + "' ips32-huge '" + huge + "'").c_str()), 0);
    std::vector<uint8_t> ips32 = slurp(huge), out;
    // Confirms that the patch really is tiny, so any large allocation could only come from the
    // output size it claims.
    ASSERT_LE(ips32.size(), 16u);
    // BPS: source 16 bytes, target 4 GiB, with a valid patch checksum.
    std::vector<uint8_t> bps = {'B', 'P', 'S', '1'};
    auto number = [&](uint64_t v) {
        for (;;) {
            uint8_t x = v & 0x7F;
            v >>= 7;
            if (!v) {
                bps.push_back(0x80 | x);
                return;
            }
            bps.push_back(x);
            --v;
        }
    };
    // The source size and source checksum given here are those of the real image, which leaves the
    // claimed target size as the ground for refusal.
    number(source.size());
    number(4ull << 30);
    number(0);
    auto le32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) bps.push_back(uint8_t(v >> (8 * k)));
    };
    le32(uint32_t(crc32(0, source.data(), uInt(source.size()))));
    // The target checksum is a dummy. The expected reason is the size, so the refusal has to come
    // before any comparison with it.
    le32(0);
    le32(uint32_t(crc32(0, bps.data(), uInt(bps.size()))));
    // IPS with a truncation size claiming 16 MiB from a tiny source is within the
    // format, but a 24-bit record can never reach 4 GiB; the IPS32 one can.
    struct Case {
        const char* name;
        std::vector<uint8_t> patch;
        const char* why;
    } cases[] = {{"ips32 at 4 GiB", ips32, "larger than"}, {"bps claiming 4 GiB", bps, "larger than"}};
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(rom_patch_apply(source.data(), source.size(), c.patch.data(), c.patch.size(), out, error))
            << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        // Capacity and not size, since a buffer that was allocated and then cleared would still
        // show here. The bound is 256 MiB.
        EXPECT_LT(out.capacity(), size_t(1) << 28) << c.name;
    }
    // The limit is the source size plus 64 MiB, so 100 bytes allow 67108964; for an 800 MiB source
    // the fixed maximum applies instead.
    EXPECT_EQ(rom_patch_output_limit(100), uint64_t(100 + (64ull << 20)));
    EXPECT_EQ(rom_patch_output_limit(800ull << 20), kRomPatchMaxBytes);
}

TEST_F(RomPatch, DamagedIpsIsRefusedWithAReason) {
    std::vector<uint8_t> good = encode("ips"), out;
    // Each patch breaks one rule. The second holds a record at offset 1 with length 0x1000, which
    // is 4096 bytes, while only four bytes follow. The last has a single byte after the marker,
    // too short for the three-byte truncation size.
    struct Case {
        const char* name;
        std::vector<uint8_t> patch;
        const char* why;
    } cases[] = {
        {"no end marker", std::vector<uint8_t>(good.begin(), good.end() - 3), "end"},
        {"record past the patch", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0x10, 0, 'x', 'E', 'O', 'F'}, "past the end"},
        {"not a patch", {'H', 'E', 'L', 'L', 'O'}, "not an IPS"},
        {"bytes after the marker", {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F', 1}, "after its end"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(rom_patch_apply(source.data(), source.size(), c.patch.data(), c.patch.size(), out, error))
            << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
}

// Play with a patch: the image is patched on the job thread into the host's
// cache folder and the launch takes that copy; a patch for another image
// keeps the launcher open with the reason.
bool prepare_and_wait(LauncherModel* m) {
    // True at once means nothing is left to prepare. If it is false and no launch is pending, the
    // request was refused without starting a job. Otherwise the model is polled about every
    // millisecond, for roughly a minute at most, and a non-empty patched path counts as success.
    if (launcher_model_prepare_rom_patch(m)) return true;
    if (!m->patch_launch_pending) return false;
    for (int i = 0; i < 60000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        usleep(1000);
    }
    return m->patched_rom_path[0] != 0;
}

TEST_F(RomPatch, PlayPreparesThePatchedImage) {
    encode("bps");
    std::vector<uint8_t> other = source;
    other[5] ^= 1;
    store(dir / "other.bin", other);
    // game keeps only a raw pointer into this string, so it has to outlive the model's use of it.
    const std::string cache = (dir / "cache").string();
    VantroLauncherCGameInfo game{};
    game.console_name = "PLAYSTATION";
    game.rom_patch_offered = 1;
    game.rom_patch_cache_dir = cache.c_str();
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &game, (dir / "src.bin").c_str());
    launcher_model_toggle_rom_patch(&m);
    EXPECT_STREQ(m.rom_patch_message, "Select a patch file first.");
    // Choosing a file also switches patching on; no toggle is needed, as the next check shows.
    launcher_model_set_rom_patch(&m, (dir / "bps.patch").c_str());
    EXPECT_EQ(m.settings.RomPatchEnabled, 1);
    ASSERT_TRUE(prepare_and_wait(&m)) << m.rom_patch_message;
    EXPECT_STREQ(m.rom_patch_message, "Patch prepared and checksum-verified.");
    const std::string patched = launcher_model_effective_rom_path(&m);
    // rfind with position 0 is a prefix test: the patched copy must lie inside the cache folder.
    EXPECT_EQ(patched.rfind(cache + "/", 0), 0u) << patched;
    EXPECT_EQ(slurp(patched), target);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx", crc32(0, target.data(), uInt(target.size())));
    EXPECT_STREQ(m.settings.RomPatchCrc, crc);
    // RomPatchOutput holds the path of the image that was patched, not that of the patched copy.
    EXPECT_EQ(std::string(m.settings.RomPatchOutput), (dir / "src.bin").string());
    EXPECT_TRUE(launcher_model_prepare_rom_patch(&m)) << "patched already in this run";
    // Another image: the BPS checksum refuses it with the reason, and nothing is left behind.
    launcher_model_set_rom(&m, (dir / "other.bin").c_str());
    // With a new image chosen, the earlier patched copy no longer applies and the effective path
    // falls back to the image itself.
    EXPECT_EQ(std::string(launcher_model_effective_rom_path(&m)), (dir / "other.bin").string());
    EXPECT_FALSE(prepare_and_wait(&m));
    EXPECT_NE(std::string(m.rom_patch_message).find("Patch refused: This patch is for a different image"),
              std::string::npos)
        << m.rom_patch_message;
    EXPECT_STREQ(m.status_message, m.rom_patch_message) << "the reason is shown where Play was pressed";
    // The copy from the first run may stay in the cache, so .bin files and reuse.txt are accepted;
    // any other extension would be a leftover of the refused job.
    for (const auto& e : fs::recursive_directory_iterator(cache))
        if (e.is_regular_file() && e.path().filename() != "reuse.txt")
            EXPECT_EQ(e.path().extension(), ".bin") << e.path();
    // An empty patch file is refused by name before anything is read from the image.
    launcher_model_set_rom(&m, (dir / "src.bin").c_str());
    store(dir / "empty.ips", {});
    launcher_model_set_rom_patch(&m, (dir / "empty.ips").c_str());
    EXPECT_FALSE(prepare_and_wait(&m));
    EXPECT_NE(std::string(m.rom_patch_message).find("empty.ips is empty"), std::string::npos) << m.rom_patch_message;
    // Puts a valid patch back, so that the next refusal can only be about the image.
    launcher_model_set_rom_patch(&m, (dir / "bps.patch").c_str());
    // A compressed image cannot be patched, and says why.
    store(dir / "game.chd", source);
    // The file holds the plain source bytes; only its extension makes it a compressed image.
    launcher_model_set_rom(&m, (dir / "game.chd").c_str());
    if (m.rom_state) {
        EXPECT_FALSE(prepare_and_wait(&m));
        EXPECT_NE(std::string(m.rom_patch_message).find(".chd image cannot be patched"), std::string::npos)
            << m.rom_patch_message;
    }
    launcher_model_set_rom(&m, (dir / "src.bin").c_str());
    // Patching has been on since the file was chosen, so this toggle turns it off, and preparing
    // then succeeds without a job.
    launcher_model_toggle_rom_patch(&m);
    EXPECT_TRUE(launcher_model_prepare_rom_patch(&m)) << "switched off, nothing is wanted";
    // The model is static and is not destroyed when the test ends, so it is released here, before
    // TearDown deletes the folder.
    launcher_model_release(&m);
}

}  // namespace
