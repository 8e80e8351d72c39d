// The generic runtime's commit: the stock image check, the published
// selection file and the activation identity, recomputed independently.
#include <gtest/gtest.h>

#include "../vmod_test_util.h"

using namespace vmod_test;
using mods_test::quote;
using mods_test::read_file;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;

namespace {

// The identity from the files on disk, written from the description of the
// encoding alone: length-prefixed texts, a tree's files in byte order.
const char* python_identity = R"PY(
import hashlib, os, struct, sys
tag, game, rom, pkg_id, version, pkg_dir, speed, resource = sys.argv[1:9]
buf = bytearray()
def text(t):
    b = t if isinstance(t, bytes) else t.encode()
    buf.extend(struct.pack('<Q', len(b))); buf.extend(b)
def digest(p):
    return hashlib.sha256(open(p, 'rb').read()).hexdigest()
text(tag); text(game); text(rom)
text('package'); text(pkg_id); text(version)
files = {}
for base, dirs, names in os.walk(pkg_dir):
    for n in names:
        full = os.path.join(base, n)
        files[os.path.relpath(full, pkg_dir).encode()] = full
text('directory'); text(str(len(files)))
for rel in sorted(files):
    text(rel); text(digest(files[rel]))
text('feature'); text('main')
text('option'); text('speed'); text(speed)
text('option'); text('mode'); text('false')
text('resource'); text('skin'); text('file'); text(digest(resource))
text('resource'); text('extra'); text('unselected')
sys.stdout.write(hashlib.sha256(bytes(buf)).hexdigest())
)PY";

// Writes the 32 bytes as 64 lower-case digits, high half first (0xAF gives "af"), the form
// Python's hexdigest prints, so the two can be compared as text.
std::string hex_identity(vmod_context* c) {
    uint8_t id[32];
    vmod_identity(c, id);
    std::string s;
    for (uint8_t b : id) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
    return s;
}

