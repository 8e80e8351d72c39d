// Resolution: the plan identity printed by `mods resolve` against an
// independent Python recomputation, collisions, and the selection rules.
#include <gtest/gtest.h>

#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_plugins.h"
#include "../mods_test_util.h"

using namespace PSXVantroV4;
using mods_test::dev;
using mods_test::quote;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

namespace {

// Three features cover three cases: main is on by default, extra is off, and relay carries a
// host_only plugin, which keeps its lines out of the identity. The patches use the three ways to
// state a replacement: a literal, a value taken from an option, and a sparse list of fields. Their
// order keys (5, -1 and none) differ from file order on purpose, so the sort has something to do.
// Changing a default or an address here means changing the literal write lines in the first test
// too.
const char* alpha_manifest = R"(format_version = 14
id = "alpha"
version = "1.0.0"
name = "Alpha"
[[target]]
game_id = "SLUS-1"
[[feature]]
id = "main"
name = "Main"
default_enabled = true
[[feature]]
id = "extra"
name = "Extra"
[[feature]]
id = "relay"
name = "Relay"
[[option]]
feature = "main"
id = "width"
label = "Width"
type = "integer"
min = 0
max = 4096
default = 320
[[option]]
feature = "main"
id = "tint"
label = "Tint"
type = "integer"
min = 0
max = 255
default = 7
[[option]]
feature = "extra"
id = "level"
label = "Level"
type = "integer"
min = 0
max = 9
default = 1
[[option]]
feature = "relay"
id = "port"
label = "Port"
type = "integer"
min = 0
max = 99
default = 1
[[plugin]]
feature = "relay"
id = "relay-host"
netplay = "host_only"
[[patch]]
feature = "main"
target = "main_exe"
address = 0x80010000
expected = "00112233"
replace = "44556677"
order = 5
[[patch]]
feature = "main"
target = "main_exe"
address = 0x80020000
expected = "00000000"
replace_from = { option = "width", encoding = "u16le", offset = 2 }
order = -1
[[patch]]
feature = "main"
target = "disc_user"
offset = 4096
expected = "aabbccdd"
fields = [{ offset = 0, replace = "ab" }, { offset = 2, option = "tint", encoding = "u8" }]
)";

// The patch overlaps alpha's literal one on purpose. Alpha turns 00 11 22 33 into 44 55 66 77 at
// 0x80010000, so its bytes at 0x80010002 go from 22 33 to 66 77, exactly what beta expects and
// writes. Since guard and result agree on the shared bytes, the two packages can be active
// together. The dependency on alpha >=1.0.0 is met by the installed 1.0.0.
const char* beta_manifest = R"(format_version = 3
id = "beta"
version = "1.2.0"
name = "Beta"
[[target]]
game_id = "SLUS-1"
[[dependency]]
id = "alpha"
version = ">=1.0.0"
[[feature]]
id = "main"
name = "Main"
default_enabled = true
[[patch]]
feature = "main"
target = "main_exe"
address = 0x80010002
expected = "2233"
replace = "6677"
)";

// No [[feature]] table here, so the patch belongs to the package itself and is switched by the
// package's own enabled line in state.toml. The script models this as a feature called legacy. The
// "*" target lets it resolve for SLUS-1 without naming that game.
const char* gamma_manifest = R"(format_version = 1
id = "gamma"
version = "0.9.0"
name = "Gamma"
[[target]]
game_id = "*"
[[patch]]
target = "main_exe"
address = 0x80030000
expected = "01"
replace = "02"
)";

// Recomputes the identity text from the manifests alone: packages in the
// given order, features and options, writes built from literal, u16le/u8 and
// sparse patches, merged writes kept as they come (the fixture has none to drop).
const char* identity_script = R"PY(
import hashlib, sys, tomllib
root, disc, order, overrides = sys.argv[1], sys.argv[2], sys.argv[3].split(","), sys.argv[4:]
over = {}
for o in overrides:
    k, v = o.split("=", 1)
    over[tuple(k.split("/"))] = v
