// The PlayStation settings pages: tables of cards built from the launcher's
// own controls and the runtime's settings, and the Display page's two
// picture presets.
#include <imgui/imgui.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_model.h"
#include "launcher/settings/launcher_psx_settings.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"
#include "common/log.h"

namespace {

// The page number indexes both this table and kCards. The names also serve as feature ids in the
// "psx.runtime.settings" package and as the page argument of psx_runtime_rows, so they are not
// display texts.
const char* const kPages[3] = {"general", "display", "pgxp"};
// The titles are also the keys by which psx_settings_card picks a card's contents, so a title
// changed here must change there too. An empty title means the page has no such card.
const char* const kCards[3][3] = {
    {"System", "Audio", "Input"}, {"Display", "Image", "Effects"}, {"PGXP", "PGXP CPU", ""}};

// Each row gives package, feature, option key, the Faithful value and the Best value. A null
// feature matches any feature of the package, and a null Best value means that Best leaves the
// option as the player set it, as with bloom. Rows with equal values, such as supersample, are set
// the same way by both presets.
const PsxPresetValue kPsxPreset[14] = {
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {"psx.runtime.settings", nullptr, "video.geometry_correction", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.perspective_texturing", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.antialiasing_mode", "off", "smaa"},
    {"psx.runtime.settings", nullptr, "video.dithering", "on", "fine"},
    {"psx.runtime.settings", nullptr, "video.texture_lod", "off", "mipmap"},
    {"psx.runtime.settings", nullptr, "video.anisotropic_filtering", "1", "16"},
    {"psx.runtime.settings", nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {"psx.runtime.settings", nullptr, "video.accurate_blending", "true", "true"},
    {"psx.runtime.settings", nullptr, "video.bloom", "0", nullptr},
    {"psx.runtime.settings", nullptr, "video.post_shader", "", nullptr},
    {"psx.runtime.settings", nullptr, "video.supersample", "1", "1"},
};
// Kept apart from the table because it counts only when the runtime offers no internal resolution
// list of its own; with such a list the presets choose from the list instead.
const PsxPresetValue kPsxPresetModResolution = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                "resolution", "1x", "4x"};

// May be null, and its callbacks may be null one by one, so callers test both before use.
const VantroLauncherCModProvider* provider(const LauncherModel* m) { return m->game.mod_provider; }

// The search fetches each feature into out, so after a false result out may hold some other
// feature and must not be used.
bool feature_named(const LauncherModel* m, const char* package, const char* id, VantroLauncherCModFeature* out) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i)
        if (p->feature_get(p->context, i, out) && !std::strcmp(out->package_id, package) && !std::strcmp(out->id, id))
            return true;
    return false;
}

// The offer is tested in the loop condition, so a list that is present but not offered holds
// nothing. index may be null when only the presence matters.
bool list_holds(const LauncherModel* m, int value, int* index) {
    for (int i = 0; launcher_model_internal_resolution_offered(m) && i < m->game.internal_resolution_count; ++i)
        if (m->game.internal_resolution_values[i] == value) {
            if (index) *index = i;
            return true;
        }
    return false;
}

// The presets use the runtime's list only when it has both of their values, 1 for Faithful and
// 1080 for Best. With just one of them the list is left alone.
bool native_and_1080(const LauncherModel* m) { return list_holds(m, 1, nullptr) && list_holds(m, 1080, nullptr); }

// The preset row's option on its feature when it exists and takes the row's values.
bool lookup(const LauncherModel* m, const PsxPresetValue& row, VantroLauncherCModFeature* f,
            VantroLauncherCModOption* o) {
    // The cast is harmless as long as psx_preset_entry only reads the model, which it uses to
    // reach the provider.
    return psx_preset_entry(const_cast<LauncherModel*>(m), row, f, o);
}

// A preset's value in the option's own units: a number row shows its value times its divisor.
std::string option_word(const VantroLauncherCModOption& o, const char* v) {
    // Only options of type 2 with a divisor above 1 are scaled. With a divisor of 100 the preset
    // value "1.5" becomes "150"; every other value passes unchanged, and null becomes an empty
    // string. Rounding keeps a product just under a whole number from losing one.
    if (o.type != 2 || o.display_divisor <= 1 || !v) return v ? v : "";
    return std::to_string(std::llround(std::atof(v) * double(o.display_divisor)));
}

