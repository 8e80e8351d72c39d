// The settings pages' small operations on the working record: cycle, toggle,
// set, label. A choice the game does not offer changes nothing.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "launcher/app/launcher_model.h"

namespace {

// The cycles below step through these lists in the order given, so an entry's place decides when
// it comes up.
const int kWindowWidths[] = {960, 1280, 1600, 1920};
const int kAudioRates[] = {32040, 32000, 44100, 48000};
const int kRewindDepths[] = {50, 100, 150, 200};
// 0 stands for the display's own refresh rate, as the label shows. The other entries must stay
// ascending, because launcher_interp_choice_count stops at the first rate above the display's. The
// bound 7 used further down is the length of this list and has to change with it.
const int kInterpRates[] = {0, 90, 120, 144, 165, 240, 360};
const char* const kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};

// Taking the array by reference lets N be deduced, so no caller passes a length. The -1 for an
// unlisted value is what next_of and the rewind label test for.
template <size_t N>
int index_of(const int (&list)[N], int v) {
    for (size_t i = 0; i < N; ++i)
        if (list[i] == v) return int(i);
    return -1;
}

// The next entry after v, wrapping; a value not in the list gives fallback.
template <size_t N>
int next_of(const int (&list)[N], int v, int fallback) {
    int i = index_of(list, v);
    // The modulo leads from the last entry to the first: 48000 is at index 3 of kAudioRates, (3 +
    // 1) % 4 is 0, so 32040 follows.
    return i < 0 ? fallback : list[(size_t(i) + 1) % N];
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Steps from 1 to 6 and then back to 1; a stored value outside that range also goes to 1. In
// fullscreen the scale stays as it is.
void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m || m->settings.Fullscreen) return;
    int& v = m->settings.WindowScale;
    v = (v <= 0 || v >= 6) ? 1 : v + 1;
}

// An out-of-range request lands on the nearest end instead of wrapping as the cycle does: 9 gives
// 6 and 0 gives 1.
void launcher_model_set_scale(LauncherModel* m, int v) {
    if (m && !m->settings.Fullscreen) m->settings.WindowScale = clampi(v, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.LinearFiltering = !m->settings.LinearFiltering;
}

// Returns the new rate, or 0 without a model. An unlisted rate such as 22050 becomes 32000.
int launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return 0;
    m->settings.AudioFreq = next_of(kAudioRates, m->settings.AudioFreq, 32000);
    return m->settings.AudioFreq;
}

// The sum is clamped, not the step, so 95 plus 10 stops at 100.
void launcher_model_volume_delta(LauncherModel* m, int d) {
    if (m) m->settings.Volume = clampi(m->settings.Volume + d, 0, 100);
}

// The fallback 1280 is the entry after 960, the width the label shows when none is set, so the
// first step moves on from what the user sees.
void launcher_model_cycle_window_size(LauncherModel* m) {
    if (m) m->settings.WindowWidth = next_of(kWindowWidths, m->settings.WindowWidth, 1280);
}

// The height follows from width and aspect in whole numbers, rounded down: width 1280 gives 960
// for aspect 0, 720 for 1 and 548 for 2. The text lives in a static buffer that the next call
// overwrites, so a caller that keeps it must copy it.
const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char buf[32];
    int w = m && m->settings.WindowWidth > 0 ? m->settings.WindowWidth : 960;
    int a = m ? m->settings.DisplayAspect : 0;
    int h = a == 2 ? w * 9 / 21 : (a == 1 ? w * 9 / 16 : w * 3 / 4);
    // The two escaped bytes are the multiplication sign in UTF-8. The space after them also ends
    // the hex escape, which would otherwise take in any hex digit that followed.
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->game.widescreen_offered) m->settings.Widescreen = !m->settings.Widescreen;
}

// Renderers without ids: the game's labels, else the profile's pair, else Software/OpenGL.
int launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (m->game.renderer_labels && m->game.renderer_count > 0) return m->game.renderer_count;
    return 2;
}

// The index is checked against launcher_model_renderer_count, which picks its source by the same
// test as the next branch, so a game's list is not read past its end. A null entry in that list
// gives an empty string.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (!m || i < 0 || i >= launcher_model_renderer_count(m)) return "";
    if (m->game.renderer_labels && m->game.renderer_count > 0)
        return m->game.renderer_labels[i] ? m->game.renderer_labels[i] : "";
    if (m->profile->renderer_labels) return m->profile->renderer_labels[i];
    return i == 0 ? "Software" : "OpenGL";
}

// The stored kind is clamped for display only: kind 5 with two renderers shows the label of index
// 1 and the setting keeps its 5.
const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    return launcher_model_renderer_label_at(m,
                                            clampi(m->settings.RendererKind, 0, launcher_model_renderer_count(m) - 1));
}

