/*
 * Presents the launcher with one mod table that joins an inner provider's entries with two extra
 * features built from the player-setting table. Each feature call first decides by package and
 * feature name whether it concerns these rows; if not, it goes on to the inner provider with that
 * provider's own context. Reads turn a row into a launcher option, using the player's value or a
 * fallback, and writes go into the shared settings record, where they must read back unchanged to
 * count. The init function must run before the table is used, since it sets the context pointer
 * through which every callback finds its state.
 */
#include "host/startup/launcher_settings_provider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/player_settings.h"

namespace {

using PSXVantroV4::kExtraPlayerSettings;
using PSXVantroV4::kExtraPlayerSettingsCount;
using PSXVantroV4::PlayerSettingSpec;

constexpr const char* kPackage = "psx.runtime.settings";
// The position in this array is the feature number used throughout: feature_of() yields it, ours()
// looks it up, and get() indexes both arrays with it. Keep the two arrays in the same order.
const char* const kFeatures[2] = {"general", "display"};
const char* const kFeatureNames[2] = {"General", "Display"};
// Values the launcher's own controls carry; listing them twice would let two rows fight.
const char* const kOwned[] = {
    "video.internal_resolution", "video.antialiasing", "video.post_shader",    "audio.spu_hq",
    "audio.sample_rate",         "runtime.rewind",     "runtime.rewind_depth", "runtime.rewind_interval"};
// Offered for resolution-floor rows in place of the row's own choices text. The first word is also
// what such a row shows when neither the player nor the game gives a value.
const char* const kResolutionWords[] = {"native", "2x", "3x", "4x", "720p", "1080p", "1440p", "4k", "display"};
// The same factor must serve both directions: shown_value() and option_get() multiply by it,
// set_option() divides by it, and the launcher receives it as the display divisor.
constexpr int64_t kNumberScale = 100;  // numbers are shown as hundredths

LauncherSettingsProvider* self(void* ctx) { return static_cast<LauncherSettingsProvider*>(ctx); }

// Rows of the "video" section go to feature 1; a row of any other section lands in feature 0, so a
// new section needs no change here.
int feature_of(const PlayerSettingSpec& r) { return std::strcmp(r.section, "video") ? 0 : 1; }

// Compares whole ids, section included, so a key of the same name in another section stays listed.
bool owned(const PlayerSettingSpec& r) {
    const std::string id = PSXVantroV4::player_setting_id(r);
    for (const char* o : kOwned)
        if (id == o) return true;
    return false;
}

// The option index the launcher passes is a position in this filtered list, not in the full table.
// Rebuilding it on each call gives the same order, because the filter depends on nothing but the
// row itself.
std::vector<const PlayerSettingSpec*> rows_of(int feature) {
    std::vector<const PlayerSettingSpec*> rows;
    for (size_t i = 0; i < kExtraPlayerSettingsCount; ++i)
        if (feature_of(kExtraPlayerSettings[i]) == feature && !owned(kExtraPlayerSettings[i]))
            rows.push_back(&kExtraPlayerSettings[i]);
    return rows;
}

// Returns the feature number, or -1 to tell the callers to hand the call to the inner provider. A
// null name, a foreign package and an unknown feature of this package all give -1.
int ours(const char* package, const char* feature) {
    if (!package || std::strcmp(package, kPackage) || !feature) return -1;
    for (int f = 0; f < 2; ++f)
        if (!std::strcmp(feature, kFeatures[f])) return f;
    return -1;
}

// Searches the filtered rows, so a setting the launcher's own controls carry can't be reached by
// key either. A null key finds nothing.
const PlayerSettingSpec* row_by_key(int feature, const char* key) {
    for (const PlayerSettingSpec* r : rows_of(feature))
        if (key && PSXVantroV4::player_setting_id(*r) == key) return r;
    return nullptr;
}

// Empty for rows that are neither a choice nor a resolution floor, which is how option_get() comes
// to report a choice count of 0 for them.
std::vector<std::string> choices_of(const PlayerSettingSpec& r) {
    std::vector<std::string> out;
    if (r.type == PSXVantroV4::kPlayerSettingResolutionFloor)
        return {std::begin(kResolutionWords), std::end(kResolutionWords)};
    if (r.type != PSXVantroV4::kPlayerSettingChoice) return out;
    std::string list = r.choices;
    // Splits on commas and keeps empty words. For "a,b" (size 3) the first pass takes "a" and
    // moves to 2, the second finds no comma, so the end at 3 is used, takes "b" and moves to 4,
    // which ends the loop.
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        out.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// The launcher's option codes: 0 for on/off, 1 for a list of choices, 3 for a folder or file, 2
// for what remains, which includes the number and integer rows.
int option_type(const PlayerSettingSpec& r) {
    switch (r.type) {
    case PSXVantroV4::kPlayerSettingBoolean: return 0;
    case PSXVantroV4::kPlayerSettingChoice:
    case PSXVantroV4::kPlayerSettingResolutionFloor: return 1;
    case PSXVantroV4::kPlayerSettingFolder:
    case PSXVantroV4::kPlayerSettingFilePattern: return 3;
    default: return 2;
    }
}

// The row's value as the option shows it: numbers as whole hundredths.
std::string shown_value(const LauncherSettingsProvider* p, const PlayerSettingSpec& r) {
    std::string v;
    const std::string id = PSXVantroV4::player_setting_id(r);
    // The player's value comes first, then the game's if it is valid for the row, then a default
    // by type: "false", the first choice or the minimum. A path row with neither value stays
    // empty.
    if (!PSXVantroV4::player_setting_typed_get(*p->settings, id, v)) {
        if (const auto it = p->game_values.find(id);
            it != p->game_values.end() && PSXVantroV4::player_setting_valid(r, it->second))
            v = it->second;
        else if (r.type == PSXVantroV4::kPlayerSettingBoolean) v = "false";
        else if (option_type(r) == 1) v = choices_of(r).empty() ? "" : choices_of(r)[0];
        else if (option_type(r) == 2) v = std::to_string(r.minimum);
    }
    // The conversion comes after the fallbacks, so a player's value, a game value and a minimum
    // are all scaled alike: "1.25" becomes "125". Integer rows are only rounded to a whole number.
    if (r.type == PSXVantroV4::kPlayerSettingNumber)
        v = std::to_string(std::llround(std::atof(v.c_str()) * kNumberScale));
    else if (r.type == PSXVantroV4::kPlayerSettingInteger) v = std::to_string(std::llround(std::atof(v.c_str())));
    return v;
}

int32_t count(void* ctx) {
    const LauncherSettingsProvider* p = self(ctx);
    const int32_t inner = p->inner && p->inner->feature_count ? p->inner->feature_count(p->inner->context) : 0;
    // The two added features come after the inner ones, and get() relies on that order.
    return inner + 2;
}

int32_t get(void* ctx, int32_t index, VantroLauncherCModFeature* out) {
    const LauncherSettingsProvider* p = self(ctx);
    const int32_t inner = p->inner && p->inner->feature_count ? p->inner->feature_count(p->inner->context) : 0;
    if (index < inner) return p->inner->feature_get ? p->inner->feature_get(p->inner->context, index, out) : 0;
    // With three inner features, index 3 is "general", 4 is "display", and 5 is refused.
    const int f = index - inner;
    if (f < 0 || f > 1 || !out) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", kFeatures[f]);
    std::snprintf(out->package_id, sizeof out->package_id, "%s", kPackage);
    std::snprintf(out->package_name, sizeof out->package_name, "Runtime settings");
    std::snprintf(out->name, sizeof out->name, "%s", kFeatureNames[f]);
    out->enabled = 1;
    // Must count the same filtered rows that option_get() indexes, or the launcher would ask for
    // rows that don't exist or miss some.
    out->option_count = int32_t(rows_of(f).size());
    return 1;
}

int32_t option_get(void* ctx, const char* package, const char* feature, int32_t index, VantroLauncherCModOption* out) {
    const LauncherSettingsProvider* p = self(ctx);
    const int f = ours(package, feature);
    if (f < 0)
        return p->inner && p->inner->feature_option_get
            ? p->inner->feature_option_get(p->inner->context, package, feature, index, out)
            : 0;
    const std::vector<const PlayerSettingSpec*> rows = rows_of(f);
    if (index < 0 || size_t(index) >= rows.size() || !out) return 0;
    const PlayerSettingSpec& r = *rows[index];
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", PSXVantroV4::player_setting_id(r).c_str());
    std::snprintf(out->label, sizeof out->label, "%s", r.label);
    std::snprintf(out->group, sizeof out->group, "%s", r.group);
    std::snprintf(out->value, sizeof out->value, "%s", shown_value(p, r).c_str());
    out->type = option_type(r);
    // Limits have to be in the same unit as the shown value: for a number row a maximum of 2.5 is
    // sent as 250 with a divisor of 100, and a step of 1 then means 0.01.
    const int64_t scale = r.type == PSXVantroV4::kPlayerSettingNumber ? kNumberScale : 1;
    out->minimum = std::llround(r.minimum * scale);
    out->maximum = std::llround(r.maximum * scale);
    out->step = 1;
    // The span is measured after scaling, so a number row from 0 to 10 (0 to 1000) still gets a
    // slider, while one from 0 to 20 (0 to 2000) does not.
    out->slider = out->type == 2 && out->maximum - out->minimum <= 1000;
    out->display_divisor = scale;
    out->choice_count = int32_t(choices_of(r).size());
    // For this type the choices text holds the file pattern rather than a comma list, so it goes
    // into the description.
    if (r.type == PSXVantroV4::kPlayerSettingFilePattern)
        std::snprintf(out->description, sizeof out->description, "A file matching %s.", r.choices);
    return 1;
}

int32_t choice_get(void* ctx, const char* package, const char* feature, const char* key, int32_t index,
                   VantroLauncherCModChoice* out) {
    const LauncherSettingsProvider* p = self(ctx);
    const int f = ours(package, feature);
    if (f < 0)
        return p->inner && p->inner->feature_choice_get
            ? p->inner->feature_choice_get(p->inner->context, package, feature, key, index, out)
            : 0;
    const PlayerSettingSpec* r = row_by_key(f, key);
    // An unknown key gives an empty list, so the bounds check below refuses every index for it.
    const std::vector<std::string> c = r ? choices_of(*r) : std::vector<std::string>{};
    if (index < 0 || size_t(index) >= c.size() || !out) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->value, sizeof out->value, "%s", c[index].c_str());
    return 1;
}

// The added features have no switch: the answer is 1 for on and 0 for off, and no setting changes
// either way.
int32_t enable(void* ctx, const char* package, const char* feature, int32_t on) {
    LauncherSettingsProvider* p = self(ctx);
    if (ours(package, feature) >= 0) {
        p->error = "The runtime settings are always on.";
        return on ? 1 : 0;
    }
    return p->inner && p->inner->feature_enable ? p->inner->feature_enable(p->inner->context, package, feature, on) : 0;
}

int32_t set_option(void* ctx, const char* package, const char* feature, const char* key, const char* value) {
    LauncherSettingsProvider* p = self(ctx);
    const int f = ours(package, feature);
    if (f < 0)
        return p->inner && p->inner->feature_set_option
            ? p->inner->feature_set_option(p->inner->context, package, feature, key, value)
            : 0;
    const PlayerSettingSpec* r = row_by_key(f, key);
    // No value: the row goes back to unset, so the game uses its own value again.
    if (r && !value) {
        p->settings->extra_settings.erase(PSXVantroV4::player_setting_id(*r));
        p->changed = true;
        return 1;
    }
    // A known row with a null value has already returned above, so what arrives here is an unknown
    // key. The key itself may be null, hence the empty text in its place.
    if (!r || !value) {
        p->error = std::string("No runtime setting ") + (key ? key : "") + ".";
        return 0;
    }
    std::string v = value;
    // Undoes the scaling of shown_value(), so the record holds the file's unit: "150" becomes
    // "1.5" and "200" becomes "2", as %g drops trailing zeros.
    if (r->type == PSXVantroV4::kPlayerSettingNumber) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", std::atof(value) / double(kNumberScale));
        v = buf;
    }
    const std::string id = PSXVantroV4::player_setting_id(*r);
    PSXVantroV4::player_setting_typed_set(*p->settings, id, v);
    std::string now;
    // Reading back is the test of acceptance: the value must be present and match the written text
    // exactly, otherwise the launcher gets 0 and a message with the row's label.
    if (!PSXVantroV4::player_setting_typed_get(*p->settings, id, now) || now != v) {
        p->error = std::string(r->label) + ": " + v + " is not a value this setting takes.";
        return 0;
    }
    p->changed = true;
    return 1;
}

