/*
 * Builds small packs in a temporary folder and checks the result, path and message the installer's
 * validator returns for them. The first test takes one pack through successive states, each step
 * altering the files the previous one left, so its order matters. The second checks that an
 * ambiguous parent folder is refused.
 */
#include <gtest/gtest.h>

// Install validation of replacements packs.
#include "enhance/hdtex/hdtex_validate.h"
#include "hdtex_test_util.h"

using namespace hdtest;

namespace {

struct Outcome {
    int result;
    std::string path, message;
};

// Both buffers are turned into strings whatever the result, so the validator has to terminate them
// on failure too.
Outcome validate(const fs::path& folder, const char* game = "ABCD-12345") {
    char path[4096], msg[1024];
    const int r = gpu_hd_textures_validate_install(folder.string().c_str(), game, path, sizeof path, msg, sizeof msg);
    return {r, path, msg};
}

// The trailing 64x32 is the size that images are scaled against: 256x128 is 4x both ways and
// passes, while 256x64 is 4x by 2x and is refused.
const char* kName = "texpage-C16-0123456789ABCDEF-256x256-0-0-64x32";

void image(const fs::path& p, const char* size) {
    fs::create_directories(p.parent_path());
    run(std::string("convert -size ") + size + " xc:orange PNG32:" + q(p));
}

}  // namespace

TEST(HdTexValidate, FindsThePackAndChecksEveryImage) {
    TempDir dir;
    // With no texture-pack.toml here, only the folder name carries the game id; it matches
    // ABCD-12345 despite case and separator.
    const fs::path pack = dir / "abcd_12345";
    image(pack / "replacements" / (std::string(kName) + ".PNG"), "256x128");
    hdtest::write_file(pack / "replacements" / "notes.gif", "x");
    for (const fs::path& pick : {pack, pack / "replacements", dir.path}) {
        const Outcome o = validate(pick);
        EXPECT_EQ(o.result, 1) << o.message;
        EXPECT_EQ(o.path, pack.string());
        EXPECT_EQ(o.message, "Installed - 1 validated images; target ABCD-12345. Asset coverage depends on the pack.");
    }
    EXPECT_EQ(validate(pack, "ABCD-12346").message.rfind("Not installed - Incompatible or unidentified pack", 0), 0u);
    image(pack / "replacements" / (std::string(kName) + ".png"), "256x64");
    fs::remove(pack / "replacements" / (std::string(kName) + ".PNG"));
    EXPECT_EQ(validate(pack).message,
              "Not installed - Replacement image has an incompatible scale: " + std::string(kName) + ".png");
    hdtest::write_file(pack / "replacements" / (std::string(kName) + ".png"), "");
    EXPECT_EQ(validate(pack).message, "Not installed - Replacement image exceeds installer limits.");
    // Only notes.gif remains, which does not count as a replacement.
    fs::remove(pack / "replacements" / (std::string(kName) + ".png"));
    EXPECT_EQ(validate(pack).message, "No texture pack installed");
    EXPECT_EQ(validate(dir / "missing").message, "No texture pack installed - selected folder is missing.");
}

TEST(HdTexValidate, TwoDeclaringPacksAreRefused) {
    TempDir dir;
    for (const char* sub : {"one", "two"}) {
        image(dir / sub / "replacements" / (std::string(kName) + ".png"), "64x32");
        hdtest::write_file(dir / sub / "texture-pack.toml", "game_ids = [\"abcd 12345\"]\n");
    }
    EXPECT_EQ(validate(dir.path).message,
              "Not installed - Several compatible packs found; select the desired pack folder.");
    EXPECT_EQ(validate(dir / "one").result, 1);
}
