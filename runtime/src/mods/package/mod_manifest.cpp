// manifest.toml: the file, format versions, package keys, targets,
// dependencies, features, options, constraints, requirements and conditions.
#include "mods/package/mod_manifest.h"

#include <set>

#include "mods/package/mod_package_manager.h"

namespace PSXVantroV4 {

// A legacy package holds one synthetic feature with the id "legacy", added by
// manifest_read_features, so its entries need no feature key. The returned id is not checked here;
// callers look it up with find_feature.
std::string ManifestRead::owner(const toml::value& entry) const {
    return feature_style ? mod_req_string(entry, "feature") : std::string("legacy");
}

// Callers run this before they read an entry's fields, so a misspelled optional key is refused
// instead of quietly leaving the default in force.
void manifest_known_keys(const toml::value& entry, std::initializer_list<const char*> allowed, const char* prefix) {
    for (const auto& key : mod_table_keys(entry)) {
        bool known = false;
        // key is a string object, so this compares text and not pointers.
        for (const char* a : allowed) known = known || key == a;
        if (!known) mod_toml_fail(prefix + key);
    }
}

ModConditions manifest_read_conditions(const ManifestRead& m, const toml::value& entry, const std::string& record,
                                       const std::string& feature) {
    // Both spellings of a condition end up in one map keyed by option id, and the checks at the
    // end run on the merged map, so neither spelling can skip them.
    ModConditions map;
    std::string option = mod_opt_string(entry, "when_option", "");
    std::string value = mod_opt_string(entry, "when_value", "");
    // The test fires when exactly one of the two is empty. An explicitly empty string counts the
    // same as a missing key.
    if (option.empty() != value.empty()) mod_toml_fail(record + " condition requires both when_option and when_value");
    if (!option.empty()) map[option] = value;
    if (const toml::value* when = mod_toml_get(entry, "when")) {
        if (!when->is_table()) mod_toml_fail("key \"when\" must be a table of strings");
        for (const auto& key : mod_table_keys(*when)) {
            const toml::value& v = when->as_table().at(key);
            if (!v.is_string()) mod_toml_fail("key \"when." + key + "\" must be a string");
            // Naming an option in both spellings is accepted if the values agree. With when_option
            // = "mode" and when_value = "a", a when table holding mode = "a" still gives one
            // condition, while mode = "b" is refused.
            auto it = map.find(key);
            if (it != map.end() && it->second != v.as_string().str)
                mod_toml_fail(record + " has conflicting conditions for " + key);
            map[key] = v.as_string().str;
        }
    }
    // The lookup needs the options to be in m.pkg already, so callers must run after
    // manifest_read_options. An option of another feature does not satisfy it.
    for (const auto& [id, v] : map) {
        const ModOption* o = find_option(m.pkg, feature, id);
        if (!o) mod_toml_fail(record + " references unknown option");
        if (!valid_option_value(*o, v)) mod_toml_fail(record + " condition has invalid option value");
    }
    return map;
}

namespace {

bool manifest_prepare_id_ok(const std::string& id) { return valid_mod_id(id); }

// This has to be the first step: need_version compares against the format_version stored here, and
// later steps read the name, author, channel and prepare values.
void manifest_read_package_keys(ManifestRead& m) {
    const toml::value& r = m.root;
    ModPackage& p = m.pkg;
    int64_t format = mod_req_int(r, "format_version");
    p.id = mod_req_string(r, "id");
    p.version = mod_req_string(r, "version");
    p.name = mod_req_string(r, "name");
    p.author = mod_opt_string(r, "author", "");
    std::set<std::string> link_names;
    for (const toml::value* link : mod_table_array(r, "author_link")) {
        ModAuthorLink l{mod_req_string(*link, "name"), mod_req_string(*link, "url")};
        // insert() reports through second whether the name was new, so one call both records the
        // name and detects a repeat.
        if (l.name.empty() || !link_names.insert(l.name).second) mod_toml_fail("empty or duplicate author link name");
        if (!valid_web_url(l.url)) mod_toml_fail("author link URL must use http or https");
        p.author_links.push_back(std::move(l));
    }
    p.description = mod_opt_string(r, "description", "");
    p.license = mod_opt_string(r, "license", "");
    p.source_name = mod_opt_string(r, "source_name", "");
    p.source_url = mod_opt_string(r, "source_url", "");
    if (!p.source_url.empty() && !valid_web_url(p.source_url)) mod_toml_fail("source URL must use http or https");
    // A URL given without a name gets a generic label. A name without a URL is kept as it is.
    if (!p.source_url.empty() && p.source_name.empty()) p.source_name = "Project page";
    p.resolver = mod_opt_string(r, "resolver", "declarative");
    p.save_compatibility = mod_opt_string(r, "save_compatibility", "shared");
    // A missing channel key leaves the default that ModPackage was built with; a key that is
    // present must name a known channel.
    if (mod_toml_has(r, "channel") && !mod_channel_from_name(mod_opt_string(r, "channel", ""), p.channel))
        mod_toml_fail("channel must be stable, experimental or developer");

    // The range is tested on the 64-bit value before it is narrowed. After narrowing, 4294967297
    // would become 1 and pass as a supported format.
    if (format < 1 || format > 14) mod_toml_fail("unsupported format_version");
    p.format_version = uint32_t(format);
    if (!valid_mod_id(p.id)) mod_toml_fail("invalid package id");
    if (!parse_semver(p.version).valid) mod_toml_fail("invalid semantic version");
    if (p.name.empty()) mod_toml_fail("package name is empty");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test:
    // "builtin:x" passes and "my-builtin:x" does not.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        mod_toml_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        mod_toml_fail("save_compatibility must be shared or isolated");
    // manifest_read_resources later refuses input_only resources when this is empty, so the value
    // must be stored before that step.
    p.prepare = mod_len_string(r, "prepare", "");
    if (!p.prepare.empty() && (p.format_version < 9 || !manifest_prepare_id_ok(p.prepare)))
        mod_toml_fail("media preparation requires format_version 9 and a valid provider id");
}

// Reads targets, dependencies and conflicts. Overlay reading later goes back over the targets and
// demands a disc hash on them, which is still optional at this point.
void manifest_read_targets(ManifestRead& m) {
    for (const toml::value* t : mod_table_array(m.root, "target")) {
        ModTarget target{mod_req_string(*t, "game_id"), mod_opt_string(*t, "exe_sha256", ""),
                         mod_opt_string(*t, "disc_sha256", "")};
        if (target.game_id.empty()) mod_toml_fail("target game_id is empty");
        m.pkg.targets.push_back(std::move(target));
    }
    if (m.pkg.targets.empty()) mod_toml_fail("package has no [[target]] entries");
    for (const toml::value* d : mod_table_array(m.root, "dependency")) {
        ModRequirement dep{mod_req_string(*d, "id"), mod_opt_string(*d, "version", "")};
        if (!valid_mod_id(dep.id)) mod_toml_fail("invalid dependency id");
        m.pkg.dependencies.push_back(std::move(dep));
    }
    std::vector<std::string> conflicts = mod_string_array(m.root, "conflicts");
    for (const auto& c : conflicts)
        if (!valid_mod_id(c)) mod_toml_fail("invalid conflict id");
    m.pkg.conflicts = std::move(conflicts);
}

// Gives the package at least one feature, which the later steps rely on when they resolve the
// owner of an entry. It must follow manifest_read_package_keys because it copies the package's
// name, author, description and channel.
void manifest_read_features(ManifestRead& m) {
    ModPackage& p = m.pkg;
    if (!m.feature_style) {
        ModFeature f;
        f.id = "legacy";
        f.name = p.name;
        f.author = p.author;
        f.description = p.description;
        f.channel = p.channel;
        f.legacy = true;
        p.features.push_back(std::move(f));
        return;
    }
    for (const toml::value* e : mod_table_array(m.root, "feature")) {
        ModFeature f;
        f.id = mod_req_string(*e, "id");
        f.name = mod_req_string(*e, "name");
        f.author = mod_opt_string(*e, "author", "");
        f.description = mod_opt_string(*e, "description", "");
        f.group = mod_opt_string(*e, "group", "General");
        f.default_enabled = mod_len_bool(*e, "default_enabled", false);
        f.hidden = mod_len_bool(*e, "hidden", false);
        f.quick = mod_len_bool(*e, "quick", false);
        // Features inherit the package channel; the channel key further down overrides it for this
        // feature alone.
        f.channel = p.channel;
        // Newer keys are gated on their presence, so a manifest of an older format that does not
        // use them still loads.
        if (mod_toml_has(*e, "vsync")) {
            m.need_version(11, "feature vsync requires format_version 11");
            if (mod_req_string(*e, "vsync") != "off") mod_toml_fail("feature vsync must be \"off\"");
            f.vsync_off = true;
        }
        if (mod_toml_has(*e, "status_file")) {
            m.need_version(14, "feature status_file requires format_version 14");
            f.status_file = mod_req_string(*e, "status_file");
            // An empty result from relative_status_file means the path was refused, so an empty
            // status_file value is not accepted as "no file".
            if (relative_status_file(f.status_file).empty())
                mod_toml_fail("feature status_file must be a relative path inside the game folder");
        }
        if (mod_toml_has(*e, "channel")) {
            m.need_version(6, "per-feature channel requires format_version 6");
            if (!mod_channel_from_name(mod_req_string(*e, "channel"), f.channel))
                mod_toml_fail("channel must be stable, experimental or developer");
        }
        // p.features holds just the features read so far, so of two entries with the same id the
        // second one fails.
        if (!valid_mod_id(f.id) || find_feature(p, f.id)) mod_toml_fail("invalid or duplicate feature id");
        if (f.name.empty()) mod_toml_fail("feature name is empty");
        p.features.push_back(std::move(f));
    }
    // Reached when the root has a feature key that yields no entries, since the key alone already
    // switched the package to feature style.
    if (p.features.empty()) mod_toml_fail("package has no [[feature]] entries");
}

// Fills the type-dependent part of an option. The type, bounds and choices are set before
// valid_option_value is called, because that check judges the default against the option as filled
// so far.
void manifest_option_value_by_type(ModOption& o, const std::string& type, const toml::value& e) {
    if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = mod_req_string(e, "default");
        // Tested separately so that a missing list is reported by its key and not as an undeclared
        // default.
        if (!mod_toml_has(e, "choice")) mod_toml_fail("key \"choice\" not found");
        for (const toml::value* c : mod_table_array(e, "choice"))
            o.choices.push_back({mod_req_string(*c, "value"), mod_req_string(*c, "label")});
        if (!valid_option_value(o, o.default_value)) mod_toml_fail("choice default is not declared");
    } else if (type == "boolean") {
        o.type = ModOptionType::boolean;
        // The value is kept as the text "true" or "false", in the same string field that the other
        // option types use.
        o.default_value = mod_len_string(e, "default", "false");
        if (o.default_value != "true" && o.default_value != "false")
            mod_toml_fail("boolean default must be true or false");
    } else if (type == "decimal") {
        o.type = ModOptionType::decimal;
        o.min = mod_req_int(e, "min");
        o.max = mod_req_int(e, "max");
        o.default_value = mod_req_string(e, "default");
        if (o.min > o.max || !valid_option_value(o, o.default_value)) mod_toml_fail("invalid decimal bounds/default");
    } else if (type == "binding") {
        o.type = ModOptionType::binding;
        o.default_value = mod_req_string(e, "default");
        if (!valid_option_value(o, o.default_value)) mod_toml_fail("invalid input binding default");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = mod_req_int(e, "min");
        o.max = mod_req_int(e, "max");
        o.step = mod_len_int(e, "step", 1);
        int64_t def = mod_req_int(e, "default");
        // The order of the tests matters: step > 0 comes before the modulo, which would otherwise
        // divide by zero. The unsigned subtraction gives the right distance even when default
        // minus min would overflow int64_t. With min 1, max 10 and step 3, a default of 7 passes
        // (6 % 3 == 0) and 8 is refused (7 % 3 == 1).
        bool ok = o.min <= o.max && o.step > 0 && o.min <= def && def <= o.max &&
            (uint64_t(def) - uint64_t(o.min)) % uint64_t(o.step) == 0;
        if (!ok) mod_toml_fail("invalid integer bounds/default");
        // Converted to text so that conditions and constraints can handle integer defaults like
        // other option values.
        o.default_value = std::to_string(def);
    } else {
        mod_toml_fail("unknown option type");
    }
}

// Works in two passes: the first reads and stores the options, the second resolves disabled_by
// links between them.
void manifest_read_options(ManifestRead& m) {
    ModPackage& p = m.pkg;
    for (const toml::value* e : mod_table_array(m.root, "option")) {
        ModOption o;
        o.feature = m.owner(*e);
        o.id = mod_req_string(*e, "id");
        o.label = mod_req_string(*e, "label");
        o.description = mod_opt_string(*e, "description", "");
        o.group = mod_opt_string(*e, "group", "General");
        o.disabled_by = mod_opt_string(*e, "disabled_by", "");
        std::string type = mod_req_string(*e, "type");
        o.slider = mod_len_bool(*e, "slider", false);
        o.allow_wheel = mod_len_bool(*e, "allow_wheel", false);
        o.display_divisor = mod_len_int(*e, "display_divisor", 1);
        // Triggered by the key being present, not by its value, so even an explicit
        // display_divisor = 1 needs a format 13 integer slider.
        if (mod_toml_has(*e, "display_divisor")) {
            if (m.version() < 13 || type != "integer" || !o.slider)
                mod_toml_fail("display_divisor requires a format-13 integer slider");
            bool power = false;
            // d runs through 1, 10, 100 and so on up to 1000000. A divisor of 100 matches on the
            // third round; 50, 0 and negative values never match.
            for (int64_t d = 1; d <= 1000000; d *= 10) power = power || o.display_divisor == d;
            if (!power) mod_toml_fail("display_divisor must be a power of ten from 1 to 1000000");
        }
        // A slider that also sets allow_wheel takes this branch, must be an integer option to pass
        // it, and is then refused by the binding test below.
        if (o.slider) {
            m.need_version(12, "binding/slider options require format_version 12");
            if (type != "integer") mod_toml_fail("slider requires an integer option");
        } else if (type == "binding" || o.allow_wheel) {
            m.need_version(12, "binding/slider options require format_version 12");
        }
        if (o.allow_wheel && type != "binding") mod_toml_fail("allow_wheel requires a binding option");
        if (!find_feature(p, o.feature)) mod_toml_fail("option references unknown feature");
        // Ids are unique per feature, so two features may each have an option with the same id.
        if (!valid_mod_id(o.id) || find_option(p, o.feature, o.id)) mod_toml_fail("invalid or duplicate option id");
        manifest_option_value_by_type(o, type, *e);
        p.options.push_back(std::move(o));
    }
    // Runs after the whole list is stored, so disabled_by may name an option that is declared
    // later in the manifest.
    for (const auto& o : p.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) mod_toml_fail("option disabled_by references itself");
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            mod_toml_fail("option disabled_by must name a boolean option in the same feature");
    }
}