int launcher_model_renderer_offered(const LauncherModel* m) { return m && m->game.renderer_choice; }
// Depends on the current renderer as well as on the game, so a change of renderer can make the
// option come and go while RenderThread keeps its value.
int launcher_model_render_pipeline_offered(const LauncherModel* m) {
    return m && m->game.render_pipeline_offered && m->settings.RendererKind == 1;
}
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.RenderThread;
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!launcher_model_renderer_offered(m)) return;
    const int n = launcher_model_renderer_count(m);
    // Clamping before the step brings a stale kind into range first: 7 with three renderers counts
    // as 2 and moves on to 0.
    m->settings.RendererKind = (clampi(m->settings.RendererKind, 0, n - 1) + 1) % n;
    // The text field is emptied so that a renderer name from before does not stay beside the newly
    // chosen kind.
    m->settings.Renderer[0] = '\0';
}

void launcher_model_set_renderer(LauncherModel* m, int i) {
    if (!launcher_model_renderer_offered(m)) return;
    m->settings.RendererKind = clampi(i, 0, launcher_model_renderer_count(m) - 1);
    m->settings.Renderer[0] = '\0';
}

// Brings a stored kind into the range the game has. With the game's own labels, a kind out of
// range goes to the first label containing "OpenGL", matched with case, or to 0 if there is none;
// a kind in range is kept. Without them, any nonzero kind becomes 1.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!launcher_model_renderer_offered(m)) return;
    int& k = m->settings.RendererKind;
    if (m->game.renderer_labels && m->game.renderer_count > 0) {
        if (k < 0 || k >= m->game.renderer_count) {
            k = 0;
            for (int i = 0; i < m->game.renderer_count; ++i)
                if (m->game.renderer_labels[i] && std::strstr(m->game.renderer_labels[i], "OpenGL")) {
                    k = i;
                    break;
                }
        }
    } else {
        k = k ? 1 : 0;
    }
}

// The values are 1 On, 2 Off, 3 Adaptive and 4 VRR, the last only with vsync_extended. The cycle
// runs Off, Adaptive, VRR, On and back to Off; a value the game lacks, such as 4 without
// vsync_extended, goes to Off.
void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->game.vsync_choice) return;
    const int top = m->game.vsync_extended ? 4 : 3;
    int& v = m->settings.VSync;
    v = (v < 2 || v > top) ? 2 : (v == top ? 1 : v + 1);
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.VSync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
    }
}

// 0 and negative values count as 1x, just as the label shows them, so the next step from them is
// 2x. From 4 it returns to 1.
void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.Supersampling;
    v = v < 0 ? 2 : (v == 0 ? 2 : (v >= 4 ? 1 : v + 1));
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buf[24];
    int v = m ? m->settings.Supersampling : 1;
    if (v >= 2) std::snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
    else std::snprintf(buf, sizeof buf, "1x");
    return buf;
}

// Doubles the sample count from 2 to 8, then switches off. An unlisted value also goes to 0,
// though the label shows it as "On" until then.
void launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.AntiAliasing;
    v = v == 0 ? 2 : (v == 2 ? 4 : (v == 4 ? 8 : 0));
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.AntiAliasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.FrameInterpolation = !m->settings.FrameInterpolation;
}

int launcher_interp_rate(int i) { return i >= 0 && i < 7 ? kInterpRates[i] : -1; }

// Counts the leading entries of kInterpRates that a display of hz can show; an unknown rate counts
// as 240. The result is at least 1, for the display refresh entry: 60 gives 1, 144 gives 4 and 240
// gives 6.
int launcher_interp_choice_count(int hz) {
    if (hz <= 0) hz = 240;
    int n = 1;
    while (n < 7 && hz >= kInterpRates[n]) ++n;
    return n;
}

// Only the first interp_choice_count entries take part, and with fewer than two there is nothing
// to cycle. With four choices, 144 wraps to 0, while a stored 240 is not among them and becomes
// 90.
void launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (!m || m->interp_choice_count < 2) return;
    const int n = m->interp_choice_count > 7 ? 7 : m->interp_choice_count;
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (kInterpRates[i] == m->settings.InterpolationFps) at = i;
    m->settings.InterpolationFps = kInterpRates[at < 0 ? 1 : (at + 1) % n];
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buf[24];
    const int v = m ? m->settings.InterpolationFps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}
void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) m->settings.SpuHighQuality = !m->settings.SpuHighQuality;
}
int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.SkipFmv = !m->settings.SkipFmv;
}
int launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.TurboLoads = !m->settings.TurboLoads;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->game.rewind_supported) m->settings.RewindEnabled = !m->settings.RewindEnabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (m && m->game.rewind_supported) m->settings.RewindDepth = next_of(kRewindDepths, m->settings.RewindDepth, 100);
}

