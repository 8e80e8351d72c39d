/*
 * Draws the controls for mod feature options and sends what the user changes back through the mod
 * provider held in the launcher model. A control edits a 128-byte copy of the option's value and
 * reports a change; the drawing routine then writes it, and a refusal ends up in the status
 * message. Package groups and runtime cards look their features up from the provider whenever they
 * draw. Rebinding spans frames: a click starts a capture, the event hook stores a token, and the
 * control takes it when next drawn. Enabling a feature also asks for required resources without a
 * path, one picker at a time.
 */
#include "launcher/screens/launcher_mod_options.h"

#include <SDL.h>
#include <strings.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"

namespace {

// psx_runtime_rows looks at features of this package only, so a feature with the same id in
// another package is not picked up.
constexpr const char* kRuntimePackage = "psx.runtime.settings";

const VantroLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->game.mod_provider : nullptr; }

// The three callbacks that listing cannot do without. The remaining provider callbacks may be null
// and are tested where they are used.
bool can_list(const VantroLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get;
}

void after_write(LauncherModel* m) {
    // A mod may change which BIOS the game needs.
    if (m->game.bios_selectable && m->game.bios_verify) launcher_model_refresh_bios_status(m);
}

// A refused write leaves its reason in the status message and skips after_write, because nothing
// changed that the BIOS status could depend on.
void write_option(LauncherModel* m, const VantroLauncherCModFeature& f, const VantroLauncherCModOption& o,
                  const char* v) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_set_option || !p->feature_set_option(p->context, f.package_id, f.id, o.id, v)) {
        mod_note_error(m);
        return;
    }
    after_write(m);
}

// Label and width of the next control.
void mod_option_control(const char* label) {
    // The compact layout puts the label and the control on one row and takes the width from
    // settings_fit_w. The layout below measures the space that is left instead.
    if (g_psx_compact_settings) {
        const float w = settings_fit_w(label, g_th, 0, false);
        row_label_right(label, g_th, w);
        ImGui::SetNextItemWidth(w);
        return;
    }
    const float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextWrapped("%s", label);
    // The control shares the label's line only when both fit: 490 is the 260 offset plus the 230
    // maximum width, and a label over 240 would run into the control. With 500 available and a
    // label of 200, the control starts at 260 and is 230 wide. Otherwise it drops to the next
    // line.
    if (avail >= 490 && ImGui::CalcTextSize(label).x <= 240) ImGui::SameLine(x0 + 260);
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, 230.0f));
}

bool choice_option(LauncherModel* m, const VantroLauncherCModFeature& f, const VantroLauncherCModOption& o,
                   char* value) {
    const VantroLauncherCModProvider* p = provider(m);
    mod_option_control(o.label);
    // Starts from the raw value, so a stored value that matches no choice still shows in the
    // closed combo instead of a blank.
    std::string preview = o.value;
    for (int i = 0; p && p->feature_choice_get && i < o.choice_count; ++i) {
        VantroLauncherCModChoice c{};
        if (p->feature_choice_get(p->context, f.package_id, f.id, o.id, i, &c) && !std::strcmp(c.value, o.value))
            preview = c.label[0] ? c.label : c.value;
    }
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; p && p->feature_choice_get && i < o.choice_count; ++i) {
            VantroLauncherCModChoice c{};
            if (!p->feature_choice_get(p->context, f.package_id, f.id, o.id, i, &c)) continue;
            // Choices may share a label, and ImGui derives a Selectable's identity from its label,
            // so the index keeps them apart.
            ImGui::PushID(i);
            const bool on = !std::strcmp(c.value, o.value);
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, on)) lm_copy(value, 128, c.value), changed = true;
            if (on) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The text field owns one edit buffer while it is active; otherwise it shows the value.
