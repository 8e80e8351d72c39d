// The Memory Card Manager: card images checked and edited in memory, the
// card service's drafts, backups and refusals, and the manager's window
// driven by the automation script over a save a guest program wrote through
// the BIOS.
#include <sys/stat.h>

#include <cstring>

#include "launcher/cards/card_image.h"
#include "launcher/cards/card_service.h"
#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

constexpr size_t F = card_image::kFrame, B = card_image::kBlock;

void seal(std::string& c, int frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < F - 1; ++i) x ^= uint8_t(c[frame * F + i]);
    c[frame * F + F - 1] = char(x);
}

// A card with one save per name; each save takes `blocks` blocks of a byte pattern.
std::string card_with(const std::vector<std::string>& names, int blocks = 1) {
    std::string c = card_image::formatted();
    int slot = 1;
    for (const std::string& n : names)
        for (int b = 0; b < blocks; ++b, ++slot) {
            const size_t at = slot * F;
            std::memset(&c[at], 0, F);
            c[at] = char(b == 0 ? 0x51 : b + 1 == blocks ? 0x53 : 0x52);
            if (b == 0) {
                const uint32_t size = uint32_t(blocks * B);
                std::memcpy(&c[at + 4], &size, 4);
                std::memcpy(&c[at + 10], n.data(), n.size());
            }
            const uint16_t next = b + 1 < blocks ? uint16_t(slot) : 0xFFFF;
            c[at + 8] = char(next & 0xFF), c[at + 9] = char(next >> 8);
            seal(c, slot);
            for (size_t i = 0; i < B; ++i) c[slot * B + i] = char(n[0] + i + b);
        }
    return c;
}

struct Service {
    const CardServiceApi* api = vantro_card_service_api();
    void* h = api->create();
    char why[1024] = "";
    ~Service() { api->destroy(h); }
    bool run(int op, int slot, const std::string& path = "", uint64_t value = 0, int target = 0) {
        CardRequest r{op, slot, target, 0, value, api->snapshot(h, slot)->revision, path.c_str()};
        return api->command(h, &r, why, sizeof why) != 0;
    }
    const CardSnapshot& at(int slot) { return *api->snapshot(h, slot); }
};

}  // namespace

TEST(CardImage, TheStructureCheckFindsEachKindOfDamage) {
    const std::string good = card_with({"BASLUS-00001A", "BASLUS-00002B"}, 2);
    ASSERT_EQ(card_image::check_structure(good), "");
    struct Case {
        const char* name;
        void (*spoil)(std::string&);
    } cases[] = {
        {"a directory frame's checksum", [](std::string& c) { c[1 * F + 20] ^= 1; }},
        {"a chain that points at a free block", [](std::string& c) { c[1 * F + 8] = 9, seal(c, 1); }},
        {"a middle block of no save", [](std::string& c) { c[7 * F] = char(0x52), seal(c, 7); }},
        {"an unknown block state", [](std::string& c) { c[8 * F] = char(0x77), seal(c, 8); }},
        {"a remapped sector", [](std::string& c) { std::memset(&c[16 * F], 0, 4), seal(c, 16); }},
        {"no card header", [](std::string& c) { c[0] = 'X'; }},
    };
    for (const Case& k : cases) {
        std::string c = good;
        k.spoil(c);
        EXPECT_NE(card_image::check_structure(c), "") << k.name;
    }
}

