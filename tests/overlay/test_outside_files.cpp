// The product binary against files planted around it: environment files that
// redirect the capture store, and unit libraries in its cache that its own
// compile never published. Nothing planted may run, nothing of the user's may
// be overwritten, and the run ends normally.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "config/game_config.h"
#include "overlay_cache_util.h"

#include <gtest/gtest.h>

using namespace ovtest;

namespace {

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = read_file(p.string());
    return std::string(b.begin(), b.end());
}

// A product folder: bin/ with the program and its BIOS, the demo disc, and a
// project folder whose game.toml turns the overlay cache on.
class ProductFolder : public ::testing::Test {
  protected:
    fs::path dir, bin, project;
    void SetUp() override {
        const fs::path build = fs::path(PSXV_MAIN_BIN).parent_path();
        if (!fs::exists(build / "bios" / "diraruvo.bin"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        dir = fs::temp_directory_path() /
            ("psxv-outside-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        bin = dir / "bin";
        project = dir / "project";
        fs::create_directories(bin / "bios");
        fs::create_directories(project);
        fs::create_directories(dir / "disc");
        fs::copy_file(PSXV_MAIN_BIN, bin / "psxvantro");
        fs::copy_file(build / "bios" / "diraruvo.bin", bin / "bios" / "diraruvo.bin");
        fs::copy_file(fs::path(PSXV_GUEST_DIR) / "demo.exe", dir / "disc" / "SLUS_000.01");
        std::ofstream(dir / "disc" / "SYSTEM.CNF")
            << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        std::ofstream(project / "game.toml") << "[game]\nname = \"psxvantro demo\"\nserial = \"SLUS_000.01\"\n"
                                             << "[runtime]\noverlay_cache = true\n";
        ASSERT_EQ(run("xorriso -as mkisofs -quiet -V PSXV_DEMO -o '" + (dir / "demo.iso").string() + "' '" +
                      (dir / "disc").string() + "'"),
                  0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    // A short headless run from the project folder; its exit status and output.
    int play(std::string* out) {
        return ovtest::run("cd '" + project.string() +
                               "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 "
                               "timeout -k 5 120 '" +
                               (bin / "psxvantro").string() + "' --game '" + (project / "game.toml").string() +
                               "' --disc '" + (dir / "demo.iso").string() + "' --memcard-dir '" +
                               (dir / "cards").string() + "' --headless --exit-at-frame 1200",
                           out);
    }
};

}  // namespace

// An environment file above the program's folder is not read; one in the
// project that names a user's file is refused; one that names a new file is
// used, said in one line, and its capture is taken again at the next start.
TEST_F(ProductFolder, CaptureStoreOutsideFilesNeverReplaceAUsersFile) {
    const std::string notes = "my notes, not a capture\n";
    std::ofstream(dir / "notes.txt") << notes;
    std::ofstream(dir / ".psxvantro.env") << "PSX_OVERLAY_CAPTURES=notes.txt\n";
    std::string out;
    ASSERT_EQ(play(&out), 0) << out;
    EXPECT_NE(out.find("psxvantro: additive overlay capture store = " + (bin / "overlay_captures.json").string() +
                       " (+ .d history)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(text_of(dir / "notes.txt"), notes);

    std::ofstream(project / ".psxvantro.env") << "PSX_OVERLAY_CAPTURES=../notes.txt\n";
    ASSERT_EQ(play(&out), 0) << out;
    EXPECT_NE(out.find("psxvantro: overlay capture store " + (project / "../notes.txt").string() + " (set by " +
                       (project / ".psxvantro.env").string() + ") is not a capture file; using " +
                       (bin / "overlay_captures.json").string() + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(text_of(dir / "notes.txt"), notes);

    std::ofstream(project / ".psxvantro.env") << "PSX_OVERLAY_CAPTURES=caps/store.json\n";
    for (int start = 0; start < 2; start++) {
        ASSERT_EQ(play(&out), 0) << out;
        EXPECT_NE(out.find("psxvantro: additive overlay capture store = " + (project / "caps" / "store.json").string() +
                           " (+ .d history), set by " + (project / ".psxvantro.env").string() + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("is not a capture file"), std::string::npos) << out;
        EXPECT_NE(text_of(project / "caps" / "store.json").find("psxvantro overlay capture"), std::string::npos);
    }
    EXPECT_EQ(text_of(dir / "notes.txt"), notes);
}

// The store's history folder planted as a link to a user's folder: nothing is
// written through it, the refusal names it, and the store itself is still kept.
TEST_F(ProductFolder, CaptureHistoryFolderLinkIsNotFollowed) {
    fs::create_directories(dir / "victim");
    std::ofstream(dir / "victim" / "mine.txt") << "mine\n";
    fs::create_symlink(dir / "victim", project / "new.json.d");
    std::ofstream(project / ".psxvantro.env") << "PSX_OVERLAY_CAPTURES=new.json\n";
    std::string out;
    ASSERT_EQ(play(&out), 0) << out;
    EXPECT_NE(out.find("psxvantro: additive overlay capture store = " + (project / "new.json").string() +
                       " (+ .d history), set by " + (project / ".psxvantro.env").string() + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("psxvantro: ERROR: additive capture history write failed: " + (project / "new.json.d").string() +
                       " [open the history folder (a link or not a folder is refused): errno "),
              std::string::npos)
        << out;
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir / "victim")) entries += e.path().filename() != "mine.txt";
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(text_of(dir / "victim" / "mine.txt"), "mine\n");
}

// Libraries planted in the unit cache, each with a constructor that leaves a
// mark when the library is mapped: no manifest digest, another library's
// digest, a corrupted published library, a file others may write, a folder
// others may write. None is mapped, each is named once, and the cache folder
// ends closed to other users.
TEST_F(ProductFolder, UnitCacheOutsideFilesNeverRunPlantedCode) {
    const PSXVantroV4::GameConfig cfg = PSXVantroV4::load_game_config(project / "game.toml");
    char tag[64];
    overlay_cache_tag(PSXVantroV4::overlay_codegen_config_hash(cfg), tag, sizeof tag);
    const fs::path cache = bin / "cache";
    const fs::path tier = cache / "SLUS_000.01" / "gcc" / PSX_OVERLAY_ARCH_ABI / tag;
    fs::create_directories(tier / "seg-kuseg");
    const fs::path mark = dir / "planted-code-ran";
    write_file((dir / "planted.c").string(),
               "#include <stdio.h>\n__attribute__((constructor)) static void planted(void) {\n"
               "    FILE* f = fopen(\"" +
                   mark.string() +
                   "\", \"a\");\n    if (f) fclose(f);\n}\n"
                   "unsigned overlay_abi(void) { return 0x0002002Fu; }\n");
    const fs::path planted = dir / "planted.so";
    std::string log;
    ASSERT_EQ(run("gcc -shared -fPIC -o '" + planted.string() + "' '" + (dir / "planted.c").string() + "'", &log), 0)
        << log;
    const std::string lib_text = text_of(planted);
    const std::string manifest = manifest_text(1, 0x44);
    const std::string digest = digest_line(planted.string(), manifest);
    ASSERT_TRUE(build_unit("ov_alu", (dir / "real.so").string()));
    const std::string real = text_of(dir / "real.so");

    struct Plant {
        fs::path folder;
        const char* name;
        std::string library, manifest;
        mode_t mode;
        const char* why;
    } plants[] = {
        {tier, "000A0000_00000001", lib_text, manifest, 0700, "its manifest records no digest"},
        {tier, "000A0000_00000002", lib_text, manifest + digest_line((dir / "real.so").string(), manifest), 0700,
         "its bytes differ from the digest its manifest recorded"},
        {tier, "000A0000_00000003", real.substr(0, real.size() / 2) + std::string(64, 'x'),
         manifest + digest_line((dir / "real.so").string(), manifest), 0700,
         "its bytes differ from the digest its manifest recorded"},
        {tier, "000A0000_00000004", lib_text, manifest + digest, 0666, "writable by group or others"},
        {tier / "seg-kuseg", "000A0000_00000005", lib_text, manifest + digest, 0700, "folder writable by others"},
    };
    for (const Plant& p : plants) {
        const fs::path so = p.folder / (std::string(p.name) + ".so");
        write_file(so.string(), p.library);
        write_file((p.folder / (std::string(p.name) + ".ranges")).string(), p.manifest);
        ASSERT_EQ(::chmod(so.c_str(), p.mode), 0);
    }
    ASSERT_EQ(::chmod((tier / "seg-kuseg").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);

    for (int start = 0; start < 2; start++) {
        std::string out;
        EXPECT_EQ(play(&out), 0) << out;
        EXPECT_FALSE(fs::exists(mark)) << out;
        for (const Plant& p : plants) {
            const std::string line =
                "psxvantro: overlay unit " + (p.folder / (std::string(p.name) + ".so")).string() + " refused: " + p.why;
            const size_t at = out.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\n" << out;
            EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said twice: " << line;
        }
        EXPECT_NE(out.find("overlay loader: 0 libraries"), std::string::npos) << out;
        struct stat st;
        ASSERT_EQ(::stat(cache.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

namespace {

// Libraries whose manifests carry a digest that matches them: a planted one,
// one claiming a record made under another user's key (a copied cache), a
// published unit replaced with its digest line updated, a hard link to a file
// outside the cache that holds a good record, and a digest in capitals. Each
// constructor leaves a mark when it runs. Returns the refusal lines to expect.
std::vector<std::string> plant_with_own_digests(const fs::path& tier, const fs::path& work, const fs::path& mark) {
    fs::create_directories(tier);
    fs::create_directories(work / "outside");
    write_file((work / "planted.c").string(),
               "#include <stdio.h>\n__attribute__((constructor)) static void planted(void) {\n"
               "    FILE* f = fopen(\"" +
                   mark.string() +
                   "\", \"a\");\n    if (f) fclose(f);\n}\n"
                   "unsigned overlay_abi(void) { return 0x0002002Fu; }\n");
    std::string log;
    EXPECT_EQ(
        run("gcc -shared -fPIC -o '" + (work / "planted.so").string() + "' '" + (work / "planted.c").string() + "'",
            &log),
        0)
        << log;
    const std::string manifest = manifest_text(1, 0x44);
    auto place = [&](const std::string& name, const std::string& ranges) {
        const fs::path so = tier / (name + ".so");
        fs::copy_file(work / "planted.so", so, fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0700);
        write_file((tier / (name + ".ranges")).string(), ranges);
        return so.string();
    };
    const std::string h = digest_line((work / "planted.so").string(), manifest).substr(0, 67);
    std::vector<std::string> said;
    const std::string prefix = "psxvantro: overlay unit ";
    said.push_back(prefix + place("000A0000_0000000A", manifest + h) +
                   " refused: its manifest holds no record of this user's compile");
    said.push_back(prefix + place("000A0000_0000000B", manifest + h + "T " + std::string(64, 'e') + "\n") +
                   " refused: its manifest's record is not this user's compile of it");
    // Published by this user, then replaced: the digest line follows the new bytes, the record does not.
    const fs::path c = tier / "000A0000_0000000C.so";
    EXPECT_TRUE(build_unit("ov_alu", c.string()));
    const std::string good = digest_line(c.string(), manifest);
    said.push_back(prefix + place("000A0000_0000000C", manifest + h + good.substr(67)) +
                   " refused: its manifest's record is not this user's compile of it");
    // Published by this user, then its guarded ranges changed: the record signs them too.
    const fs::path f = tier / "000A0000_0000000F.so";
    EXPECT_TRUE(build_unit("ov_alu", f.string()));
    write_file((tier / "000A0000_0000000F.ranges").string(),
               manifest_text(1, 0x40) + digest_line(f.string(), manifest));
    said.push_back(prefix + f.string() + " refused: its manifest's record is not this user's compile of it");
    // A good record for the name it has in the cache, on a file that lives elsewhere.
    const fs::path outside = work / "outside" / "000A0000_0000000D.so";
    fs::copy_file(work / "planted.so", outside);
    ::chmod(outside.c_str(), 0700);
    write_file((tier / "000A0000_0000000D.ranges").string(), manifest + digest_line(outside.string(), manifest));
    EXPECT_EQ(::link(outside.c_str(), (tier / "000A0000_0000000D.so").c_str()), 0);
    said.push_back(prefix + (tier / "000A0000_0000000D.so").string() + " refused: a hard link");
    std::string upper = h;
    for (size_t i = 2; i < upper.size(); i++) upper[i] = char(std::toupper(uint8_t(upper[i])));
    said.push_back(prefix + place("000A0000_0000000E", manifest + upper) +
                   " refused: its manifest's digest is not 64 lower-case hex digits");
    return said;
}

void expect_refused_once(const std::string& out, const std::vector<std::string>& said) {
    for (const std::string& line : said) {
        const size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << out;
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said twice: " << line;
    }
}

}  // namespace

TEST_F(ProductFolder, PlantedLibrariesWithTheirOwnDigestNeverRun) {
    const PSXVantroV4::GameConfig cfg = PSXVantroV4::load_game_config(project / "game.toml");
    char tag[64];
    overlay_cache_tag(PSXVantroV4::overlay_codegen_config_hash(cfg), tag, sizeof tag);
    const fs::path tier = bin / "cache" / "SLUS_000.01" / "gcc" / PSX_OVERLAY_ARCH_ABI / tag;
    const fs::path mark = dir / "planted-code-ran";
    const std::vector<std::string> said = plant_with_own_digests(tier, dir / "work", mark);
    for (int start = 0; start < 2; start++) {
        std::string out;
        EXPECT_EQ(play(&out), 0) << out;
        EXPECT_FALSE(fs::exists(mark)) << out;
        expect_refused_once(out, said);
        EXPECT_NE(out.find("overlay loader: 0 libraries"), std::string::npos) << out;
    }
}

// The developer tool's runs map through the same check.
TEST(UnitTrust, PsxvDevRefusesPlantedLibrariesWithTheirOwnDigest) {
    TempDir tmp;
    const fs::path root = fs::path(tmp.path()) / "cache";
    const fs::path mark = fs::path(tmp.path()) / "planted-code-ran";
    const std::vector<std::string> said =
        plant_with_own_digests(tier_folder(root.string()), fs::path(tmp.path()) / "work", mark);
    std::string out;
    EXPECT_EQ(run(std::string(PSXV_DEV_BIN) + " run-exe " + exe_path("ov_alu") + " --stats --overlay-cache '" +
                      root.string() + "'",
                  &out),
              0)
        << out;
    EXPECT_FALSE(fs::exists(mark)) << out;
    expect_refused_once(out, said);
    EXPECT_EQ(count_after(out, " libraries"), 0) << out;
    // This user's own compile of the unit loads.
    ASSERT_FALSE(publish(root.string(), programs()[0]).empty());
    EXPECT_EQ(run(std::string(PSXV_DEV_BIN) + " run-exe " + exe_path("ov_alu") + " --stats --overlay-cache '" +
                      root.string() + "'",
                  &out),
              0);
    EXPECT_EQ(count_after(out, " libraries"), 1) << out;
    EXPECT_FALSE(fs::exists(mark)) << out;
}
