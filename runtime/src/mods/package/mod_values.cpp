/*
 * Holds the value rules shared by the package code: turning words into enums, checking ids,
 * versions, option values and paths, finding entries in a package or catalog, and reading and
 * hashing bytes. The parsers report success by their bool, and their output is meant to be used
 * only then. compare_semver underlies both version_satisfies and the choice of version in
 * find_selected, while valid_option_value and constraint_satisfied share parse_canonical_int64, so
 * a change to either base affects both users. The lookups return pointers into the package or
 * catalog passed in, with null for not found.
 */
#include "mods/package/mod_package.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

#include "common/text.h"
#include "platform/plat_file_read.h"
#include "psx_digest.h"

namespace PSXVantroV4 {

namespace {

// N is deduced from the array, so a table can grow without a separate count. Matching is exact and
// case-sensitive, and out is left untouched when nothing matches.
template <class E, size_t N>
bool mod_lookup_word(const std::pair<const char*, E> (&values)[N], std::string_view text, E& out) {
    for (const auto& [name, value] : values)
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

bool mod_is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A value other than the two tested reads as "stable".
std::string mod_channel_name(ModChannel channel) {
    if (channel == ModChannel::experimental) return "experimental";
    if (channel == ModChannel::developer) return "developer";
    return "stable";
}

bool mod_channel_from_name(std::string_view text, ModChannel& out) {
    static const std::pair<const char*, ModChannel> values[] = {{"stable", ModChannel::stable},
                                                                {"experimental", ModChannel::experimental},
                                                                {"developer", ModChannel::developer}};
    return mod_lookup_word(values, text, out);
}

bool parse_value_encoding(std::string_view text, ModValueEncoding& out) {
    static const std::pair<const char*, ModValueEncoding> values[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32}};
    return mod_lookup_word(values, text, out);
}

bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out) {
    static const std::pair<const char*, ModIntegerPredicateOp> values[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
    return mod_lookup_word(values, text, out);
}

const char* mod_target_name(ModPatchTarget target) {
    if (target == ModPatchTarget::disc_raw) return "disc_raw";
    if (target == ModPatchTarget::disc_user) return "disc_user";
    return "main_exe";
}

// Width in bytes of the patched field. The lui/ori pair takes 8 because it is two 4-byte
// instructions, although it carries one 32-bit value.
uint64_t value_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 1;
}

// Limits the value, not the field: the 8-byte lui/ori pair shares the 32-bit maximum with u32le,
// since each instruction holds 16 of its bits.
uint64_t value_encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 0xFF;
    case ModValueEncoding::u16le: return 0xFFFF;
    default: return 0xFFFFFFFFu;
    }
}