legacy_on = {"gamma": True}
lines = ["source_disc=" + disc]
writes = []
def hx(b): return b.hex()
for pid in order:
    pdir = f"{root}/installed/{pid}"
    import os
    ver = sorted(os.listdir(pdir))[0]
    m = tomllib.load(open(f"{pdir}/{ver}/manifest.toml", "rb"))
    feats = m.get("feature") or [{"id": "legacy", "legacy": True}]
    host = {p["feature"] for p in m.get("plugin", []) if p.get("netplay") == "host_only"}
    def enabled(f): return legacy_on.get(pid, False) if f.get("legacy") else f.get("default_enabled", False)
    def value(fid, o): return over.get((pid, fid, o["id"]), str(o["default"]).lower() if isinstance(o["default"], bool) else str(o["default"]))
    lines.append(f"{pid}@{m['version']}")
    for f in feats:
        if f["id"] in host: continue
        lines.append(f"feature:{f['id']}={'enabled' if enabled(f) else 'disabled'}")
        for o in m.get("option", []):
            if o.get("feature", "legacy") == f["id"]:
                lines.append(f"feature:{f['id']}:{o['id']}={value(f['id'], o)}")
    on = {f["id"] for f in feats if enabled(f)}
    opts = {(o.get("feature", "legacy"), o["id"]): o for o in m.get("option", [])}
    patches = [p for p in m.get("patch", []) if p.get("feature", "legacy") in on]
    patches.sort(key=lambda p: p.get("order", 0))
    for p in patches:
        fid = p.get("feature", "legacy")
        tgt = {"main_exe": "main_exe", "disc_raw": "disc_raw", "disc": "disc_raw", "disc_user": "disc_user"}[p["target"]]
        addr = p.get("address", p.get("offset"))
        exp = bytes.fromhex(p["expected"])
        if "replace" in p:
            writes.append(f"{tgt}@{addr:x}:{hx(exp)}>{p['replace'].lower()}:{pid}:{fid}")
        elif "replace_from" in p:
            rf = p["replace_from"]
            v = int(value(fid, opts[(fid, rf["option"])])) + rf.get("addend", 0)
            width = {"u8": 1, "u16le": 2, "u32le": 4}[rf["encoding"]]
            rep = bytearray(exp)
            off = rf.get("offset", 0)
            rep[off:off + width] = v.to_bytes(width, "little")
            if bytes(rep) != exp:
                writes.append(f"{tgt}@{addr:x}:{hx(exp)}>{hx(bytes(rep))}:{pid}:{fid}")
        else:
            owned = []
            for fl in p["fields"]:
                off = fl.get("offset", 0)
                if "replace" in fl:
                    b = bytes.fromhex(fl["replace"])
                else:
                    width = {"u8": 1, "u16le": 2, "u32le": 4}[fl["encoding"]]
                    b = (int(value(fid, opts[(fid, fl["option"])])) + fl.get("addend", 0)).to_bytes(width, "little")
                if b != exp[off:off + len(b)]:
                    owned.append((off, b))
            owned.sort()
            if owned:
                writes.append(f"sparse_{tgt}@{addr:x}:guard={hx(exp)}:owned=" + "".join(f"{o:x}={hx(b)}," for o, b in owned) + f":{pid}:{fid}")
text = "\n".join(lines + writes) + "\n"
print(hashlib.sha256(text.encode()).hexdigest())
)PY";

// The label "fingerprint: " is 13 characters long and a SHA-256 digest is 64 hex digits, hence the
// two numbers. Output without the label gives an empty string rather than an exception from
// substr.
std::string fingerprint_of(const std::string& out) {
    size_t at = out.find("fingerprint: ");
    return at == std::string::npos ? std::string() : out.substr(at + 13, 64);
}

// Builds a private mods folder for each instance, so a test can add packages without touching
// another test's tree. Both resolve() and python() read the disc member at call time, so assigning
// it changes the two sides of a comparison together.
struct Fixture {
    TempDir t{"resolve"};
    std::string disc = std::string(64, 'c');
    Fixture() {
        write_file(t / "mods" / "installed" / "alpha" / "1.0.0" / "manifest.toml", alpha_manifest);
        write_file(t / "mods" / "installed" / "beta" / "1.2.0" / "manifest.toml", beta_manifest);
        write_file(t / "mods" / "installed" / "gamma" / "0.9.0" / "manifest.toml", gamma_manifest);
        // Gamma has no feature with default_enabled, so it needs this saved entry to take part.
        // Alpha and beta get by without one because their main features are on by default. The
        // script does not read this file: its legacy_on table repeats the choice and has to be
        // kept in step.
        write_file(t / "mods" / "state.toml", "format_version = 2\n[[package]]\nid = \"gamma\"\nenabled = true\n");
        write_file(t / "identity.py", identity_script);
    }
    // The extra text goes onto the command line unquoted, so it may hold several arguments or be
    // empty.
    mods_test::RunResult resolve(const std::string& extra) {
        return dev("mods resolve " + quote(t / "mods") + " --game SLUS-1 --disc " + disc + " " + extra);
    }
    // Overrides use the same package/feature/option=value form as --option, but without the flag,
    // separated by spaces. The package order is fixed in the command and has to equal the order
    // the resolver prints, since the order of lines enters the hash. Cutting at 64 characters
    // drops the newline print adds. A failed script is reported with its output and the test goes
    // on.
    std::string python(const std::string& overrides) {
        auto r = run("python3 " + quote(t / "identity.py") + " " + quote(t / "mods") + " " + disc +
                     " alpha,beta,gamma " + overrides);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out.substr(0, 64);
    }
};

}  // namespace

