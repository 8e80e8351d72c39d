// The launcher's frame loop from its first frame to its last.
#include "launcher/app/launcher_ui.h"

#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/console_pages/snes_pages.h"
#include "launcher/cards/launcher_card_manager.h"
#include "launcher/app/launcher_commit.h"
#include "launcher/look/launcher_cover.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/input/launcher_input.h"
#include "launcher/app/launcher_job_outcomes.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/cards/launcher_save_import.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/app/launcher_script.h"
#include "launcher/look/launcher_theme.h"

namespace {

// The pad list last filled by launcher_input_poll_gamepads, which is told to write at most 8
// entries to match this array. It isn't polled while a job is busy, so it can lag behind the
// hardware until the job ends.
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
// Set by the first controller or joystick button press. Until then a connected pad doesn't move
// the ImGui focus.
bool s_pad_nav_armed = false;

// A Saturn player's pad follows its device id; a pad that went away says so.
void track_saturn_pads(LauncherModel* m) {
    for (int p = 0; p < LM_MAX_PLAYERS; ++p) {
        // Players with any other source keep their stored pad id and name untouched.
        if (m->settings.Source[p] != 2) continue;
        const LauncherGamepadInfo* found = nullptr;
        for (int i = 0; i < g_pad_count && !found; ++i)
            if (m->pad_ids[p] && g_pads[i].instance == m->pad_ids[p]) found = &g_pads[i];
        // Losing the pad stores id 0, and the search above never matches id 0. A pad plugged back
        // in is therefore not picked up here by itself: the player shows as disconnected until
        // other code stores a new id.
        m->pad_ids[p] = found ? found->instance : 0;
        lm_copy(m->pad_names[p], sizeof m->pad_names[p],
                found ? found->name : launcher_i18n_text("Gamepad disconnected"));
    }
}

}  // namespace