bool text_option(const VantroLauncherCModOption& o, char* value) {
    static char s_buffer[128];
    static ImGuiID s_owner = 0;
    mod_option_control(o.label);
    const ImGuiID id = ImGui::GetID("##text");
    // Refilled from the option on each draw until the field is activated, so outside changes show
    // up. Once this field is the owner the refill stops, or it would put the stored value back
    // over the text being typed.
    if (s_owner != id) lm_copy(s_buffer, sizeof s_buffer, o.value);
    ImGui::InputText("##text", s_buffer, sizeof s_buffer);
    bool changed = false;
    if (ImGui::IsItemActivated()) s_owner = id;
    // Text is handed over when the field is left after an edit, not per keystroke. These item
    // queries refer to the last item drawn, so they must stay ahead of the Clear button.
    if (ImGui::IsItemDeactivatedAfterEdit()) lm_copy(value, 128, s_buffer), changed = true;
    if (ImGui::IsItemDeactivated() && s_owner == id) s_owner = 0;
    ImGui::SameLine();
    if (ImGui::Button("Clear")) value[0] = '\0', changed = true;
    return changed;
}

// A slider's value is written beside it: inside, the grab covers the middle of the number.
void value_beside(const char* widest) {
    // mod_option_control has already set the width of the next item, and CalcItemWidth reads it
    // back here. The slider gives up the room of the widest text plus one gap, but keeps at least
    // 40. Call this directly before the slider.
    const float w = ImGui::CalcTextSize(widest).x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::CalcItemWidth() - w));
}

// The edited value taken when the slider lets go, then its text drawn beside it.
bool commit_beside(const VantroLauncherCModOption& o, long long& edited, long long step, const char* text, char* value,
                   bool moved) {
    // Normally the commit comes when the slider is released after an edit. The second test takes a
    // change made while the item is not active, which has no release to wait for. Both must be
    // read before the text below becomes the last item.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
    if (!commit) return false;
    const std::string committed = mod_integer_commit(edited, o.minimum, o.maximum, step);
    // The edit state takes the clamped and stepped number, so the slider continues from what was
    // reported rather than from the raw drag position.
    edited = std::atoll(committed.c_str());
    lm_copy(value, 128, committed.c_str());
    return true;
}

bool integer_option(const VantroLauncherCModOption& o, char* value, bool audio_buffer) {
    mod_option_control(o.label);
    long long v = mod_integer_read(o.value, o.minimum, o.maximum);
    // The dedicated millisecond slider is used only when the option has exactly this range and
    // step. If a package declares other limits, the option falls through to the generic controls,
    // which follow its own numbers.
    if (audio_buffer && o.minimum == 20 && o.maximum == 180 && o.step == 5) {
        int ms = int(v);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        std::snprintf(value, 128, "%d", ms);
        return true;
    }
    // The number being edited and the option text it was loaded from. It has to outlive the frame,
    // since the option keeps reporting the old value until the edit is committed.
    struct Edit {
        long long value;
        std::string seen;
    };
    static std::unordered_map<ImGuiID, Edit> s_edits;
    Edit& e = s_edits[ImGui::GetID("##integer")];
    // Reloads only when the option's text differs from the text last seen. During a drag the text
    // stays the same, so the half-finished edit survives; a change from elsewhere, such as a
    // reset, replaces it.
    if (e.seen != o.value) e.value = v, e.seen = o.value;
    bool moved = false;
    const long long step = std::max<long long>(1, o.step);
    // The stored integer is shown divided by display_divisor: 15 with a divisor of 10 appears as
    // 1.5. The limits keep both ends of the range within the integers a double holds exactly.
    if (o.slider && o.display_divisor > 1 && o.maximum < (1ll << 53) && o.minimum >= -((1ll << 53) - 1)) {
        const double scale = double(o.display_divisor);
        int decimals = 1;
        // One decimal for divisors up to 19, then one more for each further factor of ten. A
        // divisor of 10 gives 1 decimal, 20 gives 2 because a unit is 0.05, and 1000 gives 3.
        for (long long s = o.display_divisor; s > 19; s /= 10) ++decimals;
        char fmt[16];
        std::snprintf(fmt, sizeof fmt, "%%.%df", decimals);
        float shown = float(e.value / scale);
        char text[48], widest[48];
        std::snprintf(text, sizeof text, fmt, double(shown));
        std::snprintf(widest, sizeof widest, fmt, double(o.maximum / scale));
        value_beside(widest);
        moved = ImGui::SliderFloat("##integer", &shown, float(o.minimum / scale), float(o.maximum / scale), "",
                                   ImGuiSliderFlags_AlwaysClamp);
        // Rounds to the nearest stored unit, since the float product can land just below the
        // intended integer and truncation would lose one.
        if (moved) e.value = std::llround(shown * scale);
        return commit_beside(o, e.value, step, text, value, moved);
    } else if (o.slider && o.minimum >= -(1ll << 62) && o.maximum <= (1ll << 62)) {
        ImS64 x = e.value, lo = o.minimum, hi = o.maximum;
        char text[48], widest[48];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
        std::snprintf(widest, sizeof widest, "%lld", static_cast<long long>(hi));
        value_beside(widest);
        moved = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &x, &lo, &hi, "", ImGuiSliderFlags_AlwaysClamp);
        if (moved) e.value = x;
        return commit_beside(o, e.value, step, text, value, moved);
    } else {
        // Reached by options that are no slider and by ranges too wide for the branches above. The
        // step serves as both the normal and the fast step of the field's buttons.
        ImS64 x = e.value, s = step;
        moved = ImGui::InputScalar("##integer", ImGuiDataType_S64, &x, &s, &s, "%lld");
        if (moved) e.value = x;
    }
    // Typing 150 passes through 1 and 15 while the field is active. Waiting until it is left keeps
    // those partial numbers from being clamped and written.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
    if (!commit) return false;
    const std::string text = mod_integer_commit(e.value, o.minimum, o.maximum, step);
    e.value = std::atoll(text.c_str());
    // Records the committed text as seen. If the provider refuses the write, its old value differs
    // from this text on the next draw and the field returns to it.
    e.seen = text;
    lm_copy(value, 128, text.c_str());
    return true;
}