TEST(CardImage, CopyDeleteAndSingleSaveFilesKeepTheBlocks) {
    const std::string src = card_with({"BASLUS-00001SAVE"}, 3);
    std::string dst = card_with({"BISLPS-00002X"});
    ASSERT_EQ(card_image::copy_save(src, 1, &dst, false), "");
    EXPECT_EQ(card_image::check_structure(dst), "");
    const auto saves = card_image::saves(dst);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].file_name, "BASLUS-00001SAVE");
    EXPECT_EQ(saves[1].blocks, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(saves[1].region, "America");
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(dst.compare(size_t(2 + b) * B, B, src, size_t(1 + b) * B, B), 0) << "block " << b;
    EXPECT_EQ(card_image::used_mask(dst), 0b1111);
    // The same name twice, and a card without room, are refused and change nothing.
    const std::string before = dst;
    EXPECT_NE(card_image::copy_save(src, 1, &dst, false), "");
    std::string full = card_with({"A", "B", "C", "D", "E"}, 3);
    EXPECT_NE(card_image::copy_save(src, 1, &full, false).find("no room"), std::string::npos);
    EXPECT_EQ(dst, before);
    // A single-save file carries the save to another card unchanged.
    std::string mcs, other = card_image::formatted();
    ASSERT_EQ(card_image::export_single(dst, 2, &mcs), "");
    EXPECT_EQ(mcs.size(), F + 3 * B);
    ASSERT_EQ(card_image::import_single(mcs, &other), "");
    EXPECT_EQ(card_image::check_structure(other), "");
    EXPECT_EQ(other.compare(B, 3 * B, src, B, 3 * B), 0);
    EXPECT_NE(card_image::import_single(std::string(300, 'x'), &other), "") << "not a single save";
    // Deleting frees every block of the chain.
    ASSERT_EQ(card_image::delete_save(&dst, 2), "");
    EXPECT_EQ(card_image::used_mask(dst), 0b1);
    EXPECT_EQ(card_image::check_structure(dst), "");
}

