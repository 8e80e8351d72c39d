// game.toml as a whole: the title tables, their value rules and messages,
// the file-level errors and the hand-off to the preference tables.
#include "config/game_config.h"
#include "config/toml_util.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace PSXVantroV4;
using config_test::TempDir;
using config_test::write_file;

namespace {

// Takes its argument by value and moves that copy into text_lower, so a caller can pass the
// constant kDigest and keep it unchanged.
std::string config_test_lower(std::string s) { return text_lower(std::move(s)); }

// Exactly 64 hexadecimal characters, with upper and lower case mixed. The length passes the hash
// rule, and the mixed case makes it visible in TitleTablesAreRead that the loader stores digests
// in lower case.
const std::string kDigest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// A fixture holding one folder and one game.toml path, which a test loads many times: each load
// writes the given text first, so a case sees only its own tables. dir must stay declared before
// path, because path's initializer uses it and members are initialized in declaration order.
struct GameFile {
    TempDir dir{"game"};
    std::filesystem::path path = dir / "game.toml";
    GameConfig load(const std::string& text) {
        write_file(path, text);
        return load_game_config(path);
    }
    // Turns the outcome of a load into one string, so a table of cases can compare with a single
    // EXPECT_EQ. The catch takes std::exception, which covers both the loader's runtime_error and
    // the library's types. A text that loads yields "(accepted)", so a refusal that stops
    // happening shows up as a readable mismatch.
    std::string error(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) { return e.what(); }
        return "(accepted)";
    }
    // True when the refusal is the TOML library's own error, not one of ours.
    bool library_error(const std::string& text) {
        // Tells the two sources apart by exception type alone. The runtime_error handler has to
        // come first: it derives from std::exception, so in the other order the general handler
        // would catch the loader's own refusals too and report them as library errors.
        try {
            load(text);
        } catch (const std::runtime_error&) { return false; } catch (const std::exception&) {
            return true;
        }
        return false;
    }
};