// Commits one package with every kind of entry, compares its identity with the script's, then
// changes one input at a time to see whether the identity follows.
TEST(VmodCommit, IdentityMatchesAnIndependentRecomputation) {
    TempDir t("vcommit");
    Stock stock(t.path);
    fs::path root = t / "mods";
    // The script writes nothing for the feature "off", so a disabled feature must leave no trace.
    // The option "mode" names no type or default and is expected to encode as "false"; "extra" is
    // optional and encodes as "unselected".
    const std::string body = feature("main", true) + feature("off", false) +
        "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\ndefault = 2\nmax = 9\n"
        "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"M\"\n"
        "[[resource]]\nfeature = \"main\"\nid = \"skin\"\nlabel = \"Skin\"\n"
        "[[resource]]\nfeature = \"main\"\nid = \"extra\"\nlabel = \"E\"\nrequired = false\n";
    fs::path dir = put_package(root, "pkg", "1.0", manifest("pkg", "1.0", stock.sha, body));
    // In byte order B (0x42) comes before a (0x61). A case-blind sort would swap them and change
    // the hash.
    write_file(dir / "B", "upper");
    write_file(dir / "a", "lower");
    write_file(dir / "sub" / "x.dat", std::string(100000, 'x'));
    write_file(dir / "empty.bin", "");
    write_file(t / "skin.png", "skin bytes");
    // This package has no enabled feature and the script never mentions it, so the identities
    // match only if the commit skips it entirely.
    put_package(root, "nothing-on", "1.0", manifest("nothing-on", "1.0", stock.sha, feature("idle", false)));

    Context c = make_context();
    ASSERT_EQ(vmod_initialize(c.get(), root.c_str(), game.c_str(), stock.sha.c_str()), 1);
    // The resource "skin" has no file yet and is not marked optional, so the commit is refused
    // until a path is set below.
    EXPECT_EQ(vmod_commit(c.get(), stock.path.c_str()), 0);
    EXPECT_STREQ(vmod_error(c.get()), "Resolve the highlighted mod conflicts before Play.");
    // The value differs from the default of 2, so an identity built from defaults would not match
    // the script, which is given 5.
    ASSERT_EQ(vmod_option_set(c.get(), "pkg", "main", "speed", "5"), 1);
    // Two spellings of one file give one identity: only its bytes count.
    const std::string skin_twisted = (t / "." / "mods" / ".." / "skin.png").string();
    ASSERT_EQ(vmod_resource_set(c.get(), "pkg", "main", "skin", skin_twisted.c_str()), 1);
    ASSERT_EQ(vmod_commit(c.get(), stock.path.c_str()), 1) << vmod_error(c.get());
    const std::string first = hex_identity(c.get());

    write_file(t / "identity.py", python_identity);
    // The order must match the script's unpacking of sys.argv[1:9]. The tag, game and hash are not
    // quoted, so each has to be a single shell word.
    auto py = run("python3 " + quote(t / "identity.py") + " " + std::string(VantroMod::identity_domain_tag) + " " +
                  game + " " + stock.sha + " pkg 1.0 " + quote(dir) + " 5 " + quote(t / "skin.png"));
    ASSERT_EQ(py.status, 0) << py.out;
    EXPECT_EQ(first, py.out);

    ASSERT_EQ(vmod_resource_set(c.get(), "pkg", "main", "skin", (t / "skin.png").c_str()), 1);
    ASSERT_EQ(vmod_commit(c.get(), stock.path.c_str()), 1);
    EXPECT_EQ(hex_identity(c.get()), first);
    // The file keeps its length, 99999 + 1 = 100000 bytes, and only its last byte changes. The new
    // identity shows that a commit reads the contents again and does not go by name or size.
    write_file(dir / "sub" / "x.dat", std::string(99999, 'x') + "y");
    ASSERT_EQ(vmod_commit(c.get(), stock.path.c_str()), 1);
    EXPECT_NE(hex_identity(c.get()), first);
    // Disabling the only feature takes the whole package out.
    ASSERT_EQ(vmod_enable(c.get(), "pkg", "main", 0), 1);
    ASSERT_EQ(vmod_commit(c.get(), stock.path.c_str()), 1);
    // With no package active, just the three leading texts remain: the tag, the game and the stock
    // hash. They are hashed here directly, without the script.
    std::vector<uint8_t> bare;
    VantroMod::identity_text(bare, VantroMod::identity_domain_tag);
    VantroMod::identity_text(bare, game);
    VantroMod::identity_text(bare, stock.sha);
    uint8_t expect[32];
    vmod_sha256_compute(bare.data(), bare.size(), expect);
    uint8_t got[32];
    vmod_identity(c.get(), got);
    // The arrays are copied into vectors because EXPECT_EQ on two arrays would compare their
    // addresses.
    EXPECT_EQ(std::vector<uint8_t>(got, got + 32), std::vector<uint8_t>(expect, expect + 32));
}