// A message set here comes before the inner provider's. The returned pointer refers to the stored
// string, so it holds only until that string next changes.
const char* error(void* ctx) {
    LauncherSettingsProvider* p = self(ctx);
    if (!p->error.empty()) return p->error.c_str();
    return p->inner && p->inner->error ? p->inner->error(p->inner->context) : "";
}

// The mod runtime's own operations, called with its own context.
#define FORWARD(name, params, args)                              \
    int32_t fwd_##name params {                                  \
        const VantroLauncherCModProvider* in = self(ctx)->inner; \
        return in && in->name ? in->name args : 0;               \
    }
// The launcher passes this provider as context, but the inner functions expect their own, so each
// wrapper swaps it through "in", the local that the argument lists name. The fwd_ prefix keeps
// these package-level calls apart from the feature-level option_get, choice_get, enable and
// set_option above.
FORWARD(package_count, (void* ctx), (in->context))
FORWARD(package_get, (void* ctx, int32_t i, VantroLauncherCModPackage* o), (in->context, i, o))
FORWARD(option_get, (void* ctx, const char* pk, int32_t i, VantroLauncherCModOption* o), (in->context, pk, i, o))
FORWARD(choice_get, (void* ctx, const char* pk, const char* op, int32_t i, VantroLauncherCModChoice* o),
        (in->context, pk, op, i, o))