// Returns either a fixed string or the caller's buffer, so the result lives no longer than that
// buffer. A token with an out-of-range number, or a key without an SDL name, is shown as its raw
// text.
const char* binding_caption(const std::string& token, char* buf, size_t size) {
    if (token.empty() || token == "none") return "Add...";
    if (token == "wheel:up") return "Wheel up";
    if (token == "wheel:down") return "Wheel down";
    static const char* const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    if (token.rfind("mouse:", 0) == 0) {
        const int b = std::atoi(token.c_str() + 6);
        if (b >= 1 && b <= 5) return kMouse[b - 1];
    }
    if (token.rfind("key:", 0) == 0) {
        const int sc = std::atoi(token.c_str() + 4);
        if (sc >= 1 && sc <= 511) {
            std::snprintf(buf, size, "%s", SDL_GetScancodeName(SDL_Scancode(sc)));
            if (buf[0]) return buf;
        }
    }
    std::snprintf(buf, size, "%s", token.c_str());
    return buf;
}

// The one binding capture of the launcher: the control that waits, its slot, the
// frame it was last drawn in, and the token the frame loop hands it.
struct ModBindingCapture {
    // Zero means that no capture is running.
    ImGuiID id;
    int slot;
    int frame;
    // Copied from the option at the click, because the event hook sees only this state and not the
    // option.
    bool wheel;
    // Empty while waiting. Once filled, the event hook takes no further input until the control
    // has read the token.
    char pending[32];
};
ModBindingCapture s_mod_binding_capture{};