// Each refusal is followed by a look at what must not have changed: the link's target, the
// committed flag or the published selection file.
TEST(VmodCommit, RefusalsLeaveTheActivationAlone) {
    TempDir t("vcommitfail");
    Stock stock(t.path);
    fs::path root = t / "mods";
    put_package(root, "pkg", "1.0", manifest("pkg", "1.0", stock.sha, feature("main", true)));
    // This context gets its plan from vmod_bind_plan and is never initialised on a catalog, so its
    // commit is refused even though the stock image is the right one.
    Context bound = make_context();
    ASSERT_EQ(vmod_bind_plan(bound.get(), game.c_str(), stock.sha.c_str(), std::string(64, '1').c_str()), 1);
    EXPECT_EQ(vmod_commit(bound.get(), stock.path.c_str()), 0);
    EXPECT_STREQ(vmod_error(bound.get()), "A verified original ROM is required before activating mods.");

    Context c = make_context();
    ASSERT_EQ(vmod_initialize(c.get(), root.c_str(), game.c_str(), stock.sha.c_str()), 1);
    EXPECT_EQ(vmod_commit(c.get(), (t / "absent").c_str()), 0);
    EXPECT_STREQ(vmod_error(c.get()), "Cannot read original image or resource");
    // This file can be read but has another hash, so it gets a different message from the absent
    // one above.
    write_file(t / "other.bin", "not the stock image");
    EXPECT_EQ(vmod_commit(c.get(), (t / "other.bin").c_str()), 0);
    EXPECT_STREQ(vmod_error(c.get()), "The selected ROM does not match this mod catalog target.");

    write_file(t / "elsewhere.toml", "kept");
    // The selection file's place is taken by a link. Writing through it would overwrite "kept" in
    // a file outside the mods root.
    fs::create_symlink(t / "elsewhere.toml", root / "state.toml");
    EXPECT_EQ(vmod_commit(c.get(), stock.path.c_str()), 0);
    EXPECT_STREQ(vmod_error(c.get()), "Mod state paths cannot be links");
    EXPECT_EQ(read_file(t / "elsewhere.toml"), "kept");
    EXPECT_FALSE(c->runtime.committed);
    // The link has to go first, or the commit below would be refused for the same reason.
    fs::remove(root / "state.toml");

    // No byte can be written: the old selection stays whole.
    ASSERT_EQ(vmod_commit(c.get(), stock.path.c_str()), 1);
    const std::string before = read_file(root / "state.toml");
    // The feature is switched off so that the pending selection differs from the published one;
    // otherwise an unchanged file would prove nothing.
    ASSERT_EQ(vmod_enable(c.get(), "pkg", "main", 0), 1);
    {
        // The limit object lives for this block alone, so the commit runs under it and the checks
        // after it do not.
        mods_test::FileSizeLimitZero no_room;
        EXPECT_EQ(vmod_commit(c.get(), stock.path.c_str()), 0);
    }
    EXPECT_STREQ(vmod_error(c.get()), "cannot finish writing mod state");
    EXPECT_EQ(read_file(root / "state.toml"), before);
    EXPECT_TRUE(c->runtime.committed);  // the earlier commit stands
}

TEST(VmodCommit, TreeLimitsAndDigests) {
    TempDir t("vtree");
    std::vector<uint8_t> buf;
    std::string error;
    fs::path wide = t / "wide";
    // 4096 files is the largest tree accepted here; the one added below makes 4097 and is refused.
    for (int i = 0; i < 4096; ++i) write_file(wide / ("f" + std::to_string(i)), "");
    EXPECT_TRUE(VantroMod::identity_content(wide, buf, error));
    write_file(wide / "one-more", "");
    EXPECT_FALSE(VantroMod::identity_content(wide, buf, error));
    EXPECT_EQ(error, "Active mod contents are linked, unsupported, unreadable or exceed package limits");
    fs::path deep = t / "deep", at = deep;
    // Builds sixteen nested folders. A leaf inside the sixteenth is accepted, and one inside a
    // seventeenth is refused.
    for (int level = 0; level < 16; ++level) at /= "d";
    write_file(at / "leaf", "");  // level 16
    EXPECT_TRUE(VantroMod::identity_content(deep, buf, error));
    write_file(at / "d" / "leaf", "");
    EXPECT_FALSE(VantroMod::identity_content(deep, buf, error));
    // The encoding of one empty file.
    fs::path one = t / "one";
    write_file(one / "a.bin", "");
    // The comparison below covers the whole buffer, so bytes from the earlier calls must be gone.
    buf.clear();
    ASSERT_TRUE(VantroMod::identity_content(one, buf, error));
    std::vector<uint8_t> expect;
    // The file count is text, and the long value is the SHA-256 of no bytes. With an 8-byte length
    // before each text, the four take 32 + 9 + 1 + 5 + 64 = 111 bytes.
    for (const char* s :
         {"directory", "1", "a.bin", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})
        VantroMod::identity_text(expect, s);
    EXPECT_EQ(buf, expect);
    std::string digest;
    // 65536 bytes are exactly 1024 SHA-256 blocks of 64, so the padding needs a block of its own.
    write_file(t / "block.bin", std::string(65536, 'z'));
    ASSERT_TRUE(VantroMod::sha256_file(t / "block.bin", digest, nullptr));
    // end='' drops the newline that print would add, which would make the comparison fail.
    auto py = run("python3 -c \"import hashlib;print(hashlib.sha256(b'z'*65536).hexdigest(),end='')\"");
    EXPECT_EQ(digest, py.out);
    EXPECT_EQ(VantroMod::quote_toml("a\\b\"c\td\f"), "\"a\\\\b\\\"c\\td\f\"");
}

}  // namespace
