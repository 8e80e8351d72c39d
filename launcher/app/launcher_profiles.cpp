// The console profile table and its selection by console name.
#include "launcher/app/launcher_profiles.h"

#include <strings.h>

#include <iterator>

namespace {

// Defines a list of names and a button array of the same length, then fills the array from a
// lambda that runs during static initialisation. Each button's number is its place in the list, so
// inserting or moving a name renumbers those after it. The bool exists only to make the lambda
// run.
#define PROFILE_BUTTONS(name, ...)                                                                  \
    const char* const name##Names[] = {__VA_ARGS__};                                                \
    SystemProfileButton name[std::size(name##Names)];                                               \
    const bool name##Filled = [] {                                                                  \
        for (size_t i = 0; i < std::size(name##Names); ++i) name[i] = {name##Names[i], int32_t(i)}; \
        return true;                                                                                \
    }();

// Numbers run from 0: "Up" is 0, "Start" is 14 and "R-Stick Right" is 23. The PlayStation 2
// profile uses this array too, so a change here reaches both consoles.
PROFILE_BUTTONS(kPsxButtons, "Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square", "L1", "L2", "R1",
                "R2", "L3", "R3", "Start", "Select", "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
                "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right")
PROFILE_BUTTONS(kSaturnButtons, "Up", "Down", "Left", "Right", "A", "B", "C", "X", "Y", "Z", "L", "R", "Start")
PROFILE_BUTTONS(kCdiButtons, "Up", "Down", "Left", "Right", "Button 1", "Button 2")
PROFILE_BUTTONS(kVitaButtons, "Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square", "L", "R", "Start",
                "Select", "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down",
                "R-Stick Left", "R-Stick Right")
PROFILE_BUTTONS(kPspButtons, "Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square", "L", "R", "Start",
                "Select")
PROFILE_BUTTONS(kDreamcastButtons, "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Stick Up",
                "Stick Down", "Stick Left", "Stick Right")
PROFILE_BUTTONS(kSnesButtons, "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select")
PROFILE_BUTTONS(kN64Buttons, "A", "B", "Z", "Start", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "L", "R",
                "C-Up", "C-Down", "C-Left", "C-Right", "Stick Up", "Stick Down", "Stick Left", "Stick Right")
PROFILE_BUTTONS(kGenesisButtons, "Up", "Down", "Left", "Right", "A", "B", "C", "X", "Y", "Z", "Start", "Mode")
PROFILE_BUTTONS(kGbaButtons, "Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start", "Select")
PROFILE_BUTTONS(kEightButtons, "Up", "Down", "Left", "Right", "A", "B", "Start", "Select")
PROFILE_BUTTONS(kNdsButtons, "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select")
PROFILE_BUTTONS(kGameCubeButtons, "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "Z", "L", "R", "Start", "Stick Up",
                "Stick Down", "Stick Left", "Stick Right", "C-Stick Up", "C-Stick Down", "C-Stick Left",
                "C-Stick Right", "L Analog", "R Analog")
PROFILE_BUTTONS(kWiiButtons, "Up", "Down", "Left", "Right", "A", "B", "1", "2", "Plus", "Minus", "Home", "Nunchuk C",
                "Nunchuk Z", "Shake", "Pointer")
PROFILE_BUTTONS(k3dsButtons, "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "ZL", "ZR", "Start", "Select",
                "Home", "Touch")
PROFILE_BUTTONS(k3doButtons, "Up", "Down", "Left", "Right", "A", "B", "C", "L", "R", "P", "X")
PROFILE_BUTTONS(kSmsButtons, "Up", "Down", "Left", "Right", "Button 1", "Button 2", "Start")
PROFILE_BUTTONS(kVbButtons, "L-Pad Up", "L-Pad Down", "L-Pad Left", "L-Pad Right", "R-Pad Up", "R-Pad Down",
                "R-Pad Left", "R-Pad Right", "A", "B", "L", "R", "Start", "Select")
#undef PROFILE_BUTTONS

const SystemProfileKind kKindAuto[] = {{1, "Auto"}};
// The kind numbers start at 1, so they are not indexes into these arrays.
const SystemProfileKind kKindStandard[] = {{1, "Standard"}};
const SystemProfileKind kKindGenesis[] = {{1, "3-Button"}, {2, "6-Button"}};

// The panel, page and view lists store no count and end in a null pointer, which has to stay last.
// Their texts are keys of the panel registry and must match its rows exactly, as
// launcher_panel_find compares case and all and returns null for a key it lacks.
const char* const kPanelsPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsCommon[] = {"game", "controller", nullptr};
// Takes the "tpak" panel where the lists with memory cards take "save".
const char* const kPanelsN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsSaveCard[] = {"game", "controller", "save", nullptr};
// Adds "input" to the pages of the other consoles; that row has an availability test of its own,
// so listing it does not yet show it.
const char* const kPagesPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPagesCommon[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPagesSystem[] = {"video", "audio", "system", "hotkeys", nullptr};
const char* const kViewsController[] = {"controller_config", nullptr};

// Unlike the panel lists, the screen and file lists carry no null at the end. Their length is
// taken with std::size where a profile is built.
const char* const kScreensGba[] = {"Raw", "LCD", "Backlit", "Colour-corrected", "Retro"};
// Shared by the Game Boy and Game Boy Color profiles, so both offer the same seven choices in the
// same order.
const char* const kScreensGb[] = {"Raw", "DMG Green", "Pocket", "Light", "Colour", "LCD Grid", "Retro"};

// Every image kind the runtime opens.
const char* const kFilesPsx[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
// Shared by the PlayStation 2, Saturn, CD-i, 3DO and Dreamcast profiles; a pattern added here
// appears for all five.
const char* const kFilesDisc[] = {"*.cue", "*.bin", "*.iso", "*.chd"};
const char* const kFilesSnes[] = {"*.sfc", "*.smc"};
const char* const kFilesN64[] = {"*.z64", "*.n64", "*.v64"};
const char* const kFilesGenesis[] = {"*.md", "*.gen", "*.bin", "*.32x"};
const char* const kFilesGba[] = {"*.gba"};
const char* const kFilesNes[] = {"*.nes", "*.fds"};
const char* const kFilesGbc[] = {"*.gbc", "*.gb"};
const char* const kFilesGb[] = {"*.gb"};
const char* const kFilesNds[] = {"*.nds"};
// Serves both the GameCube and the Wii profile.
const char* const kFilesGcn[] = {"*.iso", "*.gcm", "*.rvz"};
const char* const kFiles3ds[] = {"*.3ds", "*.cci"};
const char* const kFilesSms[] = {"*.sms", "*.gg"};
const char* const kFilesVb[] = {"*.vb"};
const char* const kFilesPsp[] = {"*.iso", "*.cso", "*.pbp"};
const char* const kFilesVita[] = {"*.vpk", "*.zip"};
const char* const kFilesBios[] = {"*.bin", "*.zip"};

// Builds a mask with one bit for each listed number: {0, 4} gives 1 + 16 = 17. Numbers must lie
// from 0 to 31, since a shift outside the 32-bit width is undefined. A number listed twice does no
// harm, as the bits are joined with or.
constexpr uint32_t bits(std::initializer_list<int> list) {
    uint32_t m = 0;
    for (int b : list) m |= 1u << b;
    return m;
}
// Comes to 0xEC391. It is a subset of the common mask, without 1, 2, 3, 5, 6, 10, 16 and 20.
constexpr uint32_t kHotkeysPsx = bits({0, 4, 7, 8, 9, 14, 15, 17, 18, 19});
// Comes to 0x1FC7FF: bits 0 to 10 and 14 to 20. Bits 11, 12 and 13 are in neither mask.
constexpr uint32_t kHotkeysCommon = bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20});

// The columns that every profile fills. The profiles below give them by position, so the field
// order is part of each call: a swap of two fields of the same type would still compile and mix up
// the texts.
struct Row {
    const char* key;
    const char* display_name;
    // May be null, as for Saturn and 3DO, so a reader has to test it before comparing.
    const char* alt_key;
    const char* media_noun;
    // This pointer and the count after it are filled by one N(...) argument. The same holds for
    // kinds and patterns, so each pair must stay together and in this order.
    const SystemProfileButton* buttons;
    int32_t button_count;
    // An upper limit for launcher_model_init, which takes the lower of this and the game's own
    // number. A game for 4 players on a profile of 2 gets 2. The game's number is already held to
    // 8, so a profile of 8 limits nothing further.
    int32_t max_players;
    const SystemProfileKind* kinds;
    int32_t kind_count;
    const char* const* panels;
    const char* const* pages;
    const char* const* patterns;
    int32_t pattern_count;
    const char* file_label;
    const char* brand;
};

// Starts from an all-zero profile, so whatever the row has no column for, such as memory cards,
// screen kinds or disc verification, stays 0 or null until a profile sets it. The pointers are
// copied, not the lists, which works because the lists are static.
constexpr SystemProfile make(const Row& r) {
    SystemProfile p{};
    p.key = r.key;
    p.display_name = r.display_name;
    p.alt_key = r.alt_key;
    p.media_noun = r.media_noun;
    p.buttons = r.buttons;
    p.button_count = r.button_count;
    // The three pad images have the same names for every console; only the brand image differs by
    // row.
    p.pad_image = "pad.tga";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.max_players = r.max_players;
    p.controller_kinds = r.kinds;
    p.controller_kind_count = r.kind_count;
    // A default that the PlayStation profile replaces after this call.
    p.hotkey_mask = kHotkeysCommon;
    p.dashboard_panels = r.panels;
    p.settings_pages = r.pages;
    p.extra_views = kViewsController;
    p.file_patterns = r.patterns;
    p.file_pattern_count = r.pattern_count;
    p.file_type_label = r.file_label;
    p.brand_image = r.brand;
    return p;
}

// Expands to two arguments, the array and its length, so that a count can't drift from its list.
// It needs a real array: std::size does not accept a pointer. The short name is removed again
// below the profiles.
#define N(a) a, int32_t(std::size(a))

// Takes the profile by value and returns the changed copy, so it can wrap make or another helper
// in one expression. Profiles that don't pass through here keep zeros in all four memory card
// fields.
SystemProfile with_cards(SystemProfile p, int tabs, int slots, int count, int blocks) {
    p.memcard_tabs = tabs, p.memcard_slots = slots, p.memcard_tab_count = count, p.memcard_blocks = blocks;
    return p;
}
// Makes launcher_model_can_finish_setup wait for a disc verdict. Disc consoles pass through here;
// cartridge consoles don't and can finish without one.
SystemProfile with_disc(SystemProfile p) {
    p.disc_verification = 1;
    return p;
}

}  // namespace

// The fields without a column are set in a lambda called on the spot, which lets the finished
// global be const. Such profiles may be filled only when this file's static initialisers run, so
// code in another file's static initialisers should not read them.
const SystemProfile kSystemProfilePsx = [] {
    SystemProfile p = make({"psx", "PLAYSTATION", "psx", "Disc", N(kPsxButtons), 8, N(kKindAuto), kPanelsPsx, kPagesPsx,
                            N(kFilesPsx), "PlayStation disc images", "brand_psx.tga"});
    p = with_disc(with_cards(p, 1, 2, 2, 0));
    // Must come after make, which writes the common mask.
    p.hotkey_mask = kHotkeysPsx;
    p.audio_page = 1;
    return p;
}();
// Shares the button array and the card layout with the PlayStation, apart from the last card
// value, which is 1 here and 0 there. It keeps the common hotkeys.
const SystemProfile kSystemProfilePs2 = [] {
    SystemProfile p = make({"ps2", "PLAYSTATION 2", "ps2", "Disc", N(kPsxButtons), 8, N(kKindAuto), kPanelsSaveCard,
                            kPagesSystem, N(kFilesDisc), "PlayStation 2 disc images", "brand_ps2.tga"});
    p = with_disc(with_cards(p, 1, 2, 2, 1));
    p.audio_page = 1;
    return p;
}();
// Needs no field beyond the row and the verification mark, so the helpers are simply nested,
// without a lambda.
const SystemProfile kSystemProfileSaturn =
    with_disc(make({"saturn", "SEGA SATURN", nullptr, "Disc", N(kSaturnButtons), 2, N(kKindStandard), kPanelsCommon,
                    kPagesSystem, N(kFilesDisc), "Saturn disc images", "brand_saturn.tga"}));
const SystemProfile kSystemProfileCdi =
    with_disc(make({"cdi", "PHILIPS CD-I", nullptr, "Disc", N(kCdiButtons), 2, N(kKindStandard), kPanelsCommon,
                    kPagesCommon, N(kFilesDisc), "CD-i disc images", "brand_cdi.tga"}));
// No with_disc here: the files are backups in *.vpk or *.zip form, and setup does not wait for a
// disc verdict.
const SystemProfile kSystemProfileVita =
    make({"psvita", "PLAYSTATION VITA", "vita", "Backup", N(kVitaButtons), 1, N(kKindStandard), kPanelsCommon,
          kPagesSystem, N(kFilesVita), "Vita backups", "brand_vita.tga"});
// Accepts *.iso files as well, yet is not marked for disc verification.
const SystemProfile kSystemProfilePsp = make({"psp", "PSP", "psp", "Game / VSH", N(kPspButtons), 1, N(kKindStandard),
                                              kPanelsCommon, kPagesSystem, N(kFilesPsp), "PSP games", "brand_psp.tga"});
// A profile apart from the Dreamcast's own further down. It shares the buttons and the brand
// image, but opens BIOS files, lists no "system" page and asks for no disc verdict.
const SystemProfile kSystemProfileDreamcastBios =
    make({"dreamcast-bios", "DREAMCAST BIOS", nullptr, "BIOS", N(kDreamcastButtons), 4, N(kKindStandard), kPanelsCommon,
          kPagesCommon, N(kFilesBios), "Dreamcast BIOS files", "brand_dreamcast.tga"});
const SystemProfile kSystemProfileSnes =
    make({"snes", "SUPER NINTENDO", "sfc", "ROM", N(kSnesButtons), 8, N(kKindStandard), kPanelsCommon, kPagesCommon,
          N(kFilesSnes), "SNES ROMs", "brand_snes.tga"});
const SystemProfile kSystemProfileN64 = [] {
    SystemProfile p = make({"n64", "NINTENDO 64", "n64", "ROM", N(kN64Buttons), 4, N(kKindStandard), kPanelsN64,
                            kPagesSystem, N(kFilesN64), "N64 ROMs", "brand_n64.tga"});
    // The only profile here that sets this field; in the others it stays 0.
    p.accessory_ports = 1;
    return p;
}();
// Also serves the 32X, whose name leads here in the name table and whose *.32x files are in the
// pattern list. It is the one profile with two controller kinds.
const SystemProfile kSystemProfileGenesis = [] {
    SystemProfile p = make({"genesis", "SEGA GENESIS", "megadrive", "ROM", N(kGenesisButtons), 6, N(kKindGenesis),
                            kPanelsCommon, kPagesCommon, N(kFilesGenesis), "Genesis ROMs", "brand_genesis.tga"});
    p.widescreen_cells = 1;
    return p;
}();
const SystemProfile kSystemProfileGba = [] {
    SystemProfile p = make({"gba", "GAME BOY ADVANCE", "gba", "ROM", N(kGbaButtons), 1, N(kKindStandard), kPanelsCommon,
                            kPagesCommon, N(kFilesGba), "GBA ROMs", "brand_gba.tga"});
    // Pointer and count are set together; a pointer without its count would leave the list looking
    // empty. Profiles without screen kinds have null and 0.
    p.screen_kinds = kScreensGba, p.screen_kind_count = int32_t(std::size(kScreensGba));
    return p;
}();
// Uses the eight-button array that both Game Boy profiles use as well, so a change to it reaches
// three consoles.
const SystemProfile kSystemProfileNes =
    make({"nes", "NINTENDO ENTERTAINMENT SYSTEM", "famicom", "ROM", N(kEightButtons), 4, N(kKindStandard),
          kPanelsCommon, kPagesCommon, N(kFilesNes), "NES ROMs", "brand_nes.tga"});
// Opens *.gb files too, while the Game Boy profile below opens those alone.
const SystemProfile kSystemProfileGbc = [] {
    SystemProfile p = make({"gbc", "GAME BOY COLOR", "gbc", "ROM", N(kEightButtons), 1, N(kKindStandard), kPanelsCommon,
                            kPagesCommon, N(kFilesGbc), "Game Boy Color ROMs", "brand_gbc.tga"});
    p.screen_kinds = kScreensGb, p.screen_kind_count = int32_t(std::size(kScreensGb));
    return p;
}();
const SystemProfile kSystemProfileGb = [] {
    SystemProfile p = make({"gb", "GAME BOY", "dmg", "ROM", N(kEightButtons), 1, N(kKindStandard), kPanelsCommon,
                            kPagesCommon, N(kFilesGb), "Game Boy ROMs", "brand_gb.tga"});
    p.screen_kinds = kScreensGb, p.screen_kind_count = int32_t(std::size(kScreensGb));
    return p;
}();
const SystemProfile kSystemProfileNds = make({"nds", "NINTENDO DS", "nds", "ROM", N(kNdsButtons), 1, N(kKindStandard),
                                              kPanelsCommon, kPagesSystem, N(kFilesNds), "DS ROMs", "brand_nds.tga"});
// Its file patterns are the Wii's as well, so the file name alone does not tell the two consoles
// apart.
const SystemProfile kSystemProfileGameCube =
    with_disc(make({"gamecube", "NINTENDO GAMECUBE", "gcn", "disc image", N(kGameCubeButtons), 4, N(kKindStandard),
                    kPanelsCommon, kPagesSystem, N(kFilesGcn), "GameCube disc images", "brand_gamecube.tga"}));
const SystemProfile kSystemProfileWii =
    with_disc(make({"wii", "NINTENDO WII", "nintendowii", "Game", N(kWiiButtons), 4, N(kKindStandard), kPanelsCommon,
                    kPagesSystem, N(kFilesGcn), "Wii disc images", "brand_wii.tga"}));
const SystemProfile kSystemProfile3ds =
    make({"3ds", "NINTENDO 3DS", "3ds", "Cartridge", N(k3dsButtons), 1, N(kKindStandard), kPanelsCommon, kPagesSystem,
          N(kFiles3ds), "3DS cartridges", "brand_3ds.tga"});
const SystemProfile kSystemProfile3do =
    with_disc(make({"3do", "3DO", nullptr, "Disc", N(k3doButtons), 2, N(kKindStandard), kPanelsCommon, kPagesCommon,
                    N(kFilesDisc), "3DO disc images", "brand_3do.tga"}));
// One profile for two consoles: the name table leads both "MASTER SYSTEM" and "GAME GEAR" here,
// and the display name is the same for either.
const SystemProfile kSystemProfile_smsgg =
    make({"smsgg", "MASTER SYSTEM", "gamegear", "ROM", N(kSmsButtons), 2, N(kKindStandard), kPanelsCommon, kPagesCommon,
          N(kFilesSms), "Master System and Game Gear ROMs", "brand_sms.tga"});
// Here the common hotkeys and panels meet the disc patterns and the "system" page, the same mix as
// the Saturn's.
const SystemProfile kSystemProfileDreamcast =
    with_disc(make({"dreamcast", "SEGA DREAMCAST", nullptr, "Disc", N(kDreamcastButtons), 4, N(kKindStandard),
                    kPanelsCommon, kPagesSystem, N(kFilesDisc), "Dreamcast disc images", "brand_dreamcast.tga"}));
const SystemProfile kSystemProfile_vb =
    make({"vb", "VIRTUAL BOY", nullptr, "ROM", N(kVbButtons), 1, N(kKindStandard), kPanelsCommon, kPagesCommon,
          N(kFilesVb), "Virtual Boy ROMs", "brand_vb.tga"});
#undef N

namespace {

// Ties one console name to a profile. Several rows may point at the same profile, which is how
// aliases work.
struct NameRow {
    const char* name;
    const SystemProfile* profile;
};

// Every display name above has a row, next to aliases such as "FAMICOM" and "SEGA 32X". Whole
// names are compared, so "PLAYSTATION" does not catch "PLAYSTATION 2" and the order of rows does
// not matter as long as no name appears twice. The short keys such as "snes" are not names and are
// not found here.
const NameRow kNames[] = {
    {"DREAMCAST BIOS", &kSystemProfileDreamcastBios},
    {"SEGA SATURN", &kSystemProfileSaturn},
    {"PLAYSTATION VITA", &kSystemProfileVita},
    {"PSP", &kSystemProfilePsp},
    {"PHILIPS CD-I", &kSystemProfileCdi},
    {"PLAYSTATION 2", &kSystemProfilePs2},
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"SEGA 32X", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"NINTENDO GAMECUBE", &kSystemProfileGameCube},
    {"NINTENDO WII", &kSystemProfileWii},
    {"NINTENDO 3DS", &kSystemProfile3ds},
    {"3DO", &kSystemProfile3do},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"GAME GEAR", &kSystemProfile_smsgg},
    {"SEGA DREAMCAST", &kSystemProfileDreamcast},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

// Each profile once, without the aliases. The list is kept by hand: a new profile has to be
// entered here and in the name table, or it is missing from the one or can't be chosen by name in
// the other.
const SystemProfile* const kAll[] = {
    &kSystemProfileSaturn,        &kSystemProfileCdi, &kSystemProfileVita, &kSystemProfilePsp, &kSystemProfilePs2,
    &kSystemProfileDreamcastBios, &kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64, &kSystemProfileGenesis,
    &kSystemProfileGba,           &kSystemProfileNes, &kSystemProfileGbc,  &kSystemProfileGb,  &kSystemProfileNds,
    &kSystemProfileGameCube,      &kSystemProfileWii, &kSystemProfile3ds,  &kSystemProfile3do, &kSystemProfile_smsgg,
    &kSystemProfileDreamcast,     &kSystemProfile_vb,
};

}  // namespace

// Never returns null, which launcher_model_init counts on when it reads the player limit straight
// from the result. A name match wins over the hints: a game named "Sega Saturn" gets the Saturn
// profile even if it also offers a renderer choice.
const SystemProfile* launcher_profile_select(const VantroLauncherCGameInfo* game) {
    if (!game) return &kSystemProfileSnes;
    // Letter case is ignored, so "Game Boy Color" matches. A name the table lacks, such as "PSX",
    // is no error; it goes on to the hints below just as an empty name does.
    if (game->console_name && *game->console_name)
        for (const NameRow& r : kNames)
            if (!strcasecmp(r.name, game->console_name)) return r.profile;
    // An unnamed console that offers PlayStation-style choices is taken for one.
    if (game->controller_kinds_offered || game->renderer_choice || game->internal_resolution_supported ||
        game->bios_selectable || game->window_width_choice)
        return &kSystemProfilePsx;
    // The last resort for a game with neither a known name nor a hint, and the same profile a null
    // game gets.
    return &kSystemProfileSnes;
}

// The count may be null if the caller has no use for it, but the array has no null at its end, so
// a caller that walks it needs the count. The array is static and is not to be freed.
const SystemProfile* const* launcher_profiles_all(int* count) {
    if (count) *count = int(std::size(kAll));
    return kAll;
}
