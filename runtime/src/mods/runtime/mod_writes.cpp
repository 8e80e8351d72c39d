// Guarded writes from a declarative package's patches: which patches apply,
// in which order, and how option values become bytes.
#include <algorithm>

#include "mods/package/mod_package_manager.h"

namespace PSXVantroV4 {

namespace {

bool writes_predicate(ModIntegerPredicateOp op, int64_t l, int64_t r) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return l == r;
    case ModIntegerPredicateOp::ne: return l != r;
    case ModIntegerPredicateOp::lt: return l < r;
    case ModIntegerPredicateOp::le: return l <= r;
    case ModIntegerPredicateOp::gt: return l > r;
    case ModIntegerPredicateOp::ge: return l >= r;
    }
    return false;
}

// The option value plus addend, checked against the encoding's range.
bool writes_value(const std::string& text, int64_t addend, ModValueEncoding enc, uint64_t& out) {
    // The sum is signed and overflow-checked, so a negative addend works but a total below zero is
    // refused. With an encoding maximum of 255, text "250" plus addend 5 gives 255 and passes,
    // while addend 6 fails. On failure out is left unwritten.
    int64_t v, sum;
    if (!parse_canonical_int64(text, v) || __builtin_add_overflow(v, addend, &sum)) return false;
    if (sum < 0 || uint64_t(sum) > value_encoding_max(enc)) return false;
    out = uint64_t(sum);
    return true;
}

// Little-endian bytes of value; for the LUI/ORI pair the two 16-bit halves.
std::vector<std::pair<uint64_t, ModBytes>> writes_encode(uint64_t value, ModValueEncoding enc, uint64_t offset) {
    // The halves are the plain upper and lower 16 bits with no carry adjustment, because ORI
    // zero-extends its immediate. Value 0x80123456 at offset 8 gives bytes 12 80 at 8 and 56 34 at
    // 12, the immediate of the next instruction.
    if (enc == ModValueEncoding::mips_lui_ori_u32)
        return {{offset, {uint8_t(value >> 16), uint8_t(value >> 24)}},
                {offset + 4, {uint8_t(value), uint8_t(value >> 8)}}};
    ModBytes b;
    for (uint64_t i = 0; i < value_encoding_width(enc); ++i) b.push_back(uint8_t(value >> (8 * i)));
    return {{offset, b}};
}

bool writes_patch_applies(const ModPackage& p, const ModSelection& sel, const ModPatch& patch) {
    const ModFeature* f = find_feature(p, patch.feature);
    if (!f || !mod_feature_enabled_in(p, sel, *f) || !conditions_match(p, sel, patch.feature, patch.conditions))
        return false;
    if (!patch.has_when_integer) return true;
    int64_t v;
    // An option value that doesn't parse as an integer makes the patch not apply, even under ne,
    // and no error is recorded for it.
    return parse_canonical_int64(effective_option_value(p, sel, patch.feature, patch.when_integer_option), v) &&
        writes_predicate(patch.when_integer_op, v, patch.when_integer_value);
}

}  // namespace

// Appends to res.writes and res.errors. A patch that can't be encoded adds an error and is
// skipped, and the remaining patches are still resolved.
void mod_patch_writes(const ModPackage& p, const ModSelection& sel, ModResolution& res) {
    std::vector<const ModPatch*> applying;
    for (const auto& patch : p.patches)
        if (writes_patch_applies(p, sel, patch)) applying.push_back(&patch);
    // Stability matters: patches with equal order keep their package order, so orders 5, 1, 5 come
    // out as the 1, then the first 5, then the second.
    std::stable_sort(applying.begin(), applying.end(),
                     [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* patch : applying) {
        ModResolution::Write w;
        w.target = patch->target;
        w.address = patch->location;
        w.expected = patch->expected;
        w.package_id = p.id;
        w.feature_id = patch->feature;
        std::string who = p.id + "/" + patch->feature;
        if (!patch->replace_from_option.empty()) {
            std::string value = effective_option_value(p, sel, patch->feature, patch->replace_from_option);
            const ModOption* o = find_option(p, patch->feature, patch->replace_from_option);
            // The comparison is on text and comes before encoding, so an option left at its
            // default yields neither a write nor an error.
            if (patch->omit_when_default && o && value == o->default_value) continue;
            uint64_t v;
            if (!writes_value(value, patch->replace_from_addend, patch->replace_from_encoding, v)) {
                res.errors.push_back(who + ": could not encode replace_from option " + patch->replace_from_option);
                continue;
            }
            // Starting from the expected bytes keeps everything outside the encoded value
            // unchanged. The copy below relies on each encoded piece lying inside expected.
            w.replace = patch->expected;
            for (const auto& [at, bytes] :
                 writes_encode(v, patch->replace_from_encoding, uint64_t(patch->replace_from_offset)))
                std::copy(bytes.begin(), bytes.end(), w.replace.begin() + long(at));
            // A replacement equal to the expected bytes is dropped as a no-op, but with
            // omit_when_default it is kept, since the option is then known to differ from its
            // default.
            if (w.replace == w.expected && !patch->omit_when_default) continue;
        } else if (!patch->fields.empty()) {
            bool failed = false;
            for (const auto& field : patch->fields) {
                std::vector<std::pair<uint64_t, ModBytes>> candidates;
                if (!field.replace.empty()) {
                    candidates.push_back({field.offset, field.replace});
                } else {
                    uint64_t v;
                    if (!writes_value(effective_option_value(p, sel, patch->feature, field.option), field.addend,
                                      field.encoding, v)) {
                        res.errors.push_back(who + ": could not encode sparse field option " + field.option);
                        failed = true;
                        break;
                    }
                    candidates = writes_encode(v, field.encoding, field.offset);
                }
                // Only pieces that differ from the expected bytes are kept. The halves of a
                // LUI/ORI pair are judged separately, so going from 0x80123456 to 0x80123460 keeps
                // just the lower one.
                for (auto& [at, bytes] : candidates)
                    if (!std::equal(bytes.begin(), bytes.end(), patch->expected.begin() + long(at)))
                        w.fields.push_back({at, std::move(bytes)});
            }
            // One failed field discards the whole patch, including fields already collected, so a
            // patch is never half applied.
            if (failed || w.fields.empty()) continue;
            std::sort(w.fields.begin(), w.fields.end(),
                      [](const auto& a, const auto& b) { return a.offset < b.offset; });
        } else {
            w.replace = patch->replace;
        }
        res.writes.push_back(std::move(w));
    }
}

}  // namespace PSXVantroV4