// Three slots with right-click to clear and Reset; a click waits for the slot's new input.
bool binding_option(const VantroLauncherCModOption& o, char* value) {
    ModBindingCapture& c = s_mod_binding_capture;
    const int frame = ImGui::GetFrameCount();
    // A capture whose control went away (another page, another view) ends without a change.
    if (c.id && frame - c.frame > 1) c = ModBindingCapture{};
    std::string slots[3];
    mod_binding_split(o.value, slots);
    const ImGuiID id = ImGui::GetID("##binding");
    bool changed = false;
    if (c.id == id) {
        // Marks the capture as still on screen. A control drawn in the previous frame gives a
        // difference of 1 in the check above; a larger gap means it was skipped and the capture is
        // dropped.
        c.frame = frame;
        if (c.pending[0]) {
            // The slot must be filled before the reset, which clears both the slot number and the
            // token.
            slots[c.slot] = c.pending;
            c = ModBindingCapture{};
            changed = true;
        }
    }
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(x0 + 260);
    for (int i = 0; i < 3; ++i) {
        ImGui::PushID(i);
        char buf[64];
        const bool waiting = c.id == id && c.slot == i;
        const char* caption = waiting ? "Press..." : binding_caption(slots[i], buf, sizeof buf);
        if (ImGui::Button(caption, ImVec2(120, 0))) c = ModBindingCapture{id, i, frame, o.allow_wheel != 0, ""};
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", caption,
                              o.allow_wheel ? " Wheel input is allowed." : "");
        // A waiting slot ignores the right click here, since mouse buttons are then possible new
        // bindings.
        if (!waiting && ImGui::IsItemClicked(ImGuiMouseButton_Right) && slots[i] != "none")
            slots[i] = "none", changed = true;
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (ImGui::SmallButton("Reset")) {
        // Ends a running capture as well, so that a late key press cannot overwrite the default
        // just restored.
        c = ModBindingCapture{};
        lm_copy(value, 128, o.default_value);
        return true;
    }
    if (changed) lm_copy(value, 128, mod_binding_join(slots).c_str());
    return changed;
}

}  // namespace

// Feeds one SDL event to the running capture. True means the capture used the event up, including
// releases and text input, so a key pressed for binding does not also act elsewhere in a caller
// that honours the result. The token is only parked here; binding_option applies it on its next
// draw.
bool mod_binding_capture_event(const SDL_Event& e) {
    ModBindingCapture& c = s_mod_binding_capture;
    // The first input wins: after a token is parked, later events pass through as if no capture
    // were running.
    if (!c.id || c.pending[0]) return false;
    switch (e.type) {
    case SDL_KEYDOWN:
        // Auto-repeat of a key that was already held is swallowed but not taken as the new
        // binding.
        if (e.key.repeat) return true;
        // Escape ends the capture without a change and therefore cannot be bound this way.
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) c = ModBindingCapture{};
        else if (e.key.keysym.scancode >= 1 && e.key.keysym.scancode <= 511)
            std::snprintf(c.pending, sizeof c.pending, "key:%d", int(e.key.keysym.scancode));
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button >= 1 && e.button.button <= 5)
            std::snprintf(c.pending, sizeof c.pending, "mouse:%d", e.button.button);
        return true;
    case SDL_MOUSEWHEEL: {
        // When the option does not allow the wheel, the event is still swallowed and the capture
        // goes on waiting.
        if (!c.wheel) return true;
        // SDL reports a flipped direction with the sign reversed, so it is turned back before
        // choosing up or down. Purely horizontal scrolling gives 0 and leaves the capture waiting.
        const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (y) std::snprintf(c.pending, sizeof c.pending, "%s", y > 0 ? "wheel:up" : "wheel:down");
        return true;
    }
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
    case SDL_TEXTINPUT: return true;
    case SDL_WINDOWEVENT:
        // Losing focus cancels the capture, but the event is passed on because other code may need
        // it too.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) c = ModBindingCapture{};
        return false;
    default: return false;
    }
}

// Parses the whole text as a decimal number and clamps it. Null, empty, partly numeric or
// overflowing text yields the minimum. With a range of 20 to 180, "200" gives 180, while "" and
// "12x" give 20.
long long mod_integer_read(const char* text, long long minimum, long long maximum) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = text && *text ? std::strtoll(text, &end, 10) : minimum;
    if (!text || !*text || errno || (end && *end)) v = minimum;
    return std::clamp(v, minimum, maximum);
}

// Clamps, then rounds down to a step counted from the minimum, not from zero. With 20 to 180 and
// step 5, 47 becomes 20 + 27 / 5 * 5 = 45. A maximum that is off the grid is never returned: 0 to
// 10 with step 3 ends at 9. A step below 1 counts as 1.
std::string mod_integer_commit(long long typed, long long minimum, long long maximum, long long step) {
    const long long v = std::clamp(typed, minimum, maximum);
    step = std::max<long long>(1, step);
    return std::to_string(minimum + (v - minimum) / step * step);
}

