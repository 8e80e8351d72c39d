// Switching the BIOS: a pick is checked as the start checks it; one that only a
// build can add waits for the player's answer, and once accepted is kept
// uncommitted until the build has it (or the choice before it comes back).
#include <strings.h>

#include <cstring>

#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/jobs/launcher_toolchain.h"

namespace {

// A null counts as an empty string, so strcasecmp is never handed a null pointer.
bool same_ci(const char* a, const char* b) { return !strcasecmp(a ? a : "", b ? b : ""); }

// Only a profile whose disc_verification is 1 can refuse a disc, and then verdicts 0 and 3 do;
// without a profile nothing is refused.
bool disc_refused(const LauncherModel* m) {
    return m->profile && m->profile->disc_verification == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

// Ends any waiting pick. The caller puts the final path into settings.BiosPath first, since the
// status refresh and the save come after it.
void settle(LauncherModel* m) {
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    launcher_model_persist_setup(m);
}

// Missing build tools lead to page 0, a missing disc to page 1.
void open_wizard(LauncherModel* m, int page) {
    m->setup_wizard_open = 1;
    m->codegen.setup_page = page;
}

}  // namespace

// The verdict decides: 0 refuses the pick, 1 takes it at once, and any other value means it needs
// a build. An empty path asks for the bundled BIOS.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char candidate[512];
    lm_copy(candidate, sizeof candidate, path);
    if (!candidate[0] && !m->settings.BiosPath[0]) return;
    // Asking again for the current BIOS changes nothing, so a pick that already waits for its
    // build is left waiting.
    if (candidate[0] && same_ci(candidate, m->settings.BiosPath)) return;
    m->bios_rejected = 0;
    // Starting at 1 means that an empty path, or a game without a verifier, is accepted at once.
    int verdict = 1;
    char msg[256] = "";
    if (m->game.bios_verify && candidate[0])
        verdict = m->game.bios_verify(m->game.bios_user, candidate, msg, sizeof msg);
    // The callback fills msg, so the terminator is forced in case it used the whole buffer.
    msg[sizeof msg - 1] = '\0';
    if (verdict == 0) {
        // Refused: the reason is shown, the BIOS chosen before stays.
        lm_copy(m->bios_message, sizeof m->bios_message, msg[0] ? msg : "That file is not a usable BIOS.");
        m->bios_rejected = 1;
        return;
    }
    if (verdict == 1) {
        lm_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, candidate);
        settle(m);
        return;
    }
    lm_copy(m->bios_pending_path, sizeof m->bios_pending_path, candidate);
    lm_copy(m->bios_message, sizeof m->bios_message,
            msg[0] ? msg
                   : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                     "DiraRUVO).");
    if (!m->setup_wizard_open) {
        // Only the question is raised here; settings.BiosPath stays as it is until the answer
        // copies the pending path over it.
        m->bios_confirm = 1;
        return;
    }
    // Inside the set-up the pick is taken at once, until its build ends.
    if (!m->bios_uncommitted) lm_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.BiosPath);
    // The way back is saved only for the first waiting pick: with A in use, picking B and then C
    // keeps A as the previous path, so a failed build returns to A and not to B, which was never
    // built.
    lm_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, candidate);
    m->bios_uncommitted = 1;
    char keep[256];
    // The refresh may clear bios_message, so the build hint is kept aside and put back if nothing
    // replaced it.
    lm_copy(keep, sizeof keep, m->bios_message);
    launcher_model_refresh_bios_status(m);
    if (!m->bios_message[0]) lm_copy(m->bios_message, sizeof m->bios_message, keep);
}

int launcher_model_bundled_bios_offered(const LauncherModel* m) { return m && m->game.bios_selectable; }

int launcher_model_bios_prepare_available(const LauncherModel* m) {
    // The prepare job counts only where it builds the BIOS in; a copying job adds nothing to the build.
    return m && m->codegen.setup_host && m->game.bios_prepare && m->game.bios_prepare_builds;
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return m && m->game.bios_prepare_note && *m->game.bios_prepare_note
        ? m->game.bios_prepare_note
        : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
          "machine, once; no disc or rebuild is needed. Or switch back to DiraRUVO to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return m && m->game.bios_prepare_button && *m->game.bios_prepare_button ? m->game.bios_prepare_button
                                                                            : "Prepare BIOS";
}

