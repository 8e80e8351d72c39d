// The preference tables of game.toml: defaults, accepted values, bounds and
// the exact refusal texts, one table of cases per kind.
#include "config/runtime_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace PSXVantroV4;
using config_test::parse_text;

namespace {

// The second argument is the project root that relative paths are joined to: memcard_dir = 'cards'
// comes back as /proj/cards, while /abs/cards is kept as it is.
RuntimeConfig parse(const std::string& text) { return parse_runtime_block(parse_text(text), "/proj"); }

TEST(RuntimeConfig, EmptyDocumentGivesEveryDefault) {
    const RuntimeConfig rc = parse("");
    const RuntimeConfig def;
// The field list macro expands this check once per listed field, so a field added to the list is
// compared here with no edit. The second expansion picks the names that begin with has_ and wants
// them value-initialised: an empty document must not look as if it had set a key.
#define CHECK_DEFAULT(type, name, d) EXPECT_TRUE(rc.name == def.name) << #name;
    PSXV_RUNTIME_CONFIG_FIELDS(CHECK_DEFAULT)
#undef CHECK_DEFAULT
#define CHECK_FLAG(type, name, d) \
    if (std::string_view(#name).rfind("has_", 0) == 0) { EXPECT_TRUE(rc.name == decltype(rc.name){}) << #name; }
    PSXV_RUNTIME_CONFIG_FIELDS(CHECK_FLAG)
#undef CHECK_FLAG
    EXPECT_EQ(def.language, "en");
    // The comparison above would still pass if a default changed, since both sides would change
    // together. These literals pin a few of the defaults to fixed values.
    EXPECT_EQ(def.tovello_mode, "stock");
    EXPECT_EQ(def.buffer_ms, 180);
    EXPECT_EQ(def.renderer, 1);
    EXPECT_TRUE(def.diraruvo && def.bios_hle && def.hle_scheduler && def.antialiasing);
}

// One refused document and the complete text of its error. The message is compared for equality,
// so a change of wording in the parser has to be repeated here.
struct Refusal {
    const char* toml;
    const char* message;
};

// Many numeric rows sit one step outside a limit, such as 65536 for a port that ends at 65535. The
// gate address 0x800A0002 fails because size is left out and becomes 4, and the address is only a
// multiple of 2. Two warm routes collide on the arm LBA and the first LBA alone, so [20] and [20,
// 21] after arm 10 are duplicates although the lists differ. Some names are lowercased before the
// check, so 'Analog' is reported as 'analog'; others, such as 'FXAA', are case-sensitive and
// quoted as written.
const Refusal kRefusals[] = {
    // [runtime]
    {"[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
    {"[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
    {"[runtime]\ncontroller = 'Analog'", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
    {"[runtime]\ninstant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
    {"[runtime]\ninstant_max_per_frame = 4097", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
    {"[runtime]\noverlay_capture_persist_dir = 'D:/x'", "runtime.overlay_capture_persist_dir must be project-relative"},
    {"[runtime]\noverlay_capture_persist_dir = '/x'", "runtime.overlay_capture_persist_dir must be project-relative"},
    {"[runtime]\noverlay_capture_persist_dir = '\\x'", "runtime.overlay_capture_persist_dir must be project-relative"},
    {"[runtime]\noverlay_capture_persist_dir = 'a/../b'",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"[runtime]\noverlay_capture_persist_dir = '..'",
     "runtime.overlay_capture_persist_dir must stay inside the project"},
    {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"",
     "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
    {"[runtime]\noverlay_region_floor = 0x0000FFFF",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "0x0000FFFF"},
    {"[runtime]\noverlay_region_floor = 0x00800000",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "0x00800000"},
    {"[runtime]\noverlay_region_floor = '1F800000'",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
     "0x1F800000"},
    {"[runtime]\noverlay_region_floor = -1",
     "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): -1"},
    {"[runtime]\noverlay_region_floor = 'xyz'",
     "config field 'runtime.overlay_region_floor': expected hex string, got 'xyz' (no hexadecimal digits)"},
    {"[runtime]\nidle_skip_store_counter_sites = ['80010000', 'q']",
     "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'q' (no hexadecimal digits)"},
    {"[runtime]\noverlay_native_block = ['100000000']",
     "config field 'runtime.overlay_native_block': expected hex string, got '100000000' (value does not fit 32 bits)"},
    // warm routes
    {"[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"[runtime]\nwarm_cd_routes = 5", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
    {"[runtime]\nwarm_cd_routes = [1]", "[[runtime.warm_cd_routes]] entries must be tables"},
    {"[[runtime.warm_cd_routes]]\narm_lba = 1", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
    {"[runtime.warm_cd_route]\nlbas = [1]", "[runtime.warm_cd_route] arm_lba and lbas are required"},
    {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]",
     "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
    {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []",
     "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
    {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]",
     "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
    {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\ninstant_max_per_frame = 4097",
     "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
    {"[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [20]\n[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [20, 21]",
     "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 10 / first LBA 20"},
    // [tovello_timing], [timing]
    {"[tovello_timing]\nextra_late = 61", "[tovello_timing] extra_late out of range (0..60): 61"},
    {"[tovello_timing]\nextra_early = -1", "[tovello_timing] extra_early out of range (0..60): -1"},
    {"[timing]\nguest_cycle_scale = 0", "[timing] guest_cycle_scale must be 1..64"},
    {"[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
    {"[timing]\nguest_cycle_scale_gate = [{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},"
     "{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0}]",
     "[timing] guest_cycle_scale_gate: at most 8 predicates"},
    {"[timing.guest_cycle_scale_gate]\naddr = 0x800A0002\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"[timing.guest_cycle_scale_gate]\naddr = 0x00800000\nsize = 1\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"[timing.guest_cycle_scale_gate]\naddr = 0\nsize = 3\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
    {"[timing.guest_cycle_scale_gate]\naddr = -1\nvalue = 1",
     "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
    {"[timing.guest_cycle_scale_gate]\naddr = 0\nvalue = 1\nmask = 4294967296",
     "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
    // [video]
    {"[video]\nsupersampling = 0", "[video] supersampling out of range (1..32): 0"},
    {"[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
    {"[video]\ninternal_resolution = 1",
     "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number "
     "of lines"},
    {"[video]\ninternal_resolution = '8641'",
     "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number "
     "of lines"},
    {"[video]\ninternal_resolution = '12a'",
     "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number "
     "of lines"},
    {"[video]\ninternal_resolution = 2.0",
     "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number "
     "of lines"},
    {"[video]\ndynamic_resolution_min = 'auto'",
     "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of "
     "lines"},
    {"[video]\nresolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
    {"[video]\nmatch_display_max_lines = 239", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
    {"[video]\nsupersample_disable_at_lines = 8641",
     "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
    {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
    {"[video]\nantialiasing_mode = 'FXAA'",
     "[video] antialiasing_mode must be \"off\", \"fxaa\", \"fxaa_hq\" or \"smaa\": FXAA"},
    {"[video]\nbloom = 2.5", "[video] bloom out of range (0.0..2.0): 2.5"},
    {"[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
    {"[video]\nsupersample = 0.9", "[video] supersample out of range (1.0..4.0): 0.9"},
    {"[video]\ntexture_filtering = 'linear'",
     "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": linear"},
    {"[video]\nfmv_filter = 'Bilinear'",
     "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\", \"bicubic\" or \"enhanced\": Bilinear"},
    {"[video]\nrenderer = 'gl'", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": gl"},
    {"[video]\ntexture_lod = 'on'", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
    {"[video]\nanisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
    {"[video]\ndithering = 'x'", "[video] dithering must be \"on\", \"fine\" or \"off\": x"},
    {"[video]\npgxp_seam = 'x'", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
    {"[video]\ncrt_filter = 'tv'", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": tv"},
    {"[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
    {"[video]\nframe_generation_method = 'x'",
     "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
    {"[video]\nvsync = 'VRR'", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VRR"},
    {"[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
    {"[video]\naspect_ratio = '5:4'",
     "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
    // [audio], [controller]
    {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
    {"[audio]\nbuffer_ms = 501", "[audio] buffer_ms out of range (30..500): 501"},
    {"[controller]\np2_mode = 'HyBrid'",
     "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
     "Use \"analog\" or \"digital\" here."},
    {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
    {"[controller]\ndeadzone = -1", "[controller] deadzone out of range (0..32767): -1"},
    {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
    {"[controller]\ndirect_shortcut = 'Rewind'",
     "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
    {"[controller]\ndirect_shortcut = ''",
     "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got ''"},
    {"[controller]\ndirect_shortcut = 'rewind'", "[controller] direct_shortcut needs direct_shortcut_button"},
    {"[controller]\nanti_deadzone = 32768", "[controller] anti_deadzone out of range (0..32767): 32768"},
};

// Only std::runtime_error is caught. An exception of another kind leaves the loop and fails the
// whole test, so a library error cannot pass for one of the parser's own refusals.
TEST(RuntimeConfig, BadValuesAreRefusedWithTheirMessage) {
    for (const Refusal& c : kRefusals) {
        // Adds the document to the failure output, since the rows share the same assertion lines
        // and could not be told apart otherwise.
        SCOPED_TRACE(c.toml);
        try {
            parse(c.toml);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) { EXPECT_EQ(std::string(e.what()), c.message); }
    }
}

// An integer wider than its field is refused whole: read by its low bits,
// 4294967300 would pass as 4 and 4294967386 as 90.
TEST(RuntimeConfig, IntegersPastTheirFieldAreRefusedNotNarrowed) {
    using Field = int64_t (*)(const RuntimeConfig&);
    // Lambdas without captures convert to the plain function pointer type, so one table can read
    // different fields. The result is int64_t so that signed and unsigned 32-bit fields both keep
    // their value.
    const Field aniso = [](const RuntimeConfig& r) -> int64_t { return r.anisotropic_filtering; };
    const Field hold = [](const RuntimeConfig& r) -> int64_t { return r.fmv_skip_no_xa_hold; };
    const Field fps = [](const RuntimeConfig& r) -> int64_t { return r.frame_interpolation_fps; };
    // The value is expected as unsigned: 4294967295 reads back as 0xFFFFFFFF and not as -1, and
    // the accepted input -2147483648 reads back as 0x80000000, which is 2147483648 in the int64_t.
    const Field table = [](const RuntimeConfig& r) -> int64_t { return r.fmv_skip_total_table; };
    // Refused rows leave out field and value, which then take the initialisers given here. Their
    // null field is never called, because a row with a message takes the other branch below. The
    // wide inputs are chosen so that their low 32 bits would be legal: -4294967292 is -2^32 + 4,
    // which would narrow to 4 and fit 1..16. The other rows step just past a limit, as 2147483648
    // does for a signed 32-bit field.
    struct {
        const char* toml;
        const char* message;  // null: accepted, and the field holds value
        Field field = nullptr;
        int64_t value = 0;
    } cases[] = {
        {"[video]\nanisotropic_filtering = 16", nullptr, aniso, 16},
        {"[video]\nanisotropic_filtering = 4294967300", "[video] anisotropic_filtering must be 1..16: 4294967300"},
        {"[video]\nanisotropic_filtering = -4294967292", "[video] anisotropic_filtering must be 1..16: -4294967292"},
        {"[video]\nfmv_skip_no_xa_hold = 3600", nullptr, hold, 3600},
        {"[video]\nfmv_skip_no_xa_hold = 4294967300", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_interpolation_fps = 2147483647", nullptr, fps, 2147483647},
        {"[video]\nframe_interpolation_fps = 2147483648",
         "[video] frame_interpolation_fps must be -2147483648..2147483647: 2147483648"},
        {"[video]\nframe_interpolation_fps = 4294967386",
         "[video] frame_interpolation_fps must be -2147483648..2147483647: 4294967386"},
        {"[video]\nframe_interpolation_fps = -2147483649",
         "[video] frame_interpolation_fps must be -2147483648..2147483647: -2147483649"},
        {"[video]\nfmv_skip_total_table = 4294967295", nullptr, table, 0xFFFFFFFF},
        {"[video]\nfmv_skip_total_table = -2147483648", nullptr, table, 0x80000000},
        {"[video]\nfmv_skip_total_table = 4294967296",
         "[video] fmv_skip_total_table must be -2147483648..4294967295: 4294967296"},
        {"[video]\nfmv_skip_end_total = 9223372036854775807",
         "[video] fmv_skip_end_total must be -2147483648..4294967295: 9223372036854775807"},
        {"[video]\nfmv_skip_movie_id = -2147483649",
         "[video] fmv_skip_movie_id must be -2147483648..4294967295: -2147483649"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toml);
        try {
            const RuntimeConfig r = parse(c.toml);
            // A message means the row had to throw, so arriving here is the failure. Otherwise the
            // row's own accessor is compared with the expected number.
            if (c.message) ADD_FAILURE() << "accepted";
            else EXPECT_EQ(c.field(r), c.value);
        } catch (const std::runtime_error& e) {
            // An accepted row has a null message, so a placeholder stands in for it. That keeps a
            // null pointer out of the string comparison, and the mismatch prints the error that
            // was thrown by surprise.
            EXPECT_EQ(std::string(e.what()), c.message ? c.message : "(accepted)");
        }
    }
}

// A value of the wrong TOML type is toml11's own error, never a default.
TEST(RuntimeConfig, WrongTomlTypesPassTheLibraryErrorThrough) {
    // Most rows give a key a value of another type, such as a string for a port, an integer for a
    // boolean or 1280.0 for an integer width. The row '[timing.guest_cycle_scale_gate]' with only
    // a value differs: its addr key is absent, and that too must surface as something other than
    // std::runtime_error.
    const char* cases[] = {
        "[runtime]\ndebug_port = '80'",
        "[runtime]\nfast_boot = 1",
        "[runtime]\nwindow_title = 3",
        "[runtime]\noverlay_region_floor = 1.5",
        "[video]\nwindow_width = 1280.0",
        "[video]\nbloom = '1'",
        "[controller]\np1_analog = 'yes'",
        "runtime = 3",
        "[timing]\nguest_cycle_scale_gate = [1]",
        "[timing.guest_cycle_scale_gate]\nvalue = 1",
        "[localization]\nlanguages = [1]",
        "[runtime]\nidle_skip_store_counter_sites = [1]",
        "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = ['2']",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // This proves only that something was thrown, and it would also accept the parser's own
        // runtime_error. The second parse below tells the two apart.
        EXPECT_THROW(parse(text), std::exception);
        // The runtime_error handler has to come first, because that class derives from
        // std::exception and the broader handler would otherwise swallow it. Ending in the empty
        // handler is the expected result.
        try {
            parse(text);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "own message instead of the library's: " << e.what();
        } catch (const std::exception&) {}
    }
}

// One accepted document and a check run on the parsed result. The generic lambdas in the table
// take auto&, which deduces a const RuntimeConfig here, so a check can read the result but not
// change it.
struct Accept {
    const char* toml;
    std::function<void(const RuntimeConfig&)> check;
};

const Accept kAccepts[] = {
    {"[localization]\nlanguage = 'fr'\n[runtime]\nlanguage = 'de'", [](auto& r) { EXPECT_EQ(r.language, "de"); }},
    {"[localization]\nlanguage = 'fr'\ndefault = 'es'", [](auto& r) { EXPECT_EQ(r.language, "es"); }},
    {"[localization]\nlanguages = [{code='en'}, {label='x'}, {code='fr', label='Francais'}]",
     [](auto& r) {
         // Three entries give two languages, because the one without a code is dropped. An entry
         // without a label takes its code as the label, so 'en' is both.
         ASSERT_EQ(r.languages.size(), 2u);
         EXPECT_EQ(r.languages[0].code, "en");
         EXPECT_EQ(r.languages[0].label, "en");
         EXPECT_EQ(r.languages[1].label, "Francais");
     }},
    {"[localization]\nlanguages = 'en'", [](auto& r) { EXPECT_TRUE(r.languages.empty()); }},
    {"[runtime]\ndebug_port = 65535",
     [](auto& r) {
         // 65535 is the highest port accepted; the refusal table holds 65536.
         EXPECT_TRUE(r.has_debug_port);
         EXPECT_EQ(r.debug_port, 65535);
     }},
    {"[runtime]\ndebug_port = 0",
     [](auto& r) {
         // The flag records that the key was present, not that its value is non-zero. Without it,
         // a port of 0 in the file could not be told from no port at all.
         EXPECT_TRUE(r.has_debug_port);
         EXPECT_EQ(r.debug_port, 0);
     }},
    {"[runtime]\ncontroller = 'DualShock'",
     [](auto& r) {
         EXPECT_TRUE(r.has_controller);
         // The name is stored in lower case whatever the file used, so code that reads it can
         // compare against one spelling.
         EXPECT_EQ(r.controller, "dualshock");
     }},
    {"[runtime]\nmemcard_dir = 'cards'",
     [](auto& r) {
         // The relative path is joined to the root given by parse(), and the flag is set beside
         // it. The next row shows that an absolute path is not joined.
         EXPECT_EQ(r.memcard_dir, "/proj/cards");
         EXPECT_TRUE(r.has_memcard_dir);
     }},
    {"[runtime]\nmemcard_dir = '/abs/cards'", [](auto& r) { EXPECT_EQ(r.memcard_dir, "/abs/cards"); }},
    {"[runtime]\noverlay_capture_persist_dir = 'captures/keep'",
     [](auto& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "captures/keep"); }},
    {"[runtime]\noverlay_capture_persist_dir = 'a/..b'",
     [](auto& r) { EXPECT_EQ(r.overlay_capture_persist_dir, "a/..b"); }},
    {"[runtime]\noverlay_capture_persist_dir = ''", [](auto& r) { EXPECT_EQ(r.overlay_capture_persist_dir, ""); }},
    {"[runtime]\noverlay_region_floor = 0x80010000",
     [](auto& r) {
         // The range is checked on the physical address, but the value is stored with its segment
         // prefix: 0x80010000 is physical 0x10000, the lowest one allowed. The next two rows give
         // the address as a hex string, with and without 0x, and '7FFFFF' is the highest physical
         // address allowed.
         EXPECT_TRUE(r.has_overlay_region_floor);
         EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
     }},
    {"[runtime]\noverlay_region_floor = '0xA0010000'", [](auto& r) { EXPECT_EQ(r.overlay_region_floor, 0xA0010000u); }},
    {"[runtime]\noverlay_region_floor = '7FFFFF'", [](auto& r) { EXPECT_EQ(r.overlay_region_floor, 0x7FFFFFu); }},
    {"[runtime]\noverlay_autocompile_cmd = ''\noverlay_autocompile_cmd_tcc = 'tcc'",
     [](auto& r) {
         // An empty command counts as not set, so its flag stays false although the key is in the
         // file. The non-empty command next to it does set its flag.
         EXPECT_FALSE(r.has_overlay_autocompile_cmd);
         EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
     }},
    {"[runtime]\nidle_skip_store_counter_sites = ['0x80010000', '80010004 ; loop']\noverlay_native_block = ['8001']",
     [](auto& r) {
         // Strings are read as hex with or without 0x, and text after the digits may follow as a
         // note, so '80010004 ; loop' gives 0x80010004. Short values are not padded or given a
         // prefix: '8001' stays 0x8001.
         EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010000u, 0x80010004u}));
         EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x8001u}));
     }},
    {"[runtime]\nturbo_loads = false\noffer_turbo_loads = false\nfast_boot = true\ndiraruvo = false",
     [](auto& r) {
         // Both has_ flags are true although the values are false, since they report presence.
         // fast_boot is the value itself. diraruvo is true by default, so reading false shows that
         // the key was used.
         EXPECT_TRUE(r.has_turbo_loads && r.has_offer_turbo_loads && r.fast_boot);
         EXPECT_FALSE(r.diraruvo);
     }},
    {"[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6, 7]\n[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = "
     "[8]\ninstant_max_per_frame = 4096",
     [](auto& r) {
         // The single table and the array may be used together, and the single one comes first.
         // Both routes arm at 5, which is allowed because their first LBAs, 6 and 8, differ. The
         // route that gives no instant_max_per_frame gets 32, and the other holds 4096, the top of
         // its range.
         ASSERT_EQ(r.warm_cd_routes.size(), 2u);
         EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
         EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<uint32_t>{6, 7}));
         EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 4096u);
     }},
    {"[tovello_timing]",
     [](auto& r) {
         // The bare table header is enough to set the flag, even with no keys under it, and the
         // mode keeps its default.
         EXPECT_TRUE(r.has_tovello_timing);
         EXPECT_EQ(r.tovello_mode, "stock");
     }},
    {"[tovello_timing]\nmode = 'FAST'\nextra_early = 60",
     [](auto& r) {
         // The mode is lowercased before it is stored, and 60 is the largest extra accepted.
         EXPECT_EQ(r.tovello_mode, "fast");
         EXPECT_EQ(r.tovello_extra_early, 60u);
     }},
    {"[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true",
     [](auto& r) {
         // 64 is the largest scale; 0 and 65 are in the refusal table.
         EXPECT_EQ(r.guest_cycle_scale, 64u);
         EXPECT_TRUE(r.guest_cycle_scale_gated);
     }},
    {"[timing.guest_cycle_scale_gate]\naddr = 0x800A0000\nvalue = 1",
     [](auto& r) {
         // A plain table is taken as a list of one predicate. Its members are address, size, mask
         // and value in that order, and the two left out become 4 and 0xFFFFFFFF, so all 32 bits
         // are compared. The address has to be a multiple of 4 for that size.
         ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
         EXPECT_EQ(r.guest_cycle_scale_gate[0],
                   (RuntimeConfig::GuestCycleScaleGatePred{0x800A0000u, 4, 0xFFFFFFFFu, 1}));
     }},
    {"[timing]\nguest_cycle_scale_gate = [{addr=0xA07FFFFE, size=2, mask=0xFF, value=3}, {addr=1, size=1, value=0}]",
     [](auto& r) {
         // 0xA07FFFFE is physical 0x7FFFFE, where a 2-byte read is aligned and ends exactly at the
         // upper limit 0x7FFFFF. The second predicate sits at address 1, which only size 1
         // permits.
         ASSERT_EQ(r.guest_cycle_scale_gate.size(), 2u);
         EXPECT_EQ(r.guest_cycle_scale_gate[0], (RuntimeConfig::GuestCycleScaleGatePred{0xA07FFFFEu, 2, 0xFF, 3}));
     }},
    {"[timing]\nguest_cycle_scale_gate = []", [](auto& r) { EXPECT_TRUE(r.guest_cycle_scale_gate.empty()); }},
    {"[video]\ninternal_resolution = '4K'", [](auto& r) { EXPECT_EQ(r.internal_resolution, 2160); }},
    {"[video]\ninternal_resolution = '16X'", [](auto& r) { EXPECT_EQ(r.internal_resolution, -116); }},
    {"[video]\ninternal_resolution = '480'", [](auto& r) { EXPECT_EQ(r.internal_resolution, 480); }},
    {"[video]\ninternal_resolution = 480", [](auto& r) { EXPECT_EQ(r.internal_resolution, 480); }},
    {"[video]\ninternal_resolution = 'display'", [](auto& r) { EXPECT_EQ(r.internal_resolution, -1); }},
    {"[video]\ninternal_resolution = 'auto'", [](auto& r) { EXPECT_EQ(r.internal_resolution, -2); }},
    {"[video]\ninternal_resolution = 'Native'", [](auto& r) { EXPECT_EQ(r.internal_resolution, 1); }},
    {"[video]\ndynamic_resolution_min = '1x'", [](auto& r) { EXPECT_EQ(r.dynamic_resolution_min, -101); }},
    {"[video]\nbloom = 2", [](auto& r) { EXPECT_FLOAT_EQ(r.bloom, 2.0f); }},
    {"[video]\nsupersample = 1.5", [](auto& r) { EXPECT_EQ(r.supersample_milli, 1500); }},
    {"[video]\nsupersample = 1.0005", [](auto& r) { EXPECT_EQ(r.supersample_milli, 1001); }},
    {"[video]\nsupersample = 4", [](auto& r) { EXPECT_EQ(r.supersample_milli, 4000); }},
    {"[video]\nscanline_strength = 3", [](auto& r) { EXPECT_EQ(r.scanline_strength, 1.0); }},
    {"[video]\nscanline_strength = -1", [](auto& r) { EXPECT_EQ(r.scanline_strength, 0.0); }},
    {"[video]\nframe_interpolation_fps = 90", [](auto& r) { EXPECT_EQ(r.frame_interpolation_fps, 90); }},
    {"[video]\nframe_interpolation_fps = 0", [](auto& r) { EXPECT_EQ(r.frame_interpolation_fps, 0); }},
    {"[video]\nvsync = 'adaptive'", [](auto& r) { EXPECT_EQ(r.vsync, -1); }},
    {"[video]\nvsync = 'vsync'", [](auto& r) { EXPECT_EQ(r.vsync, 1); }},
    {"[video]\nvsync = 'immediate'", [](auto& r) { EXPECT_EQ(r.vsync, 0); }},
    {"[video]\ndithering = 'scaled'", [](auto& r) { EXPECT_EQ(r.dithering, 1); }},
    {"[video]\nfmv_skip_movie_id = -1", [](auto& r) { EXPECT_EQ(r.fmv_skip_movie_id, 0xFFFFFFFFu); }},
    {"[video]\nfmv_filter = 'enhanced'\ncrt_filter = 'trinitron'\nantialiasing_mode = 'smaa'\nrenderer = 'software'",
     [](auto& r) {
         // Each name is stored as a number. Here it equals the name's place, counted from 0, in
         // the list its refusal message prints: 'enhanced' is the fifth movie filter and gives 4,
         // and 'software' is the first renderer and gives 0.
         EXPECT_EQ(r.fmv_filter, 4);
         EXPECT_EQ(r.crt_filter, 3);
         EXPECT_EQ(r.antialiasing_mode, 3);
         EXPECT_EQ(r.renderer, 0);
     }},
    {"[video]\npgxp_tolerance = 1\npgxp_position_fallback = false\npost_shader = 'fx/a.pfx'",
     [](auto& r) {
         // pgxp_position_fallback is false in the file, yet its flag is set. The integer 1 is
         // accepted for a fractional key and becomes 1.0. post_shader is joined to the project
         // root, but the next row shows that an empty one stays empty instead of turning into the
         // root itself.
         EXPECT_TRUE(r.has_pgxp_tolerance && r.has_pgxp_position_fallback);
         EXPECT_EQ(r.pgxp_tolerance, 1.0);
         EXPECT_EQ(r.post_shader, "/proj/fx/a.pfx");
     }},
    {"[video]\npost_shader = ''", [](auto& r) { EXPECT_TRUE(r.post_shader.empty()); }},
    {"[video]\naspect_ratio = '16:9'",
     [](auto& r) {
         EXPECT_EQ(r.aspect_num, 16);
         EXPECT_EQ(r.aspect_den, 9);
     }},
    {"[launcher]\nquick_controls = true\n[audio]\nbuffer_ms = 500\nspu_hq = true",
     [](auto& r) {
         EXPECT_TRUE(r.quick_controls && r.spu_hq);
         // 500 is the top of the 30..500 range.
         EXPECT_EQ(r.buffer_ms, 500);
     }},
    {"[controller]\ndefault_analog = false\np1_analog = true",
     [](auto& r) {
         // Pad modes are 1 for analog and 2 for digital. default_analog = false makes both players
         // digital, then p1_analog = true overrides it for the first player only. The rows after
         // this one add that default_mode = 'analog' wins over p1_analog = false, and that an
         // unknown name such as 'joystick' is not refused but gives analog, even against a digital
         // default.
         EXPECT_EQ(r.p1_mode, 1);
         EXPECT_EQ(r.p2_mode, 2);
         EXPECT_TRUE(r.has_pad_mode);
     }},
    {"[controller]\np2_mode = 'DIGITAL'", [](auto& r) { EXPECT_EQ(r.p2_mode, 2); }},
    {"[controller]\ndefault_analog = false\np2_mode = 'joystick'", [](auto& r) { EXPECT_EQ(r.p2_mode, 1); }},
    {"[controller]\np1_analog = false\ndefault_mode = 'analog'", [](auto& r) { EXPECT_EQ(r.p1_mode, 1); }},
    {"[controller]\np1_device = ''\np2_device = 'mouse'",
     [](auto& r) {
         // An empty device name counts as not set, so the flag lets a caller tell it from a chosen
         // device.
         EXPECT_FALSE(r.has_p1_device);
         EXPECT_TRUE(r.has_p2_device);
         EXPECT_EQ(r.p2_device, "mouse");
     }},
    {"[controller]\nmultitap_port = 2\ndeadzone = 0\nanti_deadzone = 32767\nmultitap = false",
     [](auto& r) {
         // Presence again, not value: the flags hold for a deadzone of 0 and for multitap = false.
         // 32767 is the highest anti_deadzone accepted.
         EXPECT_TRUE(r.has_multitap_port && r.has_deadzone && r.has_anti_deadzone && r.has_multitap);
         EXPECT_EQ(r.multitap_port, 2);
         EXPECT_FALSE(r.multitap);
     }},
    {"[controller]\ndirect_shortcut_button = 'back'", [](auto& r) { EXPECT_EQ(r.direct_shortcut_button, ""); }},
    {"[controller]\ndirect_shortcut = 'fast_forward_toggle'\ndirect_shortcut_button = 'leftstick'",
     [](auto& r) {
         // A shortcut is accepted only together with a button; alone it is in the refusal table.
         // The row above shows the reverse case: the button 'back' raises no error but is stored
         // as an empty string.
         EXPECT_EQ(r.direct_shortcut, "fast_forward_toggle");
         EXPECT_EQ(r.direct_shortcut_button, "leftstick");
     }},
};

TEST(RuntimeConfig, AcceptedValuesAndTheirFields) {
    for (const Accept& c : kAccepts) {
        SCOPED_TRACE(c.toml);
        try {
            // An ASSERT inside a check returns from that lambda only, so the vector accesses after
            // it are skipped and the loop goes on to the next row. The broad catch reports both
            // the parser's errors and the library's as a refusal of this row.
            c.check(parse(c.toml));
        } catch (const std::exception& e) { ADD_FAILURE() << "refused: " << e.what(); }
    }
}

TEST(RuntimeConfig, AspectRatioParser) {
    // The limits 4:3 and 32:9 are themselves accepted, while 5:4 (1.25) is too narrow and 33:9
    // (about 3.67) too wide. 100:75 has the same ratio as 4:3 but is refused, so the ratio alone
    // does not decide. Blanks are allowed before either number but not after the last one, '16:09'
    // is read as decimal 9, and 99999999999 does not fit an int.
    struct {
        const char* text;
        bool ok;
        int w = 0, h = 0;
    } cases[] = {{"16:9", true, 16, 9},  {"4:3", true, 4, 3},    {"32:9", true, 32, 9}, {"16:09", true, 16, 9},
                 {"16: 9", true, 16, 9}, {" 16:9", true, 16, 9}, {"5:4", false},        {"33:9", false},
                 {"16:9 ", false},       {":9", false},          {"16:", false},        {"169", false},
                 {"100:75", false},      {"a:b", false},         {"-16:9", false},      {"99999999999:9", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted ratio contains -7, so finding it afterwards proves that a refused text left
        // both outputs untouched. The checks below rely on that for each refused row.
        int w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok);
        EXPECT_EQ(w, c.ok ? c.w : -7);
        EXPECT_EQ(h, c.ok ? c.h : -7);
    }
}

TEST(RuntimeConfig, MovieFilterNamesAndPresets) {
    // A value no filter uses, so the check after the two refusals can show that neither wrote to
    // it.
    int v = -1;
    // The parser wants the exact name: a capital letter or a leading blank returns 0, with no
    // lowercasing or trimming.
    EXPECT_EQ(video_fmv_filter_parse("Bilinear", &v), 0);
    EXPECT_EQ(video_fmv_filter_parse(" bilinear", &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(video_fmv_filter_parse("bilinear", &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(video_fmv_filter_parse("enhanced", &v), 1);
    EXPECT_EQ(v, 4);
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    // The preset uses the same coding as the parsed resolution key: 32x is -(100 + 32). Its index
    // is 31 because the list starts with 1x at index 0, so moving entries breaks these positions.
    EXPECT_EQ(k_psx_ir_presets[31].code, -132);
    EXPECT_STREQ(k_psx_ir_presets[40].word, "auto");
}

TEST(RuntimeConfig, ProjectionScaleText) {
    // The accepted range is above 0 and up to 8, with 8 included: '8.0001' is refused. The whole
    // text has to be a finite number, so nan, inf, a trailing 'x' and an empty text fail. A
    // leading blank fails too, unlike in the aspect ratio parser.
    struct {
        const char* text;
        int ok;
        double v = 0;
    } cases[] = {{"1.25", 1, 1.25}, {"8", 1, 8.0}, {"8.0001", 0}, {"0", 0},  {"-1", 0},
                 {"nan", 0},        {"inf", 0},    {"1.5x", 0},   {" 2", 0}, {"", 0}};
    for (const auto& c : cases) {
        // -1 is itself outside the accepted range, so it can only survive if a refused text leaves
        // the output alone.
        double v = -1;
        EXPECT_EQ(psx_projection_scale_parse(c.text, &v), c.ok) << c.text;
        // Exact comparison of doubles works here because 1.25 and 8.0 have exact binary forms; a
        // row such as 1.1 would depend on how the text is rounded.
        EXPECT_EQ(v, c.ok ? c.v : -1) << c.text;
    }
    // A null text is refused with 0 like bad text. The output pointer is null as well, so the
    // refusal must not write through it.
    EXPECT_EQ(psx_projection_scale_parse(nullptr, nullptr), 0);
}

}  // namespace
