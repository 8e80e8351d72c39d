// Card files the way players keep them: behind a link, write-protected, a
// folder where a card should be, a card that cannot be made. The guest saves
// a sector through the byte protocol (sio_card_save); the card behind a link
// gets the save, protection is honoured, and every failure is named once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "psx_sio.h"
#include "tests/host/host_test_util.h"

using host_test::read_file;
using host_test::run_capture;
using host_test::ScratchDir;

namespace {

namespace fs = std::filesystem;

const std::string kDev = PSXV_DEV_BIN;

struct Save {
    int status;
    std::string out;
    uint8_t end_byte;  // what the card answered the good write: 'G' saved, 'N' refused
};

Save save_through(const std::string& card, const ScratchDir& dir) {
    const std::string result = dir.file("r.bin");
    fs::remove(result);
    Save s{};
    s.status = run_capture({kDev, "run-exe", std::string(PSXV_GUEST_DIR) + "/sio_card_save.exe", "--cycles",
                            "200000000", "--memcard1", card, "--ram-dump", "0x80100000:8:" + result},
                           &s.out, 60, environ, true);
    const std::string r = read_file(result);
    s.end_byte = r.empty() ? 0 : uint8_t(r[0]);
    return s;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

std::string sector64(const std::string& img) { return img.size() >= 65 * 128 ? img.substr(64 * 128, 128) : ""; }

TEST(MemcardOutside, ACardBehindALinkIsSavedToItsTarget) {
    ScratchDir dir;
    fs::create_directories(dir.file("real"));
    const std::string real = dir.file("real/c.mcd"), link = dir.file("link.mcd");
    ASSERT_EQ(run_capture({kDev, "memcard", "format", real}, nullptr), 0);
    const std::string blank = read_file(real);
    fs::create_symlink("real/c.mcd", link);
    const Save s = save_through(link, dir);
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.end_byte, 0x47) << s.out;
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    const std::string saved = read_file(real);
    ASSERT_EQ(saved.size(), MEMCARD_BYTES);
    EXPECT_NE(sector64(saved), sector64(blank)) << "the real card got the save";
    EXPECT_EQ(uint8_t(saved[64 * 128 + 1]), uint8_t(1 * 7 + 0x35));
    EXPECT_EQ(dir.others({"real", "link.mcd", "r.bin"}), std::vector<std::string>{}) << "no stray files";
}

// A write-protected card, directly or behind a link: the game is told the save
// failed, the bytes stay, and the host says why once for all the writes.
TEST(MemcardOutside, AReadOnlyCardIsLeftAloneAndTheFailureNamedOnce) {
    for (bool via_link : {false, true}) {
        SCOPED_TRACE(via_link ? "behind a link" : "direct");
        ScratchDir dir;
        const std::string card = dir.file("c.mcd");
        ASSERT_EQ(run_capture({kDev, "memcard", "format", card}, nullptr), 0);
        const std::string blank = read_file(card);
        ASSERT_EQ(::chmod(card.c_str(), 0444), 0);
        std::string given = card;
        if (via_link) {
            given = dir.file("l.mcd");
            fs::create_symlink("c.mcd", given);
        }
        const Save s = save_through(given, dir);
        ASSERT_EQ(s.status, 0) << s.out;
        EXPECT_EQ(s.end_byte, 0x4E) << "the game sees the failure\n" << s.out;
        EXPECT_EQ(read_file(card), blank);
        EXPECT_EQ(fs::status(card).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_EQ(count(s.out, "psxvantro: memory card 1 (" + given + "): not saved: the card file is read-only\n"), 1u)
            << s.out;
        if (via_link) EXPECT_TRUE(fs::is_symlink(given));
    }
}

// What cannot be a card is named with its path and reason, and nothing is made in its place.
TEST(MemcardOutside, UnusableCardPathsAreNamed) {
    ScratchDir dir;
    fs::create_directories(dir.file("folder.mcd"));
    host_test::write_file(dir.file("plain"), "x");
    fs::create_symlink("gone/c.mcd", dir.file("dangling.mcd"));
    const struct {
        std::string path, says;
    } cases[] = {
        {dir.file("folder.mcd"), "is a folder, not a card file"},
        {dir.file("plain/c.mcd"), "cannot be opened: Not a directory"},
        {dir.file("dangling.mcd"), "cannot be created: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Save s = save_through(c.path, dir);
        EXPECT_EQ(s.status, 0) << s.out;
        EXPECT_EQ(count(s.out, "psxvantro: memory card 1 (" + c.path + "): " + c.says), 1u) << s.out;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder.mcd")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder.mcd")));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.mcd")));
    EXPECT_FALSE(fs::exists(dir.file("gone")));
}

}  // namespace