// Always fills three slots, with "none" for an empty or absent one: "key:4,,mouse:1" gives key:4,
// none, mouse:1. Entries after the third are ignored.
void mod_binding_split(const char* value, std::string slots[3]) {
    const std::string v = value ? value : "";
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = i < 2 ? v.find(',', at) : v.find(',', at);
        slots[i] = at <= v.size() ? v.substr(at, comma == std::string::npos ? std::string::npos : comma - at) : "";
        if (slots[i].empty()) slots[i] = "none";
        // One past the end marks the text as used up. The length test above then avoids substr,
        // which would throw for such a position.
        at = comma == std::string::npos ? v.size() + 1 : comma + 1;
    }
}

// Drops trailing "none" slots but keeps those in between, so that positions survive a split.
// key:4, none, mouse:1 becomes "key:4,none,mouse:1", key:4 alone stays "key:4", and three empty
// slots become "none".
std::string mod_binding_join(const std::string slots[3]) {
    int last = 0;
    for (int i = 1; i < 3; ++i)
        if (slots[i] != "none" && !slots[i].empty()) last = i;
    std::string out = slots[0].empty() ? "none" : slots[0];
    for (int i = 1; i <= last; ++i) out += "," + slots[i];
    return out;
}

// Shows the provider's own error text when it has one and a general sentence otherwise. Call it
// right after the failed operation, before another provider call can replace the error.
void mod_note_error(LauncherModel* m) {
    const VantroLauncherCModProvider* p = provider(m);
    const char* e = p && p->error ? p->error(p->context) : nullptr;
    lm_copy(m->status_message, sizeof m->status_message, e && *e ? e : "The mod operation failed.");
}

bool launcher_mod_feature_listed(const LauncherModel* m, const VantroLauncherCModFeature& f) {
    const VantroLauncherCModProvider* p = provider(m);
    return p && launcher_mod_feature_listed(p, &f);
}

// The provider is asked to switch the feature only after the checks that mods can be opened and
// that the feature is listed; any failure ends in the status message. A successful enable goes on
// to ask for missing resources. The BIOS status is refreshed on every path.
void change_mod_feature(LauncherModel* m, const VantroLauncherCModFeature& f, bool enable) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p) lm_copy(m->status_message, sizeof m->status_message, "The mod operation failed.");
    else if (!p->feature_enable || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(m, f) ||
             !p->feature_enable(p->context, f.package_id, f.id, enable ? 1 : 0))
        mod_note_error(m);
    else if (enable) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    after_write(m);
}

// Browse beside a text option whose file kinds are registered: the pick is written through the provider.
void mod_text_browse_button(LauncherModel* m, const VantroLauncherCModFeature& f, const VantroLauncherCModOption& o,
                            const char* typed) {
    const VantroLauncherCModProvider* p = provider(m);
    VantroLauncherCModTextPaths kinds;
    // Options without registered file kinds get no button.
    if (!vantro_launcher_get_mod_text_path_v1(p, f.package_id, f.id, o.id, &kinds)) return;
    ImGui::SameLine();
    if (!ImGui::Button("Browse")) return;
    // Text typed in the same frame is kept first, as leaving the field would.
    if (typed && !launcher_mod_text_path_set(p, f.package_id, f.id, o.id, typed)) return mod_note_error(m);
    std::vector<std::string> patterns;
    for (int i = 0; i < kinds.extra_count; ++i) patterns.emplace_back(kinds.extras[i]);
    // The callback receives copies, because the feature and option structs belong to the caller's
    // draw loop and may be gone when the user picks.
    const std::string package = f.package_id, feature = f.id, option = o.id;
    ui_pick_file(m, o.label, patterns, kinds.path[0] ? kinds.path : nullptr,
                 [m, p, package, feature, option](const char* path) {
                     if (!path || !*path) return;
                     if (!launcher_mod_text_path_set(p, package.c_str(), feature.c_str(), option.c_str(), path))
                         mod_note_error(m);
                     else after_write(m);
                 });
}

