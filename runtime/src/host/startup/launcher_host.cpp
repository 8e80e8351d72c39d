#include "host/startup/launcher_host.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/startup/disc_choice.h"
#include "launcher/launcher.h"
#include "psx_sio.h"

namespace fs = std::filesystem;

namespace {

constexpr long kBiosBytes = 512 * 1024;

int card_inspect(void*, const char* path, uint16_t* flags, int32_t* valid) {
    MemcardSummary s;
    if (memcard_summary_path(path, &s) != 0 || !s.exists) return -1;
    uint16_t f = 0;
    for (int i = 0; i < 15; ++i)
        if (s.in_use[i]) f = uint16_t(f | (1u << i));
    *flags = f;
    *valid = s.valid;
    return 0;
}

int card_create(void*, const char* path) {
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    return vantroui_memcard_format_file(path);
}

long file_size(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? long(st.st_size) : -1;
}

int bios_verify(void*, const char* path, char* message, int size) {
    long n = file_size(path);
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    if (n == kBiosBytes) {
        std::snprintf(message, size_t(size), "BIOS ready: %s", name);
        return 1;
    }
    std::snprintf(message, size_t(size), n < 0 ? "%s cannot be opened." : "%s is not a 512 KiB BIOS image.", name);
    return 0;
}

// Copies the chosen BIOS into the program's bios folder; the copy goes to a
// ".part" file that is renamed only when whole, and a cancel removes it.
struct BiosJobHost {
    std::string bios_dir;
};
BiosJobHost s_bios_host;

int bios_prepare(void* user, const char* input, char* message, int size, VantroLauncherProgressFn progress, void* job,
                 const volatile int32_t* cancel) {
    const BiosJobHost* host = static_cast<const BiosJobHost*>(user);
    std::FILE* in = std::fopen(input, "rb");
    if (!in) {
        std::snprintf(message, size_t(size), "The BIOS file cannot be opened.");
        return 0;
    }
    std::error_code ec;
    fs::create_directories(host->bios_dir, ec);
    const char* name = std::strrchr(input, '/');
    const std::string out = host->bios_dir + "/" + (name ? name + 1 : input);
    const std::string part = out + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        std::fclose(in);
        std::snprintf(message, size_t(size), "The bios folder cannot be written.");
        return 0;
    }
    char buf[16384];
    long total = 0;
    bool ok = true, stopped = false;
    for (;;) {
        if (__atomic_load_n(cancel, __ATOMIC_ACQUIRE)) {
            stopped = true;
            break;
        }
        size_t got = std::fread(buf, 1, sizeof buf, in);
        if (got == 0) break;
        total += long(got);
        if (total > kBiosBytes || std::fwrite(buf, 1, got, f) != got) {
            ok = false;
            break;
        }
        progress(job, float(total) / float(kBiosBytes), "Copying the BIOS…");
    }
    std::fclose(in);
    if (std::fclose(f) != 0) ok = false;
    if (stopped || !ok || total != kBiosBytes || std::rename(part.c_str(), out.c_str()) != 0) {
        std::remove(part.c_str());
        std::snprintf(message, size_t(size), "%s",
                      stopped ? "The BIOS set-up was stopped." : "This file is not a 512 KiB BIOS image.");
        return 0;
    }
    std::snprintf(message, size_t(size), "%s", out.c_str());
    return 1;
}

}  // namespace

bool launcher_host_display_present() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int launcher_host_run(const PSXVantroV4::GameConfig& cfg, PSXVantroV4::UserSettings& settings, const fs::path& settings_path,
                      const fs::path& memcard_dir, const fs::path& initial_disc, const fs::path& exe_dir,
                      LauncherHostChoice* choice) {
    std::vector<std::string> paths, labels;
    for (const auto& d : cfg.discs) paths.push_back(d.path.string());
    std::vector<VantroLauncherCDisc> roster;
    for (size_t i = 0; i < paths.size(); ++i) roster.push_back({int32_t(i + 1), nullptr, paths[i].c_str()});

    const std::string config_path = settings_path.string();
    s_bios_host.bios_dir = (exe_dir / "bios").string();
    VantroLauncherCGameInfo game{};
    game.title = cfg.name.empty() ? "psxvantro" : cfg.name.c_str();
    game.console_name = "psx";
    game.serial = cfg.serial.c_str();
    game.config_path = config_path.c_str();
    game.discs = roster.empty() ? nullptr : roster.data();
    game.disc_count = int32_t(roster.size());
    game.max_players = 2;
    game.memcard_slot_count = 2;
    game.disc_verify = ae_disc_verify;
    game.memcard.inspect = card_inspect;
    game.memcard.create = card_create;
    game.bios_user = &s_bios_host;
    game.bios_verify = bios_verify;
    game.bios_prepare = bios_prepare;
    game.bios_prepare_title = "Set up BIOS";
    game.bios_prepare_status = "Copying the BIOS…";

    VantroLauncherCSettings s{};
    const fs::path card[2] = {settings.has_memcard_card1 ? settings.memcard_card1 : memcard_dir / "card1.mcd",
                              settings.has_memcard_card2 ? settings.memcard_card2 : memcard_dir / "card2.mcd"};
    for (int i = 0; i < 2; ++i) std::snprintf(s.MemcardPath[i], sizeof s.MemcardPath[i], "%s", card[i].c_str());
    s.MemcardEnabled[0] = settings.memcard_enable1;
    s.MemcardEnabled[1] = settings.memcard_enable2;

    char out[1024] = "";
    const std::string initial = initial_disc.string();
    int r = vantro_launcher_run_window(game.title, &s, &game, (exe_dir / "assets").c_str(), initial.c_str(), out, sizeof out);
    if (r != VANTRO_LAUNCHER_PLAY || !choice) return r;
    choice->disc = out;
    // A BIOS the player set up in this run; the built-in one otherwise.
    if (s.BiosPath[0] && bios_verify(nullptr, s.BiosPath, out, sizeof out)) choice->bios = s.BiosPath;
    for (int i = 0; i < 2; ++i) {
        if (fs::path(s.MemcardPath[i]) == card[i]) continue;
        (i ? settings.memcard_card2 : settings.memcard_card1) = s.MemcardPath[i];
        (i ? settings.has_memcard_card2 : settings.has_memcard_card1) = true;
    }
    return r;
}