// Tests the same disc conditions as lm_bios_kick_generate, but not the build tools, which that
// function checks by itself.
int launcher_model_bios_generate_ready(const LauncherModel* m) {
    return m && !m->job_running && m->rom_state == 1 && m->rom_path[0] && m->game.prepare_generate;
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm = 0;
    // The old path must be saved before the next line overwrites it, or a revert would bring back
    // the new pick.
    lm_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.BiosPath);
    lm_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, m->bios_pending_path);
    // Set before the kick, because lm_bios_revert_uncommitted does nothing without this mark and a
    // build that can't start would leave the pick in place.
    m->bios_uncommitted = 1;
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm = 0;
    m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
}

// Tries the BIOS preparation first, then the build tools, then the disc job. A step that can't go
// on reverts the waiting pick, opens the wizard, or does both.
void lm_bios_kick_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->codegen.setup_host) {
        lm_bios_revert_uncommitted(m);
        return;
    }
    m->setup_wizard_open = m->bios_confirm = m->bios_play_prompt = 0;
    // This comes before the toolchain check, so preparing a BIOS asks for neither build tools nor
    // a disc.
    if (launcher_model_bios_prepare_available(m) && m->settings.BiosPath[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    LauncherCodegenState& c = m->codegen;
    if (c.toolchain_mode) {
        // Once the tools are found the flag stays set and the callback is not asked again here.
        if (!c.toolchain_present && m->game.toolchain_ready && m->game.toolchain_ready()) c.toolchain_present = 1;
        if (!c.toolchain_present) {
            // The build tools come first; without a set-up to return to, the choice goes back.
            if (c.setup_required) open_wizard(m, 0);
            else lm_bios_revert_uncommitted(m);
            return;
        }
    }
    if (m->rom_state == 1 && m->rom_path[0] && m->game.prepare_generate) {
        // The pick is still uncommitted at this point; the job's outcome later commits or reverts
        // it.
        launcher_model_persist_setup(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // Without a ready disc the pick is given up before the wizard opens, so it has to be made
    // again there.
    lm_bios_revert_uncommitted(m);
    open_wizard(m, 1);
}

void lm_bios_commit_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_persist_setup(m);
}

// Does nothing unless a pick waits, so failure paths can call it without checking. The path is
// restored before settle, which clears bios_previous_path.
void lm_bios_revert_uncommitted(LauncherModel* m) {
    if (!m || !m->bios_uncommitted) return;
    lm_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, m->bios_previous_path);
    settle(m);
}

// False while a job runs or the disc is not ready or refused, so the BIOS prompt appears only when
// the BIOS is what holds Play back.
bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->game.bios_selectable || m->job_running || m->rom_state != 1 || disc_refused(m)) return false;
    return m->settings.BiosPath[0] && m->bios_needs_build;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt = 1;
}

void launcher_model_bios_play_use_diraruvo(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt = 0;
    lm_bios_kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt = 0;
}

// Answer 1 builds, 2 goes back to the bundled BIOS, and any other value just closes the question.
// The play prompt is served first if both are open.
void launcher_model_bios_answer(LauncherModel* m, int answer) {
    if (!m) return;
    if (m->bios_play_prompt) {
        if (answer == 1) launcher_model_bios_play_generate(m);
        else if (answer == 2) launcher_model_bios_play_use_diraruvo(m);
        else launcher_model_bios_play_cancel(m);
    } else if (m->bios_confirm) {
        if (answer == 1) {
            launcher_model_bios_confirm_accept(m);
        } else {
            // Cancel runs for answer 2 as well: with no BIOS path set, the empty request returns
            // early and would leave the question open.
            launcher_model_bios_confirm_cancel(m);
            if (answer == 2) launcher_model_request_bios_path(m, "");
        }
    }
}