void draw_mod_feature_option(LauncherModel* m, const VantroLauncherCModFeature& f, const VantroLauncherCModOption& o) {
    // The controls use fixed ids such as "##choice" and "##text", so the option id is what keeps
    // two options of one feature apart.
    ImGui::PushID(o.id);
    // The control helpers copy up to 128 bytes into this buffer, so its size must match theirs.
    char value[128];
    lm_copy(value, sizeof value, o.value);
    ImGui::BeginDisabled(o.disabled != 0);
    bool changed = false;
    switch (o.type) {
    case 0: {
        bool on = !std::strcmp(o.value, "true");
        if (g_psx_compact_settings) {
            row_label_right(o.label, g_th, ImGui::GetFrameHeight());
            changed = ImGui::Checkbox("##boolean", &on);
        } else {
            changed = ImGui::Checkbox(o.label, &on);
        }
        if (changed) lm_copy(value, sizeof value, on ? "true" : "false");
        break;
    }
    case 1: changed = choice_option(m, f, o, value); break;
    case 3:
        changed = text_option(o, value);
        mod_text_browse_button(m, f, o, changed ? value : nullptr);
        break;
    case 4: changed = binding_option(o, value); break;
    default:
        changed = integer_option(o, value,
                                 !std::strcmp(f.package_id, "psx.audio.low-latency") &&
                                     !std::strcmp(f.id, "low-latency-audio") && !std::strcmp(o.id, "target_ms"));
        break;
    }
    // AllowWhenDisabled lets a greyed-out option still explain itself.
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
    if (!o.disabled && changed) write_option(m, f, o, value);
    ImGui::PopID();
}

// Draws one collapsible block for each feature of the package. A feature's options stay visible
// but greyed while it is off. The feature is read before its checkbox, so the options follow a
// click from the next draw on.
void psx_package_group(LauncherModel* m, const char* package_id) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!can_list(p)) return;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature f{};
        if (!p->feature_get(p->context, i, &f) || std::strcmp(f.package_id, package_id)) continue;
        // Both ids are pushed because each block repeats the same "##enabled" checkbox.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        if (ImGui::CollapsingHeader(f.name, ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
            const bool pgxp = !std::strcmp(package_id, "psx.enhancement.pgxp");
            row_label_right(pgxp ? "CPU/culling add-on" : "Enabled", g_th, ImGui::GetFrameHeight());
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
            ImGui::BeginDisabled(!f.enabled);
            for (int k = 0; k < f.option_count; ++k) {
                VantroLauncherCModOption o{};
                if (p->feature_option_get(p->context, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, f, o);
            }
            ImGui::EndDisabled();
            ImGui::EndDisabled();
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}

// Picks the card for an option without a group of its own; the first match wins, so the order
// counts. All options of the pgxp feature go to "PGXP". A "video.pgxp_" key of another feature
// goes to "PGXP tuning" while pgxp is listed, and to "Display" otherwise. Keys that match nothing
// land in "Effects".
const char* psx_runtime_card_of(const char* feature_id, const char* key, bool pgxp_listed) {
    const std::string k = key;
    auto starts = [&](const char* s) { return k.rfind(s, 0) == 0; };
    if (!std::strcmp(feature_id, "pgxp")) return "PGXP";
    if (starts("video.pgxp_") && pgxp_listed) return "PGXP tuning";
    if (starts("audio.")) return "Audio";
    if (starts("controller.")) return "Input";
    if (k == "video.geometry_correction" || k == "video.perspective_texturing") return "Picture";
    if (starts("video.pgxp_")) return "Display";
    if (k == "video.fast_boot" || k == "video.bios_hle" || k == "video.low_latency_input" || starts("memcard.") ||
        starts("runtime."))
        return "System";
    for (const char* img : {"video.fov_scale", "video.texture_lod", "video.anisotropic_filtering",
                            "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"})
        if (k == img) return "Image";
    return "Effects";
}

