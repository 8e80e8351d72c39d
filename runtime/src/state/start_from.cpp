// Start-from list: the launcher's hand-over of the scan, and the player's
// choice turned into the two variables start-up reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "start_from.h"

namespace {

// Room for the 24 states and 24 replays a scan returns at most.
constexpr int kEntriesMax = 48;
// The size of StartFromVar's value less its terminator.
constexpr size_t kReplayPathMax = 519;
constexpr const char* kVarNames[2] = {"PSX_LOAD_SLOT", "PSX_REPLAY_FILE"};

// Whether this module set each variable, so values from outside are left alone.
bool g_set_by_us[2] = {false, false};

}  // namespace

int psx_start_from_load(const StartFromModel* model, const char* root, const char* saves) {
    // About 56 KB of static storage; each call that scans overwrites it, so the entries handed to
    // the model hold only until then.
    static LauncherStartEntry entries[kEntriesMax];
    if (!model || !model->available || !model->available(model->model)) return -1;
    std::string folder = saves ? saves : "";
    if (!saves) folder = (std::filesystem::path(root ? root : ".") / "saves").string();
    StartScanSummary summary{};
    const int n = psx_start_scan(folder.c_str(), root, entries, kEntriesMax, &summary);
    if (model->set_entries) model->set_entries(model->model, entries, n, &summary);
    return n;
}

void psx_start_from_vars(const StartFromModel* model, int skip, StartFromVar out[2]) {
    for (int i = 0; i < 2; ++i) {
        out[i].name = kVarNames[i];
        out[i].value[0] = 0;
    }
    if (skip || !model || !model->handover) return;
    int slot = -1;
    // Larger than the 519 characters allowed, so a 600-character path is seen as too long and
    // leaves both values empty instead of being cut to a wrong name.
    char path[1024] = {};
    const int kind = model->handover(model->model, &slot, path, sizeof path);
    if (kind == 1) {
        std::snprintf(out[0].value, sizeof out[0].value, "%d", slot);
    } else if (kind == 2 && std::strlen(path) <= kReplayPathMax) {
        std::snprintf(out[1].value, sizeof out[1].value, "%s", path);
    }
}

// Picking slot 3 sets PSX_LOAD_SLOT to 3; picking a replay later unsets it and sets the other. A
// choice overwrites a value from outside, but without a choice such a value stays.
void psx_start_from_apply(const StartFromModel* model, int skip) {
    StartFromVar vars[2];
    psx_start_from_vars(model, skip, vars);
    for (int i = 0; i < 2; ++i) {
        if (vars[i].value[0]) {
            setenv(vars[i].name, vars[i].value, 1);
            g_set_by_us[i] = true;
        } else if (g_set_by_us[i]) {
            unsetenv(vars[i].name);
            g_set_by_us[i] = false;
        }
    }
}