namespace {

// One frame's build and render, from a new ImGui frame to the GL draw; the
// benchmark measures exactly this.
void build_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme, LauncherModPreparation& prep,
                 SaveImportState& save) {
    // The order matters. The SDL backend writes the display size from the window, so
    // apply_logical_display has to come after it to have the last word, and before
    // ImGui::NewFrame, which reads that size for the layout.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    apply_logical_display(p);
    ImGui::NewFrame();
    // Exactly one of four screens is drawn. A busy save job wins over a busy preparation, because
    // this test also requires that no save is running; a setup job comes third, and the normal UI
    // with the card manager is drawn only when none of them is active.
    if (prep.busy && !save.job.busy) {
        draw_provider_job_progress(theme, "Preparing game##launch_commit", "Preparing your game...", prep,
                                   p->quit_requested);
    } else if (save.job.busy) {
        draw_provider_job_progress(theme, "Native save##save_import",
                                   save.import ? "Importing your save..." : "Checking your save...", save.job,
                                   save.close_after || p->quit_requested);
    } else if (m->job_running) {
        draw_crt_background(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        draw_setup_wizard_modal(m, theme);
    } else {
        draw_ui(m, theme, p->logical_width, p->logical_height);
        card_manager_ui::draw(m);
    }
    ImGui::Render();
    // Layout uses the logical size, but the viewport is in framebuffer pixels, and the two can
    // differ on a scaled display.
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

namespace {
// Owned by the benchmark from launcher_ui_bench_begin to launcher_ui_bench_end. The frame function
// dereferences the two state objects, so it may only be called between those two.
ImGuiContext* s_bench_ctx = nullptr;
LauncherModPreparation* s_bench_prep = nullptr;
SaveImportState* s_bench_save = nullptr;
}  // namespace

// Does the same GL and ImGui setup as launcher_backend_run, but with the scale fixed at 1.0 and
// without events, jobs or scripts. The preparation and save states are never started here, so
// frames measure the ordinary screens.
void launcher_ui_bench_begin(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_gl_load(nullptr);
    s_bench_ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_textures_load(m);
    apply_scale(theme, 1.0f, launcher_font_paths());
    s_bench_prep = new LauncherModPreparation;
    s_bench_save = new SaveImportState;
}

void launcher_ui_bench_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    build_frame(p, m, theme, *s_bench_prep, *s_bench_save);
    // The driver works asynchronously: the frame counts once its pixels are done.
    glFinish();
}

void launcher_ui_bench_end(void) {
    delete s_bench_prep;
    delete s_bench_save;
    artwork_gallery_clear();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(s_bench_ctx);
}

// Returns the reason for leaving: the model's close_request if one is set, otherwise 2, for a
// plain quit or a missing GL entry point. Each pass of the loop settles finished jobs, takes
// events, updates the model, draws, then starts new background work and presents.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    LauncherModPreparation prep;
    SaveImportState save;
    // Other launcher code reaches these two stack objects through the global pointers, so both
    // return paths must set them back to null.
    s_launch_commit = &prep;
    s_save_import = &save;
    launcher_boot_timing_mark("vui:backend_run:begin");
    const char* missing = nullptr;
    // Checked before the ImGui context exists, so the failure path has nothing to tear down but
    // the two pointers.
    if (!launcher_gl_load(&missing)) {
        PSX_E(LAUNCHER, "OpenGL entry point %s is missing\n", missing ? missing : "?");
        s_launch_commit = nullptr, s_save_import = nullptr;
        return 2;
    }
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    s_pad_nav_armed = false;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    launcher_textures_load(m);
    launcher_boot_timing_mark("vui:textures_loaded");
    const LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    launcher_debug_set_play_handler(press_play);
    const char* smoke = psx_env_get("TVR_SMOKE_FRAMES");
    // An unset variable, or text that isn't a number, gives 0, which turns the frame limit off.
    const int smoke_limit = smoke ? std::atoi(smoke) : 0;
    int frames = 0;
    // The wanted scale is always above 0, so starting from 0 makes the first pass call apply_scale
    // before anything is drawn.
    float scale = 0;
    bool first = true, stopping = false, close_after_prep = false;
    m->setup_offered = 1;
    for (;;) {
        const bool busy = launcher_jobs_busy();
        if (card_manager_ui::exit_ready) {
            m->close_request = 2;
            break;
        }
        // Unsaved card drafts hold back a close of the launcher until the manager has asked.
        if (m->close_request == 2 && p->quit_requested && !busy && card_manager_ui::divert_close()) {
            m->close_request = 0;
            p->quit_requested = false;
        }
        if ((m->close_request || p->quit_requested) && !busy && !m->job_running) break;
        // A finished save check or import.
        if (save.job.busy && save.job.done.load(std::memory_order_acquire)) {
            save.job.join();
            save.job.busy = false;
            launcher_model_save_import_finished(m, save.source, save.job.succeeded);
            lm_copy(m->save_import_message, sizeof m->save_import_message,
                    save.job.succeeded ? "" : save.job.failure_text);
            if (launcher_debug_active())
                PSX_D(DBG, "Save %s %s%s%s\n", save.import ? "import" : "preview",
                      save.job.succeeded ? "completed" : "failed", save.job.succeeded ? "" : ": ",
                      save.job.succeeded ? "" : save.job.failure_text);
            if (save.close_after || p->quit_requested) {
                p->quit_requested = true;
                break;
            }
        }
        // A result of 0 means there is nothing to settle. 1 only clears the message, 2 also
        // requests the launch, 3 ends the launch as failed and shows the reason in view 4, and 4
        // quits.
        if (const int r = prep.finish(close_after_prep || p->quit_requested)) {
            if (r == 1) m->status_message[0] = '\0';
            else if (r == 2) m->status_message[0] = '\0', launcher_model_request_launch(m);
            else if (r == 3) {
                lm_copy(m->status_message, sizeof m->status_message, prep.text());
                lm_copy(m->play_refusal, sizeof m->play_refusal, m->status_message);
                launcher_model_launch_finish(m, 0);
                launcher_model_set_view(m, 4);
            } else if (r == 4) {
                p->quit_requested = true;
            }
            // Goes straight back to the exit test, so no further frame is built once leaving is
            // decided.
            if (p->quit_requested || m->close_request) continue;
        }
        // With a limit of 3, the first three passes only count; the fourth asks for the close,
        // still draws its frame, and the loop can leave at the top of the next one. A running job
        // turns the request into a deferred close.
        if (smoke_limit > 0 && frames++ >= smoke_limit) {
            if (prep.busy) close_after_prep = true;
            else if (save.job.busy) save.close_after = true;
            else p->quit_requested = true;
        }
        SDL_Event e;
        // Waits up to 16 ms for an event, which keeps an idle launcher from spinning, then drains
        // the queue. Inside this do-while, continue jumps to SDL_PollEvent and so moves on to the
        // next event.
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                const bool close = e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                     e.window.windowID == SDL_GetWindowID(p->window));
                if (close) {
                    // A close during a preparation or save is only noted, and is acted on when
                    // that job finishes. Otherwise an action already chosen survives: a
                    // close_request of 1 stays 1, while 0 becomes 2.
                    if (prep.busy) close_after_prep = true;
                    else if (save.job.busy) save.close_after = true;
                    else p->quit_requested = true, m->close_request = m->close_request ? m->close_request : 2;
                }
                // While a job is busy only ImGui sees events, so its progress dialog still
                // responds but no binding capture or card manager input can begin.
                if (launcher_jobs_busy()) {
                    ImGui_ImplSDL2_ProcessEvent(&e);
                    continue;
                }
                // A capture takes the key it waits for before the widgets see it.
                if (mod_binding_capture_event(e) || launcher_capture_handle_event(m, e)) continue;
                card_manager_ui::note_event(e);
                if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
                ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    launcher_platform_refresh_metrics(p);
            } while (SDL_PollEvent(&e));
        }
        // A close while a setup job runs stops the job first: the window keeps
        // drawing until the worker has let go of its files, then the launcher leaves.
        if ((m->close_request == 2 || p->quit_requested) && m->job_running && !stopping) {
            launcher_jobs_request_cancel();
            lm_copy(m->job_status, sizeof m->job_status, "Stopping the setup job…");
            stopping = true;
        }
        launcher_platform_refresh_metrics(p);
        const float want = p->content_scale > 0 ? p->content_scale : 1.0f;
        // Fonts depend on the scale, so apply_scale runs only when it changes: moving from a 1.0
        // to a 1.5 display calls it once, not every frame.
        if (want != scale) {
            scale = want;
            apply_scale(theme, scale, fonts);
            if (first) launcher_boot_timing_mark("vui:fonts_built");
        }
        if (!launcher_jobs_busy()) {
            // Must come first in this block, since the binding and Saturn steps below read the
            // fresh list.
            g_pad_count = launcher_input_poll_gamepads(g_pads, 8);
            launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
            if (launcher_console_is_saturn(m->profile ? m->profile->key : nullptr)) track_saturn_pads(m);
            launcher_capture_frame_step(m);
        }
        launcher_model_poll_prepare_disc(m);
        launcher_model_cover_poll(m);
        if (!launcher_jobs_busy() && !m->job_running) launcher_backend_call_frame_hook(m, p, 0);
        // Decided anew each frame, so a button pressed for a binding capture doesn't also move the
        // focus.
        if (s_pad_nav_armed && !launcher_jobs_busy() && !m->capture_kind && !launcher_capture_nav_held())
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        // An announced Play is due: the last checks and the mod commit.
        if (!save.job.busy && launcher_model_launch_due(m)) {
            const bool ok = launch_play_now(m);
            launcher_model_launch_finish(m, ok);
            if (!ok) {
                lm_copy(m->play_refusal, sizeof m->play_refusal, m->status_message);
                launcher_debug_launch_refused();
            }
        }
        build_frame(p, m, theme, prep, save);
        // Idle: a selection or catalogue that changed is prepared in the background.
        const int v = m->view;
        // Runs after build_frame, so the ImGui queries see the widgets just drawn. An item being
        // dragged or edited, or an open popup, postpones the preparation until the user is done.
        if (!launcher_jobs_busy() && !m->save_import_request && !m->close_request && !p->quit_requested &&
            m->rom_state && !m->job_running && v != 3 && v != 7 && v != 8 && v != 9 && !ImGui::IsAnyItemActive() &&
            !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
            const int r = prep.prepare_if_changed(m->game.mod_provider, m->immediate_play != 0,
                                                  launcher_model_effective_rom_path(m));
            if (r == 1) m->status_message[0] = '\0';
            else if (r == 3) {
                lm_copy(m->status_message, sizeof m->status_message, prep.text());
                launcher_model_set_view(m, 4);
            }
        }
        // A quit at this point doesn't cancel the start; it is remembered and handed to
        // prep.finish in a later pass.
        if (prep.start_pending) {
            if (p->quit_requested) close_after_prep = true;
            prep.start();
        }
        if (!save.job.busy) launcher_backend_call_frame_hook(m, p, 1);
        // While a save or preparation has the window, the script takes its modal step, and an end
        // of the script becomes a deferred close rather than an immediate one.
        if (save.job.busy || m->save_import_request) {
            if (launcher_debug_step_pending(p)) save.close_after = true;
        } else if (prep.busy) {
            if (launcher_debug_step_pending(p)) close_after_prep = true;
        } else if (m->job_running) {
            // A close the script asks for waits at the top of the loop until the job has ended.
            if (!stopping) launcher_debug_step(p, m);
        } else {
            launcher_debug_step(p, m);
        }
        // A pending save request starts its job once nothing else runs.
        if (m->save_import_request && !launcher_jobs_busy() && !m->job_running) {
            // The job is handed a pointer to save, so these fields must be filled in before it
            // starts. A request of 2 imports; any other non-zero value only checks the save.
            save.hooks = launcher_card_save_import_hooks(m);
            save.source = m->save_import_source;
            save.entry = m->save_import_entry;
            save.import = m->save_import_request == 2;
            // Cleared at once, so the same request isn't queued again on the next frame.
            m->save_import_request = 0;
            if (!save.job.queue(&SaveImportState::run, &SaveImportState::error, &save, m->save_import_path, nullptr))
                lm_copy(m->save_import_message, sizeof m->save_import_message,
                        save.job.failure_text[0] ? save.job.failure_text : "The save operation could not start.");
            save.close_after = p->quit_requested || m->close_request == 2;
            save.job.start();
        }
        launcher_platform_present(p);
        if (!launcher_jobs_busy()) card_manager_ui::run_pending_pick(m);
        if (first) launcher_boot_timing_mark("vui:first_swap"), first = false;
    }
    launcher_boot_timing_mark("vui:action_requested");
    card_manager_ui::shutdown();
    // The game session finds every gamepad player's pad in input.ini.
    if (m->close_request == 1 || m->close_request == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    if (m->close_request == 1) launcher_debug_note_launch();
    launcher_input_shutdown();
    // Textures and the renderer backend go while the GL context is still there, and the ImGui
    // context goes last because both backends keep their state in it.
    artwork_gallery_clear();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    launcher_boot_timing_mark("vui:backend_closed");
    s_launch_commit = nullptr;
    s_save_import = nullptr;
    return m->close_request ? m->close_request : 2;
}
