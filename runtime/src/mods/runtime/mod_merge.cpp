// Merging of plugins, writes and overlays: identical contributions collapse,
// agreeing overlaps pass, every real clash names both parties and the first
// contested byte. First come, first served in resolution order.
#include <cstdio>

#include "mods/package/mod_resolution.h"

namespace PSXVantroV4 {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

std::string merge_hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Names a single byte as a half-open range: address 0x1f reads "0x1f-0x20" after the target name.
std::string merge_byte_location(ModPatchTarget target, uint64_t at) {
    return std::string(mod_target_name(target)) + ":0x" + merge_hex(at) + "-0x" + merge_hex(at + 1);
}

// Adds the same message to errors and diagnostics, so a clash shows up both as text and with its
// parties split out.
void merge_refuse(ModResolution& r, const std::string& message, const std::string& resource, const std::string& pkg,
                  const std::string& feature, const std::string& other_pkg, const std::string& other_feature) {
    r.errors.push_back(message);
    r.diagnostics.push_back({message, resource, pkg, feature, other_pkg, other_feature});
}

struct Range {
    uint64_t begin, end;  // [begin, end)
};

// The bytes a write changes, as opposed to the guard it expects to find. Without fields it owns
// its whole guard. With them, address 0x100 and a two-byte field at offset 4 give [0x104, 0x106).
std::vector<Range> owned_ranges(const Write& w) {
    if (w.fields.empty()) return {{w.address, w.address + w.expected.size()}};
    std::vector<Range> out;
    for (const auto& f : w.fields) out.push_back({w.address + f.offset, w.address + f.offset + f.bytes.size()});
    return out;
}

// The byte w writes at an owned address.
uint8_t written_byte(const Write& w, uint64_t at) {
    if (w.fields.empty()) return w.replace[at - w.address];
    for (const auto& f : w.fields)
        if (at >= w.address + f.offset && at < w.address + f.offset + f.bytes.size())
            return f.bytes[at - w.address - f.offset];
    return w.expected[at - w.address];
}

// A write has either a replacement as long as its guard or a list of fields, not both. Fields must
// be non-empty, in ascending order, without overlap and inside the guard; touching fields are
// fine. The merging below indexes by these rules.
bool write_valid(const Write& w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t prev_end = 0;
    for (const auto& f : w.fields) {
        // The offset is tested first so that the subtraction can't wrap. With an 8-byte guard, a
        // 3-byte field at offset 6 fails because only 2 bytes remain.
        if (f.bytes.empty() || f.offset < prev_end || f.offset > w.expected.size() ||
            f.bytes.size() > w.expected.size() - f.offset)
            return false;
        prev_end = f.offset + f.bytes.size();
    }
    return true;
}

// Keeps the first plugin of each id. A repeat from the same package and feature is dropped
// silently, while one from elsewhere is dropped with an error.
void merge_plugins(ModResolution& r) {
    std::vector<ModResolution::Plugin> kept;
    for (auto& p : r.plugins) {
        const ModResolution::Plugin* found = nullptr;
        for (const auto& k : kept)
            if (k.id == p.id) {
                found = &k;
                break;
            }
        if (!found) {
            kept.push_back(p);
        } else if (found->package_id != p.package_id || found->feature_id != p.feature_id) {
            merge_refuse(r,
                         p.package_id + "/" + p.feature_id + " collides at plugin:" + p.id + " with " +
                             found->package_id + "/" + found->feature_id,
                         "plugin:" + p.id, p.package_id, p.feature_id, found->package_id, found->feature_id);
        }
    }
    r.plugins = std::move(kept);
}

// 0: compatible, 1: duplicate, 2: refused (message already recorded).
int merge_write_against(ModResolution& r, const Write& w, const Write& a) {
    // The owner is not compared, so the same write from two different features also counts as a
    // duplicate.
    if (w.address == a.address && w.expected == a.expected && w.replace == a.replace && w.fields == a.fields) return 1;
    std::string who = w.package_id + "/" + w.feature_id;
    std::string other = a.package_id + "/" + a.feature_id;
    uint64_t lo = std::max(w.address, a.address);
    uint64_t hi = std::min(w.address + w.expected.size(), a.address + a.expected.size());
    if (lo >= hi) return 0;  // owned bytes lie inside the guards, so disjoint guards never clash
    // Guards must agree over their whole overlap, even on bytes neither write changes, because
    // both describe the same original data. Guards of 8 bytes at 0x100 and 0x104 are compared from
    // 0x104 up to 0x108.
    for (uint64_t at = lo; at < hi; ++at)
        if (w.expected[at - w.address] != a.expected[at - a.address]) {
            std::string loc = merge_byte_location(w.target, at);
            merge_refuse(r, who + " has an incompatible guard at " + loc + " with " + other, loc, w.package_id,
                         w.feature_id, a.package_id, a.feature_id);
            return 2;
        }
    // Only bytes that both writes own are compared. Two field writes may therefore share a guard
    // and change different parts of it, or set the same byte to the same value.
    auto mine = owned_ranges(w);
    for (const Range& ar : owned_ranges(a))
        for (const Range& wr : mine)
            for (uint64_t at = std::max(ar.begin, wr.begin); at < std::min(ar.end, wr.end); ++at)
                if (written_byte(w, at) != written_byte(a, at)) {
                    std::string loc = merge_byte_location(w.target, at);
                    merge_refuse(r, who + " collides at " + loc + " with " + other, loc, w.package_id, w.feature_id,
                                 a.package_id, a.feature_id);
                    return 2;
                }
    return 0;
}

void merge_writes(ModResolution& r) {
    std::vector<Write> accepted;
    for (auto& w : r.writes) {
        // Must come before any comparison, since owned_ranges and written_byte rely on a valid
        // layout. An invalid write is reported in errors alone, without a diagnostic.
        if (!write_valid(w)) {
            r.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        int verdict = 0;
        for (const auto& a : accepted) {
            if (a.target != w.target) continue;
            verdict = merge_write_against(r, w, a);
            // Stops at a duplicate or a refusal, so a write is refused at most once. Both verdicts
            // keep it out of the accepted list.
            if (verdict) break;
        }
        if (verdict == 0) accepted.push_back(std::move(w));
    }
    r.writes = std::move(accepted);
}

// Compares the overlay with another party over [lo, hi), which must lie inside both. It records
// just the first differing byte, so one clash gives one message.
bool merge_overlay_clash(ModResolution& r, const Overlay& o, uint64_t lo, uint64_t hi,
                         const std::function<uint8_t(uint64_t)>& other_byte, const std::string& other_pkg,
                         const std::string& other_feature) {
    for (uint64_t at = lo; at < hi; ++at)
        if (other_byte(at) != o.payload[at - o.offset]) {
            std::string loc = merge_byte_location(o.target, at);
            merge_refuse(
                r,
                o.package_id + "/" + o.feature_id + " collides at " + loc + " with " + other_pkg + "/" + other_feature,
                loc, o.package_id, o.feature_id, other_pkg, other_feature);
            return true;
        }
    return false;
}

// Tests each overlay against the surviving writes first, then against the overlays already
// accepted. Partial overlaps whose bytes agree are kept side by side.
void merge_overlays(ModResolution& r) {
    std::vector<Overlay> accepted;
    for (auto& o : r.overlays) {
        uint64_t ob = o.offset, oe = o.offset + o.payload.size();
        bool refused = false, duplicate = false;
        for (const auto& w : r.writes) {
            if (w.target != o.target) continue;
            // Uses the owned ranges, so guard bytes that a field write leaves alone are not held
            // against the overlay.
            for (const Range& wr : owned_ranges(w)) {
                Range full = w.fields.empty() ? Range{w.address, w.address + w.expected.size()} : wr;
                uint64_t lo = std::max(full.begin, ob), hi = std::min(full.end, oe);
                if (lo < hi &&
                    merge_overlay_clash(
                        r, o, lo, hi, [&](uint64_t at) { return written_byte(w, at); }, w.package_id, w.feature_id)) {
                    refused = true;
                    break;
                }
            }
            if (refused) break;
        }
        for (size_t i = 0; !refused && i < accepted.size(); ++i) {
            const Overlay& a = accepted[i];
            uint64_t lo = std::max(ob, a.offset), hi = std::min(oe, a.offset + a.payload.size());
            if (a.target != o.target || lo >= hi) continue;
            // A duplicate needs the same expected hash as well. If only the hash differs, the
            // bytes still agree, so both overlays stay.
            if (a.offset == o.offset && a.payload == o.payload && a.expected_sha256 == o.expected_sha256) {
                duplicate = true;
                break;
            }
            refused = merge_overlay_clash(
                r, o, lo, hi, [&](uint64_t at) { return a.payload[at - a.offset]; }, a.package_id, a.feature_id);
        }
        if (!refused && !duplicate) accepted.push_back(std::move(o));
    }
    r.overlays = std::move(accepted);
}

}  // namespace

// Writes must be merged before overlays, because merge_overlays reads r.writes and expects only
// valid, accepted ones there. Refusals don't stop the run, so one pass gathers the clashes of all
// three kinds.
void mod_merge_resolution(ModResolution& resolution) {
    merge_plugins(resolution);
    merge_writes(resolution);
    merge_overlays(resolution);
}

}  // namespace PSXVantroV4