// Whether the Image or Effects card holds a row here: a package group of it, or a runtime row.
bool card_has_rows(LauncherModel* m, const char* card) {
    const std::string name = card;
    const char* package = name == "Image" ? "psx.enhancement.image-filtering"
        : name == "Effects"               ? "psx.enhancement.crt-filter"
                                          : nullptr;
    // Cards other than Image and Effects count as filled without a look, so they are drawn even
    // when they turn out to have few rows.
    if (!package) return true;
    const VantroLauncherCModProvider* p = provider(m);
    const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->context) : 0;
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature f{};
        if (p->feature_get(p->context, i, &f) && !std::strcmp(f.package_id, package)) return true;
    }
    // With false as its last argument the call is used for its count alone; the cards pass true
    // when they want the rows drawn.
    return psx_runtime_rows(m, "display", card, nullptr, false) > 0;
}

void card_table_cell(LauncherModel* m, const LauncherTheme* t, const char* title) {
    ImGui::TableNextColumn();
    psx_settings_card(m, t, title);
}

}  // namespace

// Finds the option a preset row means and decides whether the row applies to this game. It walks
// the provider's features and their options until package, feature and key match. The out values
// are filled before the choices are checked, so they mean something only when the result is true.
bool psx_preset_entry(LauncherModel* m, const PsxPresetValue& row, VantroLauncherCModFeature* out_f,
                      VantroLauncherCModOption* out_o) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return false;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature f{};
        if (!p->feature_get(p->context, i, &f) || std::strcmp(f.package_id, row.package) ||
            (row.feature && std::strcmp(f.id, row.feature)))
            continue;
        for (int k = 0; k < f.option_count; ++k) {
            VantroLauncherCModOption o{};
            if (!p->feature_option_get(p->context, f.package_id, f.id, k, &o) || std::strcmp(o.id, row.key)) continue;
            // A disabled option ends the search with a refusal; later features with the same key
            // are not tried.
            if (o.disabled) return false;
            *out_f = f, *out_o = o;
            if (o.type != 1) return true;
            // An option of type 1 must offer the values of both presets, or the row counts for
            // neither. For dithering, a game that offers "on" but not "fine" has the row left out
            // of Faithful too. A row without a Best value passes that half from the start.
            bool faithful = false, best = !row.best;
            // Without feature_choice_get no value can be confirmed, so faithful stays false and
            // the option is refused.
            for (int c = 0; p->feature_choice_get && c < o.choice_count; ++c) {
                VantroLauncherCModChoice ch{};
                if (!p->feature_choice_get(p->context, f.package_id, f.id, o.id, c, &ch)) continue;
                faithful = faithful || !std::strcmp(ch.value, row.faithful);
                best = best || (row.best && !std::strcmp(ch.value, row.best));
            }
            return faithful && best;
        }
    }
    return false;
}

// The callbacks tested here are the ones psx_apply_preset calls without testing them again, so
// this must hold before a preset is applied.
bool psx_preset_available(LauncherModel* m) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_option_get || !p->feature_set_option || !p->feature_enable ||
        !launcher_model_can_open_mods(m) || !launcher_model_renderer_offered(m) || !m->game.frame_interpolation_offered)
        return false;
    // The resolution list alone is enough to make the presets useful; otherwise at least one table
    // row must apply. The resolution option of the mod package counts only when the runtime offers
    // no list.
    if (native_and_1080(m)) return true;
    int found = 0;
    VantroLauncherCModFeature f;
    VantroLauncherCModOption o;
    for (const PsxPresetValue& r : kPsxPreset) found += lookup(m, r, &f, &o);
    if (launcher_model_internal_resolution_offered(m)) return found > 0;
    return found > 0 || lookup(m, kPsxPresetModResolution, &f, &o);
}