// Compares the printed digest with the script's for the defaults, then changes one input at a
// time. A matching pair shows that both sides agree on the text, and a comparison with the first
// digest shows whether that input counts.
TEST(ModsResolve, PlanIdentityMatchesAnIndependentRecomputation) {
    Fixture f;
    auto base = f.resolve("");
    ASSERT_EQ(base.status, 0) << base.out;
    // Searching for the three lines as one string checks their order and that nothing stands
    // between them.
    EXPECT_NE(base.out.find("package: alpha@1.0.0\npackage: beta@1.2.0\npackage: gamma@0.9.0\n"), std::string::npos)
        << base.out;
    // The replace_from write (order -1) comes first, the literal one (order 5) after the sparse one.
    EXPECT_NE(base.out.find("write: main_exe@0x80020000 00000000>00004001 alpha/main\n"
                            "write: disc_user@0x1000 aabbccdd> +0=ab +2=07 alpha/main\n"
                            "write: main_exe@0x80010000 00112233>44556677 alpha/main\n"
                            "write: main_exe@0x80010002 2233>6677 beta/main\n"),
              std::string::npos)
        << base.out;
    std::string fp = fingerprint_of(base.out);
    EXPECT_EQ(fp, f.python(""));

    // 640 is 0x0280, so the option line and the patched bytes (now 80 02) both change in the
    // hashed text.
    auto wider = f.resolve("--option alpha/main/width=640");
    EXPECT_NE(fingerprint_of(wider.out), fp);
    EXPECT_EQ(fingerprint_of(wider.out), f.python("alpha/main/width=640"));
    // An option of a disabled feature still counts; one of a host-only feature does not.
    auto level = f.resolve("--option alpha/extra/level=4");
    EXPECT_NE(fingerprint_of(level.out), fp);
    EXPECT_EQ(fingerprint_of(level.out), f.python("alpha/extra/level=4"));
    // The script skips a host-only feature before it reaches the options, so port=9 leaves no
    // trace in the text. Getting the first digest back also shows that the width and level
    // overrides of the earlier runs were not saved into the shared mods folder.
    auto port = f.resolve("--option alpha/relay/port=9");
    EXPECT_EQ(fingerprint_of(port.out), fp) << port.out;
    // The measured disc is part of the identity.
    f.disc = std::string(64, 'd');
    // The new disc reaches both sides through the member, so they still agree with each other
    // while the digest moves away from the first one.
    EXPECT_EQ(fingerprint_of(f.resolve("").out), f.python(""));
    EXPECT_NE(fingerprint_of(f.resolve("").out), fp);
}

