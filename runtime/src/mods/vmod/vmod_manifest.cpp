// The generic runtime's manifest.toml: a small line-based subset of TOML read
// with scanners of its own, so a package can only say what the records hold.
#include <charconv>
#include <fstream>

#include "common/text.h"
#include "mods/vmod/vmod_runtime.h"

namespace VantroMod {

namespace fs = std::filesystem;

// Turns a manifest into a Package, or refuses it with one message at the first problem.
// read_manifest cuts the comment from each line, where a # inside quotes stays and an escaped
// quote does not end the string, then passes [[name]] lines to Reader::header and the others to
// Reader::key. header appends a record and key fills the newest one; plugin keys wait in the
// Reader until settle_plugin hands them to their feature. Rules that need the whole file are left
// to check at the end. The value parsers and path helpers also serve code outside the manifest
// reader.
std::string strip_comment(std::string_view t) {
    bool quoted = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (quoted && c == '\\') ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == '#' && !quoted) return std::string(t.substr(0, i));
    }
    return std::string(t);
}

// Takes a quoted value and resolves five escapes; any other escape refuses it. out is cleared
// first and may hold a partial text on failure.
bool parse_string(std::string_view value, std::string& out) {
    out.clear();
    std::string v = text_trim(value);
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // In the four characters "a\" the backslash sits at index 2, and 2 + 2 >= 4 refuses it;
        // "a\"" has five and yields a followed by a quote.
        if (i + 2 >= v.size()) return false;  // the backslash would escape the closing quote
        switch (v[++i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;
        }
    }
    return true;
}

