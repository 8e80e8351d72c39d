// Donor media: each format's checks and what is kept, and file lookups on a
// Mode 2 donor built from an xorriso image.
#include <gtest/gtest.h>

#include "mods/package/mod_donor_media.h"
#include "../mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// Keeps one buffer and one error text across calls to load, so a test can load good media first
// and then see that a refused load drops it.
struct DonorMedia : RuntimeDir {
    std::shared_ptr<const ModBytes> out;
    std::string error;
    bool load(const fs::path& p, const std::string& format, uint64_t size, const std::string& digest) {
        return load_mod_media(p, format, size, digest, out, &error);
    }
};

TEST_F(DonorMedia, FilesAndRomsAreCheckedAndRomsKeptBigEndian) {
    std::string rom = noise(64, 9);
    rom.replace(0, 4, "\x37\x80\x40\x12");  // stored with each 16-bit unit swapped
    write_file(dir / "rom.z64", rom);
    std::string big = rom;
    for (size_t i = 0; i < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    // The digest covers the big-endian bytes, so load has to swap the ROM before hashing it: the
    // stored 37 80 40 12 becomes 80 37 12 40.
    const std::string big_digest = sha256_hex(big.data(), big.size());
    ASSERT_TRUE(load(dir / "rom.z64", "n64-rom", 64, big_digest)) << error;
    EXPECT_EQ(std::string(out->begin(), out->end()), big);

    struct Case {
        const char* format;
        uint64_t size;
        std::string digest;
        const char* message;
    } cases[] = {
        {"n64-rom", 64, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"file", 0, big_digest, "invalid donor size or SHA-256"},
        {"file", 63, big_digest, "donor file size does not match"},
        {"file", 64, big_digest, "donor SHA-256 does not match"},  // the file as stored is not the swapped ROM
        {"tape", 64, big_digest, "unsupported donor media format"},
    };
    // The first case starts with out still holding the good ROM, so the null check shows that a
    // refusal clears an earlier result.
    for (const auto& c : cases) {
        EXPECT_FALSE(load(dir / "rom.z64", c.format, c.size, c.digest)) << c.format;
        EXPECT_EQ(error, c.message) << c.format << " " << c.size;
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(DonorMedia, ACookedDiscLoadsAsUserDataButNotAsMode2) {
    const fs::path iso =
        make_iso("donor.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"A/B.DAT", noise(3000, 2)}});
    const uint64_t size = fs::file_size(iso);
    ASSERT_TRUE(load(iso, "psx-disc", size, sha256_of(iso))) << error;
    EXPECT_EQ(out->size(), size);
    // Ten cooked sectors, 20480 bytes, would take 23360 bytes as Mode 2 bodies. The size passed
    // here fits the sector count, and the message shows that the cooked form is what gets refused.
    EXPECT_FALSE(load(iso, "psx-mode2", size / 2048 * 2336, std::string(64, '0')));
    EXPECT_EQ(error, "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
}

TEST_F(DonorMedia, FilesAreFoundInMode2Bodies) {
    // Bodies of Mode 2 Form 1 sectors around the image's user data.
    const std::string data = noise(3000, 4);
    const fs::path iso = make_iso("donor.iso", {{"A/B.DAT", data}});
    const std::string cooked = slurp(iso);
    ModBytes bodies(cooked.size() / 2048 * 2336, 0);
    for (size_t s = 0; s < cooked.size() / 2048; ++s) {
        // The 4-byte subheader is stored twice, which puts its submode byte at offsets 2 and 6.
        // Bit 0x08 marks data, and a clear 0x20 bit means Form 1.
        bodies[s * 2336 + 2] = bodies[s * 2336 + 6] = 0x08;
        std::memcpy(bodies.data() + s * 2336 + 8, cooked.data() + s * 2048, 2048);
    }
    // The disc reads bodies in place, which is why the later change to a submode byte reaches it;
    // bodies must outlive it and not be resized.
    const ModMode2Disc disc{bodies.data(), bodies.size()};
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(disc.find("a\\b.dat", lba, size));
    EXPECT_EQ(size, 3000u);
    ModBytes got;
    // The 3000 bytes fill one sector and 952 bytes of the next, so read has to step over the 280
    // trailing bytes and the next subheader.
    ASSERT_TRUE(disc.read("/A/B.DAT", got));
    EXPECT_EQ(std::string(got.begin(), got.end()), data);
    EXPECT_FALSE(disc.find("A/../A/B.DAT", lba, size));
    EXPECT_FALSE(disc.find("A", lba, size));  // a folder
    ASSERT_TRUE(disc.find("A/B.DAT", lba, size));
    bodies[size_t(lba) * 2336 + 2] |= 0x20;  // the file's sector becomes Form 2
    // The buffer still holds the file from the earlier read, so the check that follows shows a
    // failed read empties it.
    EXPECT_FALSE(disc.read("A/B.DAT", got));
    EXPECT_TRUE(got.empty());
}

}  // namespace
