// The virtual disc: files read through it against isoinfo's extraction of
// the image, a replaced file's new place with its sector EDC against an
// independent CRC, and a guarded write whose guard fails.
#include <gtest/gtest.h>

#include "disc/disc_image.h"
#include "mods/runtime/mod_virtual_disc.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

std::string g_replacement;
int g_replacements = 1;
// One start sector per replacement, so g_replacements may not exceed 2.
uint32_t g_replaced_lba[2];

// Runs as the activation callback, so the globals it reads must be set before start is called.
void replace_small() {
    for (int i = 0; i < g_replacements; ++i)
        psx_mod_replace_disc_file("DATA/SMALL.TXT", reinterpret_cast<const uint8_t*>(g_replacement.data()),
                                  uint32_t(g_replacement.size()), &g_replaced_lba[i]);
}
// Other tests of this program may empty the registry.
bool register_plugin() {
    return mod_plugin_registered("test.replace") || mod_register_activation_plugin("test.replace", replace_small);
}

std::string plugin_manifest(const std::string& patches) {
    return "format_version = 14\nid = \"rep\"\nversion = \"1.0.0\"\nname = \"Rep\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"test.replace\"\n" +
        patches;
}

// Has a separate tool extract the file, so the virtual disc is compared with an independent
// reading of the image. The version suffix is added here, and callers pass the plain path.
std::string isoinfo(const fs::path& iso, const std::string& path) {
    RunResult r = run("isoinfo -i " + quote(iso) + " -x '" + path + ";1'");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// Asks for the length first with a null buffer, then reads into a string of that size. Failure of
// either call gives the marker text, which no test file contains.
std::string read_through(const char* path) {
    uint32_t length = 0;
    if (!psx_mod_read_disc_file(path, nullptr, 0, &length)) return "<unreadable>";
    std::string out(length, '\0');
    if (!psx_mod_read_disc_file(path, reinterpret_cast<uint8_t*>(out.data()), length, &length)) return "<unreadable>";
    return out;
}

struct VirtualDisc : RuntimeDir {
    fs::path iso;
    // 5000 bytes span three sectors of 2048 and leave the last one partly filled, which the
    // whole-sector read below depends on.
    std::string big = noise(5000, 7);
    void SetUp() override {
        RuntimeDir::SetUp();
        ASSERT_TRUE(register_plugin());
        iso = make_iso("x.iso",
                       {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"},
                        {"DATA/BIG.BIN", big},
                        {"DATA/SMALL.TXT", "small file\n"}});
    }
    // The order matters: the commit resolves the plan, activating the plugins runs the file
    // replacement, and the disc layer is switched on last with both the patches and the new file
    // in place.
    void start(const std::string& patches) {
        package("rep", plugin_manifest(patches));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        mod_runtime_activate_plugins();
        mod_runtime_enable_disc_patches();
    }
    // Reads the stock image directly and not through the layer, so it can be used before start to
    // work out patch offsets.
    uint32_t lba_of(const std::string& path) {
        vantro_image::ImageReader r;
        vantro_image::ISOFileEntry e;
        EXPECT_TRUE(r.Open(iso) && r.FindFile(path, &e));
        return e.lba;
    }
};

TEST_F(VirtualDisc, FilesReadAsTheImageHoldsThemWithWritesAndTheReplacedFileMoved) {
    g_replacement = noise(3000, 11);
    g_replacements = 2;  // the second replacement wins; the first extent stays unreferenced
    // Offsets of disc_user writes count user data alone, 2048 bytes per sector, so a file starts
    // at its sector number times 2048.
    const uint64_t big_at = uint64_t(lba_of("DATA/BIG.BIN")) * 2048;
    // The guard holds the four bytes really at that place, so this write is accepted.
    const std::string stock4 = hex_bytes(ModBytes(big.begin(), big.begin() + 4));
    start("[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(big_at) +
          "\nexpected = \"" + stock4 + "\"\nreplace = \"deadbeef\"\n");

    EXPECT_EQ(read_through("SYSTEM.CNF"), isoinfo(iso, "/SYSTEM.CNF"));
    std::string want = isoinfo(iso, "/DATA/BIG.BIN");
    ASSERT_EQ(want.size(), 5000u);
    want.replace(0, 4, "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(read_through("data//big.bin"), want);  // any case, doubled separators
    EXPECT_EQ(read_through("DATA/BIG.BIN;1"), "<unreadable>");

    vantro_image::ImageReader r;
    ASSERT_TRUE(r.Open(iso));
    const uint32_t stock_sectors = r.GetSectorCount();
    // Replacement files are placed behind the stock image. 3000 bytes need two sectors, so the
    // second copy starts two sectors after the first.
    EXPECT_EQ(g_replaced_lba[0], stock_sectors);
    EXPECT_EQ(g_replaced_lba[1], stock_sectors + 2);
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(psx_mod_disc_file_extent("\\DATA\\SMALL.TXT", &lba, &size));
    EXPECT_EQ(lba, stock_sectors + 2);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(read_through("DATA/SMALL.TXT"), g_replacement);
    // Both copies count towards the disc's size, two sectors each, although the directory lookup
    // leads to the second one.
    EXPECT_EQ(mod_runtime_disc_sector_count(stock_sectors), stock_sectors + 4);

    // Whole sectors with their disc tail, and the size limit.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/BIG.BIN", 0, bytes, &lba, &size, &error)) << error;
    // Three whole sectors of 2048 bytes come back, while size still reports the file's own 5000
    // bytes.
    EXPECT_EQ(bytes.size(), 6144u);
    EXPECT_EQ(size, 5000u);
    // The second argument is the largest size accepted: 4096 is below 5000 and fails, and the 0
    // used above set no limit.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA/BIG.BIN", 4096, bytes, &lba, &size, &error));
    EXPECT_EQ(error, "DATA/BIG.BIN: unsupported size 5000");

    // The drive's raw view of the new sector: sync, header, and an EDC an
    // independent CRC over subheader and user data agrees with.
    uint8_t raw[2352];
    // This is the second sector of the second copy, so it holds the last 952 bytes of the file and
    // then filler. The EDC has to be right for a partly filled sector too.
    ASSERT_EQ(mod_runtime_read_disc_extent(stock_sectors + 3, 1, raw, sizeof raw), 1);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[11], 0);
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(raw[18], 0x08);
    // Leaves out the 16 bytes of sync and header. What remains starts with 8 subheader bytes and
    // 2048 data bytes, the 2056 the checksum covers, followed by the four EDC bytes.
    write_file(dir / "body.bin", std::string(reinterpret_cast<char*>(raw + 16), 2336));
    const std::string py =
        "import sys\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "crc = 0\n"
        "for byte in b[:2056]:\n"
        "    crc ^= byte\n"
        "    for _ in range(8):\n"
        "        crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)\n"
        "print('edc-ok' if crc == int.from_bytes(b[2056:2060], 'little') else 'edc-bad %08x' % crc)\n";
    write_file(dir / "edc.py", py);
    RunResult check = run("python3 " + quote(dir / "edc.py") + " " + quote(dir / "body.bin"));
    EXPECT_EQ(check.out, "edc-ok\n");
}

TEST_F(VirtualDisc, AFailedGuardServesTheSectorAsReadAndTurnsTheLayerOff) {
    g_replacement = "new\n";
    g_replacements = 1;
    // A raw Mode 2 Form 1 sector: the raw-stream write's guard holds, the
    // user-data write's guard inside the same sector does not.
    const uint32_t lba = 5;
    // The raw write lands at byte 100 of sector 5, where the stock sector holds zeros as expected.
    // The user-data write lands at byte 8 of the same sector's data, where it expects ffff and
    // also finds zeros, so its guard fails.
    start("[[patch]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(lba * 2352 + 100) +
          "\nexpected = \"0000\"\nreplace = \"1111\"\n"
          "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
          std::to_string(lba * 2048 + 8) + "\nexpected = \"ffff\"\nreplace = \"0000\"\n");
    // Builds the sector by hand: ten FF bytes between two zeros as sync, mode 2, and the submode
    // byte in both copies of the subheader. Everything else stays zero, which the two guards are
    // measured against.
    uint8_t stock[2352] = {}, sector[2352];
    std::memset(stock + 1, 0xFF, 10);
    stock[15] = 2;
    stock[18] = stock[22] = 0x08;
    std::memcpy(sector, stock, sizeof sector);
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(lba, 1, sector, sizeof sector);
    const std::string err = testing::internal::GetCapturedStderr();
    // The first write's guard held, yet its bytes are not there either: one failed guard leaves
    // the whole sector as it was read.
    EXPECT_EQ(std::memcmp(sector, stock, sizeof sector), 0) << "the sector was half-patched";
    EXPECT_NE(err.find("rejected at LBA 5+8 (expected-byte guard failed; disc overlay disabled)"), std::string::npos)
        << err;
    // From then on no sector changes and file reads through the layer fail.
    EXPECT_EQ(read_through("DATA/BIG.BIN"), "<unreadable>");
    std::memcpy(sector, stock, sizeof sector);
    // User data starts at byte 24 of a raw Mode 2 Form 1 sector, so this puts ffff where the
    // second guard looks. Both guards would now hold, and the unchanged sector proves that the
    // layer is off.
    sector[24 + 8] = sector[24 + 9] = 0xFF;
    const std::string before(reinterpret_cast<char*>(sector), sizeof sector);
    mod_runtime_patch_disc_sector(lba, 1, sector, sizeof sector);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), sizeof sector), before);
}

}  // namespace