// A save's name from inside a file becomes a plain file name when it comes in.
TEST(CardImage, ImportedNamesBecomePlainFileNames) {
    const struct {
        const char* inside;
        const char* plain;
    } cases[] = {
        {"BASLUS-00001SAVE", "BASLUS-00001SAVE"},  // a name a game writes is kept
        {"../../../../tmp/x", "___.._.._.._tmp_x"},
        {"/etc/cron.d/relx", "_etc_cron.d_relx"},
        {"..\\win\\x", "___win_x"},
        {".hidden", "_hidden"},
        {"a\x01"
         "b",
         "a_b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_image::plain_file_name(c.inside), c.plain) << c.inside;
        std::string mcs, card = card_image::formatted();
        ASSERT_EQ(card_image::export_single(card_with({c.inside}), 1, &mcs), "") << c.inside;
        ASSERT_EQ(card_image::import_single(mcs, &card), "") << c.inside;
        EXPECT_EQ(card_image::check_structure(card), "") << c.inside;
        ASSERT_EQ(card_image::saves(card).size(), 1u);
        EXPECT_EQ(card_image::saves(card)[0].file_name, c.plain) << c.inside;
    }
    EXPECT_EQ(card_image::plain_file_name(""), "SAVE");
}

struct CardServiceTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("psxv-cardsvc-" + std::to_string(getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "b1");
        fs::create_directories(dir / "b2");
    }
    void TearDown() override {
        chmod((dir / "ro.mcd").c_str(), 0644);
        fs::remove_all(dir);
    }
    std::string put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(CardServiceTest, DraftsChangeDiskFilesOnlyWhenSavedWithBackups) {
    const std::string c1 = put("c1.mcd", card_with({"BASLUS-00001A"})), c2 = put("c2.mcd", card_image::formatted());
    Service s;
    ASSERT_TRUE(s.run(CARD_OP_OPEN, 0, c1)) << s.why;
    ASSERT_TRUE(s.run(CARD_OP_OPEN, 1, c2)) << s.why;
    EXPECT_FALSE(s.at(1).dirty);
    ASSERT_TRUE(s.run(CARD_OP_COPY, 0, "", 0, 1)) << s.why;
    EXPECT_TRUE(s.at(1).dirty);
    EXPECT_EQ(s.at(1).free_blocks, 14);
    EXPECT_TRUE(slurp(c2) == card_image::formatted()) << "the disk file waits for Save Card";
    // Saving needs two different backup folders first.
    EXPECT_FALSE(s.run(CARD_OP_SAVE, 1));
    EXPECT_NE(std::string(s.why).find("backup"), std::string::npos) << s.why;
    ASSERT_TRUE(s.run(CARD_OP_BACKUP_PRIMARY, 0, (dir / "b1").string())) << s.why;
    EXPECT_FALSE(s.run(CARD_OP_BACKUP_SECONDARY, 0, (dir / "b1/.").string())) << "the same folder twice";
    ASSERT_TRUE(s.run(CARD_OP_BACKUP_SECONDARY, 0, (dir / "b2").string())) << s.why;
    ASSERT_TRUE(s.run(CARD_OP_SAVE, 1)) << s.why;
    EXPECT_FALSE(s.at(1).dirty);
    EXPECT_EQ(card_image::saves(slurp(c2)).size(), 1u);
    for (const char* b : {"b1", "b2"}) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir / b)) {
            EXPECT_TRUE(slurp(e.path()) == card_image::formatted());
            ++n;
        }
        EXPECT_EQ(n, 1) << b << ": the file the save replaced, once";
    }
    // Save As never replaces a file; a stale revision edits nothing.
    EXPECT_FALSE(s.run(CARD_OP_SAVE_AS, 1, c1));
    CardRequest stale{CARD_OP_DELETE, 1, 0, 1, 0, s.at(1).revision - 1, ""};
    EXPECT_FALSE(s.api->command(s.h, &stale, s.why, sizeof s.why));
    EXPECT_EQ(s.at(1).save_count, 1u);
    // A card file that cannot be written in place is saved only under a new name.
    const std::string ro = put("ro.mcd", card_image::formatted());
    chmod(ro.c_str(), 0444);
    ASSERT_TRUE(s.run(CARD_OP_OPEN, 1, ro)) << s.why;
    EXPECT_FALSE(s.at(1).writable);
    ASSERT_TRUE(s.run(CARD_OP_COPY, 0, "", 0, 1)) << s.why;
    EXPECT_FALSE(s.run(CARD_OP_SAVE, 1));
    EXPECT_STREQ(s.why, "Disk file is read-only: use Save Card As.");
    ASSERT_TRUE(s.run(CARD_OP_SAVE_AS, 1, (dir / "new.mcd").string())) << s.why;
    EXPECT_EQ(card_image::saves(slurp(dir / "new.mcd")).size(), 1u);
}

TEST_F(CardServiceTest, ADamagedCardOpensButCannotBeEdited) {
    std::string bad = card_with({"BASLUS-00001A"});
    bad[1 * F + 30] ^= 4;  // checksum no longer matches
    const std::string p = put("bad.mcd", bad), ok = put("ok.mcd", card_with({"BASLUS-00002B"}));
    Service s;
    ASSERT_TRUE(s.run(CARD_OP_OPEN, 0, p)) << s.why;
    EXPECT_FALSE(s.at(0).structure_ok);
    EXPECT_NE(std::string(s.at(0).message), "");
    ASSERT_TRUE(s.run(CARD_OP_OPEN, 1, ok));
    EXPECT_FALSE(s.run(CARD_OP_COPY, 1, "", 0, 0)) << "a copy onto the damaged card";
    EXPECT_FALSE(s.run(CARD_OP_OPEN, 1, put("short.mcd", "MC"))) << "not 128 KiB";
    EXPECT_EQ(std::string(s.at(1).path), ok) << "a failed open keeps the slot's card";
}

