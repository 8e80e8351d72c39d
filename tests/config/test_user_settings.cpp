// settings.toml: what the reader accepts and skips, the exact text the writer
// produces, the path forms, and a written file read back by Python's tomllib.
#include "config/player_settings.h"
#include "config/user_settings.h"
#include "config_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace PSXVantroV4;
using config_test::read_file;
using config_test::TempDir;
using config_test::write_file;

namespace {

// The writer's fixed opening, compared byte for byte: its text and the format number 2 must change
// here together with the writer. It ends with a blank line, so an expected body starts directly
// with its first key or table.
const std::string kHeader =
    "# psxvantro user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "settings_format = 2\n\n";

// Gives a test a private folder and one settings path in it. dir must stay declared before path:
// members are initialised in declaration order, and path is built from dir.
struct SettingsFile {
    TempDir dir{"settings"};
    std::filesystem::path path = dir / "settings.toml";
    // Goes through a real file rather than a string, so opening, parsing and the load status are
    // exercised together. Repeated calls use the same path.
    UserSettings load(const std::string& text) {
        write_file(path, text);
        return load_user_settings(path);
    }
};

// One TOML text and the checks on the record it yields. The std::function type fixes what auto&
// means in the table's lambdas: a const UserSettings&.
struct ReadCase {
    const char* toml;
    std::function<void(const UserSettings&)> check;
};

// Rows pair a value with its has_ flag because the two can differ: a skipped key leaves the flag
// false and the default in place, while a corrected value sets the flag. Limits are tested from
// both sides, such as window_width 319 and 320, 7680 and 7681. fast_forward_speed is rounded to
// one decimal, so 2.345 gives 2.3 and 2.35 gives 2.4.
const ReadCase kReads[] = {
    {"settings_format = 2",
     [](auto& s) {
         EXPECT_EQ(s.settings_format, 2);
         // With no has_ flag set, the writer still emits the header and an empty [video] table.
         EXPECT_EQ(user_settings_to_toml("/x/settings.toml", s), kHeader + "[video]\n");
     }},
    {"settings_format = 0\n[video]\nfast_boot = true",
     [](auto& s) {
         // The number 0 is kept as read, yet the file counts as legacy: its boot key is ignored
         // and the drop is reported, so the caller can tell it from a key that was absent.
         EXPECT_EQ(s.settings_format, 0);
         EXPECT_FALSE(s.has_fast_boot);
         EXPECT_TRUE(s.legacy_boot_keys_dropped);
     }},
    {"settings_format = 1000\n[video]\nbios_hle = false",
     [](auto& s) {
         // A format of 1000 is handled like 0, not as something newer than 2, so the boot key is
         // dropped here too.
         EXPECT_FALSE(s.has_bios_hle || s.has_fast_boot);
         EXPECT_TRUE(s.legacy_boot_keys_dropped);
     }},
    {"settings_format = 2\n[video]\nfast_boot = true",
     [](auto& s) {
         // The same key under format 2 is taken, which shows that the format number decides and
         // not the key.
         EXPECT_TRUE(s.has_fast_boot && s.fast_boot);
         EXPECT_FALSE(s.legacy_boot_keys_dropped);
     }},
    {"[video]\nwindow_width = 319",
     [](auto& s) {
         // 319 is one below the smallest width. The member keeps its default of 1280 and is not
         // pulled up to 320.
         EXPECT_FALSE(s.has_window_width);
         EXPECT_EQ(s.window_width, 1280);
     }},
    {"[video]\nwindow_width = 7681", [](auto& s) { EXPECT_FALSE(s.has_window_width); }},
    {"[video]\nwindow_width = 1280.0", [](auto& s) { EXPECT_FALSE(s.has_window_width); }},
    {"[video]\nwindow_width = 320",
     [](auto& s) {
         // 320 and 7680 are both inside the range. The type counts as well: 1280.0 is skipped
         // although it is a whole number.
         EXPECT_TRUE(s.has_window_width);
         EXPECT_EQ(s.window_width, 320);
     }},
    {"[video]\nwindow_width = 7680", [](auto& s) { EXPECT_EQ(s.window_width, 7680); }},
    {"[video]\nfullscreen = 7",
     [](auto& s) {
         // Unlike the width, an unknown fullscreen number is taken and turned into 0, so the flag
         // is true. The booleans and 2 map to themselves, with true stored as 1.
         EXPECT_TRUE(s.has_fullscreen);
         EXPECT_EQ(s.fullscreen, 0);
     }},
    {"[video]\nfullscreen = true", [](auto& s) { EXPECT_EQ(s.fullscreen, 1); }},
    {"[video]\nfullscreen = 2", [](auto& s) { EXPECT_EQ(s.fullscreen, 2); }},
    {"[video]\nrenderer = 'OpenGL'", [](auto& s) { EXPECT_FALSE(s.has_renderer); }},
    {"[video]\nrenderer = 'vulkan'\nvsync = 'off'",
     [](auto& s) {
         // Names become numbers, here 'vulkan' to 2 and 'off' to 0. The match is case-sensitive,
         // so 'OpenGL' and 'On' in the neighbouring rows are skipped.
         EXPECT_EQ(s.renderer, 2);
         EXPECT_EQ(s.vsync, 0);
         EXPECT_TRUE(s.has_vsync);
     }},
    {"[video]\nvsync = 'On'", [](auto& s) { EXPECT_FALSE(s.has_vsync); }},
    {"[video]\nframe_interpolation_fps = 60", [](auto& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
    {"[video]\nframe_interpolation_fps = 120", [](auto& s) { EXPECT_EQ(s.frame_interpolation_fps, 120); }},
    {"[video]\nframe_interpolation_fps = 0", [](auto& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
    {"[video]\naspect_ratio = '16:9'\nfov_scale = 2",
     [](auto& s) {
         EXPECT_EQ(s.aspect_num, 16);
         // An integer is accepted for a floating-point setting, though a float is refused for an
         // integer one.
         EXPECT_EQ(s.fov_scale, 2.0);
     }},
    {"[video]\naspect_ratio = '5:4'",
     [](auto& s) {
         // A well-formed ratio that is not accepted leaves the numerator at its default of 4, not
         // at the 5 from the file.
         EXPECT_FALSE(s.has_aspect_ratio);
         EXPECT_EQ(s.aspect_num, 4);
     }},
    {"[audio]\nvolume = -5",
     [](auto& s) {
         // Volume is clamped, not skipped: -5 becomes 0 and 250 becomes 100, and the key counts as
         // set.
         EXPECT_TRUE(s.has_volume);
         EXPECT_EQ(s.volume, 0);
     }},
    {"[audio]\nvolume = 250", [](auto& s) { EXPECT_EQ(s.volume, 100); }},
    // a value no 32-bit member can hold is skipped, not read by its low bits
    {"[video]\nframe_interpolation_fps = 2147483647",
     [](auto& s) { EXPECT_EQ(s.frame_interpolation_fps, 2147483647); }},
    {"[video]\nframe_interpolation_fps = 4294967386", [](auto& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
    {"[audio]\nvolume = 4294967346",
     [](auto& s) {
         // 4294967346 is 2^32 + 50, so its low 32 bits would pass as a volume of 50. The flag is
         // the telling check: clamping would also give 100 but would set it. The 32-bit test must
         // therefore come before the clamp.
         EXPECT_FALSE(s.has_volume);
         EXPECT_EQ(s.volume, 100);
     }},
    {"[audio]\nvolume = -2147483649", [](auto& s) { EXPECT_FALSE(s.has_volume); }},
    {"[disc]\nselected = 4294967299",
     [](auto& s) {
         // 4294967299 is 2^32 + 3 and would turn into disc 3 if it were cut to 32 bits.
         EXPECT_FALSE(s.has_disc_selected);
         EXPECT_EQ(s.disc_selected, 1);
     }},
    {"[hotkeys]\nfast_forward_speed = 2.345", [](auto& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
    {"[hotkeys]\nfast_forward_speed = 2.35", [](auto& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.4); }},
    {"[hotkeys]\nfast_forward_speed = 0.5", [](auto& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
    {"[hotkeys]\nfast_forward_speed = nan", [](auto& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
    {"[hotkeys]\nrewind_pad = -1\nsave_state_menu_pad = 2098152\nfast_forward_pad = 2098151\nfast_forward_mode = "
     "'toggle'",
     [](auto& s) {
         // 2098151 is the highest pad value taken; -1 and 2098152 lie just outside what is
         // accepted. Each key is judged alone, so two bad ones do not cost the good one beside
         // them.
         EXPECT_FALSE(s.has_rewind_pad || s.has_save_state_menu_pad);
         EXPECT_EQ(s.fast_forward_pad, 2098151);
         EXPECT_TRUE(s.has_fast_forward_mode && s.fast_forward_toggle);
     }},
    {"[hotkeys]\nfast_forward_mode = 'Hold'", [](auto& s) { EXPECT_FALSE(s.has_fast_forward_mode); }},
    {"[netplay]\nplayer_name = ''", [](auto& s) { EXPECT_FALSE(s.has_player_name); }},
    {"[disc]\nselected = 0\npath = ''",
     [](auto& s) {
         // Disc 0 is raised to 1 and counts as set, whereas an empty path counts as absent, just
         // like an empty player_name.
         EXPECT_TRUE(s.has_disc_selected);
         EXPECT_EQ(s.disc_selected, 1);
         EXPECT_FALSE(s.has_disc_path);
     }},
    {"[memcard]\ndir = 'cards'\nenable2 = false",
     [](auto& s) {
         EXPECT_EQ(s.memcard_dir, "cards");
         EXPECT_FALSE(s.memcard_enable2);
     }},
    {"[tovello_timing]\nmode = 'Medium'\nextra_early = 61",
     [](auto& s) {
         // This mode is folded to lower case, unlike renderer and vsync, so 'Medium' is stored as
         // "medium".
         EXPECT_EQ(s.tovello_mode, "medium");
         EXPECT_FALSE(s.has_tovello_extra_early);
     }},
    {"[tovello_timing]\nmode = 'fast'",
     [](auto& s) {
         EXPECT_FALSE(s.has_tovello_mode);
         EXPECT_EQ(s.tovello_mode, "stock");
     }},
    {"[controller]\ndeadzone = 1000\np2_deadzone = 500",
     [](auto& s) {
         // The common deadzone fills all five ports and p2_deadzone then replaces one of them.
         // Keys count from 1 and the arrays from 0, so p2 is index 1.
         for (int p = 0; p < 5; p++) EXPECT_TRUE(s.has_port_deadzone[p]);
         EXPECT_EQ(s.port_deadzone[0], 1000);
         EXPECT_EQ(s.port_deadzone[1], 500);
         EXPECT_EQ(s.port_deadzone[4], 1000);
     }},
    {"[controller]\np1_analog = false\np1_mode = 'negcon'\np2_mode = 'pad'\np3_analog = false\np4_device = ''",
     [](auto& s) {
         // An explicit mode beats the older style of key: p1_analog = false alone would give 2, as
         // port 3 shows, but p1_mode = 'negcon' makes it 3.
         EXPECT_EQ(s.port_mode[0], 3);
         EXPECT_EQ(s.port_mode[1], 1);
         EXPECT_TRUE(s.has_port_mode[1]);
         EXPECT_EQ(s.port_mode[2], 2);
         // An empty device name is no choice at all, so the port stays at "none" with its flag
         // clear.
         EXPECT_FALSE(s.has_port_device[3]);
         EXPECT_EQ(s.port_device[3], "none");
     }},
    {"[controller]\nmouse_sensitivity = 0.05", [](auto& s) { EXPECT_TRUE(s.has_mouse_sensitivity); }},
    {"[controller]\nmouse_sensitivity = 10", [](auto& s) { EXPECT_EQ(s.mouse_sensitivity, 10.0); }},
    {"[controller]\nmouse_sensitivity = 0.04", [](auto& s) { EXPECT_FALSE(s.has_mouse_sensitivity); }},
    {"video = 3\n[audio]\nvolume = 50",
     [](auto& s) {
         // A number where a table is expected loses only that section; [audio] after it is still
         // read.
         EXPECT_FALSE(s.has_renderer);
         EXPECT_EQ(s.volume, 50);
     }},
    {"[video]\nbloom = 1", [](auto& s) { EXPECT_EQ(s.extra_settings.at("video.bloom"), "1"); }},
    {"[video]\nbloom = 1.5", [](auto& s) { EXPECT_EQ(s.extra_settings.at("video.bloom"), "1.5"); }},
    {"[video]\nbloom = 0.1", [](auto& s) { EXPECT_EQ(s.extra_settings.at("video.bloom"), "0.10000000000000001"); }},
    {"[video]\nbloom = '1'", [](auto& s) { EXPECT_EQ(s.extra_settings.count("video.bloom"), 0u); }},
    {"[video]\nbloom = 3", [](auto& s) { EXPECT_EQ(s.extra_settings.count("video.bloom"), 0u); }},
    {"[video]\ninternal_resolution = '4x'\ndynamic_resolution_min = 720\n[runtime]\nrewind_depth = "
     "150\nrewind_interval = 5",
     [](auto& s) {
         // Extra settings are held as text under "section.key", whatever their TOML type: the
         // integer 720 becomes "720", and the float 0.1 becomes its 17-digit form. A refused value
         // leaves no entry, so presence in the map plays the part of a has_ flag.
         EXPECT_EQ(s.extra_settings.at("video.internal_resolution"), "4x");
         EXPECT_EQ(s.extra_settings.at("video.dynamic_resolution_min"), "720");
         EXPECT_EQ(s.extra_settings.at("runtime.rewind_depth"), "150");
         EXPECT_EQ(s.extra_settings.count("runtime.rewind_interval"), 0u);
     }},
};

TEST(UserSettings, ReaderTakesGoodValuesAndSkipsTheRest) {
    SettingsFile f;
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.toml);
        const UserSettings s = f.load(c.toml);
        // Bad values never make the load fail; even the rows whose keys are all skipped must
        // report loaded.
        EXPECT_EQ(s.load_status, UserSettingsLoad::loaded);
        c.check(s);
    }
}

// These are the values a skipped key falls back to, so changing a default here also affects the
// reader rows that expect it, such as 1280 for the width and 100 for the volume.
TEST(UserSettings, DefaultRecord) {
    const UserSettings s;
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.renderer, 1);
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.rewind_pad, 1272);
    EXPECT_EQ(s.save_state_menu_pad, 2040);
    EXPECT_EQ(s.fast_forward_pad, 1528);
    EXPECT_EQ(s.port_device[0], "keyboard");
    EXPECT_EQ(s.port_device[4], "none");
    EXPECT_EQ(s.port_deadzone[2], 3277);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.tovello_mode, "stock");
    EXPECT_TRUE(s.multitap && s.multitap_analog && s.mouse_capture && s.memcard_enable1 && s.low_latency_input);
}

// Only a real syntax error marks the file for setting aside; a file that
// cannot be opened runs on defaults and stays where it is.
TEST(UserSettings, LoadOutcomes) {
    SettingsFile f;
    UserSettings s = load_user_settings(f.dir / "absent.toml");
    // A missing file and an empty path are ordinary first-start cases, reported as defaults and
    // not as errors.
    EXPECT_EQ(s.load_status, UserSettingsLoad::defaults);
    EXPECT_FALSE(s.parse_failed);
    EXPECT_EQ(load_user_settings("").load_status, UserSettingsLoad::defaults);
    // A folder with the file's name exists but cannot be read as a file, which gives the
    // unreadable outcome without relying on permission bits.
    std::filesystem::create_directory(f.dir / "folder.toml");
    s = load_user_settings(f.dir / "folder.toml");
    EXPECT_EQ(s.load_status, UserSettingsLoad::unreadable);
    EXPECT_FALSE(s.parse_failed);
    // The table header lacks its closing bracket. The valid line after it must not be salvaged,
    // hence the check on has_renderer.
    s = f.load("[video\nrenderer = 'software'\n");
    EXPECT_EQ(s.load_status, UserSettingsLoad::syntax_error);
    EXPECT_TRUE(s.parse_failed);
    EXPECT_FALSE(s.has_renderer);
}

struct WriteCase {
    // Changes a fresh default record, so the body shows only what this function set.
    std::function<void(UserSettings&)> set;
    std::string body;  // text after the header
};

// Covers three duties of the writer: only flagged members get a line, numbers are brought into
// range on the way out, and sections, spacing and quoting have one fixed form.
TEST(UserSettings, WriterProducesTheExactLines) {
    const double nan = std::nan("");
    const WriteCase cases[] = {
        {[](auto&) {}, "[video]\n"},
        {[](auto& s) {
             // Keys of [video] are padded to 17 characters so that the equals signs line up; the
             // extra settings such as bloom are not padded.
             s.has_window_width = true;
             s.window_width = 1920;
         },
         "[video]\nwindow_width      = 1920\n"},
        {[](auto& s) {
             s.has_vsync = true;
             s.vsync = -1;
         },
         "[video]\nvsync             = \"adaptive\"\n"},
        {[](auto& s) {
             // 0 is written as "immediate", although the reader also takes 'off' for the same
             // number.
             s.has_vsync = true;
             s.vsync = 0;
         },
         "[video]\nvsync             = \"immediate\"\n"},
        {[](auto& s) {
             s.has_vsync = true;
             s.vsync = 2;
         },
         "[video]\nvsync             = \"vrr\"\n"},
        {[](auto& s) {
             // A number without a name falls back to "on".
             s.has_vsync = true;
             s.vsync = 5;
         },
         "[video]\nvsync             = \"on\"\n"},
        {[](auto& s) {
             // An unknown renderer is written as "software", and fov_scale is rounded to 0.123457.
             s.has_renderer = true;
             s.renderer = 7;
             s.has_fov_scale = true;
             s.fov_scale = 0.1234567;
         },
         "[video]\nrenderer          = \"software\"\nfov_scale         = 0.123457\n"},
        {[](auto& s) {
             // turbo_loads gets no line even with its flag set, so it does not survive a save.
             s.has_turbo_loads = true;
             s.turbo_loads = true;
         },
         "[video]\n"},
        {[](auto& s) {
             // 7 is cut to the upper limit of 5, and a whole number is written without a decimal
             // point.
             s.has_fast_forward_speed = true;
             s.fast_forward_speed = 7.0;
         },
         "[video]\n\n[hotkeys]\nfast_forward_speed = 5\n"},
        {[nan](auto& s) {
             // NaN compares false with both limits, so an ordinary clamp would let it through; it
             // is written as 4.
             s.has_fast_forward_speed = true;
             s.fast_forward_speed = nan;
         },
         "[video]\n\n[hotkeys]\nfast_forward_speed = 4\n"},
        {[](auto& s) {
             s.has_volume = true;
             s.volume = 150;
         },
         "[video]\n\n[audio]\nvolume = 100\n"},
        {[](auto& s) {
             s.has_port_deadzone[0] = true;
             s.port_deadzone[0] = 2000;
         },
         // No common line: read back, it would fill ports 2 to 5 with port 1's value.
         "[video]\n\n[controller]\np1_deadzone = 2000\n"},
        {[](auto& s) {
             // The extra "16.0" is written as the integer 16 and comes before the port lines in
             // the shared [controller] table. Index 1 gives the p2_ keys.
             s.has_port_device[1] = true;
             s.port_device[1] = "pad";
             s.has_port_mode[1] = true;
             s.port_mode[1] = 3;
             s.extra_settings["controller.anti_deadzone"] = "16.0";
         },
         "[video]\n\n[controller]\nanti_deadzone = 16\np2_device = \"pad\"\np2_mode   = \"negcon\"\n"},
        {[](auto& s) {
             // "16.9" is not a whole number, so its line is dropped, yet [controller] still
             // appears with nothing under it. An id that is not known leaves no trace. Backslashes
             // and quotes in the shader name are each escaped once for TOML.
             s.extra_settings["controller.anti_deadzone"] = "16.9";
             s.extra_settings["video.bloom"] = "0.1";
             s.extra_settings["video.post_shader"] = "fx\\\"a\".pfx";
             s.extra_settings["nosuch.key"] = "1";
         },
         "[video]\nbloom = 0.10000000000000001\npost_shader = \"fx\\\\\\\"a\\\".pfx\"\n\n[controller]\n"},
        {[](auto& s) {
             s.extra_settings["runtime.rewind_depth"] = "100";
             // This key belongs to the top level, so it must precede [video]: in TOML, a key after
             // a table header belongs to that table.
             s.legacy_builtin_settings_migrated = true;
         },
         "legacy_builtin_settings_migrated = true\n\n[video]\n\n[runtime]\nrewind_depth = 100\n"},
        {[](auto& s) {
             // The name is flagged but left unset, so no player_name line appears, while the
             // flagged lobby_url beside it is written.
             s.has_player_name = true;
             s.has_lobby_url = true;
             s.lobby_url = "x";
         },
         "[video]\n\n[netplay]\nlobby_url = \"x\"\n"},
        {[](auto& s) {
             // A flagged false is still written: the flag decides about the line, not whether the
             // value differs from the default.
             s.has_skip_launcher = true;
             s.has_language = true;
             s.language = "fr";
             s.has_tovello_extra_late = true;
             s.tovello_extra_late = 9;
         },
         "[video]\n\n[launcher]\nskip_launcher = false\n\n[localization]\nlanguage = "
         "\"fr\"\n\n[tovello_timing]\nextra_late = 9\n"},
    };
    for (const WriteCase& c : cases) {
        UserSettings s;
        c.set(s);
        EXPECT_EQ(user_settings_to_toml("/x/settings.toml", s), kHeader + c.body);
    }
}

TEST(UserSettings, PathFormsRelativeToTheSettingsFolder) {
    TempDir dir("paths");
    const auto root = dir.path;
    const auto user = root / "user";
    std::filesystem::create_directories(user);
    // second is a further folder to try when p is not below user. So root/cards becomes "cards"
    // with root given and stays absolute without it. Paths are normalised first (x/../y.bin gives
    // y.bin), relative ones come back as they are, and the folder itself gives ".".
    struct {
        std::filesystem::path p, second;
        std::string expected;
    } cases[] = {
        {root / "cards", root, "cards"},
        {root / "cards", {}, (root / "cards").string()},
        {user / "discs/a.cue", {}, "discs/a.cue"},
        {user, {}, "."},
        {user / "x/../y.bin", {}, "y.bin"},
        {"/elsewhere/bios.bin", root, "/elsewhere/bios.bin"},
        {"relative/disc.cue", root, "relative/disc.cue"},
        {root.parent_path() / "other/c.mcd", root, (root.parent_path() / "other/c.mcd").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(relative_to_folder(c.p, user, c.second).string(), c.expected) << c.p;
    EXPECT_EQ(relative_to_folder({}, user, root), std::filesystem::path{});
    // With an empty first folder the path comes back unchanged, even though it lies below the
    // second one.
    EXPECT_EQ(relative_to_folder(root / "a", {}, root), root / "a");

    // The install root outlives this test's objects and is read by user_settings_to_toml, so it is
    // cleared at the end. Keep the checks in between as EXPECT: a failing ASSERT would return
    // early and leave the root set for later tests.
    set_user_settings_install_root(root);
    UserSettings s;
    s.has_memcard_dir = true;
    s.memcard_dir = root / "cards";
    s.has_disc_path = true;
    s.disc_path = user / "discs/a.cue";
    s.has_bios_path = true;
    s.bios_path = root / "bios.bin";
    const std::string text = user_settings_to_toml(user / "settings.toml", s);
    EXPECT_NE(text.find("\n[memcard]\ndir     = \"cards\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[disc]\npath = \"discs/a.cue\"\n"), std::string::npos);
    // The BIOS path stays absolute although it lies below the install root, whereas the memory
    // card folder is shortened against that root.
    EXPECT_NE(text.find("\n[bios]\npath = \"" + (root / "bios.bin").string() + "\"\n"), std::string::npos);
    set_user_settings_install_root({});
}

TEST(UserSettings, ExtraRowsValidity) {
    // Dereferences the lookup directly, so the ids used here must exist; an unknown one gives
    // nullptr, as checked further down.
    auto row = [](const char* id) { return *player_setting_find(id); };
    // The whole text must match: a leading space, a trailing letter or "True" is refused. Some
    // rows are not plain ranges: match_display_max_lines takes 0 and 240 but not 200, and
    // rewind_interval takes 12 and 30 but not 29.
    struct {
        const char* id;
        std::string value;  // owned: a pointer into a temporary would dangle in the loop
        bool ok;
    } cases[] = {
        {"audio.spu_hq", "true", true},
        {"audio.spu_hq", "True", false},
        {"audio.buffer_ms", "30", true},
        {"audio.buffer_ms", "29", false},
        {"audio.buffer_ms", "100.5", false},
        {"audio.buffer_ms", " 100", false},
        {"audio.buffer_ms", "100x", false},
        {"video.bloom", "2", true},
        {"video.bloom", "inf", false},
        {"video.bloom", "-0.1", false},
        {"video.dithering", "fine", true},
        {"video.dithering", "fin", false},
        {"video.internal_resolution", "display", true},
        {"video.internal_resolution", "8641", false},
        {"video.internal_resolution", "1", false},
        {"video.dynamic_resolution_min", "1440p", true},
        {"video.match_display_max_lines", "0", true},
        {"video.match_display_max_lines", "200", false},
        {"video.match_display_max_lines", "240", true},
        {"runtime.rewind_depth", "200", true},
        {"runtime.rewind_depth", "120", false},
        {"runtime.rewind_interval", "12", true},
        {"runtime.rewind_interval", "2", false},
        {"runtime.rewind_interval", "30", true},
        {"runtime.rewind_interval", "29", false},
        {"video.post_shader", "a\nb", false},
        {"video.post_shader", std::string(255, 'a'), true},
    };
    for (const auto& c : cases) EXPECT_EQ(player_setting_valid(row(c.id), c.value), c.ok) << c.id << "=" << c.value;
    // The length limit is inclusive: 255 characters pass and 256 do not.
    EXPECT_TRUE(player_setting_valid(row("video.post_shader"), std::string(255, 'a')));
    EXPECT_FALSE(player_setting_valid(row("video.post_shader"), std::string(256, 'a')));
    EXPECT_EQ(player_setting_id(row("audio.buffer_ms")), "audio.buffer_ms");
    EXPECT_EQ(player_setting_find("audio.nope"), nullptr);
    // Case is ignored, and "hybrid" shares the number 1 with "pad". The second argument is what an
    // unknown name returns, so 9 shows that "wheel" was not matched.
    EXPECT_EQ(pad_mode_from_settings_string("NegCon", 9), 3);
    EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 9), 1);
    EXPECT_EQ(pad_mode_from_settings_string("wheel", 9), 9);
}

// What the writer produces must read back unchanged in any TOML reader,
// names and paths with quotes, backslashes, spaces and control bytes included.
TEST(UserSettings, WrittenFileReadsBackInPythonTomllib) {
    TempDir dir("tomllib");
    const auto user = dir / "user folder";
    UserSettings s;
    s.has_player_name = true;
    s.player_name = "Ann \"the\" \\ great\tone";
    s.has_lobby_url = true;
    // The control byte has to be written as an escape, since TOML forbids it raw in a string. The
    // C++ escape ends at x because x is not a hex digit; a letter from a to f there would be
    // swallowed.
    s.lobby_url = "https://lobby.example/\x01x";
    s.has_disc_path = true;
    s.disc_path = user / "my discs/game (v1.1).cue";
    s.has_bios_path = true;
    s.bios_path = "/opt/bios dir/scph 1001.bin";
    s.has_language = true;
    s.language = "pt-BR \xC3\xA9";
    s.has_port_device[0] = true;
    s.port_device[0] = "Pad \"X\"";
    // A file name need not be UTF-8 on this platform, but a TOML file must be:
    // such bytes become U+FFFD rather than making the whole file unreadable.
    s.has_memcard_card1 = true;
    // Three broken sequences: E9 lacks its continuation bytes, FF never occurs in UTF-8, and C3 is
    // followed by a dot.
    s.memcard_card1 = "/cards/caf\xE9 \xFF\xC3.mcd";
    s.has_fov_scale = true;
    s.fov_scale = 1.25;
    s.has_fast_forward_speed = true;
    s.fast_forward_speed = 2.5;
    s.has_volume = true;
    s.volume = 42;
    s.has_vsync = true;
    s.vsync = 2;
    s.extra_settings["video.post_shader"] = "C:\\fx\\\"crt\".pfx";
    // 0.25 is exact in binary, so it returns as the same text and the comparison of the whole map
    // below can hold. 0.1 would come back as 0.10000000000000001.
    s.extra_settings["video.bloom"] = "0.25";
    s.extra_settings["audio.spu_hq"] = "true";
    const auto path = user / "settings.toml";
    // The folder is not created beforehand; the save has to do it. ASSERT, because everything
    // below needs the file.
    ASSERT_TRUE(save_user_settings(path, s));

    const auto script = dir / "read.py";
    // tomllib.load takes only a file opened in binary mode. The result is passed on as JSON so
    // that the test can compare it by type and value.
    write_file(script,
               "import json, sys, tomllib\n"
               "with open(sys.argv[1], 'rb') as f:\n"
               "    d = tomllib.load(f)\n"
               "json.dump(d, sys.stdout)\n");
    const auto out = dir / "out.json";
    // The single quotes carry the space in the folder name through the shell, the time limit turns
    // a hang into a failure, and error output goes to the same file so that a traceback shows up
    // in the message.
    const std::string cmd =
        "timeout 30 python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(out);
    const nlohmann::json d = nlohmann::json::parse(read_file(out));
    EXPECT_EQ(d["netplay"]["player_name"], s.player_name);
    EXPECT_EQ(d["netplay"]["lobby_url"], s.lobby_url);
    EXPECT_EQ(d["disc"]["path"], "my discs/game (v1.1).cue");
    EXPECT_EQ(d["bios"]["path"], "/opt/bios dir/scph 1001.bin");
    EXPECT_EQ(d["localization"]["language"], s.language);
    EXPECT_EQ(d["controller"]["p1_device"], s.port_device[0]);
    // One U+FFFD (EF BF BD) for each of the three bad bytes, with the space between them kept.
    const std::string card1 = "/cards/caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD.mcd";
    EXPECT_EQ(d["memcard"]["card1"], card1);
    EXPECT_EQ(d["video"]["fov_scale"], 1.25);
    EXPECT_EQ(d["video"]["vsync"], "vrr");
    EXPECT_EQ(d["video"]["post_shader"], "C:\\fx\\\"crt\".pfx");
    EXPECT_EQ(d["video"]["bloom"], 0.25);
    EXPECT_EQ(d["audio"]["volume"], 42);
    EXPECT_EQ(d["audio"]["spu_hq"], true);
    EXPECT_EQ(d["hotkeys"]["fast_forward_speed"], 2.5);
    EXPECT_EQ(d["settings_format"], 2);

    // And our own reader gets the same record back.
    const UserSettings r = load_user_settings(path);
    EXPECT_EQ(r.player_name, s.player_name);
    EXPECT_EQ(r.lobby_url, s.lobby_url);
    // The reader returns the path as it stands in the file and does not join it to the settings
    // folder again.
    EXPECT_EQ(r.disc_path, "my discs/game (v1.1).cue");
    EXPECT_EQ(r.bios_path, s.bios_path);
    EXPECT_EQ(r.port_device[0], s.port_device[0]);
    // Compared with the repaired text and not with s, because the replaced bytes cannot be
    // recovered.
    EXPECT_EQ(r.memcard_card1, card1);
    EXPECT_EQ(r.extra_settings, s.extra_settings);
    EXPECT_EQ(user_settings_to_toml(path, r), user_settings_to_toml(path, load_user_settings(path)));
}

}  // namespace

namespace {

// The save replaces the file whole or not at all.
TEST(UserSettings, SaveReplacesTheFileWhole) {
    TempDir dir("save");
    const auto path = dir / "nested/settings.toml";
    UserSettings s;
    s.has_volume = true;
    s.volume = 10;
    ASSERT_TRUE(save_user_settings(path, s));  // creates the folder
    // The second save meets an existing file, which is the replacing case; the first only had to
    // create one.
    s.volume = 20;
    ASSERT_TRUE(save_user_settings(path, s));
    EXPECT_EQ(load_user_settings(path).volume, 20);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "nested")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);  // no temporary files left behind
    // A regular file stands where the folder would have to be, so the save cannot succeed. It must
    // return false and leave that file's content alone.
    write_file(dir / "plain", "x");
    EXPECT_FALSE(save_user_settings(dir / "plain/settings.toml", s));
    EXPECT_EQ(read_file(dir / "plain"), "x");
}

}  // namespace