// From 1 to 96 characters of lower-case letters, digits, '-', '.' and '_', with no dot at either
// end. So "my.mod_1" passes, while "My.mod" and ".mod" do not.
bool valid_mod_id(std::string_view text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || mod_is_digit(c) || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// Upper-case digits are refused, so one digest has one spelling and can be compared as text.
bool valid_lower_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!(mod_is_digit(c) || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool valid_web_url(std::string_view text) { return text.substr(0, 8) == "https://" || text.substr(0, 7) == "http://"; }

namespace {
// One run of digits ended by '.' (taken) or the end of the core.
bool semver_number(std::string_view core, size_t& pos, int64_t& out, bool need_dot) {
    // pos moves forward only past what was read, so consecutive calls walk through the core. For
    // "1.2.3" it goes 0, 2, 4 and ends at 5.
    size_t start = pos;
    while (pos < core.size() && mod_is_digit(core[pos])) ++pos;
    // No digits at all, as in "1..3" or an empty core.
    if (pos == start) return false;
    auto [p, ec] = std::from_chars(core.data() + start, core.data() + pos, out);
    // A number too large for int64_t is refused here, not wrapped.
    if (ec != std::errc() || p != core.data() + pos) return false;
    if (need_dot) {
        if (pos >= core.size() || core[pos] != '.') return false;
        ++pos;
    }
    return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty. The version names a
// folder of mods/installed, so nothing else may pass.
bool semver_identifiers(std::string_view text) {
    if (text.empty()) return false;
    size_t run = 0;
    for (char c : text) {
        if (c == '.') {
            // A dot with no characters before it, as in ".a" or "a..b". The final test on run
            // catches the trailing dot of "a.".
            if (run == 0) return false;
            run = 0;
        } else if (mod_is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
            run++;
        } else {
            return false;
        }
    }
    return run > 0;
}

// The pre-release, then an optional '+' and the build metadata. A bare '-'
// (an empty pre-release) stays a version, as it always was.
bool semver_suffix_valid(std::string_view text) {
    if (text.empty()) return true;
    const size_t plus = text.find('+');
    if (plus == std::string_view::npos) return semver_identifiers(text);
    // Split at the first '+'. Both sides must be non-empty, and a second '+' fails because
    // semver_identifiers does not accept that character. So "rc.1+b5" passes and "rc.1+" does not.
    return semver_identifiers(text.substr(0, plus)) && semver_identifiers(text.substr(plus + 1));
}
}  // namespace

// Splits at the first '-', so later dashes belong to the suffix: "1.2.3-rc-1" has the core "1.2.3"
// and the prerelease "rc-1". The fields may be partly filled when valid is false, so test valid
// before using them.
SemanticVersion parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        core = text.substr(0, dash);
        v.prerelease = std::string(text.substr(dash + 1));
    }
    size_t pos = 0;
    // A lone '.' after the patch number is refused: "1.2.3." is no version.
    v.valid = semver_number(core, pos, v.major, true) && semver_number(core, pos, v.minor, true) &&
        semver_number(core, pos, v.patch, false) && pos == core.size() &&
        (dash == std::string_view::npos || semver_suffix_valid(text.substr(dash + 1)));
    return v;
}

int compare_semver(std::string_view a, std::string_view b) {
    SemanticVersion va = parse_semver(a), vb = parse_semver(b);
    // If either text is not a version, both are compared as plain bytes, so the caller still gets
    // an answer of -1, 0 or 1.
    if (!va.valid || !vb.valid) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    // The numbers are compared as numbers, so 1.10.0 ranks above 1.9.0, which byte order would
    // reverse.
    if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
    // With equal numbers, the one without a prerelease is the newer: 1.0.0 ranks above 1.0.0-rc.
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    int c = va.prerelease.compare(vb.prerelease);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool version_satisfies(std::string_view version, std::string_view range) {
    // An empty range accepts any version. The test must come first, since the later ones read
    // range[0].
    if (range.empty()) return true;
    // The two-character operators go before '>' and '<'. Otherwise ">=1.0.0" would be taken as '>'
    // with "=1.0.0" as its version.
    if (range.substr(0, 2) == ">=") return compare_semver(version, range.substr(2)) >= 0;
    if (range.substr(0, 2) == "<=") return compare_semver(version, range.substr(2)) <= 0;
    if (range == "*") return true;
    if (range[0] == '>') return compare_semver(version, range.substr(1)) > 0;
    if (range[0] == '<') return compare_semver(version, range.substr(1)) < 0;
    if (range[0] == '^') {
        SemanticVersion v = parse_semver(version), r = parse_semver(range.substr(1));
        // Same major number and not older than the bound: "^1.2.0" accepts 1.5.0 but refuses 2.0.0
        // and 1.1.9. Both sides must be valid, as the major numbers mean nothing otherwise.
        return v.valid && r.valid && v.major == r.major && compare_semver(version, range.substr(1)) >= 0;
    }
    // With no operator the texts must be identical; the versions are not parsed.
    return version == range;
}

bool parse_canonical_int64(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || p != text.data() + text.size()) return false;
    // Writing the number back and comparing refuses other spellings: "007" parses as 7 but is not
    // "7", and "-0" comes back as "0". Each number thus has one accepted text. out has already
    // been set by then, even when the result is false.
    return std::to_string(out) == text;
}

// Separators are removed before pairing, so they may fall anywhere: "DE A_D" gives the two bytes
// DE AD. Empty text succeeds with no bytes. After a bad digit, out still holds the bytes decoded
// before it.
bool parse_hex_bytes(std::string_view text, ModBytes& out) {
    out.clear();
    std::string digits;
    for (char c : text)
        if (c != '_' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') digits += c;
    if (digits.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (mod_is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string hex_bytes(const ModBytes& bytes) { return text_hex(bytes.data(), bytes.size()); }

// Tells whether 8 bytes are a lui and an ori that build one constant in the same register. The
// caller must supply all 8, because no length is passed.
bool mips_lui_ori_linked(const uint8_t* p) {
    uint32_t w0 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint32_t w1 = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    // The register lui writes. Register 0 is refused because it discards writes, and ori must both
    // read and write the same one. For register 8 the words are 0x3C08 and 0x3508 in their upper
    // halves, with the constant's parts in the lower halves.
    uint32_t r = (w0 >> 16) & 31;
    return (w0 >> 26) == 0x0F && ((w0 >> 21) & 31) == 0 && r != 0 && (w1 >> 26) == 0x0D && ((w1 >> 21) & 31) == r &&
        ((w1 >> 16) & 31) == r;
}

// The pointer refers into package.features, so it lasts only as long as that vector is left
// unchanged.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id) {
    for (const auto& f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

// An option id is looked up within its feature, so two features may use the same option id.
const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id) {
    for (const auto& o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, std::string_view feature_id, std::string_view resource_id) {
    for (const auto& r : package.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

// Finds the package a selection stands for, or null when the catalog has none.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                const ModSelection& selection) {
    auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        auto v = it->second.find(selection.version);
        // A pinned version that is missing gives null. No other version takes its place, so a
        // caller sees the selection as unavailable.
        return v == it->second.end() ? nullptr : &v->second;
    }
    const ModPackage* best = nullptr;
    for (const auto& [version, package] : it->second)
        if (!best || compare_semver(version, best->version) > 0) best = &package;
    return best;
}

bool mod_is_legacy_package(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

namespace {

// Accepts "none", a wheel direction where allowed, or a key or mouse button with a number in its
// range.
bool binding_token_valid(std::string_view t, bool allow_wheel) {
    if (t.empty() || t.size() > 23) return false;
    if (t == "none") return true;
    if (t == "wheel:up" || t == "wheel:down") return allow_wheel;
    auto number = [](std::string_view n, int lo, int hi) {
        // Refusing a leading zero rules out 0 itself and second spellings such as "key:07". At
        // most three digits keep v at 999 or below, so the sum cannot overflow.
        if (n.empty() || n.size() > 3 || n[0] == '0') return false;
        int v = 0;
        for (char c : n) {
            if (!mod_is_digit(c)) return false;
            v = v * 10 + (c - '0');
        }
        return v >= lo && v <= hi;
    };
    // Both ends are included: "key:511" passes and "key:512" does not.
    if (t.substr(0, 4) == "key:") return number(t.substr(4), 1, 511);
    if (t.substr(0, 6) == "mouse:") return number(t.substr(6), 1, 5);
    return false;
}

}  // namespace

bool valid_option_value(const ModOption& option, std::string_view text) {
    switch (option.type) {
    case ModOptionType::boolean: return text == "true" || text == "false";
    case ModOptionType::choice:
        for (const auto& c : option.choices)
            if (c.value == text) return true;
        return false;
    case ModOptionType::integer: {
        int64_t v;
        // The step is tested here because the remainder below would divide by zero. v >= min also
        // has to hold first, so that the unsigned difference is the true distance. With min -10
        // and step 5, the value 5 is 15 away and passes, while 7 is 17 away and fails.
        if (!parse_canonical_int64(text, v) || v < option.min || v > option.max || option.step <= 0) return false;
        // The distance is taken unsigned so a full-range option cannot overflow.
        return (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0;
    }
    case ModOptionType::decimal: {
        // The word is a value only for an option whose own default is that word.
        if (text == "default") return option.default_value == "default";
        // The leading digit keeps out what strtod would otherwise take: blanks, signs, "inf" and
        // "nan". It also refuses ".5", which must be written "0.5".
        if (text.empty() || text.size() > 32 || !mod_is_digit(text[0])) return false;
        // strtod needs a terminating zero, which a string_view does not promise.
        std::string s(text);
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // The whole text must be used up, so "1.5x" fails. A number too large, such as "1e999",
        // becomes infinite and fails too.
        if (end != s.c_str() + s.size() || !std::isfinite(d)) return false;
        return d >= double(option.min) && d <= double(option.max);
    }
    case ModOptionType::binding: {
        // Only the part before the first zero byte is judged.
        std::string_view t = text.substr(0, text.find('\0'));
        int tokens = 0;
        size_t start = 0;
        while (true) {
            size_t comma = t.find(',', start);
            std::string_view token = t.substr(start, comma == std::string_view::npos ? t.npos : comma - start);
            // One to three tokens, each of them valid. "key:30,mouse:1" has two and passes. Empty
            // text or a trailing comma yields an empty token, which binding_token_valid refuses.
            if (++tokens > 3 || !binding_token_valid(token, option.allow_wheel)) return false;
            if (comma == std::string_view::npos) return true;
            start = comma + 1;
        }
    }
    }
    return false;
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* error) {
    // Another kind counts as not satisfied, and no message is set.
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    auto name = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    // Checking neighbours is enough, because order carries over from pair to pair. For
    // nondecreasing, 10, 20, 15 passes the first pair and fails at 20 and 15, the two named in the
    // message. With fewer than two options there is nothing to compare and the result is true.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& a = constraint.options[i - 1];
        const std::string& b = constraint.options[i];
        int64_t va, vb;
        std::string ta = value_of(a);
        std::string tb = value_of(b);
        if (!parse_canonical_int64(ta, va) || !parse_canonical_int64(tb, vb)) {
            set_error(error, "constraint references a non-integer value");
            return false;
        }
        bool up = constraint.direction == ModConstraintDirection::nondecreasing;
        if (up ? va > vb : va < vb) {
            set_error(
                error,
                name(a) + (up ? " must be less than or equal to " : " must be greater than or equal to ") + name(b));
            return false;
        }
    }
    return true;
}

bool read_file(const std::filesystem::path& path, ModBytes& bytes, std::string* error) {
    // The limit is 256 MiB (268435456 bytes).
    const PlatFileRead r = plat_file_read_all(path.c_str(), &bytes, {.max_bytes = 268435456});
    switch (r.status) {
    case PlatFileRead::ok: return true;
    case PlatFileRead::cannot_open: set_error(error, "cannot open " + mod_path_text(path)); break;
    case PlatFileRead::not_regular:
        set_error(error,
                  mod_path_text(path) + (S_ISDIR(r.mode) ? " is a folder, not a file" : " is not a regular file"));
        break;
    case PlatFileRead::too_large: set_error(error, "archive is too large"); break;
    case PlatFileRead::read_failed: set_error(error, "cannot read " + mod_path_text(path)); break;
    }
    return false;
}

std::string sha256_hex(const void* data, size_t size) {
    // A SHA-256 digest is 32 bytes, so the buffer and the range below must agree on that size.
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    return hex_bytes(ModBytes(digest, digest + 32));
}

std::string fingerprint_text(std::string_view text) { return sha256_hex(text.data(), text.size()); }

void set_error(std::string* error, const std::string& message) {
    // A null error means the caller wants no message. The address test skips assigning a string to
    // itself when a caller passes its own error text back in.
    if (error && error != &message) *error = message;
}

// Accepts a relative name whose elements stay inside the folder, with '/' and '\\' both as
// separators. The first tests refuse absolute names and drive letters such as "C:".
bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return false;
    // The elements left after resolving "." and "..". For "a/../b", a is added, removed again, and
    // b remains, so the name passes. "../b" has nothing to remove and is refused.
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (true) {
        size_t sep = name.find_first_of("/\\", start);
        std::string_view e = name.substr(start, sep == std::string_view::npos ? name.npos : sep - start);
        if (e == "..") {
            // An element followed by ".." cancels out; a ".." with nothing to cancel leaves the folder.
            if (kept.empty() || kept.back().empty()) return false;
            kept.pop_back();
        } else if (e != ".") {
            kept.push_back(e);
        }
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    // Nothing left, as in "." or "a/..", names the folder itself and not an entry in it.
    if (kept.empty()) return false;
    for (auto e : kept)
        if (e.empty()) return false;
    return true;
}

// An empty path means refused. Stricter than safe_archive_name about "..": one anywhere is
// refused, so "a/../b" fails here though it passes there.
std::filesystem::path relative_status_file(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return {};
    std::filesystem::path p(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    // The backslash is tested on the text, since on POSIX systems the path class treats it as an
    // ordinary character and sees no root.
    if (p.has_root_name() || p.has_root_directory() || text[0] == '\\') return {};
    if (text.size() >= 2 && text[1] == ':') return {};
    for (const auto& e : p)
        if (e == "..") return {};
    size_t start = 0;
    while (true) {  // backslash elements too, since packages are written on any platform
        size_t sep = text.find_first_of("/\\", start);
        if (text.substr(start, sep == std::string_view::npos ? text.npos : sep - start) == "..") return {};
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return p;
}

// Gives the path as UTF-8 bytes on any platform, for messages and for the sources written to the
// state file. The copy is needed because u8string has its own character type.
std::string mod_path_text(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace PSXVantroV4