struct CardManagerWindow : LauncherWindow {
    std::string dev(const std::string& args) {
        const std::string out = (dir / "dev.out").string();
        const int rc = std::system(("'" PSXV_DEV_BIN "' " + args + " > '" + out + "' 2>&1").c_str());
        return (rc == 0 ? "" : "FAILED ") + slurp(out);
    }
    // Two blank cards; card 1 then holds the save a guest program writes through the BIOS.
    void two_cards_one_save(const std::string& c1, const std::string& c2) {
        ASSERT_EQ(dev("memcard format '" + c1 + "'").rfind("FAILED", 0), std::string::npos);
        ASSERT_EQ(dev("memcard format '" + c2 + "'").rfind("FAILED", 0), std::string::npos);
        ASSERT_EQ(dev("run-exe '" PSXV_GUEST_DIR "/card_file.exe' --bios bundled --frames 200 --memcard1 '" + c1 + "'")
                      .rfind("FAILED", 0),
                  std::string::npos);
        ASSERT_EQ(card_image::saves(slurp(c1)).size(), 1u);
    }
};

TEST_F(CardManagerWindow, CopiesAGuestSaveToCard2AndDeletesIt) {
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    ASSERT_NO_FATAL_FAILURE(two_cards_one_save(c1, c2));
    const std::string blank = slurp(c2);
    fs::create_directories(dir / "bk1");
    fs::create_directories(dir / "bk2");
    const std::string cards = "card-path:0:" + c1 + ";card-path:1:" + c2 + ";";
    const std::string backups =
        "cards-backup:0:" + (dir / "bk1").string() + ";cards-backup:1:" + (dir / "bk2").string() + ";";
    // Opened and closed untouched, then a copy undone by a delete: no question either time.
    // After a real copy the close asks; the draft is then saved.
    int status = -1;
    std::string log =
        run("wait:3;" + cards +
                "cards-open;wait:2;cards-close;wait:2;cards-dump;"
                "cards-open;cards-select:0:0;cards-copy:0;cards-select:1:0;cards-delete:1;cards-delete-confirm;"
                "wait:2;cards-close;wait:2;cards-dump;"
                "cards-open;cards-select:0:0;cards-copy:0;wait:2;shot:copied.png;cards-close;wait:3;"
                "shot:asking.png;cards-dump;cards-keep;" +
                backups + "cards-save:1;cards-save-confirm;wait:2;cards-dump;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    const size_t first = log.find("[dbg] cards open=0 guard=0 asking=0");
    ASSERT_NE(first, std::string::npos) << "an untouched manager closes at once\n" << log;
    EXPECT_NE(log.find("[dbg] cards open=0 guard=0 asking=0", first + 10), std::string::npos)
        << "a copy undone by a delete is no change\n"
        << log;
    EXPECT_TRUE(has(log, "[dbg] cards open=1 guard=3 asking=1")) << "a real change is asked about\n" << log;
    EXPECT_TRUE(has(log, "notice=Memory Card 2 saved. Backups verified.")) << log;
    const Picture copied(dir / "copied.png"), asking(dir / "asking.png");
    ASSERT_NE(copied.px, nullptr);
    ASSERT_NE(asking.px, nullptr);
    // Probes: the used first block of each pane in the block colour; the question dims the window.
    EXPECT_GT(copied.count_near(0, 0, copied.w / 2, copied.h, 0x3CA082, 4), 100) << "card 1's used block";
    EXPECT_GT(copied.count_near(copied.w / 2, 0, copied.w, copied.h, 0x3CA082, 4), 100) << "card 2's copied block";
    EXPECT_GT(asking.brightness(40, 560, 400, 600), copied.brightness(40, 560, 400, 600) + 10)
        << "the unsaved-changes dialog's dim";

    // Both cards pass the card checks and hold the save's block byte for byte.
    for (const std::string& c : {c1, c2}) {
        const std::string out = dev("memcard summary '" + c + "'");
        EXPECT_TRUE(has(out, "\"valid\":1,\"used_blocks\":1,")) << c << ": " << out;
        EXPECT_EQ(card_image::check_structure(slurp(c)), "") << c;
    }
    const std::string a = slurp(c1), b = slurp(c2);
    EXPECT_EQ(a.compare(B, B, b, B, B), 0) << "the save's block";
    EXPECT_EQ(a.compare(F, F, b, F, F), 0) << "its directory frame";
    EXPECT_TRUE(slurp(fs::directory_iterator(dir / "bk1")->path()) == blank) << "the card before the save, backed up";

    // A second run deletes it again; a failed open of another card ends its question.
    log = run(
        "wait:3;" + cards + "cards-open;" + backups +
            "cards-select:1:0;cards-delete:1;cards-delete-confirm;cards-open-file:1:" + (dir / "missing.mcd").string() +
            ";wait:2;cards-dump;cards-discard;wait:2;cards-dump;"
            "cards-select:1:0;cards-delete:1;cards-delete-confirm;cards-save:1;cards-save-confirm;wait:2;cards-dump;"
            "quit",
        "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] cards open=1 guard=1 asking=1")) << "opening over a dirty draft asks\n" << log;
    EXPECT_TRUE(has(log, "[dbg] cards open=1 guard=0 asking=0 notice=The card file does not exist")) << log;
    EXPECT_TRUE(has(log, "notice=Memory Card 2 saved. Backups verified.")) << log;
    EXPECT_TRUE(has(dev("memcard summary '" + c2 + "'"), "\"used_blocks\":0,")) << "the save's block is free again";
    EXPECT_TRUE(slurp(c1) == a) << "card 1 is untouched";
}