// Accepts one optional sign and decimal digits, nothing else. A number beyond 64 bits is refused
// through the from_chars error and leaves out unchanged.
bool parse_int(std::string_view value, int64_t& out) {
    std::string v = text_trim(value);
    size_t digits = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    if (v.size() == digits) return false;
    for (size_t i = digits; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    // from_chars understands a minus but not a plus, so the plus is stepped over.
    const char* first = v.data() + (v[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size();
}

bool parse_bool(std::string_view value, bool& out) {
    std::string v = text_trim(value);
    if (v != "true" && v != "false") return false;
    out = v == "true";
    return true;
}

// Splits "a/x, b/y" into "a/x" and "b/y". Each part needs exactly one slash with text on both
// sides, and an empty part, as after a trailing comma, refuses the whole list. On failure out may
// already hold the earlier parts.
bool parse_requirements(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    if (text.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        size_t a = part.find_first_not_of(" \t");
        if (a == std::string_view::npos) return false;
        part = part.substr(a, part.find_last_not_of(" \t") - a + 1);
        size_t slash = part.find('/');
        if (slash == 0 || slash == std::string_view::npos || slash + 1 == part.size() ||
            part.find('/', slash + 1) != std::string_view::npos)
            return false;
        out.emplace_back(part);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Looks at the path itself without following it; a path that does not exist is not a link.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Both paths are resolved before comparing, so links and ".." cannot hide where the path really
// ends. root must exist, while the tail of path may be missing. The root itself does not count as
// inside.
bool inside(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    fs::path r = fs::canonical(root, ec);
    if (ec) return false;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path rel = p.lexically_relative(r);
    // Compares a whole path component, so a folder named "..x" is still inside.
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

bool resource_is_directory(const Resource& r) { return r.format == "folder" || r.format == "directory"; }

// error may be null; otherwise the message starts with the option's label. The same rule judges a
// manifest's default in check.
bool validate_option_value(const Option& o, std::string_view value, std::string* error) {
    auto refuse = [&](const char* suffix) {
        if (error) *error = o.label + suffix;
        return false;
    };
    switch (o.type) {
    case OptionType::boolean:
        if (value != "true" && value != "false") return refuse(" must be true or false");
        return true;
    case OptionType::choice:
        for (const Choice& c : o.choices)
            if (c.value == value) return true;
        return refuse(" has an unknown choice");
    case OptionType::integer: {
        int64_t v = 0;
        // Steps count from min, not from zero: with min 5 and step 10, 15 passes and 20 fails
        // because (20 - 5) % 10 is 5. The step test must precede the remainder to avoid dividing
        // by zero, and 128 bits keep v - min from overflowing when min is very low.
        if (!parse_int(value, v) || o.step <= 0 || v < o.min || v > o.max ||
            (static_cast<__int128>(v) - o.min) % o.step != 0)
            return refuse(" is outside its allowed range");
        return true;
    }
    }
    return refuse(" is outside its allowed range");
}

namespace {

enum class Section { top, target, feature, option, choice, plugin, resource };

// Parsing state for one file. It writes straight into the caller's Package and message through
// references, so both must outlive it, and a refused manifest leaves the Package partly filled.
struct Reader {
    Reader(Package& package, std::string& message) : p(package), error(message) {}
    Package& p;
    std::string& error;
    Section section = Section::top;
    // A [[plugin]] block has no record of its own: its keys wait here because the feature that
    // owns it may be named after the id.
    std::string plugin_id, plugin_feature;
    size_t line = 0;

    bool fail(const std::string& message) {
        error = message;
        return false;
    }

    // Two empty strings mean no plugin is pending. The owner is sought among the features read so
    // far, so a feature must stand before the plugin that names it.
    bool settle_plugin() {
        if (plugin_id.empty() && plugin_feature.empty()) return true;
        Feature* owner = nullptr;
        for (Feature& f : p.features)
            if (f.id == plugin_feature) owner = &f;
        if (!owner || !valid_id(plugin_id)) return fail("plugin has an invalid feature or id");
        owner->plugins.push_back(plugin_id);
        plugin_id.clear();
        plugin_feature.clear();
        return true;
    }

    bool header(const std::string& name) {
        // Must come before anything else, or the next block's keys would overwrite a pending
        // plugin. The new record is not appended yet, so a plugin cannot belong to the feature
        // whose header follows it.
        if (!settle_plugin()) return false;
        if (name == "target") {
            p.targets.emplace_back();
            section = Section::target;
        } else if (name == "feature") {
            p.features.emplace_back();
            section = Section::feature;
        } else if (name == "option") {
            p.options.emplace_back();
            section = Section::option;
        } else if (name == "option.choice") {
            // A choice joins the latest option, and this test guarantees that one exists when key
            // takes back() of the list.
            if (p.options.empty()) return fail("option.choice appears before option");
            p.options.back().choices.emplace_back();
            section = Section::choice;
        } else if (name == "plugin") {
            section = Section::plugin;
        } else if (name == "resource" || name == "external_rom") {
            p.resources.emplace_back();
            section = Section::resource;
        } else {
            return fail("unsupported manifest section [[" + name + "]]");
        }
        return true;
    }

    // One key line; false leaves the field refusal to the caller.
    bool key(const std::string& k, const std::string& v) {
        std::string s;
        bool b = false;
        int64_t n = 0;
        auto str = [&](std::string& field) { return parse_string(v, field); };
        // The section decides which keys are known, and an unknown key refuses the manifest. No
        // header leads back to top, so the package's own keys must precede the first section. A
        // repeated key replaces the earlier value.
        switch (section) {
        case Section::top:
            // The comma expression stores the number only after the tests before it passed, and
            // gives true for the && chain; channel and size use the same form.
            if (k == "format_version") return parse_int(v, n) && n == 1 && (p.format_version = 1, true);
            if (k == "id") return str(p.id);
            if (k == "name") return str(p.name);
            if (k == "version") return str(p.version);
            if (k == "author") return str(p.author);
            if (k == "description") return str(p.description);
            if (k == "license") return str(p.license);
            // This key and save_compatibility are checked but not stored.
            if (k == "resolver") return parse_string(v, s) && s == "declarative";
            if (k == "save_compatibility") return parse_string(v, s);
            return false;
        case Section::target: {
            Target& t = p.targets.back();
            if (k == "game_id") return str(t.game_id);
            if (k == "rom_sha256") return str(t.rom_sha256);
            return false;
        }
        case Section::feature: {
            Feature& f = p.features.back();
            if (k == "id") return str(f.id);
            if (k == "name") return str(f.name);
            if (k == "description") return str(f.description);
            if (k == "group") return str(f.group);
            if (k == "requires") return parse_string(v, s) && parse_requirements(s, f.requires_);
            if (k == "channel")
                return parse_string(v, s) && (s == "stable" || s == "experimental" || s == "developer") &&
                    (f.channel = s, true);
            if (k == "default_enabled") return parse_bool(v, f.default_enabled);
            return false;
        }
        case Section::option: {
            Option& o = p.options.back();
            if (k == "feature") return str(o.feature);
            if (k == "id") return str(o.id);
            if (k == "label") return str(o.label);
            if (k == "description") return str(o.description);
            if (k == "group") return str(o.group);
            if (k == "type") {
                if (!parse_string(v, s)) return false;
                if (s == "boolean") o.type = OptionType::boolean;
                else if (s == "choice") o.type = OptionType::choice;
                else if (s == "integer") o.type = OptionType::integer;
                else return false;
                return true;
            }
            // Tries a quoted string, then a boolean, then an integer, and keeps text in each case:
            // a bare +05 becomes "5", while a quoted "+05" stays as written. Whether it suits the
            // type is left to check, since type may follow on a later line.
            if (k == "default") {
                if (parse_string(v, s)) o.default_value = s;
                else if (parse_bool(v, b)) o.default_value = b ? "true" : "false";
                else if (parse_int(v, n)) o.default_value = std::to_string(n);
                else return false;
                return true;
            }
            if (k == "min") return parse_int(v, o.min);
            if (k == "max") return parse_int(v, o.max);
            if (k == "step") return parse_int(v, o.step);
            return false;
        }
        case Section::choice: {
            Choice& c = p.options.back().choices.back();
            if (k == "value") return str(c.value);
            if (k == "label") return str(c.label);
            return false;
        }
        case Section::plugin:
            if (k == "id") return str(plugin_id);
            if (k == "feature") return str(plugin_feature);
            return false;
        case Section::resource: {
            Resource& r = p.resources.back();
            if (k == "feature") return str(r.feature);
            if (k == "id") return str(r.id);
            if (k == "label") return str(r.label);
            if (k == "description") return str(r.description);
            if (k == "format") return str(r.format);
            if (k == "sha256") return str(r.sha256);
            if (k == "file_patterns") return str(r.file_patterns);
            if (k == "file_description") return str(r.file_description);
            // Zero is refused when written out, so a size of 0 in the record means that the
            // manifest gave none.
            if (k == "size") return parse_int(v, n) && n > 0 && (r.size = n, true);
            if (k == "required") return parse_bool(v, r.required);
            return false;
        }
        }
        return false;
    }

    // Runs once after the last line, because an option or resource may name a feature declared
    // further down. It also fills defaults for file resources, so it changes the Package as well
    // as judging it.
    bool check() {
        // The version must pass the id rule as well, because installed versions are kept in
        // folders named after it.
        if (p.format_version != 1 || !valid_id(p.id) || !valid_id(p.version) || p.name.empty() || p.targets.empty() ||
            p.features.empty())
            return fail("manifest is missing required package fields");
        for (const Target& t : p.targets)
            if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return fail("manifest has an invalid target");
        for (size_t i = 0; i < p.features.size(); ++i) {
            const Feature& f = p.features[i];
            bool duplicate = false;
            for (size_t j = 0; j < i; ++j) duplicate = duplicate || p.features[j].id == f.id;
            if (!valid_id(f.id) || duplicate || f.name.empty())
                return fail("manifest has an invalid or duplicate feature");
        }
        for (size_t i = 0; i < p.options.size(); ++i) {
            const Option& o = p.options[i];
            bool duplicate = false;
            // An id has to be unique within its feature only: two features may each have an option
            // called "volume".
            for (size_t j = 0; j < i; ++j)
                duplicate = duplicate || (p.options[j].feature == o.feature && p.options[j].id == o.id);
            if (!find_feature(p, o.feature) || !valid_id(o.id) || o.label.empty() || duplicate)
                return fail("manifest has an invalid option");
            // The refusal text is already written by the validator. An integer option without a
            // default line fails here, since default_value starts as "false" and that is no
            // number.
            if (!validate_option_value(o, o.default_value, &error)) return false;
            if (o.type == OptionType::choice) {
                bool valid = !o.choices.empty();
                for (const Choice& c : o.choices) valid = valid && !c.value.empty() && !c.label.empty();
                if (!valid) return fail("choice option has no valid choices");
            }
        }
        for (size_t i = 0; i < p.resources.size(); ++i) {
            Resource& r = p.resources[i];
            bool duplicate = false;
            for (size_t j = 0; j < i; ++j)
                duplicate = duplicate || (p.resources[j].feature == r.feature && p.resources[j].id == r.id);
            if (!find_feature(p, r.feature) || !valid_id(r.id) || r.label.empty() || duplicate)
                return fail("manifest has an invalid resource");
            if (!r.sha256.empty() && !valid_sha256(r.sha256)) return fail("manifest has an invalid resource sha256");
            if (!r.format.empty() && r.format != "file" && !resource_is_directory(r))
                return fail("resource format must be file or directory");
            // Leaves the loop body early for directories, so the file pattern and description
            // defaults below apply to files alone.
            if (resource_is_directory(r)) {
                if (!r.sha256.empty()) return fail("directory resources cannot declare a file hash");
                continue;
            }
            if (r.file_patterns.empty()) r.file_patterns = "*";
            if (r.file_description.empty()) r.file_description = "Owner resource";
        }
        return true;
    }
};

}  // namespace

// out should be a fresh Package: records are appended to its lists, and fields that the manifest
// omits keep the value they had.
bool read_manifest(const fs::path& path, Package& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open manifest: " + path_utf8(path);
        return false;
    }
    Reader r{out, error};
    std::string raw;
    while (std::getline(in, raw)) {
        ++r.line;
        std::string t = text_trim(strip_comment(raw));
        if (t.empty()) continue;
        // Four characters at least, so the opening and closing brackets cannot overlap as they
        // would in "[[]". A single-bracket header falls through and is refused for want of an
        // equals sign.
        if (t.size() >= 4 && t.compare(0, 2, "[[") == 0 && t.compare(t.size() - 2, 2, "]]") == 0) {
            if (!r.header(text_trim(std::string_view(t).substr(2, t.size() - 4)))) return false;
            continue;
        }
        // The first equals sign divides the line, so later ones belong to the value.
        size_t eq = t.find('=');
        if (eq == std::string::npos) return r.fail("invalid manifest line " + std::to_string(r.line));
        std::string k = text_trim(std::string_view(t).substr(0, eq));
        if (!r.key(k, text_trim(std::string_view(t).substr(eq + 1))))
            return r.fail("invalid or unsupported manifest field '" + k + "' on line " + std::to_string(r.line));
    }
    // A plugin in the last block has no header after it to settle it, so that happens here, before
    // the whole is checked.
    return r.settle_plugin() && r.check();
}

// A path built from a u8string is read as UTF-8 on every platform, while a plain string would
// follow the system's narrow encoding on Windows.
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The inverse of utf8_path. The characters are copied one by one because a u8string does not
// convert to std::string.
std::string path_utf8(const fs::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace VantroMod
