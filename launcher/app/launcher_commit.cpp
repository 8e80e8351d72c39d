/*
 * Takes Play from the button to the launch request, and runs long operations on a worker thread.
 * press_play checks what may hold Play back, then announces the launch or goes straight to
 * launch_play_now, which needs the ROM patch ready and then commits the mods through
 * s_launch_commit or, when that is null, through mod_commit_launch. A job goes through queue,
 * start and run, and finish joins it and frees it for the next. While the worker runs, cancel and
 * done are atomic, progress and status are guarded by the mutex, and the result fields may be read
 * only after done is seen.
 */
#include "launcher/app/launcher_commit.h"

#include <imgui/imgui.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/app/launcher_model.h"
#include "launcher/cards/launcher_save_import.h"
#include "launcher/app/launcher_screens.h"
#include "vantro_launcher_mods.h"
#include "common/log.h"

LauncherModPreparation* s_launch_commit = nullptr;

namespace {

const char kFailed[] = "The mod operation failed.";

void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Falls back to kFailed when the callback or its text is missing, so there is a reason to show in
// every case.
const char* provider_error(const VantroLauncherCModProvider* p) {
    const char* e = p && p->error ? p->error(p->context) : nullptr;
    return e && *e ? e : kFailed;
}

}  // namespace

// Only a long operation receives report and can notice the cancel; a plain one is waited out. The
// join is needed because destroying a joinable std::thread ends the program.
LauncherModCommitJob::~LauncherModCommitJob() {
    if (cancellable()) cancel.store(true, std::memory_order_release);
    join();
}

void LauncherModCommitJob::join() {
    if (worker.joinable()) worker.join();
}

// Fills in the job without starting a thread. A plain operation is required even when job_op is
// given, although run then calls only job_op.
bool LauncherModCommitJob::queue(LauncherJobOperation op, LauncherJobError err, void* ctx, const char* p,
                                 LauncherJobLongOperation job_op) {
    if (!op || busy) return false;
    try {
        // Copying the path can throw, so it comes before the other fields change and a failure
        // leaves the job idle.
        path = p ? p : "";
    } catch (const std::exception& e) {
        copy_text(failure_text, sizeof failure_text, e.what()[0] ? e.what() : kFailed);
        return false;
    }
    operation = op;
    error_source = err;
    context = ctx;
    job_operation = job_op;
    cancel.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex);
        progress = -1.0f;
        status[0] = '\0';
    }
    failure_text[0] = '\0';
    succeeded = false;
    // A done left over from the previous job would let finish end this one before its worker has
    // run.
    done.store(false, std::memory_order_release);
    // The job counts as busy from here, before start is called, so a second queue is refused in
    // between.
    busy = true;
    start_pending = true;
    return true;
}

void LauncherModCommitJob::start() {
    if (!start_pending) return;
    start_pending = false;
    // Assigning to a std::thread that is still joinable ends the program, so the previous worker
    // is joined first.
    join();
    try {
        worker = std::thread([this] { run(); });
    } catch (const std::exception& e) {
        copy_text(failure_text, sizeof failure_text, e.what()[0] ? e.what() : kFailed);
        // With no thread to do it, done is set here while succeeded stays false; finish then
        // reports a failure and busy does not stay set forever.
        done.store(true, std::memory_order_release);
    }
}

// Every exception is caught here, since one that leaves a thread function ends the program.
void LauncherModCommitJob::run() {
    bool ok = false;
    try {
        const int rc = job_operation ? job_operation(context, path.c_str(), &LauncherModCommitJob::report, this)
                                     : operation(context, path.c_str());
        ok = rc != 0;
        if (!ok) {
            const char* e = error_source ? error_source(context) : nullptr;
            copy_text(failure_text, sizeof failure_text, e && *e ? e : kFailed);
        }
    } catch (const std::exception& e) {
        copy_text(failure_text, sizeof failure_text, e.what()[0] ? e.what() : kFailed);
    } catch (...) { copy_text(failure_text, sizeof failure_text, "The mod operation raised an exception."); }
    // succeeded and failure_text are plain fields, so they are written before the release store on
    // done; a reader that loads done with acquire then sees them complete.
    succeeded = ok;
    done.store(true, std::memory_order_release);
}