// The save panel's New writes a blank card only where no file is; switching a card off reaches settings.toml.
TEST_F(CardManagerWindow, NewCardNeverReplacesAFileAndASwitchedOffCardIsKept) {
    const std::string old = (dir / "old.mcd").string(), fresh = (dir / "fresh.mcd").string();
    std::ofstream(old, std::ios::binary) << std::string(131072, 'S');
    const std::string before = slurp(old);
    int status = -1;
    const std::string log =
        run("wait:3;new-card-at:0:" + old + ";new-card-at:0:" + fresh + ";card-enable:1;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] new card at 0: -1 A file is already there")) << log;
    EXPECT_TRUE(slurp(old) == before) << "the file that was there is untouched";
    EXPECT_TRUE(has(log, "[dbg] new card at 0: 1 New memory card created. path=" + fresh)) << log;
    EXPECT_EQ(slurp(fresh).substr(0, 2), "MC");
    EXPECT_TRUE(has(dev("memcard summary '" + fresh + "'"), "\"valid\":1,\"used_blocks\":0,"));
    write("read.py", "import tomllib\nprint(tomllib.load(open('settings.toml', 'rb'))['memcard'])\n");
    EXPECT_EQ(std::system(("cd '" + dir.string() + "' && python3 read.py > py.out 2>&1").c_str()), 0);
    EXPECT_TRUE(has(slurp(dir / "py.out"), "'enable2': False")) << slurp(dir / "py.out");
}