// Compares what is set now with both presets at once instead of remembering which one was pressed,
// so a later change by hand turns the label to Custom. Both flags start true, and each row,
// feature or setting that differs clears the flag it speaks against.
const char* psx_preset_state(LauncherModel* m) {
    if (!psx_preset_available(m)) return "Custom";
    bool best = true, faithful = true;
    VantroLauncherCModFeature f;
    VantroLauncherCModOption o;
    for (const PsxPresetValue& r : kPsxPreset)
        if (lookup(m, r, &f, &o)) {
            faithful = faithful && o.value == option_word(o, r.faithful);
            // An option Best leaves alone cannot speak against Best, whatever its value.
            best = best && (!r.best || o.value == option_word(o, r.best));
        }
    const bool list = launcher_model_internal_resolution_offered(m) != 0;
    if (!list && lookup(m, kPsxPresetModResolution, &f, &o))
        faithful = faithful && !std::strcmp(o.value, "1x"), best = best && !std::strcmp(o.value, "4x");
    if (native_and_1080(m)) {
        int native = 0, hd = 0;
        list_holds(m, 1, &native), list_holds(m, 1080, &hd);
        faithful = faithful && launcher_model_internal_resolution_index(m) == native;
        best = best && launcher_model_internal_resolution_index(m) == hd;
    }
    // A feature this game does not have sets no condition. One in the wrong state clears both
    // flags, because the two presets want the same features on and off.
    const auto must = [&](const char* package, const char* id, bool enabled) {
        VantroLauncherCModFeature g{};
        if (feature_named(m, package, id, &g) && (g.enabled != 0) != enabled) faithful = best = false;
    };
    must("psx.enhancement.image-filtering", "image-filtering", true);
    must("psx.enhancement.pgxp", "pgxp", false);
    must("psx.enhancement.crt-filter", "crt-filter", false);
    if (!list) must("psx.enhancement.internal-resolution", "internal-resolution", true);
    const VantroLauncherCSettings& s = m->settings;
    // Both presets give these settings the same values, written at the end of psx_apply_preset, so
    // a change to one place needs the same change in the other.
    if (s.RendererKind != 1 || s.DisplayAspect != 0 || s.Widescreen || s.FrameInterpolation || s.SmoothMotion)
        return "Custom";
    // Faithful is tested first, so when a game offers only rows on which the presets agree, the
    // label reads Faithful.
    return faithful ? "Faithful" : best ? "Best" : "Custom";
}

// Applies a preset as a whole or not at all. Provider options come first, then feature switches,
// and both are recorded for undoing; the launcher's own settings follow once nothing can be
// refused any more. An unavailable preset changes nothing and leaves no message.
void psx_apply_preset(LauncherModel* m, bool best) {
    if (!psx_preset_available(m)) return;
    const VantroLauncherCModProvider* p = provider(m);
    const bool list = launcher_model_internal_resolution_offered(m) != 0;
    std::vector<const PsxPresetValue*> rows;
    for (const PsxPresetValue& r : kPsxPreset) rows.push_back(&r);
    if (!list) rows.push_back(&kPsxPresetModResolution);
    // What each row and feature holds now, so a refusal part-way puts it all back.
    struct Undo {
        // Strings of its own, because the feature and option they come from are locals of one loop
        // step.
        std::string package, feature, key, value;
        // Tells the two kinds of record apart: -1 marks an option with its old value, 0 or 1 a
        // feature with its old state.
        int enabled = -1;
    };
    std::vector<Undo> undo;
    const auto put_back = [&] {
        // Goes backwards, so the last change is undone first and each step meets the state in
        // which its change was made.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            if (it->enabled >= 0) p->feature_enable(p->context, it->package.c_str(), it->feature.c_str(), it->enabled);
            else
                p->feature_set_option(p->context, it->package.c_str(), it->feature.c_str(), it->key.c_str(),
                                      it->value.c_str());
        }
    };
    const auto refuse = [&](const char* what) {
        // The provider's error is fetched and put into the text before put_back, whose own calls
        // into the provider could replace it.
        const char* e = p->error ? p->error(p->context) : nullptr;
        char text[sizeof m->status_message];
        std::snprintf(text, sizeof text, "The %s preset was not applied, nothing changed: %s",
                      best ? "Best" : "Faithful", e && *e ? e : what);
        put_back();
        lm_copy(m->status_message, sizeof m->status_message, text);
        PSX_I(VUI, "%s\n", text);
    };
    for (const PsxPresetValue* r : rows) {
        VantroLauncherCModFeature f;
        VantroLauncherCModOption o;
        const char* v = best ? r->best : r->faithful;
        // Skips rows the preset leaves alone and rows this game does not offer; neither counts as
        // a refusal.
        if (!v || !lookup(m, *r, &f, &o)) continue;
        const std::string word = option_word(o, v);
        // A value that is already right is not sent again and leaves no undo record.
        if (word == o.value) continue;
        if (!p->feature_set_option(p->context, f.package_id, f.id, r->key, word.c_str()))
            return refuse("a setting was refused.");
        // Recorded only after the provider took the change, so a refusal never undoes something
        // that was not done.
        undo.push_back({f.package_id, f.id, r->key, o.value, -1});
    }
    const auto set = [&](const char* package, const char* id, bool on) {
        VantroLauncherCModFeature g{};
        // A feature that is missing or already in the wanted state counts as success, so only a
        // real refusal by the provider stops the preset.
        if (!feature_named(m, package, id, &g) || (g.enabled != 0) == on) return true;
        if (!p->feature_enable(p->context, package, id, on ? 1 : 0)) return false;
        undo.push_back({package, id, "", "", g.enabled != 0});
        return true;
    };
    // The chain stops at the first refusal, and refuse then takes back the switches and option
    // values changed before it.
    if (!set("psx.enhancement.image-filtering", "image-filtering", true) ||
        !set("psx.enhancement.pgxp", "pgxp", false) || !set("psx.enhancement.crt-filter", "crt-filter", false) ||
        (!list && !set("psx.enhancement.internal-resolution", "internal-resolution", true)))
        return refuse("a feature could not be switched.");
    // From here on the model's own settings change, which the undo list does not cover. Any step
    // that can fail belongs above this line.
    int index = 0;
    if (native_and_1080(m) && list_holds(m, best ? 1080 : 1, &index)) launcher_model_set_internal_resolution(m, index);
    launcher_model_set_renderer(m, 1);
    m->settings.DisplayAspect = 0;
    m->settings.Widescreen = 0;
    m->settings.FrameInterpolation = 0;
    m->settings.SmoothMotion = 0;
    if (m->game.bios_selectable && m->game.bios_verify) launcher_model_refresh_bios_status(m);
    char text[96];
    // The Display page shows the status line only when it contains " preset " and colours it by
    // "not applied", so both messages of this method must keep those words.
    std::snprintf(text, sizeof text, "The %s preset is applied.", best ? "Best" : "Faithful");
    lm_copy(m->status_message, sizeof m->status_message, text);
    // The label is worked out again from the settings, so the log shows whether the applied preset
    // is also recognised as such.
    PSX_I(VUI, "%s Label: %s\n", text, psx_preset_state(m));
}