// Pins how far parse_hex follows strtoul in base 16: leading blanks, a sign and a 0x prefix are
// taken, and reading stops at the first character that is not a digit. Thus "10 ; comment" gives
// 0x10, and "0xg" gives 0 because the lone 0 before the x already counts as a number.
TEST(GameConfig, ParseHexFollowsTheUnsignedLongRules) {
    // "-1" wraps to 0xFFFFFFFF and is accepted, while "100000000", which is 2 to the power 32, is
    // refused in the second table. A range check added to parse_hex has to keep these two apart
    // whatever the width of unsigned long.
    struct {
        const char* text;
        uint32_t value;
    } ok[] = {{"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"0X1f", 0x1Fu}, {"  +10", 0x10u},
              {"10 ; comment", 0x10u},   {"-1", 0xFFFFFFFFu},         {"0xg", 0u},     {"0x", 0u},
              {"FFFFFFFF", 0xFFFFFFFFu}};
    for (const auto& c : ok) EXPECT_EQ(parse_hex(c.text, "l"), c.value) << c.text;
    // Text without a single digit is an error, unlike "0x" above. Each message quotes the text as
    // written and the label passed as the second argument, which is how a user finds the key in
    // the file.
    struct {
        const char* text;
        const char* message;
    } bad[] = {{"", "config field 'f.k': expected hex string, got '' (no hexadecimal digits)"},
               {"xyz", "config field 'f.k': expected hex string, got 'xyz' (no hexadecimal digits)"},
               {"-", "config field 'f.k': expected hex string, got '-' (no hexadecimal digits)"},
               {"100000000", "config field 'f.k': expected hex string, got '100000000' (value does not fit 32 bits)"}};
    for (const auto& c : bad) {
        try {
            parse_hex(c.text, "f.k");
            // Reached only if parse_hex returned instead of throwing. ADD_FAILURE records the
            // failure and goes on, so the remaining bad texts are still tried.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) { EXPECT_EQ(std::string(e.what()), c.message); }
    }
}

TEST(GameConfig, FileLevelErrors) {
    GameFile f;
    // rfind with position 0 can only match at index 0, so this is a test for a prefix. What
    // follows the path and colon is left open, as that part of the text describes the syntax error
    // itself.
    EXPECT_EQ(f.error("[game\nname = 1").rfind("TOML syntax error in " + f.path.string() + ": ", 0), 0u);
    try {
        // Calls the loader directly, because f.load would write the file first and the
        // missing-file branch would never run.
        load_game_config(f.dir / "absent.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + (f.dir / "absent.toml").string() + ": no such file");
    }
    // A folder exists at the path but cannot be read as a text file. Only the exception type is
    // fixed here, not the wording.
    std::filesystem::create_directory(f.dir / "folder.toml");
    EXPECT_THROW(load_game_config(f.dir / "folder.toml"), std::runtime_error);
}

// Cone counts and register indices are tested whole: read by their low 32
// bits, 4294967297 would pass as 1.
TEST(GameConfig, ConeIntegersPastTheirFieldAreRefusedNotNarrowed) {
    GameFile f;
    const std::string p = f.path.string() + ": ";
    // Ends in a newline, so a key appended to it lands inside this [[...sites]] entry. Keys meant
    // for the parent table have to come before it, as in the object_reg rows.
    const std::string site = "[[widescreen.cull.aspect_cone.sites]]\nsite = '80030000'\n";
    // The large numbers are chosen by their low 32 bits: -4294967295 would also narrow to 1, and
    // 4294967300 to 4, both legal values. The last two rows show that a bad object_reg in the
    // parent table is refused only when a site falls back on it; a site with its own object_reg =
    // 4 loads, and the message names the sites table, not the parent.
    struct {
        std::string toml;
        std::string message;  // empty: accepted
    } cases[] = {
        {"[widescreen.cull.aspect_cone]\nforward_offsets = [0, 2147483647, 3]", ""},
        {"[widescreen.cull.aspect_cone]\nforward_offsets = [0, 2147483648, 3]",
         p + "[widescreen.cull.aspect_cone] forward_offsets must be 0..2147483647: 2147483648"},
        {"[widescreen.cull.aspect_cone]\nqueue_capacities = [4294967297, 1, 1]",
         p + "[widescreen.cull.aspect_cone] queue_capacities must be 0..2147483647: 4294967297"},
        {"[widescreen.cull.aspect_cone]\nqueue_capacities = [1, 1, -4294967295]",
         p + "[widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {site + "x_reg = 31", ""},
        {site + "x_reg = 4294967297", p + "[[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {site + "z_reg = -4294967295", p + "[[widescreen.cull.aspect_cone.sites]] z_reg must be in [0, 31]"},
        {"[widescreen.cull.aspect_cone]\nobject_reg = 4294967300\n" + site,
         p + "[[widescreen.cull.aspect_cone.sites]] object_reg must be in [0, 31]"},
        {"[widescreen.cull.aspect_cone]\nobject_reg = 4294967300\n" + site + "object_reg = 4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        EXPECT_EQ(f.error(c.toml), c.message.empty() ? "(accepted)" : c.message);
    }
    // Picks its rows by position: 0 is the offset list with 2147483647 and 4 is the site with
    // x_reg = 31. A row inserted before either of them shifts these indices. The reload shows that
    // the largest accepted values are stored unchanged.
    EXPECT_EQ(f.load(cases[0].toml).ws_cull.aspect_cone.forward_offsets[1], 2147483647u);
    EXPECT_EQ(f.load(cases[4].toml).ws_cull.aspect_cone.sites[0].x_reg, 31u);
}

TEST(GameConfig, TitleTableRefusals) {
    GameFile f;
    // Here p is the bare path, without the colon that the neighbouring tests put into theirs. Some
    // messages carry no path at all: the hash list errors, the parse_hex errors and the
    // widescreen.bg2d integer errors start with the key instead.
    const std::string p = f.path.string();
    // One character short of a hash. The row after it uses 63 letters and a g, which has the right
    // length but a character outside the hexadecimal digits, so length and alphabet are tested
    // separately although the message has the same form.
    const std::string long63(63, 'a');
    // In the vertex rows 0x00851024 is a MIPS AND of registers 4 and 5, so reg 5 passes and reg 6
    // does not; 0x00851025 has the same operands but is an OR. In the z_reg row the first site
    // overrides the bad default 40 with 3, and the second inherits it and is refused. Sites '1'
    // and '0x1' count as a repeat because they are compared as parsed numbers.
    struct {
        std::string toml;
        std::string message;
    } cases[] = {
        {"[game]\nrequired_disc_sha256 = []", "game.required_disc_sha256 must not be empty"},
        {"[game]\nrequired_disc_sha256 = 'x'",
         "game.required_disc_sha256 must be a list of hashes, each a text of 64 hexadecimal characters"},
        {"[game]\nrequired_disc_fps = [1]",
         "game.required_disc_fps must be a list of hashes, each a text of 64 hexadecimal characters"},
        {"[game]\nrequired_disc_sha256 = ['" + long63 + "']",
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"[game]\nrequired_disc_fps = ['" + std::string(63, 'a') + "g']",
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {"[game]\ntext_end = 'zz'",
         "config field 'game.text_end': expected hex string, got 'zz' (no hexadecimal digits)"},
        {"[game]\ncode_start = '80010000'", p + ": [game] code_start and code_end go together"},
        {"[game]\ncode_start = '80020000'\ncode_end = '80010000'",
         p + ": [game] code_start 0x80020000 lies above code_end 0x80010000"},
        {"[widescreen.cull]\nbias_sites = ['xyz']",
         "config field 'widescreen.cull.bias_sites': expected hex string, got 'xyz' (no hexadecimal digits)"},
        {"[widescreen.cull]\nscreen_h_imms = ['1', '']",
         "config field 'widescreen.cull.screen_h_imms': expected hex string, got '' (no hexadecimal digits)"},
        {"[widescreen.cull.aspect_cone]\nforward_offsets = [1, 2]",
         p + ": [widescreen.cull.aspect_cone] forward_offsets must contain exactly three values"},
        {"[widescreen.cull.aspect_cone]\nqueue_capacities = [1, 2, 3, 4]",
         p + ": [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {"[widescreen.cull.aspect_cone]\nforward_offsets = [1, -2, 3]",
         p + ": [widescreen.cull.aspect_cone] forward_offsets values must be non-negative"},
        {"[widescreen.cull.aspect_cone]\nqueue_count_addrs = ['1', '2']",
         p + ": [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {"[widescreen.cull.aspect_cone]\nqueue_type_masks = ['1', '2', 'q']",
         "config field 'widescreen.cull.aspect_cone.queue_type_masks': expected hex string, got 'q' (no hexadecimal "
         "digits)"},
        {"[[widescreen.cull.aspect_cone.sites]]\nsite = '80010000'\nx_reg = 32",
         p + ": [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {"[[widescreen.cull.aspect_cone.sites]]\nsite = '80010000'\ny_reg = -1",
         p + ": [[widescreen.cull.aspect_cone.sites]] y_reg must be in [0, 31]"},
        {"[widescreen.cull.aspect_cone]\nz_reg = 40\n[[widescreen.cull.aspect_cone.sites]]\nsite = '1'\nz_reg = "
         "3\n[[widescreen.cull.aspect_cone.sites]]\nsite = '2'",
         p + ": [[widescreen.cull.aspect_cone.sites]] z_reg must be in [0, 31]"},
        {"[[widescreen.cull.sxy]]\nreg = 2", p + ": [[widescreen.cull.sxy]] entry 0 needs site"},
        {"[[widescreen.cull.sxy]]\nsite = '1'", p + ": [[widescreen.cull.sxy]] entry 0 needs reg"},
        {"[[widescreen.cull.sxy]]\nsite = '1'\nreg = 32",
         p + ": [[widescreen.cull.sxy]] entry 0 reg must be in [0, 31]: 32"},
        {"[[widescreen.cull.sxy]]\nsite = '1'\nreg = 2\n[[widescreen.cull.sxy]]\nsite = '0x1'\nreg = 3",
         p + ": [[widescreen.cull.sxy]] entry 1 repeats site 0x00000001"},
        {"[widescreen.cull]\nsxy = 1", p + ": [[widescreen.cull.sxy]] must be an array of tables"},
        {"[widescreen.cull]\nsxy = [1]", p + ": [[widescreen.cull.sxy]] entry 0 must be a table"},
        // Vertex groups: 3 or 4 ANDs reading their register, and a guard.
        {"[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
         "'0x00851024', reg = 5}]\nguard_site = '1'\nguard_word = '2'",
         p + ": [[widescreen.cull.sxy]] entry 0 vertices must be 3 or 4 tables"},
        {"[[widescreen.cull.sxy]]\nsite = '1'\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', "
         "word = '0x00851024', reg = 5}, {site = '1', word = '0x00851024', reg = 5}]\nguard_site = '1'\nguard_word = "
         "'2'",
         p + ": [[widescreen.cull.sxy]] entry 0 has both site and vertices"},
        {"[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
         "'0x00851024', reg = 5}, {site = '1', word = '0x00851024', reg = 6}]\nguard_site = '1'\nguard_word = '2'",
         p + ": [[widescreen.cull.sxy]] entry 0 vertex 2 word 0x00851024 is not an AND reading reg 6"},
        {"[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
         "'0x00851024', reg = 5}, {site = '1', word = '0x00851025', reg = 5}]\nguard_site = '1'\nguard_word = '2'",
         p + ": [[widescreen.cull.sxy]] entry 0 vertex 2 word 0x00851025 is not an AND reading reg 5"},
        {"[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
         "'0x00851024', reg = 5}, {site = '1', reg = 5}]\nguard_site = '1'\nguard_word = '2'",
         p + ": [[widescreen.cull.sxy]] entry 0 vertex 2 needs site, word and reg"},
        {"[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
         "'0x00851024', reg = 5}, {site = '1', word = '0x00851024', reg = 5}]\nguard_site = '1'",
         p + ": [[widescreen.cull.sxy]] entry 0 needs guard_site and guard_word"},
        {"[widescreen.bg2d]\nring_cols = 0", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\npacket_cap = -1", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nlayer_count = 4294967296",
         "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\ninit_func = 'nope'",
         "config field 'widescreen.bg2d.init_func': expected hex string, got 'nope' (no hexadecimal digits)"},
        // a preference-table error passes the loader unchanged
        {"[game]\nname = 'x'\n[audio]\nbuffer_ms = 5", "[audio] buffer_ms out of range (30..500): 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        // Compares the whole message, so the order of checks matters where a text breaks more than
        // one rule. A reworded message in the loader must be changed here as well.
        EXPECT_EQ(f.error(c.toml), c.message);
    }
    // Wrong TOML types are toml11's own errors.
    for (const char* text :
         {"[widescreen.cull]\nbias_sites = [1]", "[widescreen.bg2d]\nring_cols = '4'",
          "[widescreen.bg2d]\ncount_site = 4", "widescreen = 1", "[[widescreen.cull.aspect_cone.sites]]\nx_reg = 1"}) {
        SCOPED_TRACE(text);
        // The last text has the right types: x_reg = 1 is in range, and what it lacks is site. A
        // missing required key there therefore also surfaces as the library's error, without the
        // file path that the loader's own messages carry.
        EXPECT_TRUE(f.library_error(text));
    }
}

TEST(GameConfig, TitleTablesAreRead) {
    GameFile f;
    // One file that sets some keys of each title table and leaves others out, so the checks below
    // cover both values read and defaults filled in. The keys of [widescreen.cull.aspect_cone]
    // stand before its [[...sites]] entries, since a key after such a header belongs to that
    // entry.
    const GameConfig gc = f.load(
        "[game]\nname = 'Demo'\nserial = 'SLUS_000.01'\nexe = 'boot/MAIN.EXE'\nload_address = '0x80010000'\n"
        "text_end = '80080000'\ncode_start = '80010000'\ncode_end = '80080000'\n"
        "required_disc_sha256 = ['" +
        kDigest +
        "']\n"
        "[widescreen.cull]\nbias_sites = ['0x80012340', '80012340']\nscreen_w_imms = ['140']\n"
        "[[widescreen.cull.sxy]]\nsite = '80020000'\nreg = 12\n"
        "[[widescreen.cull.sxy]]\nvertices = [{site = '1', word = '0x00851024', reg = 5}, {site = '1', word = "
        "'0x00851024', reg = 5}, {site = '1', word = '0x00851024', reg = 5}, {site = '9', word = '0x00A41024', reg = "
        "4}]\n"
        "guard_site = '0x80020000'\nguard_word = '0x1234'\n"
        "[widescreen.cull.aspect_cone]\nforward_offsets = [1, 2, 3]\nqueue_count_addrs = ['0x801F0000', '1', '2']\n"
        "x_reg = 20\n"
        "[[widescreen.cull.aspect_cone.sites]]\nsite = '80030000'\n"
        "[[widescreen.cull.aspect_cone.sites]]\nsite = '80030010'\nobject_reg = 31\nx_reg = 0\n"
        "[widescreen.bg2d]\ncount_site = '0x80040000'\nring_cols = 4294967295\n"
        "[runtime]\nmemcard_dir = 'cards'\n");
    EXPECT_EQ(gc.name, "Demo");
    EXPECT_EQ(gc.serial, "SLUS_000.01");
    // A relative exe is joined to project_root, as is memcard_dir at the end of this test.
    EXPECT_EQ(gc.exe, gc.project_root / "boot/MAIN.EXE");
    // The flags record that a key was written, so an address left out can be told from one given
    // as 0.
    EXPECT_TRUE(gc.has_load_address && gc.has_text_end && gc.has_code_range);
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.code_end, 0x80080000u);
    ASSERT_EQ(gc.required_disc_sha256.size(), 1u);
    EXPECT_EQ(gc.required_disc_sha256[0], config_test_lower(kDigest));
    EXPECT_TRUE(gc.required_disc_fps.empty());
    // The two spellings, with and without 0x, parse to the same number and both stay: this list
    // keeps duplicates and file order, while repeated sites in [[widescreen.cull.sxy]] are
    // refused.
    EXPECT_EQ(gc.ws_cull.bias_sites, (std::vector<uint32_t>{0x80012340u, 0x80012340u}));
    // Digits without a prefix are still hexadecimal: '140' is 0x140, that is 320, not 140.
    EXPECT_EQ(gc.ws_cull.screen_w_imms, (std::vector<uint32_t>{0x140u}));
    // The file has two [[widescreen.cull.sxy]] entries, but the one with vertices goes to
    // sxy_groups. Three of its vertices share site '1', and its guard_site equals the address of
    // the single site; neither counts as a repeat.
    ASSERT_EQ(gc.ws_cull.sxy.size(), 1u);
    EXPECT_EQ(gc.ws_cull.sxy[0].reg, 12u);
    ASSERT_EQ(gc.ws_cull.sxy_groups.size(), 1u);  // a group is not a single site
    EXPECT_EQ(gc.ws_cull.sxy_groups[0].count, 4u);
    // The fourth vertex is the one that differs: its word 0x00A41024 is an AND of registers 5 and
    // 4, so reg 4 satisfies the check. Reading index 3 also shows that a group of four keeps its
    // last vertex.
    EXPECT_EQ(gc.ws_cull.sxy_groups[0].reg[3], 4u);
    EXPECT_EQ(gc.ws_cull.sxy_groups[0].guard_word, 0x1234u);
    const auto& cone = gc.ws_cull.aspect_cone;
    EXPECT_TRUE(cone.present);
    EXPECT_EQ(cone.forward_offsets[2], 3u);
    EXPECT_EQ(cone.queue_count_addrs[0], 0x801F0000u);
    // queue_capacities is not in the text, so its elements stay 0. The rule of exactly three
    // values applies only to a list that is written.
    EXPECT_EQ(cone.queue_capacities[0], 0u);
    ASSERT_EQ(cone.sites.size(), 2u);
    EXPECT_EQ(cone.sites[0].x_reg, 20u);  // the table's default
    // Neither the table nor this entry gives object_reg, so the built-in constant applies. The
    // order is the entry's own value, then the table's, then the constant.
    EXPECT_EQ(cone.sites[0].object_reg, kConeDefaultObjectReg);
    EXPECT_EQ(cone.sites[1].object_reg, 31u);
    // A written 0 overrides the table's 20. Register 0 is a legal value, so the loader must not
    // treat it as meaning left out.
    EXPECT_EQ(cone.sites[1].x_reg, 0u);
    EXPECT_TRUE(gc.ws_bg2d.present);
    EXPECT_EQ(gc.ws_bg2d.count_site, 0x80040000u);
    EXPECT_EQ(gc.ws_bg2d.startx_site, 0u);
    // 4294967295 is the largest value accepted; 4294967296 is refused in TitleTableRefusals. The
    // field has to be unsigned to hold it.
    EXPECT_EQ(gc.ws_bg2d.ring_cols, 0xFFFFFFFFu);
    // layer_count, layer_struct_stride and packet_cap are not in the text, so 3, 84 and 1000 are
    // the loader's defaults for a [widescreen.bg2d] table that omits them. A site left out, such
    // as startx_site, reads as 0.
    EXPECT_EQ(gc.ws_bg2d.layer_count, 3u);
    EXPECT_EQ(gc.ws_bg2d.layer_struct_stride, 84u);
    EXPECT_EQ(gc.ws_bg2d.packet_cap, 1000u);
    EXPECT_EQ(gc.runtime.memcard_dir, gc.project_root / "cards");
}

TEST(GameConfig, ProjectRootIsTheFolderWithGeneratedSources) {
    TempDir dir("root");
    // The generated folder lies two levels above build/bin, so loading the inner game.toml has to
    // search upwards from the file's own folder to find the root.
    std::filesystem::create_directories(dir / "generated");
    std::filesystem::create_directories(dir / "build/bin");
    write_file(dir / "game.toml", "");
    // The relative memcard_dir shows the effect of the root: it resolves to cards under the outer
    // folder, not to build/bin/cards next to this file.
    write_file(dir / "build/bin/game.toml", "[runtime]\nmemcard_dir = 'cards'\n");
    const GameConfig gc = load_game_config(dir / "build/bin/game.toml");
    EXPECT_EQ(gc.project_root, dir.path);
    EXPECT_EQ(gc.runtime.memcard_dir, dir.path / "cards");
    const GameConfig plain = load_game_config(dir / "game.toml");
    EXPECT_EQ(plain.project_root, dir.path);
    // Must come after the two loads above, which rely on the folder. Without it the root falls
    // back to the folder of the loaded file, even though another game.toml still lies in the outer
    // folder: the marker is generated, not a config file.
    std::filesystem::remove_all(dir / "generated");
    EXPECT_EQ(load_game_config(dir / "build/bin/game.toml").project_root, dir / "build/bin");
}

TEST(GameConfig, CodegenHashFollowsSiteListsNotKeyOrder) {
    GameFile a, b, c;
    const uint32_t ha = overlay_codegen_config_hash(
        a.load("[widescreen.cull]\nbias_sites = ['1']\nrange_sites = ['2']\n[runtime]\noverlay_native_block = ['3']"));
    const uint32_t hb = overlay_codegen_config_hash(
        b.load("[runtime]\noverlay_native_block = ['3']\n[widescreen.cull]\nrange_sites = ['2']\nbias_sites = ['1']"));
    // Holds the same three numbers as the first text, but with '1' and '2' swapped between
    // bias_sites and range_sites. A hash over the values alone, without regard to which list holds
    // them, would give ha again and fail the EXPECT_NE below.
    const uint32_t hc = overlay_codegen_config_hash(
        c.load("[widescreen.cull]\nbias_sites = ['2']\nrange_sites = ['1']\n[runtime]\noverlay_native_block = ['3']"));
    EXPECT_EQ(ha, hb);
    EXPECT_NE(ha, hc);
}

// [widescreen] switches, addresses and operand-matched cull sites: each bad
// value refused naming its key, an operand site's word checked against the
// instruction kind widened there.
std::string site(const char* kind, const char* word, const char* extra = "") {
    // Builds one complete entry ending in a newline, so results can be joined into a longer file.
    // The address is a multiple of 4 and so passes the alignment rule of masked_reject; the row
    // that tests a misaligned site spells out its own entry with 0x80012002.
    return std::string("[[widescreen.cull.") + kind + "]]\nsite = '0x80012000'\nword = '" + word + "'\n" + extra + "\n";
}

// Repeats one well-formed entry n times, address included. With 65 or 257 copies the count is what
// breaks a rule, so the expected message speaks of the limit and not of a bad word.
std::string many(const char* kind, const char* word, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += site(kind, word);
    return s;
}

TEST(GameConfig, WidescreenBadValuesAreRefusedNamingTheKey) {
    GameFile f;
    const std::string p = f.path.string() + ": ";
    // Seventeen entries against a limit of 16, and below it 33 against 32, so each list is just
    // one too long. Each element is a valid '1', which leaves the length as the only reason for
    // refusal.
    std::string list17 = "[widescreen]\nbackdrop_sites = [";
    for (int i = 0; i < 17; ++i) list17 += std::string(i ? ", " : "") + "'1'";
    list17 += "]";
    std::string dome33 = "[widescreen]\ndome_sites = [";
    for (int i = 0; i < 33; ++i) dome33 += std::string(i ? ", " : "") + "'1'";
    dome33 += "]";
    // Most words miss by one detail. For angle, 0x24020400 loads 1024, one past 1023, and
    // 0x24820200 adds to register 4 instead of $zero. For packed_x, 0x0080102B has $zero as rt.
    // For masked_reject, 0x14850003 compares with register 5. nw_textured_edge_pct has two
    // messages: 401 fails the range 0..400, while 50 is inside it but falls in the gap below 100.
    struct {
        std::string toml;
        std::string message;
    } cases[] = {
        {"[widescreen]\ncull_guard_pixels = 257", p + "[widescreen] cull_guard_pixels must be 0..256: 257"},
        {"[widescreen]\nactivation_guard_pixels = -1", p + "[widescreen] activation_guard_pixels must be 0..256: -1"},
        {"[widescreen]\nmanual_view_anchor = 5000", p + "[widescreen] manual_view_anchor must be -1024..1024: 5000"},
        {"[widescreen]\nnw_textured_edge_pct = 50", p + "[widescreen] nw_textured_edge_pct must be 0 or 100..400: 50"},
        {"[widescreen]\nnw_textured_edge_pct = 401", p + "[widescreen] nw_textured_edge_pct must be 0..400: 401"},
        {"[widescreen]\nsprite_anchor_addr = 'zz'",
         "config field 'widescreen.sprite_anchor_addr': expected hex string, got 'zz' (no hexadecimal digits)"},
        {"[widescreen]\ngameplay_state_addr = '0x800F0000'",
         p + "[widescreen] gameplay_state_addr and gameplay_state_values go together"},
        {"[widescreen]\ngameplay_state_addr = '0'\ngameplay_state_values = ['1']",
         p + "[widescreen] the gameplay state gate needs a non-zero address and 1..16 values"},
        {"[widescreen]\ngameplay_state_addr = '1'\ngameplay_state_values = []",
         p + "[widescreen] the gameplay state gate needs a non-zero address and 1..16 values"},
        {"[widescreen]\nnw_left_hud_packets = ['0x80150000', '0x80140000']",
         p + "[widescreen] nw_left_hud_packets must be two addresses, lowest first"},
        {"[widescreen]\nnw_left_hud_packets = ['0x80150000']",
         p + "[widescreen] nw_left_hud_packets must be two addresses, lowest first"},
        {"[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\nmax_addr = '3'",
         p + "[widescreen.view_anchor] needs active_addr"},
        {"[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '0'\nmax_addr = '3'\nactive_addr = '4'",
         p + "[widescreen.view_anchor] min_addr must not be 0"},
        {"[widescreen]\nmanual_view_anchor = 4\n[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\n"
         "max_addr = '3'\nactive_addr = '4'",
         p + "[widescreen] manual_view_anchor and [widescreen.view_anchor] exclude each other"},
        {"[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\nmax_addr = '3'\nactive_addr = '4'\nbounds = "
         "[40, 39]",
         p + "[widescreen.view_anchor] bounds must be two integers, least first"},
        {"[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\nmax_addr = '3'\nactive_addr = '4'\nbounds = [0]",
         p + "[widescreen.view_anchor] bounds must be two integers, least first"},
        {"[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\nmax_addr = '3'\nactive_addr = '4'\nbounds = [0, "
         "40000]",
         p + "[widescreen.view_anchor] bounds must be -32768..32767: 40000"},
        {list17, p + "[widescreen] backdrop_sites holds 17 entries; at most 16"},
        {dome33, p + "[widescreen] dome_sites holds 33 entries; at most 32"},
        {"[widescreen]\ndome_sites = ['x']",
         "config field 'widescreen.dome_sites': expected hex string, got 'x' (no hexadecimal digits)"},
        // Operand-matched sites: the word must be of the kind widened there.
        {site("keep", "0x24020140", "result = 1"),
         p + "[[widescreen.cull.keep]] entry 0 word 0x24020140 is not an SLT, SLTU, SLTI or SLTIU"},
        {site("keep", "0x28820140", "result = 2"), p + "[[widescreen.cull.keep]] entry 0 needs result 0 or 1"},
        {site("keep", "0x28820140"), p + "[[widescreen.cull.keep]] entry 0 needs result 0 or 1"},
        {site("packed_x", "0x0080102B"),
         p + "[[widescreen.cull.packed_x]] entry 0 word 0x0080102B is not an SLTU rd, rs, rt with no $zero register"},
        {site("masked_reject", "0x14850003", "mask = '1'"),
         p +
             "[[widescreen.cull.masked_reject]] entry 0 word 0x14850003 is not a BNE reg, $zero or BLTZ at an aligned "
             "site"},
        {"[[widescreen.cull.masked_reject]]\nsite = '0x80012002'\nword = '0x14800003'\nmask = '1'",
         p +
             "[[widescreen.cull.masked_reject]] entry 0 word 0x14800003 is not a BNE reg, $zero or BLTZ at an aligned "
             "site"},
        {site("masked_reject", "0x04800003", "mask = '0'"),
         p + "[[widescreen.cull.masked_reject]] entry 0 mask must not be 0"},
        {site("scale", "0x0085102A", "operand = 'rd'\nhalf_extent = 160"),
         p + "[[widescreen.cull.scale]] entry 0 needs operand \"rs\" or \"rt\""},
        {site("scale", "0x0085102A", "operand = 'rt'\nhalf_extent = 1025"),
         p + "[[widescreen.cull.scale]] entry 0 needs half_extent 1..1024"},
        {site("angle", "0x24020400"),
         p + "[[widescreen.cull.angle]] entry 0 word 0x24020400 is not an ADDI or ADDIU rt, $zero, 1..1023"},
        {site("angle", "0x24820200"),
         p + "[[widescreen.cull.angle]] entry 0 word 0x24820200 is not an ADDI or ADDIU rt, $zero, 1..1023"},
        {site("signed_x_bound", "0x24000140"),
         p +
             "[[widescreen.cull.signed_x_bound]] entry 0 word 0x24000140 is not a LUI, or an ADDIU or ORI rt, $zero "
             "with a non-zero edge"},
        {site("signed_x_bound", "0x34020000"),
         p +
             "[[widescreen.cull.signed_x_bound]] entry 0 word 0x34020000 is not a LUI, or an ADDIU or ORI rt, $zero "
             "with a non-zero edge"},
        {"[[widescreen.cull.angle]]\nword = '0x24020200'", p + "[[widescreen.cull.angle]] entry 0 needs site"},
        {"[[widescreen.cull.angle]]\nsite = '0x80012000'", p + "[[widescreen.cull.angle]] entry 0 needs word"},
        {"[widescreen.cull]\nkeep = 1", p + "[[widescreen.cull.keep]] must be an array of tables"},
        {"[widescreen.cull]\nkeep = [1]", p + "[[widescreen.cull.keep]] entry 0 must be a table"},
        {many("signed_x_bound", "0x3C010140", 65),
         p + "[[widescreen.cull.signed_x_bound]] holds 65 entries; at most 64"},
        {many("packed_x", "0x0085102B", 257), p + "[[widescreen.cull.packed_x]] holds 257 entries; at most 256"},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 200 characters, because the rows built by many() hold up to 257
        // entries and would flood the output on failure. Shorter texts pass through whole.
        SCOPED_TRACE(c.toml.substr(0, 200));
        EXPECT_EQ(f.error(c.toml), c.message);
    }
}

TEST(GameConfig, WidescreenKeysLeftOutStayUnsetAndWrittenOnesAreRead) {
    GameFile f;
    const GameConfig none = f.load("[widescreen]\nnative_wide = true\n");
    // full_2d and sprite_anchor_addr are optionals, so in this condition they ask whether a value
    // is present, not what it is. One negated OR covers the group: a single key that got a default
    // would fail it.
    EXPECT_FALSE(none.ws.full_2d || none.ws.sprite_anchor_addr || none.ws.cull_guard_pixels || none.ws.wide_fast);
    EXPECT_FALSE(none.ws.has_gameplay_state_gate || none.ws.has_view_anchor || none.ws.has_left_hud_packets);
    EXPECT_TRUE(none.ws.keep.empty() && none.ws.backdrop_sites.empty());
    const GameConfig gc = f.load(
        "[widescreen]\nfull_2d = false\nsprite_anchor_addr = '800F0000'\nnw_textured_edge_pct = 0\n"
        "gameplay_state_addr = '0x800F0010'\ngameplay_state_values = ['3', '0x10']\n"
        "[widescreen.view_anchor]\ncamera_addr = '1'\nmin_addr = '2'\nmax_addr = '3'\nactive_addr = '4'\n"
        "bounds = [-16, 900]\n" +
        site("scale", "0x0085102B", "operand = 'rt'\nhalf_extent = 1024") + site("keep", "0x2C820140", "result = 0") +
        site("signed_x_bound", "0x3C010140") + site("masked_reject", "0x04800003", "mask = '0x80'"));
    // ASSERT stops the test here if the value is missing; the next line dereferences the optional,
    // which is undefined when it is empty.
    ASSERT_TRUE(gc.ws.full_2d.has_value());
    EXPECT_FALSE(*gc.ws.full_2d);  // written false is not left out
    EXPECT_EQ(gc.ws.sprite_anchor_addr.value_or(0), 0x800F0000u);
    // The fallback -1 differs from the expected 0, so an unset key cannot pass as a written 0. The
    // other value_or calls likewise use a fallback unlike the value they expect.
    EXPECT_EQ(gc.ws.nw_textured_edge_pct.value_or(-1), 0);
    // List elements are hexadecimal text too, so '0x10' arrives as 16. The gate is accepted here
    // because the address is non-zero and the list has between 1 and 16 values.
    EXPECT_EQ(gc.ws.gameplay_state_values, (std::vector<uint32_t>{3, 0x10}));
    EXPECT_TRUE(gc.ws.has_view_anchor);
    EXPECT_EQ(gc.ws.view_active_addr, 4u);
    EXPECT_EQ(gc.ws.view_bounds_min.value_or(0), -16);
    EXPECT_EQ(gc.ws.view_bounds_max.value_or(0), 900);
    ASSERT_EQ(gc.ws.scale.size(), 1u);
    EXPECT_EQ(gc.ws.scale[0].value, 1u);  // rt is scaled
    EXPECT_EQ(gc.ws.scale[0].half_extent, 1024);
    ASSERT_EQ(gc.ws.keep.size(), 1u);
    EXPECT_EQ(gc.ws.keep[0].word, 0x2C820140u);
    // The meaning of value depends on the list: for keep it is the result, here 0, for scale the
    // chosen operand, and for masked_reject the mask. Code that reads it has to know which list
    // the entry came from.
    EXPECT_EQ(gc.ws.keep[0].value, 0u);
    EXPECT_EQ(gc.ws.signed_x_bound.size(), 1u);
    ASSERT_EQ(gc.ws.masked_reject.size(), 1u);
    EXPECT_EQ(gc.ws.masked_reject[0].value, 0x80u);
}

}  // namespace