// The export proposes the save's own name beside the card; a name typed over the
// disc image asks first with the file's name and kind, on a button that was not
// under the pointer, and the disc is never written. A hostile name from an
// imported single save reaches no path.
TEST_F(CardManagerWindow, ExportNeverWritesOverTheDiscWithoutAsking) {
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    ASSERT_NO_FATAL_FAILURE(two_cards_one_save(c1, c2));
    const auto saves = card_image::saves(slurp(c1));
    const std::string name = saves[0].file_name, disc = (dir / "x.iso").string(),
                      mcs = (dir / (name + ".mcs")).string();
    std::string hostile;
    ASSERT_EQ(card_image::export_single(card_with({"../../../../tmp/x"}), 1, &hostile), "");
    write("hostile.mcs", hostile);
    // A stand-in desktop picker answers the import with the hostile file; its save
    // dialog cannot run, so the export goes to the built-in browser.
    write("bin/zenity",
          "#!/bin/sh\ncase \"$*\" in *--save*) exit 255;; esac\necho '" + (dir / "hostile.mcs").string() + "'\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    const std::string iso = slurp(disc);
    int status = -1;
    const std::string log =
        run("wait:3;rom:" + disc + ";card-path:0:" + c1 + ";card-path:1:" + c2 +
                ";cards-open;cards-select:0:0;cards-export:0;wait:3;browser-dump;"
                "browser-name:" +
                disc +
                ";wait:1;browser-accept;wait:2;browser-dump;shot:asks.png;"
                "browser-accept;wait:2;browser-dump;"
                "browser-name:" +
                mcs +
                ";wait:1;browser-accept;wait:2;cards-dump;"
                "cards-export:0;wait:3;browser-accept;wait:2;browser-dump;browser-replace;wait:2;cards-dump;"
                "cards-import:1;wait:3;cards-dump;cards-select:1:0;cards-export:1;wait:3;browser-dump;quit",
            "", &status);
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(
        log, "[dbg] browser title=Export PS1 save folder=" + dir.string() + " name=" + mcs + " message= question=\n"))
        << "the save's name beside the card\n"
        << log;
    EXPECT_TRUE(has(log, "question=x.iso already exists: it is a disc image (")) << log;
    EXPECT_TRUE(has(log, "It is not of the kind saved here: PS1 single saves")) << log;
    EXPECT_TRUE(has(log, "message=Nothing was written. Choose another name. question=\n"))
        << "the first button keeps the file\n"
        << log;
    EXPECT_TRUE(slurp(disc) == iso) << "the disc image is unchanged";
    EXPECT_TRUE(has(log, "question=" + name + ".mcs already exists: it is a PS1 single save (8.1 KiB). Replace it?"))
        << log;
    EXPECT_TRUE(has(log, "notice=MCS exported.")) << log;
    EXPECT_EQ(slurp(mcs).size(), F + B);
    EXPECT_TRUE(has(log, "[dbg] card2 loaded=1 dirty=1 free=14 saves=1 [___.._.._.._tmp_x 1]")) << log;
    EXPECT_TRUE(has(log, "name=" + (dir / "___.._.._.._tmp_x.mcs").string() + " message=")) << log;
    // The question is drawn in the warning colour, with Replace away from the first button.
    const Picture asks(dir / "asks.png");
    ASSERT_NE(asks.px, nullptr);
    EXPECT_GT(asks.count_near(0, asks.h / 2, asks.w, asks.h, 0xF5B23C, 30), 200) << "the Replace button";
}

// The manager's close box and Esc close it; with an unsaved draft both ask first.
TEST_F(CardManagerWindow, TheCloseBoxAndEscCloseIt) {
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    ASSERT_NO_FATAL_FAILURE(two_cards_one_save(c1, c2));
    const std::string cards = "card-path:0:" + c1 + ";card-path:1:" + c2 + ";";
    int status = -1;
    // The close box sits at the right of the title bar of the 920 x 736 launcher's manager.
    const std::string log = run("wait:3;" + cards +
                                    "cards-open;wait:3;click:881,29;wait:3;cards-dump;"
                                    "cards-open;wait:3;key:Escape;wait:3;cards-dump;"
                                    "cards-open;cards-select:0:0;cards-copy:0;wait:2;key:Escape;wait:3;cards-dump;"
                                    "cards-discard;wait:3;cards-dump;quit",
                                "", &status);
    ASSERT_EQ(status, 0) << log;
    size_t at = 0;
    for (const char* want : {"[dbg] cards open=0 guard=0", "[dbg] cards open=0 guard=0",
                             "[dbg] cards open=1 guard=3 asking=1", "[dbg] cards open=0 guard=0"}) {
        at = log.find(want, at);
        ASSERT_NE(at, std::string::npos) << want << "\n" << log;
        ++at;
    }
    EXPECT_EQ(card_image::saves(slurp(c2)).size(), 0u) << "the discarded copy is not written";
}