void manifest_read_constraints(ManifestRead& m) {
    ModPackage& p = m.pkg;
    // Returning before the version test lets manifests older than format 3 load as long as they
    // have no constraints.
    if (!mod_toml_has(m.root, "constraint")) return;
    m.need_version(3, "constraints require format_version 3");
    for (const toml::value* e : mod_table_array(m.root, "constraint")) {
        ModConstraint c;
        c.feature = mod_req_string(*e, "feature");
        if (!find_feature(p, c.feature)) mod_toml_fail("constraint references unknown feature");
        std::string kind = mod_req_string(*e, "kind");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            std::string direction = mod_req_string(*e, "direction");
            if (!mod_toml_has(*e, "options")) mod_toml_fail("key \"options\" not found");
            c.options = mod_string_array(*e, "options");
            if (direction == "nondecreasing") c.direction = ModConstraintDirection::nondecreasing;
            else if (direction == "nonincreasing") c.direction = ModConstraintDirection::nonincreasing;
            else mod_toml_fail("ordered_integer direction must be nondecreasing or nonincreasing");
            if (c.options.size() < 2) mod_toml_fail("ordered_integer requires at least two options");
            for (size_t i = 0; i < c.options.size(); ++i) {
                const ModOption* o = find_option(p, c.feature, c.options[i]);
                if (!o || o->type != ModOptionType::integer)
                    mod_toml_fail("ordered_integer must reference same-feature integer options");
                // Compares with the earlier entries only, which is enough to find a repeat: for a,
                // b, a the third entry matches the first.
                for (size_t j = 0; j < i; ++j)
                    if (c.options[j] == c.options[i]) mod_toml_fail("ordered_integer contains a duplicate option");
            }
            std::string why;
            // The lookup result is dereferenced without a null test. That holds because the loop
            // above has already resolved each id in c.options.
            auto def = [&](const std::string& id) { return find_option(p, c.feature, id)->default_value; };
            if (!constraint_satisfied(p, c, def, &why)) mod_toml_fail("constraint defaults are invalid: " + why);
        } else if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            // This kind needs a newer format than the section itself, which opens at format 3.
            m.need_version(4, "requires_feature constraints require format_version 4");
            c.requires_feature = mod_req_string(*e, "requires_feature");
            if (!find_feature(p, c.requires_feature)) mod_toml_fail("requires_feature references unknown feature");
            c.requires_option = mod_len_string(*e, "requires_option", "");
            c.requires_value = mod_len_string(*e, "requires_value", "");
            if (c.requires_option.empty() != c.requires_value.empty())
                mod_toml_fail("requires_feature option constraint requires both requires_option and requires_value");
            // The option is looked up in the required feature, not in the feature that declares
            // the constraint.
            if (!c.requires_option.empty()) {
                const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
                if (!o) mod_toml_fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value))
                    mod_toml_fail("requires_feature references invalid option value");
            }
        } else {
            mod_toml_fail("unknown constraint kind");
        }
        p.constraints.push_back(std::move(c));
    }
}

