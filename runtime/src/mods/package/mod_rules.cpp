// Rules every selection operation shares: when a feature counts as enabled,
// an option's value in force, conditions and constraints.
#include "mods/package/mod_package_manager.h"

namespace PSXVantroV4 {

// Null covers an unknown feature, a legacy one and one with no stored entry, so callers treat all
// three as "nothing chosen" and fall back to the package's defaults. Legacy features keep their
// state directly on the ModSelection, in enabled and values, not in the features map.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id) {
    const ModFeature* f = find_feature(package, feature_id);
    if (!f || f->legacy) return nullptr;
    auto it = selection.features.find(feature_id);
    return it == selection.features.end() ? nullptr : &it->second;
}

// A stored entry does not settle the answer by itself, because set_feature_option and
// set_feature_resource_path can create one just to hold a value or a path. Until enabled_explicit
// is set, default_enabled decides, so changing an option on a feature that is on by default leaves
// it on.
bool mod_feature_enabled_in(const ModPackage& package, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const ModFeatureSelection* fs = find_feature_selection(package, selection, feature.id);
    return fs && fs->enabled_explicit ? fs->enabled : feature.default_enabled;
}

// The stored value wins, then the option's default_value, then an empty string when the option is
// unknown. A stored value comes back even if the package no longer declares that option, since the
// declaration is looked up only afterwards.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    if (const ModFeature* f = find_feature(package, feature_id)) {
        const std::map<std::string, std::string>* values = nullptr;
        if (f->legacy) values = &selection.values;
        else if (const ModFeatureSelection* fs = find_feature_selection(package, selection, feature_id))
            values = &fs->values;
        if (values) {
            auto it = values->find(option_id);
            if (it != values->end()) return it->second;
        }
    }
    const ModOption* o = find_option(package, feature_id, option_id);
    return o ? o->default_value : std::string();
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions) {
    // Conditions are joined by AND and compared as exact text, so "1" does not match "01". An
    // empty set matches.
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
    const ModFeature* owner = find_feature(package, constraint.feature);
    // A constraint binds only while its owning feature is on; a disabled or unknown owner counts
    // as satisfied.
    if (!owner || !mod_feature_enabled_in(package, selection, *owner)) return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        auto value_of = [&](const std::string& id) {
            return effective_option_value(package, selection, constraint.feature, id);
        };
        std::string why;
        bool ok = constraint_satisfied(package, constraint, value_of, &why);
        if (!ok) set_error(message, why);
        return ok;
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* req = find_feature(package, constraint.requires_feature);
        std::string shown = req && !req->name.empty() ? req->name : constraint.requires_feature;
        if (req && mod_feature_enabled_in(package, selection, *req)) {
            if (constraint.requires_option.empty()) return true;
            // Compares the value in force, so a default equal to requires_value is enough without
            // any stored entry.
            if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
                constraint.requires_value)
                return true;
            const ModOption* o = find_option(package, constraint.requires_feature, constraint.requires_option);
            std::string label = o && !o->label.empty() ? o->label : constraint.requires_option;
            set_error(message, "requires " + shown + " " + label + " = " + constraint.requires_value);
            return false;
        }
        // Also reached when the required feature is not in the package, in which case shown is the
        // raw id.
        set_error(message, "requires " + shown + " to be enabled");
        return false;
    }
    // A kind without a branch above fails instead of passing, so a new ModConstraintKind needs its
    // own case here before enabled features can use it.
    set_error(message, "unsupported constraint kind");
    return false;
}

// Stops at the first failing constraint in package order. Both outputs are written only on
// failure, with feature_out naming the constraint's owner.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection, std::string* feature_out,
                                   std::string* message) {
    for (const auto& c : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, c, &why)) {
            set_error(feature_out, c.feature);
            set_error(message, why);
            return false;
        }
    }
    return true;
}

// Switches on everything feature_id needs, depth first, but not feature_id itself, which the
// caller sets. Changes made before a failure stay in selection, so callers pass a working copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& under_way, std::string* message) {
    // under_way holds the features on the current recursion path. With A needing B and B needing
    // A, the second visit to A finds it present and returns true, which ends the cycle.
    if (!under_way.insert(feature_id).second) return true;
    for (const auto& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* req = find_feature(package, c.requires_feature);
        if (!req || req->legacy) {
            set_error(message, feature_id + ": has an invalid feature requirement");
            under_way.erase(feature_id);
            return false;
        }
        ModFeatureSelection& fs = selection.features[req->id];
        fs.enabled = true;
        fs.enabled_explicit = true;
        if (!c.requires_option.empty()) fs.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, req->id, under_way, message)) {
            under_way.erase(feature_id);
            return false;
        }
    }
    under_way.erase(feature_id);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    // Switching one feature off can break another already checked, so passes repeat until nothing
    // changes. With "A needs B" listed before "B needs C" and C off, pass one disables B, pass two
    // disables A, and pass three finds nothing. Features are only turned off here, so the loop
    // ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* f = find_feature(package, c.feature);
            if (!f || f->legacy || !mod_feature_enabled_in(package, selection, *f)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            ModFeatureSelection& fs = selection.features[f->id];
            fs.enabled = false;
            // Without the explicit flag a feature that is on by default would still count as
            // enabled, and the loop would never settle.
            fs.enabled_explicit = true;
            changed = true;
        }
    }
}

}  // namespace PSXVantroV4