// An unlisted depth is shown as 50, and the cycle's fallback of 100 is the entry after it. A
// stored 75 therefore reads 50 and the next step gives 100.
const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char buf[16];
    int v = m && index_of(kRewindDepths, m->settings.RewindDepth) >= 0 ? m->settings.RewindDepth : 50;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.Fullscreen;
    v = v < 0 ? 1 : (v + 1) % 3;
}
// Any fullscreen mode goes to windowed, but the way back is always Borderless, so Exclusive is not
// remembered.
void launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (m) m->settings.Fullscreen = m->settings.Fullscreen == 0 ? 1 : 0;
}
void launcher_model_set_fullscreen(LauncherModel* m, int v) {
    if (m) m->settings.Fullscreen = clampi(v, 0, 2);
}
const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return kFullscreenLabels[clampi(m ? m->settings.Fullscreen : 0, 0, 2)];
}

// The value is first rounded down to a multiple of 5, so 23 counts as 20 and becomes 25; 50 wraps
// to 0. Both of the first two entries get the result, and the label reads the first.
void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    int v = clampi(m->settings.Deadzone[0], 0, 50) / 5 * 5;
    v = v >= 50 ? 0 : v + 5;
    m->settings.Deadzone[0] = m->settings.Deadzone[1] = v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char buf[8];
    std::snprintf(buf, sizeof buf, "%d%%", clampi(m ? m->settings.Deadzone[0] : 0, 0, 50));
    return buf;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (!m || m->game.language_count <= 0) return;
    m->settings.Language = (clampi(m->settings.Language, 0, m->game.language_count - 1) + 1) % m->game.language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || m->game.language_count <= 0 || !m->game.language_labels) return "";
    const char* l = m->game.language_labels[clampi(m->settings.Language, 0, m->game.language_count - 1)];
    return l ? l : "";
}

// Lists the labels a cycle would go through without touching the real settings, and returns how
// many were emitted. It starts at the current value and stops at the first label seen before:
// Fullscreen at 0 emits Off, Borderless, Exclusive and returns 3. The cap of 64 ends a cycle whose
// labels do not repeat. The working storage is static, so emit must not call this function again.
int launcher_model_each_cycle_label(const LauncherModel* m, void (*cycle)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*), void (*emit)(const char*, void*),
                                    void* user) {
    if (!m || !cycle || !label || !emit) return 0;
    static LauncherModel probe;  // large; the cycle runs on a copy
    probe = *m;
    static char seen[64][64];
    for (int n = 0; n < 64; ++n) {
        const char* l = label(&probe);
        if (!l) l = "";
        for (int k = 0; k < n; ++k)
            if (!std::strncmp(seen[k], l, 63)) return n;
        // The label may point into a static buffer that the next label call rewrites, so comparing
        // later needs a copy. For the same reason emit must copy text it wants to keep.
        lm_copy(seen[n], sizeof seen[n], l);
        emit(l, user);
        cycle(&probe);
    }
    return 64;
}

int launcher_model_internal_resolution_offered(const LauncherModel* m) {
    const VantroLauncherCGameInfo* g = m ? &m->game : nullptr;
    return g && g->internal_resolution_supported && g->internal_resolution_count > 0 && g->internal_resolution_values &&
        g->internal_resolution_labels;
}

// The setting holds the resolution's value, not its place in the list. -1 means the option is not
// offered or the stored value is not among the game's values.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
    if (!launcher_model_internal_resolution_offered(m)) return -1;
    for (int i = 0; i < m->game.internal_resolution_count; ++i)
        if (m->game.internal_resolution_values[i] == m->settings.InternalResolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
    if (!launcher_model_internal_resolution_offered(m) || i < 0 || i >= m->game.internal_resolution_count) return "";
    const char* l = m->game.internal_resolution_labels[i];
    return l ? l : "";
}

void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
    if (launcher_model_internal_resolution_offered(m) && i >= 0 && i < m->game.internal_resolution_count)
        m->settings.InternalResolution = m->game.internal_resolution_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    if (!launcher_model_internal_resolution_offered(m)) return "";
    return m->settings.RendererKind == 0 ? "The software renderer draws at most 4x the native resolution." : "";
}

// A value out of range is ignored, not clamped, so a request for 4 without vsync_extended leaves
// the current choice in place.
void launcher_model_set_vsync(LauncherModel* m, int v) {
    if (!m || !m->game.vsync_choice) return;
    if (v >= 1 && v <= (m->game.vsync_extended ? 4 : 3)) m->settings.VSync = v;
}