// Requirements point at features of other packages. Those packages are not consulted here, so the
// foreign ids are checked for form alone, while the owning feature must exist in this package.
void manifest_read_requirements(ManifestRead& m) {
    ModPackage& p = m.pkg;
    if (!mod_toml_has(m.root, "requirement")) return;
    if (!m.feature_style) mod_toml_fail("requirements require explicit [[feature]] ownership");
    m.need_version(7, "requirements require format_version 7");
    for (const toml::value* e : mod_table_array(m.root, "requirement")) {
        manifest_known_keys(*e,
                            {"feature", "package", "requires_feature", "version", "when", "when_option", "when_value"},
                            "requirement has unknown field: ");
        ModFeatureRequirement r;
        r.feature = mod_req_string(*e, "feature");
        if (!find_feature(p, r.feature)) mod_toml_fail("requirement references unknown feature");
        r.package = mod_req_string(*e, "package");
        r.requires_feature = mod_req_string(*e, "requires_feature");
        // A missing version becomes "*", whereas an explicitly empty one is refused below.
        r.version = mod_len_string(*e, "version", "*");
        if (!valid_mod_id(r.package) || !valid_mod_id(r.requires_feature))
            mod_toml_fail("requirement references an invalid id");
        if (r.package == p.id)
            mod_toml_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        if (r.version.empty()) mod_toml_fail("requirement version is empty");
        r.conditions = manifest_read_conditions(m, *e, "requirement", r.feature);
        p.requirements.push_back(std::move(r));
    }
}

}  // namespace