FORWARD(version_count, (void* ctx, const char* pk), (in->context, pk))
FORWARD(version_get, (void* ctx, const char* pk, int32_t i, VantroLauncherCModVersion* o), (in->context, pk, i, o))
FORWARD(install, (void* ctx, const char* path), (in->context, path))
FORWARD(remove, (void* ctx, const char* pk, const char* v), (in->context, pk, v))
FORWARD(enable, (void* ctx, const char* pk, int32_t on), (in->context, pk, on))
FORWARD(select, (void* ctx, const char* pk, const char* v), (in->context, pk, v))
FORWARD(set_option, (void* ctx, const char* pk, const char* op, const char* v), (in->context, pk, op, v))
FORWARD(commit, (void* ctx, const char* disc), (in->context, disc))
FORWARD(diagnostic_count, (void* ctx, const char* pk, const char* f), (in->context, pk, f))
FORWARD(diagnostic_get, (void* ctx, const char* pk, const char* f, int32_t i, VantroLauncherCModDiagnostic* o),
        (in->context, pk, f, i, o))
FORWARD(commit_netplay, (void* ctx, const char* disc), (in->context, disc))
FORWARD(feature_resource_count, (void* ctx, const char* pk, const char* f), (in->context, pk, f))
FORWARD(feature_resource_get, (void* ctx, const char* pk, const char* f, int32_t i, VantroLauncherCModResource* o),
        (in->context, pk, f, i, o))
