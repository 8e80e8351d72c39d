// The model's side of ROM patching: the patch choice in the settings and the
// preparation before play, which patches the chosen disc on the job thread
// into the host's cache folder; the poll goes on with the launch.
#include <cstdio>
#include <cstring>

#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "common/log.h"

namespace {

bool fail(LauncherModel* m, const char* why) {
    lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, why);
    return false;
}

}  // namespace

void launcher_model_begin_rom_patch(LauncherModel* m) {
    if (!m || m->job_running || !m->game.rom_patch_cache_dir) return;
    PrepJob* j = launcher_jobs_prepare(m, PREP_JOB_PATCH, m->rom_path);
    lm_copy(j->patch_path, sizeof j->patch_path, m->settings.RomPatchPath);
    lm_copy(j->cache_dir, sizeof j->cache_dir, m->game.rom_patch_cache_dir);
    launcher_jobs_launch(m, "Patching the disc", "Applying the patch…");
}

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->game.rom_patch_offered) return;
    lm_copy(m->settings.RomPatchPath, sizeof m->settings.RomPatchPath, path);
    m->settings.RomPatchEnabled = m->settings.RomPatchPath[0] ? 1 : 0;
    m->patched_rom_path[0] = m->patched_rom_digest[0] = m->rom_patch_message[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    VantroLauncherCSettings& s = m->settings;
    s.RomPatchEnabled = 0;
    s.RomPatchPath[0] = s.RomPatchOutput[0] = s.RomPatchIdentity[0] = s.RomPatchCrc[0] = '\0';
    m->patched_rom_path[0] = m->patched_rom_digest[0] = m->rom_patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->game.rom_patch_offered) return;
    if (!m->settings.RomPatchPath[0]) {
        m->settings.RomPatchEnabled = 0;
        lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, "Select a patch file first.");
        return;
    }
    m->settings.RomPatchEnabled = !m->settings.RomPatchEnabled;
    m->patched_rom_path[0] = m->patched_rom_digest[0] = '\0';
}

bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return true;
    VantroLauncherCSettings& s = m->settings;
    if (!m->game.rom_patch_offered || !s.RomPatchEnabled) {
        m->patched_rom_path[0] = m->patched_rom_digest[0] = '\0';
        lm_copy(s.RomPatchOutput, sizeof s.RomPatchOutput, m->rom_path);
        s.RomPatchIdentity[0] = s.RomPatchCrc[0] = '\0';
        return true;
    }
    // Disc media are measured, not identified: a readable image the host did not refuse is the source.
    if (!m->rom_state || m->disc_verdict == 3) return fail(m, "The source ROM must verify before applying a patch.");
    const char* cache = m->game.rom_patch_cache_dir;
    if (!s.RomPatchPath[0] || !cache || !*cache) return fail(m, "Patch file or cache directory is unavailable.");
    // Patched for this image already in this run: the copy in the cache is used.
    if (m->patched_rom_path[0] && !std::strcmp(s.RomPatchOutput, m->rom_path)) return true;
    if (m->job_running) return fail(m, "Wait for the setup job to finish.");
    // A disc image is large: it is patched on the job thread with its progress shown.
    m->patch_launch_pending = 1;
    m->rom_patch_message[0] = '\0';
    launcher_model_begin_rom_patch(m);
    if (!m->job_running) {
        m->patch_launch_pending = 0;
        return fail(m, m->setup_error[0] ? m->setup_error : "The patch job could not start.");
    }
    return false;
}

int launcher_rom_patch_outcome(LauncherModel* m, bool ok, const char* path, const char* sha1, const char* crc,
                               const char* why) {
    VantroLauncherCSettings& s = m->settings;
    const bool launch = m->patch_launch_pending != 0;
    m->patch_launch_pending = 0;
    const char* expected = m->game.rom_patch_expected_sha1;
    if (ok && expected && *expected && std::strcmp(sha1, expected)) {
        ok = false;
        why = "This executable was built for a different patch release.";
    }
    if (!ok) {
        char text[256];
        std::snprintf(text, sizeof text, "Patch refused: %s", why && *why ? why : "the patch could not be applied.");
        lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, text);
        lm_copy(m->status_message, sizeof m->status_message, text);
        PSX_E(VUI, "Play refused: %s\n", text);
        return launch ? -1 : 0;
    }
    lm_copy(m->patched_rom_path, sizeof m->patched_rom_path, path);
    lm_copy(m->patched_rom_digest, sizeof m->patched_rom_digest, sha1);
    lm_copy(s.RomPatchCrc, sizeof s.RomPatchCrc, crc);
    lm_copy(s.RomPatchOutput, sizeof s.RomPatchOutput, m->rom_path);
    lm_copy(s.RomPatchIdentity, sizeof s.RomPatchIdentity, sha1);
    lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, "Patch prepared and checksum-verified.");
    PSX_I(VUI, "patched disc ready: %s\n", path);
    return launch ? 1 : 0;
}