// Runs the steps in a fixed order over one ManifestRead. Use out only after a true result: on
// failure it may hold a partly filled package.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error) {
    out = ModPackage();
    try {
        ModBytes bytes;
        std::string why;
        if (!read_file(path, bytes, &why)) mod_toml_fail(why);
        toml::value root = mod_toml_parse(std::string(bytes.begin(), bytes.end()), mod_path_text(path));
        out = ModPackage();
        // Overlay files and derived disc patches are resolved against this directory, so it must
        // be set before those steps and after out is reset.
        out.directory = path.parent_path();
        // m keeps references to root and out, so both must outlive it. The mere presence of a
        // feature key selects feature style for the whole manifest.
        ManifestRead m{root, out, mod_toml_has(root, "feature")};
        manifest_read_package_keys(m);
        manifest_read_targets(m);
        manifest_read_features(m);
        manifest_read_options(m);
        // Comes after the options, which resource conditions refer to, and before the overlays,
        // which look resources up by id.
        manifest_read_resources(m);
        manifest_read_constraints(m);
        manifest_read_requirements(m);
        manifest_read_patches(m);
        manifest_read_overlays(m);
        manifest_read_plugins(m);
        manifest_read_derived_discs(m);
        // Has to stay last, because it judges a feature by the plugins, resources, patches,
        // overlays and requirements collected above.
        manifest_host_only_rule(m);
        return true;
    } catch (const std::exception& e) {
        // The handler takes std::exception, so failures thrown by the standard library inside a
        // step are also reported through error with the path in front.
        set_error(error, mod_path_text(path) + ": " + e.what());
        return false;
    }
}

}  // namespace PSXVantroV4
