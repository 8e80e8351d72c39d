// manifest.toml: guarded patches with their value sources, resources, disc
// overlays, plugins, derived discs and the host-only feature rule.
#include "mods/package/mod_manifest.h"

#include <limits>

namespace PSXVantroV4 {

namespace {

// Bytes per CD sector: 2352 in a raw sector and 2048 of user data. manifest_read_patches picks one
// of them by patch target to find sector boundaries.
constexpr uint64_t sector_raw = 2352;
constexpr uint64_t sector_user = 2048;

// min + addend and max + addend must both fit the encoding.
bool manifest_range_fits(const ModOption& o, int64_t addend, ModValueEncoding enc) {
    int64_t lo, hi;
    // The builtins return true on overflow, so a sum that does not fit int64_t counts as out of
    // range.
    if (__builtin_add_overflow(o.min, addend, &lo) || __builtin_add_overflow(o.max, addend, &hi)) return false;
    // Testing lo alone for a negative value is enough, since integer options have min <= max and
    // so hi >= lo. For an encoding whose maximum is 255, a range of 0 to 255 fits with addend 0,
    // but fails with addend 1 (hi is 256) and with addend -1 (lo is -1).
    return lo >= 0 && uint64_t(hi) <= value_encoding_max(enc);
}

// Returns null both for an unknown id and for an option of another type, so callers report the two
// cases with one message.
const ModOption* manifest_integer_option(const ModPackage& p, const std::string& feature, const std::string& id) {
    const ModOption* o = find_option(p, feature, id);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Describes a patch whose replacement bytes come from an option value. The caller must already
// have set the patch's feature, target, location and expected bytes, since the checks here depend
// on them.
void manifest_replace_from(const ManifestRead& m, ModPatch& patch, const toml::value& e) {
    m.need_version(2, "replace_from requires format_version 2");
    const toml::value& rf = mod_req_table(e, "replace_from");
    manifest_known_keys(rf, {"option", "encoding", "offset", "addend", "omit_when_default"},
                        "replace_from has unknown field: ");
    patch.replace_from_option = mod_req_string(rf, "option");
    std::string encoding = mod_req_string(rf, "encoding");
    patch.replace_from_offset = mod_len_int(rf, "offset", 0);
    if (patch.replace_from_offset < 0) mod_toml_fail("replace_from offset must not be negative");
    patch.replace_from_addend = mod_len_int(rf, "addend", 0);
    patch.omit_when_default = mod_len_bool(rf, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding))
        mod_toml_fail("replace_from encoding is unsupported");
    bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // The base feature needs format 2, but these two additions need format 3, hence a second
    // version test once the encoding is known.
    if ((mips || patch.omit_when_default) && m.version() < 3)
        mod_toml_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = manifest_integer_option(m.pkg, patch.feature, patch.replace_from_option);
    if (!o) mod_toml_fail("replace_from must reference a same-feature integer option");
    uint64_t off = uint64_t(patch.replace_from_offset), width = value_encoding_width(patch.replace_from_encoding);
    // off is compared with the size first so that the unsigned subtraction cannot wrap. With 8
    // expected bytes, offset 4 and width 4 fit, while offset 6 leaves 2 bytes and is refused.
    if (off > patch.expected.size() || patch.expected.size() - off < width)
        mod_toml_fail("replace_from value exceeds expected byte range");
    // Checks both ends of the option's range now, so no value within the declared bounds can fall
    // outside the encoding later.
    if (!manifest_range_fits(*o, patch.replace_from_addend, patch.replace_from_encoding))
        mod_toml_fail("replace_from option range/addend does not fit encoding");
    if (mips) {
        // A LUI/ORI pair is two 4-byte instructions, hence exactly 8 expected bytes on a 4-byte
        // boundary. This test must precede the register check, which is handed a bare pointer
        // without a length.
        if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || off != 0 ||
            patch.replace_from_addend != 0 || patch.location % 4 != 0)
            mod_toml_fail(
                "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
                "offset zero without an addend");
        if (!mips_lui_ori_linked(patch.expected.data()))
            mod_toml_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Reads a patch that changes several separate parts of its expected range. The caller has already
// seen that the fields key exists, so the lookup below is dereferenced directly.
void manifest_sparse_fields(const ManifestRead& m, ModPatch& patch, const toml::value& e) {
    m.need_version(4, "sparse patch fields require format_version 4");
    const toml::value& list = *mod_toml_get(e, "fields");
    if (!list.is_array()) mod_toml_fail("key \"fields\" must be an array");
    if (list.as_array().empty()) mod_toml_fail("sparse patch fields must not be empty");
    // Holds the (offset, length) ranges taken by earlier fields, so that no two fields write the
    // same byte.
    std::vector<std::pair<uint64_t, uint64_t>> claimed;
    auto claim = [&](uint64_t at, uint64_t len) {
        // Ranges are half-open, so neighbours may touch. After a claim of 4 bytes at 0, a claim at
        // 4 passes because 4 < 4 is false, while 4 bytes at 2 are refused. The sums cannot
        // overflow, since a field is claimed only after it was found to lie inside the expected
        // bytes.
        for (const auto& [o, l] : claimed)
            if (at < o + l && o < at + len) mod_toml_fail("sparse patch fields overlap");
        claimed.push_back({at, len});
    };
    for (const toml::value& f : list.as_array()) {
        if (!f.is_table()) mod_toml_fail("key \"fields\" must be an array of tables");
        manifest_known_keys(f, {"offset", "option", "encoding", "addend", "replace"},
                            "sparse patch field has unknown field: ");
        ModPatchField field;
        int64_t offset = mod_len_int(f, "offset", 0);
        if (offset < 0) mod_toml_fail("sparse patch field offset must not be negative");
        field.offset = uint64_t(offset);
        bool literal = mod_toml_has(f, "replace");
        // Any one of the option-related keys marks the field as dynamic, so replace combined with
        // a stray addend is refused and not silently ignored.
        bool dynamic = mod_toml_has(f, "option") || mod_toml_has(f, "encoding") || mod_toml_has(f, "addend");
        // Equal flags mean either both forms or neither, and both cases are errors.
        if (literal == dynamic)
            mod_toml_fail("sparse patch field requires exactly one of literal replace or option encoding");
        uint64_t len;
        if (literal) {
            if (!parse_hex_bytes(mod_req_string(f, "replace"), field.replace) || field.replace.empty())
                mod_toml_fail("sparse patch literal field must be non-empty hex");
            len = field.replace.size();
        } else {
            // Needed because a lone option, encoding or addend is enough to get here.
            if (!mod_toml_has(f, "option") || !mod_toml_has(f, "encoding"))
                mod_toml_fail("sparse dynamic field requires option and encoding");
            field.option = mod_req_string(f, "option");
            if (!parse_value_encoding(mod_req_string(f, "encoding"), field.encoding))
                mod_toml_fail("sparse dynamic field encoding is unsupported");
            field.addend = mod_len_int(f, "addend", 0);
            const ModOption* o = manifest_integer_option(m.pkg, patch.feature, field.option);
            if (!o) mod_toml_fail("sparse dynamic field must reference a same-feature integer option");
            if (!manifest_range_fits(*o, field.addend, field.encoding))
                mod_toml_fail("sparse dynamic field option range/addend does not fit encoding");
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The general bounds check for the field comes further down, so this one carries
                // its own. The offset and the remaining 8 bytes are tested before data() + offset
                // is formed and read.
                bool ok = field.addend == 0 && patch.target == ModPatchTarget::main_exe &&
                    (patch.location + field.offset) % 4 == 0 && field.offset <= patch.expected.size() &&
                    patch.expected.size() - field.offset >= 8 &&
                    mips_lui_ori_linked(patch.expected.data() + field.offset);
                if (!ok)
                    mod_toml_fail(
                        "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without "
                        "an addend");
            }
            len = value_encoding_width(field.encoding);
        }
        // Applies to literal and dynamic fields alike. Comparing the offset first keeps the
        // subtraction from wrapping.
        if (field.offset > patch.expected.size() || patch.expected.size() - field.offset < len)
            mod_toml_fail("sparse patch field exceeds expected guard");
        // Only the 16-bit immediates of the two instructions are claimed; in little-endian MIPS
        // code they are the first two bytes of each word. A pair at offset 8 claims bytes 8-9 and
        // 12-13, so another field may still cover bytes 10-11.
        if (!literal && field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            claim(field.offset, 2);
            claim(field.offset + 4, 2);
        } else {
            claim(field.offset, len);
        }
        patch.fields.push_back(std::move(field));
    }
}

// Adds an optional numeric comparison on an integer option, separate from the equality conditions
// in patch.conditions. Without the key, the patch's when_integer fields stay as constructed.
void manifest_when_integer(const ManifestRead& m, ModPatch& patch, const toml::value& e) {
    if (!mod_toml_has(e, "when_integer")) return;
    m.need_version(4, "when_integer requires format_version 4");
    const toml::value& w = mod_req_table(e, "when_integer");
    manifest_known_keys(w, {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.has_when_integer = true;
    patch.when_integer_option = mod_req_string(w, "option");
    if (!parse_integer_predicate_op(mod_req_string(w, "op"), patch.when_integer_op))
        mod_toml_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = mod_req_int(w, "value");
    const ModOption* o = manifest_integer_option(m.pkg, patch.feature, patch.when_integer_option);
    if (!o) mod_toml_fail("when_integer must reference a same-feature integer option");
    // The bounds themselves are allowed as comparison values.
    if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
        mod_toml_fail("when_integer value is outside option bounds");
    bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // For eq and ne the value must be one the option can actually take. With min 0 and step 5, eq
    // 7 is refused because 7 % 5 is 2, while lt 7 is accepted as a plain threshold. The step test
    // comes first to keep the modulo from dividing by zero.
    if (equality && (o->step <= 0 || (uint64_t(patch.when_integer_value) - uint64_t(o->min)) % uint64_t(o->step) != 0))
        mod_toml_fail("when_integer equality value is not selectable");
}

}  // namespace

// Builds each patch in dependency order: owner, target, location and expected bytes first, then
// the replacement source, whose checks use those values, and finally the conditions. Options must
// have been read before.
void manifest_read_patches(ManifestRead& m) {
    for (const toml::value* e : mod_table_array(m.root, "patch")) {
        ModPatch patch;
        patch.feature = m.owner(*e);
        if (!find_feature(m.pkg, patch.feature)) mod_toml_fail("patch references unknown feature");
        std::string target = mod_req_string(*e, "target");
        if (target == "main_exe") patch.target = ModPatchTarget::main_exe;
        else if (target == "disc_raw" || target == "disc") patch.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") patch.target = ModPatchTarget::disc_user;
        else mod_toml_fail("patch target must be main_exe, disc_raw, or disc_user");
        bool disc = patch.target != ModPatchTarget::main_exe;
        // The key depends on the target: disc patches give an offset, main_exe patches an address.
        // The value is read as signed so that a negative one can be refused before the cast.
        int64_t location = mod_req_int(*e, disc ? "offset" : "address");
        if (location < 0) mod_toml_fail(disc ? "patch offset is negative" : "patch address is negative");
        patch.location = uint64_t(location);
        if (!parse_hex_bytes(mod_req_string(*e, "expected"), patch.expected) || patch.expected.empty())
            mod_toml_fail("patch expected must be non-empty hex");
        // Adding the presence flags counts the sources, so 0 and 2 or more are both caught by the
        // single comparison below.
        int sources = mod_toml_has(*e, "replace") + mod_toml_has(*e, "replace_from") + mod_toml_has(*e, "fields");
        if (sources != 1) mod_toml_fail("patch requires exactly one of replace, replace_from, or fields");
        if (mod_toml_has(*e, "replace")) {
            // expected is known to be non-empty here, so equal length also rules out an empty
            // replace.
            if (!parse_hex_bytes(mod_req_string(*e, "replace"), patch.replace) ||
                patch.replace.size() != patch.expected.size())
                mod_toml_fail("patch expected/replace must be equal-length non-empty hex");
        } else if (mod_toml_has(*e, "replace_from")) {
            manifest_replace_from(m, patch, *e);
        } else {
            manifest_sparse_fields(m, patch, *e);
        }
        uint64_t len = patch.expected.size();
        if (disc) {
            uint64_t sector = patch.target == ModPatchTarget::disc_raw ? sector_raw : sector_user;
            // The position inside the sector plus the length may reach the sector size but not
            // pass it. In a raw sector, 2 bytes at position 2350 end at 2352 and pass; 3 bytes
            // there are refused.
            if (patch.location % sector + len > sector) mod_toml_fail("disc patch may not cross a sector boundary");
            // location / sector is the sector index, which has to stay below 2^32.
            if (patch.location / sector >= (uint64_t(1) << 32))
                mod_toml_fail("disc patch LBA exceeds runtime index range");
        } else if (patch.location >= (uint64_t(1) << 32) || len > (uint64_t(1) << 32) - patch.location) {
            // The length is compared with the space left and not added to the location, so the
            // test cannot wrap. At address 0xFFFFFFFC, 4 bytes end exactly at the limit and pass;
            // 5 are refused.
            mod_toml_fail("main_exe patch exceeds 32-bit guest address space");
        }
        patch.order = mod_len_int(*e, "order", 0);
        patch.conditions = manifest_read_conditions(m, *e, "patch", patch.feature);
        // One entry of the map is mirrored into the single-condition fields. A patch with several
        // conditions is described in full by patch.conditions alone.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        manifest_when_integer(m, patch, *e);
        m.pkg.patches.push_back(std::move(patch));
    }
}

// Must run after the package keys, features and options, which the checks below use, and before
// manifest_read_overlays, which refers to resources by id.
void manifest_read_resources(ManifestRead& m) {
    if (!mod_toml_has(m.root, "resource")) return;
    m.need_version(5, "resources require format_version 5");
    ModPackage& p = m.pkg;
    for (const toml::value* e : mod_table_array(m.root, "resource")) {
        ModResource r;
        r.feature = m.owner(*e);
        r.id = mod_req_string(*e, "id");
        r.label = mod_req_string(*e, "label");
        r.description = mod_len_string(*e, "description", "");
        r.file_patterns = mod_len_string(*e, "file_patterns", "");
        r.file_description = mod_len_string(*e, "file_description", "");
        r.texture_game_id = mod_len_string(*e, "texture_game_id", "");
        r.format = mod_len_string(*e, "format", "file");
        r.required = mod_len_bool(*e, "required", false);
        r.conditions = manifest_read_conditions(m, *e, "resource", r.feature);
        // The version is raised only for resources that really have conditions, so unconditional
        // ones keep working from format 5.
        if (!r.conditions.empty()) m.need_version(10, "conditional resources require format_version 10");
        bool media = r.format == "psx-disc" || r.format == "psx-mode2" || r.format == "n64-rom";
        // A size, a hash or a media format each switches on verification, and then both size and
        // hash are read as required keys. A folder resource with a hash is therefore refused by
        // the format test below.
        if (mod_toml_has(*e, "size") || mod_toml_has(*e, "sha256") || media) {
            m.need_version(8, "verified media requires format_version 8");
            r.size = mod_req_int(*e, "size");
            r.sha256 = mod_req_string(*e, "sha256");
            // The size limit is larger for psx-mode2 than for the other verified formats, which
            // stop at 512 MiB.
            int64_t limit = r.format == "psx-mode2" ? 1051200000 : 536870912;
            if (r.size <= 0 || r.size > limit || !valid_lower_sha256(r.sha256) || !(r.format == "file" || media))
                mod_toml_fail("invalid verified media identity or format");
        }
        r.shared_source = mod_len_string(*e, "shared_source", "");
        r.input_only = mod_len_bool(*e, "input_only", false);
        r.hidden = mod_len_bool(*e, "hidden", false);
        r.default_path = mod_len_string(*e, "default", "");
        bool plain = r.format == "file" || r.format == "folder" || r.format == "directory";
        // A default must point into the package, so it is refused for media formats and for
        // input_only resources, even when the path itself is well formed.
        if (!r.default_path.empty() && (!safe_archive_name(r.default_path) || r.input_only || !plain))
            mod_toml_fail("resource default must be a safe package-relative file or folder");
        if (r.input_only || r.hidden || !r.shared_source.empty())
            m.need_version(9, "source bindings require format_version 9");
        // A shared source id is accepted only together with input_only.
        if (!r.shared_source.empty() && (!r.input_only || !valid_mod_id(r.shared_source)))
            mod_toml_fail("shared_source requires an input resource and valid id");
        // Depends on p.prepare, which manifest_read_package_keys has stored by now.
        if (r.input_only && p.prepare.empty()) mod_toml_fail("source inputs require a trusted preparer");
        if (!find_feature(p, r.feature)) mod_toml_fail("resource references unknown feature");
        // Resource ids are unique within a feature, since the lookup takes the owner as well as
        // the id.
        if (!valid_mod_id(r.id) || find_resource(p, r.feature, r.id)) mod_toml_fail("invalid or duplicate resource id");
        if (r.label.empty()) mod_toml_fail("resource label is empty");
        if (!plain && !media) mod_toml_fail("unsupported resource format");
        p.resources.push_back(std::move(r));
    }
}

// An overlay takes its bytes either from a file in the package, which is read and hashed here, or
// from a slice of a resource, for which the manifest must supply the size and both hashes.
void manifest_read_overlays(ManifestRead& m) {
    if (!mod_toml_has(m.root, "overlay")) return;
    if (!m.feature_style) mod_toml_fail("disc overlays require explicit [[feature]] ownership");
    ModPackage& p = m.pkg;
    for (const toml::value* e : mod_table_array(m.root, "overlay")) {
        ModOverlay o;
        o.feature = mod_req_string(*e, "feature");
        if (!find_feature(p, o.feature)) mod_toml_fail("overlay references unknown feature");
        std::string target = mod_req_string(*e, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else mod_toml_fail("overlay target must be disc_raw or disc_user");
        int64_t offset = mod_req_int(*e, "offset");
        if (offset < 0) mod_toml_fail("overlay offset is negative");
        o.offset = uint64_t(offset);
        bool from_resource = mod_toml_has(*e, "resource");
        // Equal flags mean that both keys or neither were given.
        if (from_resource == mod_toml_has(*e, "file")) mod_toml_fail("overlay requires exactly one file or resource");
        std::string file;
        if (from_resource) {
            m.need_version(10, "resource overlays require format_version 10");
            o.resource = mod_req_string(*e, "resource");
            const ModResource* r = find_resource(p, o.feature, o.resource);
            // A plain file resource may lack a size and hash, so they are tested here; the slice
            // check below relies on the size. input_only resources cannot feed an overlay.
            if (!r || r->input_only || r->format != "file" || r->size == 0 || !valid_lower_sha256(r->sha256))
                mod_toml_fail("overlay requires a verified same-feature file resource");
            int64_t from = mod_len_int(*e, "resource_offset", 0);
            int64_t size = mod_req_int(*e, "size");
            // The order keeps the subtraction from going negative. For a resource of 100 bytes,
            // offset 90 with size 10 is accepted, size 11 is refused, and an offset of 100 fails
            // because size must be at least 1.
            if (from < 0 || size <= 0 || from > r->size || size > r->size - from)
                mod_toml_fail("overlay resource slice is out of bounds");
            o.resource_offset = uint64_t(from);
            o.size = uint64_t(size);
        } else {
            file = mod_req_string(*e, "file");
            // Must come before the path is joined: std::filesystem drops the left side of / when
            // the right side is absolute, so the package directory would be lost.
            if (!safe_archive_name(file)) mod_toml_fail("overlay file path is unsafe");
            // Going through u8string makes the path be read as UTF-8 and not in the platform's
            // narrow encoding.
            o.file = p.directory / std::filesystem::path(std::u8string(file.begin(), file.end()));
        }
        o.sha256 = mod_req_string(*e, "sha256");
        o.expected_sha256 = mod_opt_string(*e, "expected_sha256", "");
        if (!valid_lower_sha256(o.sha256) || (!o.expected_sha256.empty() && !valid_lower_sha256(o.expected_sha256)))
            mod_toml_fail("overlay hashes must be lowercase SHA-256");
        // The resource's contents are not opened here, so o.sha256 is stored without being
        // compared with any data. In exchange, the hash of the expected bytes becomes compulsory
        // for this form.
        if (from_resource) {
            if (o.expected_sha256.empty()) mod_toml_fail("resource overlay requires expected_sha256");
        } else {
            ModBytes payload;
            std::string why;
            if (!read_file(o.file, payload, &why)) mod_toml_fail(why);
            if (payload.empty()) mod_toml_fail("overlay payload is empty");
            if (sha256_hex(payload.data(), payload.size()) != o.sha256)
                mod_toml_fail("overlay payload checksum failed");
            // The size of a packaged file comes from its actual contents and not from the
            // manifest.
            o.size = payload.size();
        }
        // Unsigned addition wraps, so a sum smaller than the offset reveals an overflow.
        if (o.offset + o.size < o.offset) mod_toml_fail("overlay range overflows");
        o.order = mod_len_int(*e, "order", 0);
        o.conditions = manifest_read_conditions(m, *e, "overlay", o.feature);
        if (mod_toml_has(*e, "when_feature")) {
            m.need_version(4, "overlay when_feature requires format_version 4");
            const toml::value& w = mod_req_table(*e, "when_feature");
            manifest_known_keys(w, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
            o.when_feature.present = true;
            o.when_feature.package = mod_req_string(w, "package");
            o.when_feature.feature = mod_req_string(w, "feature");
            o.when_feature.enabled = mod_req_bool(w, "enabled");
            // Just the form of the two ids is checked. The named package is not looked up, so
            // naming an unknown one is no error at this point.
            if (!valid_mod_id(o.when_feature.package) || !valid_mod_id(o.when_feature.feature))
                mod_toml_fail("overlay when_feature references an invalid id");
        }
        p.overlays.push_back(std::move(o));
    }
    // Targets may normally omit the disc hash. Once there is at least one overlay, a single target
    // without a valid hash refuses the package.
    if (!p.overlays.empty())
        for (const auto& t : p.targets)
            if (!valid_lower_sha256(t.disc_sha256))
                mod_toml_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Plugins must be read before manifest_host_only_rule, which uses the host_only flag set here to
// classify the owning feature.
void manifest_read_plugins(ManifestRead& m) {
    if (!mod_toml_has(m.root, "plugin")) return;
    if (!m.feature_style) mod_toml_fail("plugins require explicit [[feature]] ownership");
    m.need_version(5, "plugins require format_version 5");
    for (const toml::value* e : mod_table_array(m.root, "plugin")) {
        ModPlugin pl;
        pl.feature = mod_req_string(*e, "feature");
        if (!find_feature(m.pkg, pl.feature)) mod_toml_fail("plugin references unknown feature");
        pl.id = mod_req_string(*e, "id");
        if (!valid_mod_id(pl.id)) mod_toml_fail("invalid plugin id");
        pl.order = mod_len_int(*e, "order", 0);
        // At most one of the four role flags is set. Without a netplay key, or with an empty one,
        // they keep their constructed values.
        std::string role = mod_len_string(*e, "netplay", "");
        if (role == "local_view") pl.local_view = true;
        else if (role == "input") pl.input = true;
        else if (role == "host_output") pl.host_output = true;
        else if (role == "host_only") {
            m.need_version(11, "plugin netplay = \"host_only\" requires format_version 11");
            pl.host_only = true;
        } else if (!role.empty()) {
            mod_toml_fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        }
        pl.conditions = manifest_read_conditions(m, *e, "plugin", pl.feature);
        m.pkg.plugins.push_back(std::move(pl));
    }
}

// Derived discs belong to legacy packages, so their conditions are resolved against the synthetic
// "legacy" feature. The patch file is checked for existence here, but its hash is not compared.
void manifest_read_derived_discs(ManifestRead& m) {
    if (!mod_toml_has(m.root, "derived_disc")) return;
    if (m.feature_style)
        mod_toml_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value* e : mod_table_array(m.root, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = mod_len_string(*e, "kind", "vcdiff");
        std::string patch = mod_req_string(*e, "patch");
        d.patch_sha256 = mod_req_string(*e, "patch_sha256");
        d.output_size = mod_req_int(*e, "output_size");
        d.output_sha256 = mod_req_string(*e, "output_sha256");
        if (d.kind != "vcdiff") mod_toml_fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) mod_toml_fail("derived_disc patch path is unsafe");
        if (!valid_lower_sha256(d.patch_sha256) || !valid_lower_sha256(d.output_sha256))
            mod_toml_fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size <= 0) mod_toml_fail("derived_disc output_size must be positive");
        d.conditions = manifest_read_conditions(m, *e, "derived_disc", "legacy");
        // As with patches, one condition is mirrored into the single-condition fields.
        if (!d.conditions.empty()) {
            d.when_option = d.conditions.begin()->first;
            d.when_value = d.conditions.begin()->second;
        }
        d.patch = m.pkg.directory / std::filesystem::path(std::u8string(patch.begin(), patch.end()));
        std::error_code ec;
        // The overload with an error_code does not throw on file system errors; such an error
        // yields false and is reported as a missing asset.
        if (!std::filesystem::is_regular_file(d.patch, ec))
            mod_toml_fail("derived_disc patch asset is missing: " + patch);
        m.pkg.derived_discs.push_back(std::move(d));
    }
}

// A feature with a host_only plugin may hold nothing but such plugins and plain file resources.
// Derived discs need no test, because they occur only in legacy packages and plugins only in
// feature-style ones.
void manifest_host_only_rule(ManifestRead& m) {
    ModPackage& p = m.pkg;
    if (p.plugins.empty()) return;
    for (auto& f : p.features) {
        bool has_host_only = false, other = false;
        // The conditional picks which of the two flags to set. A feature with one host_only and
        // one input plugin sets both and is refused below.
        for (const auto& pl : p.plugins)
            if (pl.feature == f.id) (pl.host_only ? has_host_only : other) = true;
        // Features without a host_only plugin are left alone, whatever else they contain.
        if (!has_host_only) continue;
        // Folders, media formats and input_only resources count as other content; an ordinary file
        // does not.
        for (const auto& r : p.resources)
            if (r.feature == f.id && (r.format != "file" || r.input_only)) other = true;
        for (const auto& x : p.patches) other = other || x.feature == f.id;
        for (const auto& x : p.overlays) other = other || x.feature == f.id;
        for (const auto& x : p.requirements) other = other || x.feature == f.id;
        if (other)
            mod_toml_fail(
                "feature " + f.id +
                ": a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local "
                "files");
        // Set only after the checks have passed, so the flag on a feature means that nothing else
        // was found in it.
        f.host_only = true;
    }
}

}  // namespace PSXVantroV4