FORWARD(feature_resource_set_path, (void* ctx, const char* pk, const char* f, const char* r, const char* path),
        (in->context, pk, f, r, path))
FORWARD(feature_set_quick, (void* ctx, const char* pk, const char* f, int32_t v), (in->context, pk, f, v))
FORWARD(failed_package_count, (void* ctx), (in->context))
FORWARD(failed_package_get, (void* ctx, int32_t i, VantroLauncherCModFailedPackage* o), (in->context, i, o))
FORWARD(preset_count, (void* ctx), (in->context))
FORWARD(preset_get, (void* ctx, int32_t i, VantroLauncherCModPreset* o), (in->context, i, o))
FORWARD(preset_apply, (void* ctx, const char* id, VantroLauncherCSettings* s), (in->context, id, s))
#undef FORWARD

const char* fwd_preset_current(void* ctx, const VantroLauncherCSettings* s) {
    // Written out by hand because it returns text, while the macro produces int32_t functions;
    // null stands for no answer.
    const VantroLauncherCModProvider* in = self(ctx)->inner;
    return in && in->preset_current ? in->preset_current(in->context, s) : nullptr;
}

}  // namespace

void launcher_settings_provider_init(LauncherSettingsProvider* p, const VantroLauncherCModProvider* inner,
                                     PSXVantroV4::UserSettings* settings) {
    // Both pointers are kept, not copied, so the inner table and the settings record must also
    // outlive the use of the table. The error text and game_values are left as they were.
    p->inner = inner;
    p->settings = settings;
    p->changed = false;
    p->table = VantroLauncherCModProvider{};
    // The table points back at its own holder, so a copied or moved provider would still call into
    // the old one; run init again for the new object.
    p->table.context = p;
    // Only the operations the runtime offers are offered on.
#define OFFER(name) p->table.name = inner && inner->name ? fwd_##name : nullptr
    // An operation the inner table lacks stays null here, so the launcher can tell it is absent
    // instead of getting 0 from a wrapper.
    OFFER(package_count), OFFER(package_get), OFFER(option_get), OFFER(choice_get), OFFER(version_count);
    OFFER(version_get), OFFER(install), OFFER(remove), OFFER(enable), OFFER(select), OFFER(set_option), OFFER(commit);
    OFFER(diagnostic_count), OFFER(diagnostic_get), OFFER(commit_netplay), OFFER(feature_resource_count);
    OFFER(feature_resource_get), OFFER(feature_resource_set_path), OFFER(feature_set_quick);
    OFFER(failed_package_count), OFFER(failed_package_get), OFFER(preset_count), OFFER(preset_get);
    OFFER(preset_current), OFFER(preset_apply);
#undef OFFER
    if (inner) p->table.hide_hidden_features = inner->hide_hidden_features, p->table.second_flag = inner->second_flag;
    // Set even without an inner provider, since the added features need them; each one checks for
    // the inner function before passing a call on.
    p->table.feature_count = count;
    p->table.feature_get = get;
    p->table.feature_option_get = option_get;
    p->table.feature_choice_get = choice_get;
    p->table.feature_enable = enable;
    p->table.feature_set_option = set_option;
    p->table.error = error;
}