// Counts the options that belong to a card or a named group and also draws them when asked. Both
// modes use the same filter, so a caller can count first and leave out an empty card. If both card
// and group are given, the group decides; with neither, the result is 0.
int psx_runtime_rows(LauncherModel* m, const char* feature_id, const char* card, const char* group, bool draw) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!can_list(p)) return 0;
    const int n = p->feature_count(p->context);
    VantroLauncherCModFeature f{};
    bool found = false, pgxp_listed = false;
    // Runs through the whole list even after the feature is found, because pgxp may come later and
    // its presence changes the card assignment.
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature g{};
        if (!p->feature_get(p->context, i, &g) || std::strcmp(g.package_id, kRuntimePackage)) continue;
        pgxp_listed = pgxp_listed || !std::strcmp(g.id, "pgxp");
        if (!found && !std::strcmp(g.id, feature_id)) f = g, found = true;
    }
    if (!found) return 0;
    if (draw) {
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    }
    int counted = 0;
    for (int k = 0; k < f.option_count; ++k) {
        VantroLauncherCModOption o{};
        if (!p->feature_option_get(p->context, f.package_id, f.id, k, &o)) continue;
        // An option group that merely repeats the feature's group or name counts as no group, so
        // such rows are sorted by key.
        const bool ungrouped = !o.group[0] || !std::strcmp(o.group, f.group) || !std::strcmp(o.group, f.name);
        // A row grouped under a card's own name goes into that card, not a second card of the same title.
        const bool take = group ? !ungrouped && !std::strcmp(o.group, group)
                                : card &&
                (ungrouped ? !std::strcmp(psx_runtime_card_of(f.id, o.id, pgxp_listed), card)
                           : !strcasecmp(o.group, card));
        if (!take) continue;
        ++counted;
        if (draw) draw_mod_feature_option(m, f, o);
    }
    if (draw) {
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
    }
    return counted;
}

bool mod_resource_is_directory(const VantroLauncherCModResource& r) {
    return !std::strcmp(r.format, "directory") || !std::strcmp(r.format, "folder");
}

// Opens a picker for one resource and stores the result through the provider. The callback gets
// the path and whether it was accepted; a null path means that nothing was chosen. For a managed
// resource, or without a provider that can store paths, it returns without calling back.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const VantroLauncherCModResource& r, std::function<void(const char*, bool)> done) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !std::strcmp(r.format, "managed") || !p->feature_resource_set_path) return;
    std::vector<std::string> patterns;
    // Splits the comma-separated patterns and skips empty pieces: "*.bin,,*.iso" gives two
    // entries.
    for (const char* s = r.file_patterns; *s;) {
        const char* c = std::strchr(s, ',');
        std::string one(s, c ? size_t(c - s) : std::strlen(s));
        if (!one.empty()) patterns.push_back(one);
        s = c ? c + 1 : s + one.size();
    }
    const std::string package = package_id, feature = feature_id, id = r.id, label = r.label;
    auto store = [m, p, package, feature, id, label, done](const char* path) {
        bool ok = false;
        if (path) {
            ok = p->feature_resource_set_path(p->context, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
            char line[256];
            std::snprintf(line, sizeof line, "%s verified. Changes apply on PLAY.", label.c_str());
            if (ok) lm_copy(m->status_message, sizeof m->status_message, line);
            else mod_note_error(m);
        }
        // Runs last, so the callback may replace the status message or open the next picker.
        if (done) done(path, ok);
    };
    if (mod_resource_is_directory(r)) ui_pick_folder(m, r.label, store);
    else ui_pick_file(m, r.label, patterns, r.file_description[0] ? r.file_description : nullptr, store);
}

// Opens a picker for the first required resource without a path, from index first on, and returns.
// An accepted pick continues with the next index. If 1 and 3 are missing, the first call asks for
// 1 and its callback, starting at 2, asks for 3. A cancelled or refused pick ends the chain, with
// the reason in the status message.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->context, package_id, feature_id);
    for (int i = first < 0 ? 0 : first; i < n; ++i) {
        VantroLauncherCModResource r{};
        if (!p->feature_resource_get(p->context, package_id, feature_id, i, &r)) continue;
        if (!r.required || r.path[0] || !std::strcmp(r.format, "managed")) continue;
        const std::string package = package_id, feature = feature_id, label = r.label;
        pick_mod_feature_resource(
            m, package_id, feature_id, r, [m, package, feature, label, i](const char* path, bool ok) {
                if (ok) {
                    prompt_missing_mod_resources(m, package.c_str(), feature.c_str(), i + 1);
                } else if (!path) {
                    char line[256];
                    std::snprintf(line, sizeof line, "%s not selected. Select it under Files before PLAY.",
                                  label.c_str());
                    lm_copy(m->status_message, sizeof m->status_message, line);
                }
            });
        return;
    }
}
