// Other consoles' media and extras through the launcher's model operations,
// on a model whose game information selects the console and whose host
// attached the capability table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/console_binds/nes_binds.h"
#include "launcher/console_media/console_extras.h"
#include "launcher/console_media/console_media.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/jobs/launcher_jobs.h"
#include "vantro_launcher_mods.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so comparing with non-empty text also proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Gives each test its own folder, named after the process id and the test, so runs at the same
// time do not share files. A test fills info first and then calls open, which initialises the
// model and attaches info to it. Teardown detaches the media before it releases the model, and
// deletes the folder last.
struct Console : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
        ("psxv-media-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    LauncherConsoleMediaInfo info{};
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        launcher_console_media_detach(m.get());
        launcher_model_release(m.get());
        fs::remove_all(dir);
    }
    void open(const char* console, int players = 4) {
        VantroLauncherCGameInfo g{};
        g.title = "t";
        g.console_name = console;
        g.max_players = players;
        g.msu1_supported = 1;
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        launcher_console_media_attach(m.get(), &info);
    }
    // Creates missing parent folders, so names such as "gb/a.gb" work. The unnamed stream is
    // destroyed at the end of its statement, which flushes and closes the file before the path is
    // returned.
    std::string file(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

// Refuses any ROM whose name holds "bad", any save whose name holds "nosave".
int inspect(void*, const char* rom, const char* save, LauncherTpakInfo* out) {
    out->rom_refused = std::strstr(rom, "bad") != nullptr;
    // The save can be null when only a ROM is inspected, so it is tested before strstr reads it.
    out->save_refused = save && std::strstr(save, "nosave") != nullptr;
    // A refusal is reported through the two flags; the result stays 1 even for a refused file.
    return 1;
}

TEST_F(Console, TransferPaksPerPort) {
    info.tpak_offered = 1;
    info.tpak_ports = 4;
    info.tpak_inspect = inspect;
    open("NINTENDO 64");
    ASSERT_STREQ(m->profile->key, "n64");
    const std::string rom = file("gb/a.gb", "rom"), rom2 = file("gb/b.gb", "rom"), save = file("gb/a.sav", "s");
    const std::string bad_save = file("gb/nosave.sav", "s"), empty = file("gb/empty.sav", "");
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 0));
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 0));
    launcher_model_set_tpak_save(m.get(), 0, save.c_str());
    // -1 means that no port blocks the start. Otherwise the result is the index of a port whose
    // pak is on but has no readable save.
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());  // same ROM: the save stays
    EXPECT_STREQ(m->settings.TransferPakSave[0], save.c_str());
    launcher_model_set_tpak_save(m.get(), 0, bad_save.c_str());  // refused: previous save kept
    EXPECT_STREQ(m->settings.TransferPakSave[0], save.c_str());
    EXPECT_STREQ(launcher_console_media(m.get())->tpak_message[0], "This file cannot be used here.");
    launcher_model_set_tpak_rom(m.get(), 0, rom2.c_str());  // another ROM: the save goes
    EXPECT_STREQ(m->settings.TransferPakSave[0], "");
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);  // no readable save
    launcher_model_set_tpak_save(m.get(), 0, empty.c_str());
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);  // an empty file is not readable
    // Turning the pak off removes the block without needing a save, because only enabled ports are
    // considered.
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    // With four ports the valid indexes are 0 to 3, so 4 is the first one out of range.
    launcher_model_set_tpak_rom(m.get(), 4, rom.c_str());  // past the ports: ignored
    launcher_model_clear_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.N64PakKind[0], 0);

    // While this table is installed it replaces the stored settings as the source of the pak
    // kinds. Port 1 reads as enabled from table[1], and setting port 0 writes 1 into table[0].
    int32_t table[4] = {0, 1, 0, 0};
    EXPECT_EQ(vantro_launcher_set_n64_pak_options(3, table), 3);
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    launcher_model_set_n64_pak_kind(m.get(), 0, 1);
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 0), 1);
    EXPECT_EQ(vantro_launcher_set_n64_pak_options(0, table), 0);
    EXPECT_EQ(launcher_model_tpak_ports(m.get()), 0);  // a table with no options turns paks off
    // The table is a local array and the call takes no model, so the registration would outlive
    // this test. It has to be removed before the array goes out of scope.
    vantro_launcher_set_n64_pak_options(0, nullptr);
    EXPECT_EQ(launcher_model_n64_pak_options(), 1);
}