int LauncherModCommitJob::report(void* job, float fraction, const char* text) {
    auto* j = static_cast<LauncherModCommitJob*>(job);
    if (j->cancel.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(j->mutex);
    // A value outside 0 to 1, NaN included, becomes -1, which the progress window shows as
    // unknown: 0.4 stays 0.4, 1.5 turns into -1.
    j->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
    copy_text(j->status, sizeof j->status, text);
    return 1;
}

// The provider and its commit callback must be set by the caller. Exceptions become a message and
// a 0, so they don't reach the frame loop.
int LauncherModPreparation::commit_on_ui(const char* p) {
    try {
        if (provider->commit(provider->context, p ? p : "")) return 1;
        copy_text(message, sizeof message, provider_error(provider));
    } catch (const std::exception& e) {
        copy_text(message, sizeof message, e.what()[0] ? e.what() : kFailed);
    } catch (...) { copy_text(message, sizeof message, "The mod commit callback raised an exception."); }
    return 0;
}

int LauncherModPreparation::launch(const VantroLauncherCModProvider* p, bool immediate, const char* path) {
    if (busy) return 2;
    message[0] = '\0';
    last_failed = false;
    // With no commit callback there is nothing to commit, and Play may go on.
    if (!p || !p->commit) return 1;
    provider = p;
    // This provider table offers no background preparation: the commit runs here, on the UI thread.
    (void)immediate;
    return commit_on_ui(path) ? 1 : 3;
}

int LauncherModPreparation::prepare_if_changed(const VantroLauncherCModProvider* p, bool immediate, const char* path) {
    if (!p || immediate || busy || !p->commit || !path || !*path) return 0;
    // A background preparation needs the provider's media state and revision; this
    // table carries neither, so the mods are committed at Play and the poll has nothing to do.
    return 0;
}

// Gives 0 until the worker is done, so it can be polled. Closing outranks every result, and a
// cancel counts even if the operation still succeeded.
int LauncherModPreparation::finish(bool closing) {
    if (!busy || !done.load(std::memory_order_acquire)) return 0;
    join();
    busy = false;
    if (closing) return 4;
    if (cancel.load(std::memory_order_acquire)) {
        copy_text(message, sizeof message, "Preparation canceled.");
        return 3;
    }
    if (!succeeded) return 3;
    if (launch_after == 1 && provider && provider->commit && !commit_on_ui(path.c_str())) return 3;
    // launch_after 0 gives 1 (prepared), and 1 gives 2 (prepared and committed).
    return launch_after + 1;
}

bool launcher_jobs_busy(void) {
    return (s_launch_commit && s_launch_commit->busy) || (s_save_import && s_save_import->job.busy);
}

// Returns 1 when the launch was announced or is under way, and 0 when the press had no effect, was
// refused or opened the BIOS prompt.
int press_play(LauncherModel* m) {
    if (!m || m->close_request == 1 || m->launch_announced || launcher_jobs_busy() || m->save_import_request ||
        m->save_import_dialog)
        return 0;
    if (!m->rom_state) return 0;
    if (!launcher_model_can_launch(m)) return 0;
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return 0;
    }
    m->play_refusal[0] = '\0';
    if (m->immediate_play) {
        const bool ok = launch_play_now(m);
        if (!ok) lm_copy(m->play_refusal, sizeof m->play_refusal, m->status_message);
        return ok;
    }
    // While this is set, the guard at the top turns further presses away.
    m->launch_announced = 1;
    launcher_model_launch_request(m);
    return 1;
}

// True means launched or still in progress, such as a patch job that Play waits for; false leaves
// the reason in status_message.
bool launch_play_now(LauncherModel* m) {
    if (!launcher_model_prepare_rom_patch(m)) {
        // Patching on its job: Play goes on when it is done. A refusal is shown where Play was pressed.
        if (m->patch_launch_pending) return true;
        lm_copy(m->status_message, sizeof m->status_message, m->rom_patch_message);
        PSX_E(VUI, "Play refused: %s\n", m->status_message);
        return false;
    }
    if (s_launch_commit) {
        const int r =
            s_launch_commit->launch(m->game.mod_provider, m->immediate_play != 0, launcher_model_effective_rom_path(m));
        if (r == 1) {
            m->status_message[0] = '\0';
            launcher_model_request_launch(m);
        } else if (r == 3) {
            lm_copy(m->status_message, sizeof m->status_message, s_launch_commit->text());
            PSX_E(VUI, "Play refused: %s\n", m->status_message);
            launcher_model_set_view(m, 4);
        }
    } else if (mod_commit_launch(m)) {
        launcher_model_request_launch(m);
    }
    // A launch result of 2 takes neither branch above and counts as success here because the job
    // is busy.
    return m->close_request == 1 || (s_launch_commit && s_launch_commit->busy);
}

// A provider without a commit callback passes. The BIOS is checked only after the mods are
// committed, and only where the game has a verifier.
bool mod_commit_launch(LauncherModel* m) {
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    if (p && p->commit && !p->commit(p->context, launcher_model_effective_rom_path(m))) {
        lm_copy(m->status_message, sizeof m->status_message, provider_error(p));
        return false;
    }
    if (m->game.bios_verify) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            lm_copy(m->status_message, sizeof m->status_message, m->bios_message);
            return false;
        }
    }
    return true;
}

void draw_provider_job_progress(const LauncherTheme* t, const char* window, const char* message,
                                LauncherModCommitJob& job, bool closing) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, th_col(t->background));
    ImGui::Begin(window, nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(launcher_i18n_text(message));
    float progress;
    char status[1024];
    {
        // The values are copied under the lock and drawn after it is released, so the worker's
        // report never waits for the drawing.
        std::lock_guard<std::mutex> lock(job.mutex);
        progress = job.progress;
        std::memcpy(status, job.status, sizeof status);
    }
    // A negative fraction makes ImGui draw an indeterminate bar, and the running time keeps it
    // moving.
    ImGui::ProgressBar(progress >= 0 ? progress : -1.0f * float(ImGui::GetTime()), ImVec2(-1, 12), "");
    if (status[0]) ImGui::TextWrapped("%s", status);
    ImGui::TextDisabled("%s",
                        launcher_i18n_text(closing ? "Closing when preparation finishes."
                                                   : "Please wait for this operation to finish."));
    if (job.cancellable()) {
        if (!job.cancel.load(std::memory_order_acquire)) {
            // This only asks: the operation stops when it next calls report and heeds the 0, and
            // until then the text below replaces the button.
            if (ImGui::Button(launcher_i18n_text("Cancel"))) job.cancel.store(true, std::memory_order_release);
        } else {
            ImGui::TextUnformatted(launcher_i18n_text("Canceling preparation..."));
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
}