// Two packages each overlap alpha's write at 0x80010000, one disagreeing on the new bytes and the
// other on the bytes expected beforehand. Both must be reported in the same run, so resolution may
// not stop at the first problem.
TEST(ModsResolve, CollisionsNameBothPartiesAndTheFirstByte) {
    Fixture f;
    // Clash covers 0x80010001 and 0x80010002. Its guard 11 22 matches alpha's, and its first new
    // byte 55 is the one alpha writes there too. The second is 99 against alpha's 66, so the
    // collision starts at 0x80010002 and not at the start of the patch. The default_enabled line
    // has to come before any new table header, because TOML attaches it to the table last opened.
    write_file(f.t / "mods" / "installed" / "clash" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("clash", "1.0.0") + "default_enabled = true\n" +
                   "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010001\nexpected = \"1122\"\n"
                   "replace = \"5599\"\n");
    // Guard covers 0x8000ffff and 0x80010000, so just its second byte touches alpha's patch. There
    // it expects ff where alpha expects 00. No content of the image can satisfy both, which is why
    // this is a guard error and not a collision of replacements.
    write_file(f.t / "mods" / "installed" / "guard" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("guard", "1.0.0") + "default_enabled = true\n" +
                   "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x8000ffff\nexpected = \"00ff\"\n"
                   "replace = \"0000\"\n");
    auto r = f.resolve("");
    EXPECT_EQ(r.status, 1);
    // The end of the printed range is exclusive: 0x80010002-0x80010003 is one byte.
    EXPECT_NE(r.out.find("error: clash/main collides at main_exe:0x80010002-0x80010003 with alpha/main\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("error: guard/main has an incompatible guard at main_exe:0x80010000-0x80010001 with alpha/main\n"),
        std::string::npos)
        << r.out;
    // The diagnostic line repeats the message and then gives place, reporting party and other
    // party as separate fields between bars.
    EXPECT_NE(r.out.find("diagnostic: clash/main collides at main_exe:0x80010002-0x80010003 with alpha/main | "
                         "main_exe:0x80010002-0x80010003 | clash/main | alpha/main\n"),
              std::string::npos)
        << r.out;
    // A plan with errors has no identity, so the label must be missing altogether.
    EXPECT_EQ(r.out.find("fingerprint"), std::string::npos);
    EXPECT_NE(r.out.find("failed\n"), std::string::npos);
}

// Each case adds one package x to the three of the fixture and breaks a single rule. The cases
// lean on the fixture: SLUS-1 is the game asked for, alpha is at 1.0.0 and so outside ^2.0.0, and
// beta is active and so able to conflict. Every x that has to be checked turns its main feature on
// by default.
TEST(ModsResolve, ActivationAndValidationErrors) {
    // The name serves just to label a failure. The error is kept without its "error: " prefix and
    // line end, which the check below adds.
    struct {
        const char* name;
        std::string manifest;
        std::string error;
    } cases[] = {
        {"other-game",
         "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"SLUS-2\"\n"
         "[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n",
         "package does not target this game/image: x"},
        {"needs",
         "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"*\"\n"
         "[[dependency]]\nid = \"nothere\"\n[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n",
         "x requires enabled package nothere"},
        {"too-old",
         "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"*\"\n"
         "[[dependency]]\nid = \"alpha\"\nversion = \"^2.0.0\"\n[[feature]]\nid = \"main\"\nname = "
         "\"M\"\ndefault_enabled = true\n",
         "x requires alpha ^2.0.0"},
        {"conflict",
         "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\nconflicts = [\"beta\"]\n[[target]]\n"
         "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n",
         "x conflicts with beta"},
        {"plugin",
         "format_version = 5\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\n[[target]]\ngame_id = \"*\"\n"
         "[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = "
         "\"nope\"\n",
         "x/main: trusted plugin is unavailable: nope"},
        {"builtin",
         "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \"X\"\nresolver = \"builtin:magic\"\n[[target]]\n"
         "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n",
         "x: built-in resolver is unavailable: magic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps the x of one case out of the next.
        Fixture f;
        write_file(f.t / "mods" / "installed" / "x" / "1.0.0" / "manifest.toml", c.manifest);
        auto r = f.resolve("");
        EXPECT_EQ(r.status, 1);
        // With the prefix and the newline included, the message must match to the end of its line,
        // so extra text after it fails the test.
        EXPECT_NE(r.out.find("error: " + c.error + "\n"), std::string::npos) << r.out;
    }
}

// Uses the manager directly instead of the command. The first patch replaces bytes with the same
// bytes and still counts as a write, while its guard shows that spaces are allowed in hex text.
// The second splits a 32-bit option value over a LUI and ORI pair.
TEST(ModsResolve, PatchValueEncodings) {
    TempDir t("encode");
    ModPackageManager m(t / "mods");
    write_file(t / "mods" / "installed" / "enc" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("enc", "1.0.0") + "default_enabled = true\n" +
                   "[[option]]\nfeature = \"main\"\nid = \"v\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 0\nmax = "
                   "4294967295\ndefault = 5\n"
                   "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80001000\n"
                   "expected = \"3412023c 7856428c\"\nreplace = \"3412023c7856428c\"\n"
                   "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80002000\n"
                   "expected = \"3412023c78564234\"\nreplace_from = { option = \"v\", encoding = \"mips_lui_ori_u32\", "
                   "omit_when_default = true }\n");
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // The streamed scan_warnings[0] is evaluated just when the assertion fails, that is, when the
    // list has an element.
    ASSERT_TRUE(m.scan_warnings.empty()) << m.scan_warnings[0];
    // At its default the omitted write is left out entirely.
    ModResolution r = m.resolve("G", "", "", false);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(r.writes.size(), 1u);
    // Upper half 1, lower half with its top bit set: no carry into the LUI.
    ASSERT_TRUE(m.set_feature_option("enc", "main", "v", std::to_string(0x1ABCDu), &error)) << error;
    r = m.resolve("G", "", "", false);
    ASSERT_EQ(r.writes.size(), 2u);
    // 0x1ABCD splits into 0x0001 and 0xABCD. Little-endian, the LUI word 3C020001 is 01 00 02 3c
    // and the ORI word 3442ABCD is cd ab 42 34; opcode and register bits stay as they were. ORI
    // zero-extends its immediate, so the upper half stays 1. An instruction that sign-extends
    // would need 2 there.
    EXPECT_EQ(hex_bytes(r.writes[1].replace), "0100023ccdab4234");
    // Seven lies within the option's range, so it is the spelling with leading zeros that is
    // refused.
    EXPECT_FALSE(m.set_feature_option("enc", "main", "v", "007", &error));
    EXPECT_EQ(error, "invalid feature option value");
}

// Feature a needs b, b needs c with mode set to y, and a also needs feature z of package q. The
// test switches this chain on from one end, breaks it from the other, and then changes which q is
// selected.
TEST(ModsSelection, RequirementsConstraintsAndEditing) {
    TempDir t("select");
    ModPackageManager m(t / "mods");
    write_file(t / "mods" / "installed" / "p" / "1.0.0" / "manifest.toml",
               "format_version = 7\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"*\"\n"
               "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"b\"\nname = \"B\"\n"
               "[[feature]]\nid = \"c\"\nname = \"C\"\n"
               "[[option]]\nfeature = \"c\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"x\"\n"
               "choice = [{ value = \"x\", label = \"X\" }, { value = \"y\", label = \"Y\" }]\n"
               "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
               "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"c\"\n"
               "requires_option = \"mode\"\nrequires_value = \"y\"\n"
               "[[requirement]]\nfeature = \"a\"\npackage = \"q\"\nrequires_feature = \"z\"\n");
    // Feature z exists in 1.10.0 and is missing from 1.9.0, which the later version switch relies
    // on.
    write_file(t / "mods" / "installed" / "q" / "1.10.0" / "manifest.toml",
               mods_test::basic_manifest("q", "1.10.0") + "[[feature]]\nid = \"z\"\nname = \"Z\"\n");
    write_file(t / "mods" / "installed" / "q" / "1.9.0" / "manifest.toml", mods_test::basic_manifest("q", "1.9.0"));
    std::string error;
    ASSERT_TRUE(m.scan(&error));
    ASSERT_TRUE(m.scan_warnings.empty()) << m.scan_warnings[0];
    EXPECT_EQ(m.selected_package("q")->version, "1.10.0");  // semantic order, not text order
    // One call has to carry through the chain: b and c go on, and mode moves from its default x to
    // y.
    ASSERT_TRUE(m.set_feature_enabled("p", "a", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("p", "b"));
    EXPECT_TRUE(m.feature_enabled("p", "c"));
    EXPECT_EQ(m.feature_option_value("p", "c", "mode"), "y");
    // A requirement on another package does not edit that package's saved choice. q/z is on
    // because p/a needs it, yet feature_enabled, which reports q's own setting, stays false.
    EXPECT_TRUE(m.feature_implicitly_enabled("q", "z"));
    EXPECT_FALSE(m.feature_enabled("q", "z"));
    // Changing the option the requirement tests switches the requiring chain off.
    ASSERT_TRUE(m.set_feature_option("p", "c", "mode", "x", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("p", "b"));
    EXPECT_FALSE(m.feature_enabled("p", "a"));
    EXPECT_FALSE(m.set_enabled("p", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    EXPECT_FALSE(m.select_version("q", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // Selecting a version without z does not stop a from being enabled. The gap shows up as a
    // message when the effective selections are worked out.
    ASSERT_TRUE(m.select_version("q", "1.9.0", &error));
    ASSERT_TRUE(m.set_feature_enabled("p", "a", true, &error));
    std::vector<std::string> messages;
    m.effective_selections(nullptr, nullptr, &messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "p/a requires q/z, but q 1.9.0 has no feature z");
    EXPECT_FALSE(m.remove_version("p", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    // With 1.9.0 selected, 1.10.0 is not in use and may go, unlike p 1.0.0 above, whose feature a
    // is on.
    ASSERT_TRUE(m.remove_version("q", "1.10.0", &error)) << error;
    EXPECT_FALSE(fs::exists(t / "mods" / "installed" / "q" / "1.10.0"));
}

// The plugin registry is shared by the whole process, so it is emptied before the checks and again
// after them. Ids left behind would make registrations elsewhere fail as duplicates.
TEST(ModsPlugins, RegistrationRules) {
    mod_clear_plugins_for_tests();
    // The unary plus turns a lambda without captures into a plain function pointer.
    auto cb = +[] {};
    auto entry = +[](CPUState*, uint32_t) {};
    auto filter = +[](CPUState*, uint32_t) -> int32_t { return 0; };
    auto ins = +[](CPUState*, uint32_t) {};
    auto mem = +[](const CPUState*, uint32_t, uint32_t, uint32_t e) { return e; };
    // Ids may have up to 96 characters; 97 is one too many.
    EXPECT_TRUE(mod_register_activation_plugin(std::string(96, 'a'), cb));
    EXPECT_FALSE(mod_register_activation_plugin(std::string(97, 'a'), cb));
    for (const char* bad : {"", "Up", "a b", "a/b", ".a", "a."})
        EXPECT_FALSE(mod_register_vblank_plugin(bad, cb)) << bad;
    EXPECT_TRUE(mod_register_vblank_plugin("a.b_c-1", cb));
    EXPECT_FALSE(mod_register_activation_plugin(std::string(96, 'a'), cb));
    // 0x80010000 and 0x00010000 are the KSEG0 and KUSEG views of the same physical address. The
    // filter for "hooks" is therefore refused as a second hook of that id at one place, while
    // another id may use it.
    EXPECT_TRUE(mod_register_function_entry_plugin("hooks", 0x80010000u, entry));
    EXPECT_FALSE(mod_register_function_filter_plugin("hooks", 0x00010000u, filter));
    EXPECT_TRUE(mod_register_function_filter_plugin("other", 0x00010000u, filter));
    // The accepted window runs from 0x0F000000 to 0x0FFFFFFC, in either view. Below, 0x0EFFFFFC is
    // the word before it and 0x10000000 the first address after it.
    EXPECT_TRUE(mod_register_guest_function_plugin("g", 0x8F000000u, entry));
    EXPECT_TRUE(mod_register_guest_function_plugin("g", 0x0FFFFFFCu, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("h", 0x0F000000u, entry));  // held at its KSEG0 mirror
    EXPECT_FALSE(mod_register_guest_function_plugin("h", 0x0EFFFFFCu, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("h", 0x10000000u, entry));
    // 0x807FFFFC is the last word of the first 8 MiB of KSEG0, and 0x80800000 is one word too far.
    // 0xC0000000 lies outside KSEG0, and 0x80000002 is not a multiple of four.
    EXPECT_TRUE(mod_register_instruction_plugin("i", 0x807FFFFCu, 0, ins));
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0x80800000u, 0, ins));
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0xC0000000u, 0, ins));
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0x80000002u, 0, ins));
    // The instruction word must be a load or store. The top six bits of 0x8C820000 are 0x23, LW;
    // those of the refused words are 0 and 0x27, neither of which is a memory access on this CPU.
    // The refused calls use a fresh address, so a duplicate cannot be the cause.
    EXPECT_TRUE(mod_register_memory_address_plugin("i", 0x80001000u, 0x8C820000u, mem));
    EXPECT_FALSE(mod_register_memory_address_plugin("i", 0x80001004u, 0x00000000u, mem));
    EXPECT_FALSE(mod_register_memory_address_plugin("i", 0x80001004u, 0x9C000000u, mem));
    EXPECT_TRUE(mod_register_function_override_marker("marker"));
    EXPECT_FALSE(mod_register_function_override_marker("marker"));
    EXPECT_TRUE(mod_plugin_registered("marker"));
    // A marker answers to a lookup by name but is left out of the id list.
    auto ids = mod_registered_plugin_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "marker"), 0);
    mod_clear_plugins_for_tests();
}