// Fills one card according to its title, mixing the launcher's own controls, runtime rows and
// package groups. A title not listed here gives an empty card.
void psx_settings_card(LauncherModel* m, const LauncherTheme* t, const char* title) {
    auto_child_begin(title, ImGui::GetContentRegionAvail().x, true);
    const std::string name = title;
    const auto tuning = [&](const char* fold) {
        // Counts the rows first, so that a game without tuning rows gets no empty fold, and draws
        // them only while the fold is open.
        if (psx_runtime_rows(m, "display", fold, nullptr, false) > 0 &&
            ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
            psx_runtime_rows(m, "display", fold, nullptr, true);
    };
    if (name == "System") {
        draw_system_controls(m, t);
        psx_runtime_rows(m, "general", "System", nullptr, true);
        psx_package_group(m, "psx.feature.rewind");
    } else if (name == "Audio") {
        draw_audio_controls(m, t);
        psx_runtime_rows(m, "general", "Audio", nullptr, true);
        psx_package_group(m, "psx.enhancement.enhanced-audio");
    } else if (name == "Input") {
        draw_input_controls(m, t);
        psx_runtime_rows(m, "general", "Input", nullptr, true);
    } else if (name == "Display") {
        draw_display_controls(m, t);
        tuning("Display");
    } else if (name == "Image") {
        eyebrow_tracked("IMAGE QUALITY");
        psx_package_group(m, "psx.enhancement.image-filtering");
        psx_runtime_rows(m, "display", "Image", nullptr, true);
    } else if (name == "Effects") {
        eyebrow_tracked("EFFECTS AND PRESENTATION");
        psx_runtime_rows(m, "display", "Effects", nullptr, true);
        psx_package_group(m, "psx.enhancement.crt-filter");
    } else if (name == "PGXP") {
        eyebrow_tracked("PGXP");
        psx_runtime_rows(m, "pgxp", "PGXP", nullptr, true);
        // These rows are listed under the "display" page, although they appear on the PGXP card.
        tuning("PGXP tuning");
    } else if (name == "PGXP CPU") {
        eyebrow_tracked("PGXP CPU AND CULLING");
        psx_package_group(m, "psx.enhancement.pgxp");
    }
    auto_child_end();
}

void draw_psx_settings_page(LauncherModel* m, const LauncherTheme* t, int page) {
    // Guards the lookups in kPages and kCards, which have three entries each.
    if (page < 0 || page > 2) return;
    if (page == 1) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Picture preset");
        ImGui::SameLine();
        ImGui::TextDisabled("%s", psx_preset_state(m));
        const bool ok = psx_preset_available(m);
        ImGui::SameLine();
        ImGui::BeginDisabled(!ok);
        if (ImGui::Button("Faithful")) psx_apply_preset(m, false);
        ImGui::SameLine();
        if (ImGui::Button("Best")) psx_apply_preset(m, true);
        ImGui::EndDisabled();
        // Asks about the last item drawn, the Best button, so it must run before the status text
        // becomes the last item.
        const bool tip = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        // What the last preset did, on the page where its button was pressed.
        if (m->status_message[0] && std::strstr(m->status_message, " preset ")) {
            ImGui::SameLine();
            ImGui::TextColored(th_col(std::strstr(m->status_message, "not applied") ? t->warn : t->text_muted), "%s",
                               m->status_message);
        }
        if (tip) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(
                "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: high "
                "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may "
                "limit "
                "resolution. Best keeps your bloom and post-effect preset; Faithful turns them off.\nBoth use 4:3 and "
                "keep original game timing and motion. A preset sets only the settings this game offers. Audio, "
                "bindings, cards and game-specific tuning are retained. Applies next launch; explicit command-line and "
                "environment overrides still win.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        ImGui::Spacing();
    }
    const float w = ImGui::GetContentRegionAvail().x;
    // A width of 1500 or more gives three columns, 840 to 1499 two, anything less one.
    const int columns = w >= 1500 ? 3 : w >= 840 ? 2 : 1;
    // The group cards: option groups of the page's feature, in first-seen order.
    std::vector<std::string> groups;
    VantroLauncherCModFeature f{};
    const VantroLauncherCModProvider* p = provider(m);
    if (p && p->feature_option_get && feature_named(m, "psx.runtime.settings", kPages[page], &f))
        for (int k = 0; k < f.option_count; ++k) {
            VantroLauncherCModOption o{};
            // Options without a group are passed over, as are those whose group only repeats the
            // feature's own group or name; neither gets a card here.
            if (!p->feature_option_get(p->context, f.package_id, f.id, k, &o) || !o.group[0] ||
                !std::strcmp(o.group, f.group) || !std::strcmp(o.group, f.name))
                continue;
            bool seen = false;
            // A group named like one of the page's fixed cards, in any letter case, gets no second
            // card. Groups are compared exactly among themselves.
            for (const char* card : kCards[page]) seen = seen || (card[0] && !strcasecmp(card, o.group));
            for (const std::string& g : groups) seen = seen || g == o.group;
            if (!seen) groups.emplace_back(o.group);
        }
    // A shared flag that is on only while the cards are drawn. There must be no return between
    // here and the line that clears it, or the compact form would spread to other pages.
    g_psx_compact_settings = true;
    if (ImGui::BeginTable("psx_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
        card_table_cell(m, t, kCards[page][0]);
        // A card with nothing this game offers in it is left out, not drawn empty.
        const bool second = card_has_rows(m, kCards[page][1]), third = page != 2 && card_has_rows(m, kCards[page][2]);
        // Below 840 pixels the second card is drawn under the first in the same cell.
        if (w >= 840 && (second || third)) ImGui::TableNextColumn();
        if (second) psx_settings_card(m, t, kCards[page][1]);
        if (third) {
            // With two columns the third card is stacked under the second; with one or three it
            // moves on to a cell of its own.
            if (columns % 2) ImGui::TableNextColumn();
            psx_settings_card(m, t, kCards[page][2]);
        }
        for (const std::string& g : groups) {
            ImGui::TableNextColumn();
            // Keeps groups of the same name on different pages apart in ImGui's IDs.
            ImGui::PushID(kPages[page]);
            auto_child_begin(g.c_str(), ImGui::GetContentRegionAvail().x, true);
            std::string upper = g;
            // toupper is undefined for negative values, which a plain char can hold for bytes
            // above 127.
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            eyebrow_tracked(upper.c_str());
            // Selects rows by their option group, with no card name given, unlike the fixed cards,
            // which select by card name.
            psx_runtime_rows(m, kPages[page], nullptr, g.c_str(), true);
            auto_child_end();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    g_psx_compact_settings = false;
}