// Saving a card asks for the two backup folders before its confirmation, and the folders
// chosen once are kept for the next start.
TEST_F(CardManagerWindow, BackupFoldersAreAskedForFirstAndKept) {
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    ASSERT_NO_FATAL_FAILURE(two_cards_one_save(c1, c2));
    fs::create_directories(dir / "bk1");
    fs::create_directories(dir / "bk2");
    const std::string cards = "card-path:0:" + c1 + ";card-path:1:" + c2 + ";cards-open;cards-select:0:0;cards-copy:0;";
    int status = -1;
    std::string log =
        run("wait:3;" + cards + "cards-save:1;wait:2;cards-dump;cards-backup:0:" + (dir / "bk1").string() +
                ";cards-backup:1:" + (dir / "bk2").string() + ";cards-discard;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "asking=0 notice=Choose both backup folders (Backup locations, above) before saving a card."))
        << "refused before the confirmation\n"
        << log;
    EXPECT_EQ(card_image::saves(slurp(c2)).size(), 0u);
    log = run("wait:3;" + cards + "cards-save:1;cards-save-confirm;wait:2;cards-dump;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "notice=Memory Card 2 saved. Backups verified.")) << "the folders came back\n" << log;
    EXPECT_EQ(card_image::saves(slurp(c2)).size(), 1u);
    EXPECT_FALSE(fs::is_empty(dir / "bk2"));
}

// With a desktop picker, the manager's folder and save-as requests go to it (a
// stand-in that writes down how it was asked): the two backup folders are chosen
// there and Save Card As writes the card to the name it answers.
TEST_F(CardManagerWindow, BackupFoldersAndSaveAsUseTheDesktopPicker) {
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    ASSERT_NO_FATAL_FAILURE(two_cards_one_save(c1, c2));
    fs::create_directories(dir / "bkA");
    fs::create_directories(dir / "bkB");
    const std::string d = dir.string();
    write("bin/zenity",
          "#!/bin/sh\necho \"$*\" >> '" + d +
              "/asked.txt'\ncase \"$*\" in\n"
              "*--directory*) if [ -e '" +
              d + "/once' ]; then echo '" + d + "/bkB'; else touch '" + d + "/once'; echo '" + d +
              "/bkA'; fi;;\n*--save*) echo '" + d + "/saved.mcd';;\n*) exit 1;;\nesac\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    int status = -1;
    // At 1280x800: the backup header, its two Choose buttons, then card 1's Save Card As.
    const std::string log =
        run("wait:3;size:1280x800;rom:" + (dir / "x.iso").string() + ";card-path:0:" + c1 + ";card-path:1:" + c2 +
                ";cards-open;wait:5;click:200,113;wait:3;click:298,173;wait:3;"
                "click:316,199;wait:3;click:469,309;wait:3;cards-save-confirm;wait:3;cards-dump;quit",
            "", &status);
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(status, 0) << log;
    const std::string asked = slurp(dir / "asked.txt");
    EXPECT_EQ(asked,
              "--file-selection --directory --title=Memory card backup folder\n"
              "--file-selection --directory --title=Memory card backup folder\n"
              "--file-selection --save --confirm-overwrite --title=Save Card As --file-filter=PS1 memory cards | "
              "*.mcd *.MCD *.mcr *.MCR *.mc *.MC *.srm *.SRM\n")
        << log;
    EXPECT_TRUE(has(log, "notice=Memory Card 1 saved. Backups verified.")) << log;
    EXPECT_EQ(slurp(dir / "saved.mcd"), slurp(c1)) << log;
    const std::string ini = slurp(dir / "config.ini");
    EXPECT_TRUE(has(ini, "Primary = " + d + "/bkA") && has(ini, "Secondary = " + d + "/bkB")) << ini;
}