TEST_F(Console, NativeSaveImportNeverLeavesAHalfSave) {
    const std::string target = (dir / "saves/deep/game.srm").string();
    info.native_save_path_fixed = target.c_str();
    open("SUPER NINTENDO");
    LauncherConsoleMedia* c = launcher_console_media(m.get());
    struct Case {
        const char* what;
        std::string source;
        uint64_t expected;
        const char* message;
    };
    // The cases build on each other and must stay in this order. The third creates the folders and
    // the save, the fourth replaces that save and so makes the backup, and the last needs the save
    // to exist to recognise it as its own source. An expected size of 0 states no required size.
    const Case cases[] = {
        {"zero bytes", file("in/zero.srm", ""), 0, "Save import rejected: the file is empty or unreadable."},
        {"wrong size", file("in/small.srm", "abc"), 8, "Save import rejected: 3 bytes; expected 8 native save bytes."},
        {"into a folder chain that does not exist", file("in/a.srm", "AAAAAAAA"), 8, "Imported 8 native save bytes."},
        {"over the save: the old one becomes .bak", file("in/b.srm", "BBBBBBBB"), 8, "Imported 8 native save bytes."},
        {"same file", target, 0, "That file is already the current save."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Changed on the attached media because the model was opened once, before the loop, and
        // each case needs its own expected size.
        c->info.native_save_expected_size = k.expected;
        launcher_model_import_sram(m.get(), k.source.c_str());
        EXPECT_STREQ(c->native_save_message, k.message);
    }
    EXPECT_EQ(slurp(target), "BBBBBBBB");
    EXPECT_EQ(slurp(target + ".bak"), "AAAAAAAA");
    // A leftover temporary is never overwritten: the import fails and keeps the save.
    file("saves/deep/game.srm.import.tmp", "left");
    // The temporary file sits beside the save as "game.srm.import.tmp". One that already exists
    // may hold someone's data, so the import stops before it touches either file.
    launcher_model_import_sram(m.get(), file("in/c.srm", "CCCCCCCC").c_str());
    EXPECT_STREQ(c->native_save_message, "Could not import the save; the existing save was kept.");
    EXPECT_EQ(slurp(target), "BBBBBBBB");
    EXPECT_EQ(slurp(target + ".import.tmp"), "left");
    // Clearing moves the save to .bak instead of deleting it, so the backup changes from the A
    // bytes to the B bytes and the older copy is gone.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(slurp(target + ".bak"), "BBBBBBBB");
    // -1 marks a missing save, which keeps it apart from an existing file of 0 bytes.
    EXPECT_EQ(launcher_native_save_size(target.c_str()), -1);
}

int32_t preset_count(void*) { return 2; }
int32_t preset_get(void*, int32_t i, VantroLauncherCModPreset* out) {
    // Only id gets a terminator, from the copy below; the other texts stay filled with 'x' to
    // their last byte. The launcher must end them itself or reading a label would run past its
    // array.
    std::memset(out, 'x', sizeof *out);  // unterminated: the launcher ends each text
    // Six bytes cover "sharp" and its terminator. The explicit "\0" in "soft\0" makes that literal
    // six bytes long too, so the copy does not read past it.
    std::memcpy(out->id, i ? "sharp\0" : "soft\0", 6);
    return 1;
}
const char* preset_current(void*, const VantroLauncherCSettings*) { return nullptr; }
int32_t preset_apply(void*, const char* id, VantroLauncherCSettings* s) {
    // The setting is written before the id is checked, so a refused preset has also changed the
    // settings it was given.
    s->IntegerScale = 7;
    return !std::strcmp(id, "sharp");
}
const char* provider_error(void*) { return "the preset needs a newer pack"; }

TEST_F(Console, PresetsAudioDeviceAndFileUtilities) {
    VantroLauncherCModProvider prov{};
    prov.preset_count = preset_count;
    prov.preset_get = preset_get;
    prov.preset_current = preset_current;
    prov.preset_apply = preset_apply;
    prov.error = provider_error;
    VantroLauncherCGameInfo g{};
    g.console_name = "SEGA GENESIS";
    g.mod_provider = &prov;
    // Calls init directly because open does not set a mod provider.
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    launcher_console_media_attach(m.get(), &info);
    EXPECT_EQ(launcher_model_preset_count(m.get()), 2);
    VantroLauncherCModPreset rec;
    ASSERT_TRUE(launcher_model_preset_get(m.get(), 1, &rec));
    // The provider filled this byte with 'x', so a zero here shows that the launcher ended the
    // text.
    EXPECT_EQ(rec.label[sizeof rec.label - 1], 0);
    EXPECT_TRUE(launcher_model_apply_preset(m.get(), "sharp"));
    EXPECT_EQ(m->settings.IntegerScale, 7);
    EXPECT_FALSE(launcher_model_apply_preset(m.get(), "soft"));
    // After a refusal the status line shows the provider's own error text.
    EXPECT_STREQ(m->status_message, "the preset needs a newer pack");
    EXPECT_FALSE(launcher_model_apply_preset(m.get(), "none"));
    // Presets count as offered only with the callbacks in place: without preset_current the count
    // drops from 2 to 0. The change works after init, so the model reads the provider through its
    // pointer.
    prov.preset_current = nullptr;
    EXPECT_EQ(launcher_model_preset_count(m.get()), 0);

    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    launcher_model_set_audio_device(m.get(), "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Headset");

    // Cleared first so that an EINVAL left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(lm_fopen_utf8(file("x", "1").c_str(), "rb+x"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // 0xC3 opens a two-byte sequence, but "(" is not a continuation byte, so the name is rejected
    // before a file is opened.
    EXPECT_EQ(lm_fopen_utf8("\xC3(", "rb"), nullptr);  // not UTF-8
    // Covers three UTF-8 lengths: one byte and two bytes each give one UTF-16 unit, and four bytes
    // give a surrogate pair, so seven bytes become four units.
    char16_t* w = lm_native_save_path_wide("a\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"a\u00E9\U0001F600");
    // The returned buffer belongs to the caller and is released with free, not delete.
    std::free(w);
    EXPECT_TRUE(lps_streq_ci("Hello", "hELLO"));
    EXPECT_FALSE(lps_streq_ci("\xC3\xA9", "\xC3\x89"));  // only A to Z fold
    EXPECT_FALSE(lps_streq_ci("a", nullptr));
    EXPECT_TRUE(lm_is_dir_utf8(dir.c_str()));
    EXPECT_TRUE(lm_copy_file(file("y", "data").c_str(), (dir / "z").c_str()));
    EXPECT_EQ(slurp(dir / "z"), "data");
}

TEST_F(Console, PlayStationHostAttachesNothingSoNothingHappens) {
    VantroLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    // No attach follows this init, so the setters below must leave the settings alone and the
    // queries must return their "nothing" values. Even the empty pack name fails here, although it
    // succeeds once packs are attached.
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    launcher_model_set_tpak_rom(m.get(), 0, "/x.gb");
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_STREQ(m->settings.TransferPakRom[0], "");
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    EXPECT_EQ(launcher_model_native_save_path(m.get()), nullptr);
    EXPECT_FALSE(launcher_model_set_msu1_pack(m.get(), ""));
}

TEST_F(Console, Msu1PacksAndPatch) {
    const char* packs[] = {"Orchestral", "Arcade"};
    info.msu1_packs = packs;
    info.msu1_pack_count = 2;
    // An IPS patch with one record: a three-byte offset of 1, a two-byte size of 2 and the data
    // "MS", between the "PATCH" and "EOF" marks. The length 5 is needed because the record starts
    // with a zero byte, where a plain C string would end.
    const std::string ips = std::string("PATCH") + std::string("\x00\x00\x01\x00\x02", 5) + "MS" + "EOF";
    const std::string patch = file("msu1.ips", ips);
    info.msu1_patch_path = patch.c_str();
    info.msu1_patch_prompt = 1;
    open("SUPER NINTENDO");
    // Pack names are compared with their case, so "orchestral" does not select "Orchestral".
    EXPECT_FALSE(launcher_model_set_msu1_pack(m.get(), "orchestral"));
    EXPECT_TRUE(launcher_model_set_msu1_pack(m.get(), "Arcade"));
    EXPECT_STREQ(m->settings.Msu1Pack, "Arcade");
    // An empty name is a valid choice that selects no pack.
    EXPECT_TRUE(launcher_model_set_msu1_pack(m.get(), ""));
    EXPECT_STREQ(m->settings.Msu1Pack, "");

    struct Case {
        const char* game;
        const char* target;
    };
    // ".msu1" goes before the last extension of the file name, or at the end if there is none. A
    // dot in a folder name does not count, so "games.v2/title" keeps its folder unchanged.
    const Case cases[] = {{"games/title.sfc", "games/title.msu1.sfc"},
                          {"games/title", "games/title.msu1"},
                          {"games.v2/title", "games.v2/title.msu1"},
                          {"title.a.smc", "title.a.msu1.smc"}};
    for (const Case& k : cases) {
        char out[600];
        lm_msu1_target_path(k.game, out);
        EXPECT_STREQ(out, k.target);
    }

    const std::string rom = file("games/title.sfc", "abcdef");
    // Sets the ROM path and state by hand, since these six bytes only need to be patched, not
    // recognised as a game.
    lm_copy(m->rom_path, sizeof m->rom_path, rom.c_str());
    m->rom_state = 1;
    launcher_model_apply_msu1_patch(m.get());
    // Two bytes at offset 1 are replaced, turning "abcdef" into "aMSdef". The result goes to a new
    // file and the ROM itself must keep its bytes.
    EXPECT_EQ(slurp(dir / "games/title.msu1.sfc"), "aMSdef");
    EXPECT_EQ(slurp(rom), "abcdef");
    EXPECT_EQ(launcher_console_media(m.get())->msu1_patch_done, 1);
}

TEST_F(Console, SolarDisplayZapperAndPeripherals) {
    info.solar_offered = info.integer_scale_offered = 1;
    info.zapper_offered = 1;
    LauncherPeripheralOption opts[2] = {{"Nothing", 0}, {"Disk drive", 1}};
    LauncherPeripheralRow rows[1] = {};
    rows[0].options = opts;
    rows[0].option_count = 2;
    static int calls = 0;
    info.peripheral_rows = rows;
    info.peripheral_count = 1;
    // Counts the call and then returns 0, which means the attach failed. The lambda captures
    // nothing, and can still reach calls because that variable is static.
    info.peripheral_attach = [](void*, int, const LauncherPeripheralDevice*, char*, int) { return ++calls, 0; };
    open("NINTENDO ENTERTAINMENT SYSTEM");
    // Spaces and tabs are trimmed from both ends, so a text made only of blanks is stored as
    // empty.
    launcher_model_set_solar_zip(m.get(), "  \t12345 \t");
    EXPECT_STREQ(m->settings.SolarPostalCode, "12345");
    launcher_model_set_solar_zip(m.get(), "    ");
    EXPECT_STREQ(m->settings.SolarPostalCode, "");
    // Pairs of input and stored value. The level is limited to 300 to 1200: 100 rises to 300, 5000
    // drops to 1200 and 700 stays.
    const int levels[][2] = {{100, 300}, {5000, 1200}, {700, 700}};
    for (const auto& l : levels) {
        launcher_model_set_solar_full_sun(m.get(), l[0]);
        EXPECT_EQ(m->settings.SolarFullSun, l[1]);
    }
    // The manual step is limited as well, so 9 is stored as 8.
    launcher_model_set_solar_manual_step(m.get(), 9);
    EXPECT_EQ(m->settings.SolarLevel, 8);
    const int scale = m->settings.IntegerScale;
    launcher_model_toggle_integer_scale(m.get());
    EXPECT_NE(m->settings.IntegerScale, scale);
    const int hd = m->settings.HdPackEnabled;
    launcher_model_toggle_hdpack(m.get());  // not offered
    EXPECT_EQ(m->settings.HdPackEnabled, hd);

    // Without host-kept bindings the Zapper switches go to keybinds.ini.
    const std::string binds = (dir / "keybinds.ini").string();
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), binds.c_str());
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_NE(slurp(binds).find("mouse = false\n"), std::string::npos);
    // A host that keeps the bindings stores them in the settings.
    m->game.key_bindings_supported = 1;
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->settings.ZapperMouse, 1);
    launcher_model_toggle_zapper_mouse(m.get());
    // Off is stored as -1, not 0, so code that tests this setting for nonzero would take "off" for
    // "on".
    EXPECT_EQ(m->settings.ZapperMouse, -1);
    // The bindings were loaded from files in this test's folder. Loading with null arguments drops
    // them before teardown deletes that folder.
    launcher_binds_load(nullptr, nullptr, nullptr);

    LauncherPeripheralDevice dev{};
    dev.option = 1;
    EXPECT_FALSE(launcher_model_set_peripheral(m.get(), 0, &dev));
    EXPECT_STREQ(rows[0].message, "Select a valid device and image first.");
    // A device without an image path is refused before the host is asked, so the callback has not
    // run yet.
    EXPECT_EQ(calls, 0);
    std::strcpy(dev.path, "/disk.img");
    EXPECT_FALSE(launcher_model_set_peripheral(m.get(), 0, &dev));
    // The callback fails without supplying a text, so the row shows the launcher's general
    // message. The count of 1 proves that this attempt did reach the host.
    EXPECT_STREQ(rows[0].message, "The device could not be attached.");
    EXPECT_EQ(calls, 1);
}

}  // namespace
