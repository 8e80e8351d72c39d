/*
 * Lets the machines of a session agree on one host profile that each of them can run. A caps
 * record describes a machine's processor, backends and executable; rules are offered into it as
 * entries, and encode and decode turn it into a fixed byte layout and back. From the records of
 * all peers, select picks the best common rule and derives a digest, which is then confirmed for
 * each peer until the match is ready. The state lives in the caller's structs, and a match goes
 * through init, select, confirm and ready in that order.
 */
#include "netplay/host_caps.h"

#include <cstring>

#include "common/bytes.h"
#include "psx_digest.h"

namespace {

constexpr uint32_t kPcapMagic = 0x50414350u;  // "PCAP"
// Four bytes of magic, four single-byte fields, 8 of features, 4 for each of the two backend masks
// and the 32-byte executable digest.
constexpr size_t kPcapHead = 56;
// Name 32, revision 4, backend 4, qualification digest 32.
constexpr size_t kPcapEntry = 72;

// A digest or nonce of zeros only is treated as not set and refused.
bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Takes exactly one backend; a mask that combines both fails.
bool single_backend(uint32_t b) { return b == PSX_HOST_BACKEND_A || b == PSX_HOST_BACKEND_B; }

// The feature bits each architecture code can report.
uint64_t arch_feature_mask(uint32_t arch) {
    switch (arch) {
    case 1:
    case 2: return 0x7F;
    case 3:
    case 4: return 0x80;
    case 5: return 0x100;
    case 6: return 0x600;
    // Codes 0 and 7 pass the arch range check but have no feature bits, so their records must
    // report features as 0.
    default: return 0;
    }
}

// 1 to 31 characters of a-z, 0-9, '-', '.', '_', NUL-padded to 32 bytes.
bool name_valid(const char* name) {
    size_t n = 0;
    while (n < 32 && name[n]) {
        const char c = name[n];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
        ++n;
    }
    if (n == 0 || n == 32) return false;
    // The padding must be zero as well, because names are compared over the full 32 bytes;
    // leftover bytes after the NUL would make equal names differ.
    for (size_t i = n; i < 32; ++i)
        if (name[i]) return false;
    return true;
}

bool same_name(const char* a, const char* b) { return std::memcmp(a, b, 32) == 0; }

const PsxHostCapsEntry* entry_named(const PsxHostCaps& caps, const char* name) {
    for (int i = 0; i < caps.entry_count; ++i)
        if (same_name(caps.entries[i].name, name)) return &caps.entries[i];
    return nullptr;
}

// One fitting target is enough.
bool rule_admits(const PsxHostProfileRule& r, const PsxHostCaps& caps, uint32_t backend) {
    for (uint32_t t = 0; t < r.target_count; ++t)
        if (psx_host_target_fits(r.targets[t], caps, backend)) return true;
    return false;
}

// Every caps record holds the rule's entry on a backend it has and the rule admits.
bool rule_common(const PsxHostProfileRule& r, const PsxHostCaps* caps, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // A shared name is not enough: revision and qualification digest must match the rule too.
        // The backend may differ between records, so one peer can use A and another B if the rule
        // has a fitting target for each.
        const PsxHostCapsEntry* e = entry_named(caps[i], r.name);
        if (!e || e->revision != r.revision || std::memcmp(e->qualification_digest, r.qualification_digest, 32))
            return false;
        if (!(e->backend & static_cast<uint32_t>(caps[i].available_backends))) return false;
        if (!rule_admits(r, caps[i], e->backend)) return false;
    }
    return true;
}

}  // namespace

bool psx_host_target_fits(const PsxHostProfileTarget& t, const PsxHostCaps& caps, uint32_t backend) {
    // The range check comes before the shift and keeps it within the eight architecture bits.
    if (t.backend != backend || caps.arch > 7 || !(t.arch_mask & (1u << caps.arch))) return false;
    // A target without required features fits even when the features are unknown; otherwise each
    // required bit must be present. Required 0x3 against reported 0x1 leaves 0x1 and fails.
    return t.required_features == 0 ||
        (caps.features_known && (caps.features & t.required_features) == t.required_features);
}

bool psx_host_catalog_valid(const PsxHostProfileCatalog* catalog) {
    if (!catalog || !catalog->rules || catalog->count < 1 || catalog->count > 8) return false;
    for (uint32_t i = 0; i < catalog->count; ++i) {
        if (!psx_host_rule_valid(&catalog->rules[i])) return false;
        // Entries find their rule by name alone, so a name may occur only once.
        for (uint32_t j = 0; j < i; ++j)
            if (same_name(catalog->rules[i].name, catalog->rules[j].name)) return false;
    }
    return true;
}

// Writes 2 * n characters and a NUL, so out must hold 2 * n + 1 bytes. The byte 0xA5 becomes "a5".
void psx_host_hex(const uint8_t* bytes, size_t n, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) out[2 * i] = kHex[bytes[i] >> 4], out[2 * i + 1] = kHex[bytes[i] & 15];
    out[2 * n] = '\0';
}

extern "C" {

int psx_host_rule_valid(const PsxHostProfileRule* r) {
    if (!r || !name_valid(r->name) || !r->revision || r->flags > 7) return 0;
    if (r->target_count < 1 || r->target_count > 4 || all_zero(r->qualification_digest, 32)) return 0;
    for (uint32_t i = 0; i < r->target_count; ++i) {
        const PsxHostProfileTarget& t = r->targets[i];
        if (!single_backend(t.backend) || t.arch_mask < 1 || t.arch_mask > 255) return 0;
        // A rule flagged as having no features must require none in any target; otherwise the
        // requirement has to fit in the 11 feature bits.
        if ((r->flags & PSX_HOST_RULE_NO_FEATURES) ? t.required_features != 0 : t.required_features > 2047) return 0;
        // At most one target per backend, so a rule never has two competing requirements for the
        // same one.
        for (uint32_t j = 0; j < i; ++j)
            if (r->targets[j].backend == t.backend) return 0;
    }
    return 1;
}

int psx_host_caps_well_formed(const PsxHostCaps* c) {
    if (!c || c->arch > 7 || c->features_known > 1 || c->features >= 2048) return 0;
    // Unknown features must be reported as 0, so a record cannot hold bits it does not vouch for.
    if (!c->features_known && c->features) return 0;
    if (c->features & ~arch_feature_mask(c->arch)) return 0;
    if (c->compiled_backends < 1 || c->compiled_backends > 3) return 0;
    // Available backends must be a subset of the compiled ones: compiled 1 with available 3 leaves
    // bit 2 over and fails. None available is allowed, but then the record can hold no entries.
    if (c->available_backends & ~c->compiled_backends) return 0;
    if (c->entry_count < 0 || c->entry_count > 8 || all_zero(c->exe_digest, 32)) return 0;
    for (int i = 0; i < c->entry_count; ++i) {
        const PsxHostCapsEntry& e = c->entries[i];
        if (!name_valid(e.name) || !e.revision || all_zero(e.qualification_digest, 32)) return 0;
        if (!single_backend(e.backend) || !(e.backend & static_cast<uint32_t>(c->available_backends))) return 0;
        for (int j = 0; j < i; ++j)
            if (same_name(c->entries[j].name, e.name)) return 0;
    }
    return 1;
}

int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpu* cpu, int32_t compiled, int32_t available,
                       const uint8_t exe_digest[32]) {
    if (!caps) return 0;
    // Cleared first, so each failure below leaves a zeroed record. Such a record is not well
    // formed, since it has no compiled backend, and the other functions refuse it.
    std::memset(caps, 0, sizeof *caps);
    if (!cpu || !exe_digest) return 0;
    caps->arch = cpu->cpu_arch;
    caps->features_known = cpu->features_known;
    caps->features = cpu->features;
    caps->compiled_backends = compiled;
    caps->available_backends = available;
    std::memcpy(caps->exe_digest, exe_digest, 32);
    if (psx_host_caps_well_formed(caps)) return 1;
    std::memset(caps, 0, sizeof *caps);
    return 0;
}

// Adds one rule on one backend. The checks come before the first write, so a refused offer leaves
// caps unchanged.
int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, uint32_t backend) {
    if (!psx_host_caps_well_formed(caps) || !psx_host_rule_valid(rule)) return 0;
    if (!(backend & static_cast<uint32_t>(caps->available_backends)) || !single_backend(backend)) return 0;
    if (!rule_admits(*rule, *caps, backend)) return 0;
    // A name can be offered once only, so the same rule cannot be added again on the other
    // backend.
    if (caps->entry_count >= 8 || entry_named(*caps, rule->name)) return 0;
    PsxHostCapsEntry& e = caps->entries[caps->entry_count++];
    std::memcpy(e.name, rule->name, 32);
    e.revision = rule->revision;
    e.backend = backend;
    std::memcpy(e.qualification_digest, rule->qualification_digest, 32);
    return 1;
}

// Goes beyond the well-formed check: each entry must name a catalog rule with the same revision
// and digest, and that rule must admit this machine on the entry's backend.
int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog) {
    if (!psx_host_caps_well_formed(caps) || !psx_host_catalog_valid(catalog)) return 0;
    for (int i = 0; i < caps->entry_count; ++i) {
        const PsxHostCapsEntry& e = caps->entries[i];
        const PsxHostProfileRule* rule = nullptr;
        for (uint32_t r = 0; r < catalog->count; ++r)
            if (same_name(catalog->rules[r].name, e.name)) rule = &catalog->rules[r];
        if (!rule || rule->revision != e.revision ||
            std::memcmp(rule->qualification_digest, e.qualification_digest, 32))
            return 0;
        if (!rule_admits(*rule, *caps, e.backend)) return 0;
    }
    return 1;
}

size_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* buf, size_t capacity) {
    if (!psx_host_caps_well_formed(caps)) return 0;
    const size_t m = static_cast<size_t>(caps->entry_count);
    const size_t size = kPcapHead + kPcapEntry * m;
    // A null buffer asks for the size only: two entries need 56 + 2 * 72 = 200 bytes. A return of
    // 0 means an invalid record or too little room.
    if (!buf) return size;
    if (capacity < size) return 0;
    put32(buf, kPcapMagic);
    buf[4] = 1;
    buf[5] = static_cast<uint8_t>(caps->arch);
    buf[6] = static_cast<uint8_t>(caps->features_known);
    buf[7] = static_cast<uint8_t>(m);
    // The 64-bit feature set is stored as two 32-bit halves, low half first; decode joins them in
    // the same order.
    put32(buf + 8, static_cast<uint32_t>(caps->features));
    put32(buf + 12, static_cast<uint32_t>(caps->features >> 32));
    put32(buf + 16, static_cast<uint32_t>(caps->compiled_backends));
    put32(buf + 20, static_cast<uint32_t>(caps->available_backends));
    std::memcpy(buf + 24, caps->exe_digest, 32);
    for (size_t i = 0; i < m; ++i) {
        uint8_t* e = buf + kPcapHead + kPcapEntry * i;
        std::memcpy(e, caps->entries[i].name, 32);
        put32(e + 32, caps->entries[i].revision);
        put32(e + 36, caps->entries[i].backend);
        std::memcpy(e + 40, caps->entries[i].qualification_digest, 32);
    }
    return size;
}

int psx_host_caps_decode(PsxHostCaps* caps, const uint8_t* buf, size_t length) {
    if (!caps) return 0;
    std::memset(caps, 0, sizeof *caps);
    if (!buf || length < kPcapHead || length > kPcapHead + 8 * kPcapEntry) return 0;
    if (le32(buf) != kPcapMagic || buf[4] != 1 || buf[7] > 8) return 0;
    const size_t m = buf[7];
    // The length must match the entry count exactly: 128 bytes for one entry, and 127 or 129 are
    // refused. After this check the reads below stay within the buffer.
    if (length != kPcapHead + kPcapEntry * m) return 0;
    // Filled in a local record, so the caller sees either zeros or a record that passed the
    // checks. Whether its entries agree with a catalog is left to psx_host_caps_validate.
    PsxHostCaps c{};
    c.arch = buf[5];
    c.features_known = buf[6];
    c.features = le32(buf + 8) | static_cast<uint64_t>(le32(buf + 12)) << 32;
    c.compiled_backends = static_cast<int32_t>(le32(buf + 16));
    c.available_backends = static_cast<int32_t>(le32(buf + 20));
    c.entry_count = static_cast<int32_t>(m);
    std::memcpy(c.exe_digest, buf + 24, 32);
    for (size_t i = 0; i < m; ++i) {
        const uint8_t* e = buf + kPcapHead + kPcapEntry * i;
        std::memcpy(c.entries[i].name, e, 32);
        c.entries[i].revision = le32(e + 32);
        c.entries[i].backend = le32(e + 36);
        std::memcpy(c.entries[i].qualification_digest, e + 40, 32);
    }
    if (!psx_host_caps_well_formed(&c)) return 0;
    *caps = c;
    return 1;
}

// Needed before the first select, which refuses a match whose selected or failed field is not
// zero.
void psx_host_match_init(PsxHostMatch* match) {
    if (match) std::memset(match, 0, sizeof *match);
}

// Returns 1 when a rule was selected, 0 for invalid input, -1 without a common rule, -2 when the
// executables differ and -3 when the match was already used. The match is written only on success,
// so after 0, -1 or -2 it can be used for another try.
int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* caps, int32_t count,
                          const PsxHostProfileCatalog* catalog, const uint8_t nonce[32]) {
    if (match && (match->selected || match->failed)) return -3;
    if (!match || count < 2 || count > 9 || !caps || !nonce || all_zero(nonce, 32)) return 0;
    if (!psx_host_catalog_valid(catalog)) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (!psx_host_caps_well_formed(&caps[i])) return 0;
    for (int32_t i = 1; i < count; ++i)
        if (std::memcmp(caps[i].exe_digest, caps[0].exe_digest, 32)) return -2;
    const PsxHostProfileRule* best = nullptr;
    for (uint32_t r = 0; r < catalog->count; ++r) {
        const PsxHostProfileRule& rule = catalog->rules[r];
        if (!rule_common(rule, caps, count)) continue;
        // The highest priority wins, and a tie goes to the name that sorts first, "alpha" before
        // "beta". The result therefore does not depend on the order of the catalog or of the caps
        // records.
        if (!best || rule.priority > best->priority ||
            (rule.priority == best->priority && std::memcmp(rule.name, best->name, 32) < 0))
            best = &rule;
    }
    if (!best) return -1;
    // Revision, flags and peer count, with the last three bytes left at zero.
    uint8_t tail[12] = {};
    put32(tail, best->revision);
    put32(tail + 4, best->flags);
    tail[8] = static_cast<uint8_t>(count);
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    // Peers get equal digests only if they hash the same fields in the same order, so a change
    // here makes differing builds fail to confirm. The label is hashed without its NUL, and the
    // fields have fixed lengths and need no separators.
    psx_sha256_update(&c, "psx-qualified-host-profile-v1", 29);
    psx_sha256_update(&c, nonce, 32);
    psx_sha256_update(&c, caps[0].exe_digest, 32);
    psx_sha256_update(&c, best->name, 32);
    psx_sha256_update(&c, tail, sizeof tail);
    psx_sha256_update(&c, best->qualification_digest, 32);
    psx_sha256_final(&c, match->match_digest);
    std::memcpy(match->name, best->name, 32);
    match->revision = best->revision;
    match->flags = best->flags;
    std::memcpy(match->qualification_digest, best->qualification_digest, 32);
    match->peer_count = count;
    match->selected = 1;
    return 1;
}

int psx_host_match_confirm(PsxHostMatch* match, int32_t index, const uint8_t digest[32]) {
    if (!match || !match->selected || match->failed || match->peer_count < 2 || match->peer_count > 9) return 0;
    if (index < 0 || index >= match->peer_count || !digest) return 0;
    if (std::memcmp(digest, match->match_digest, 32)) {
        // A wrong digest fails the match for good: later confirmations and the ready check return
        // 0 until it is initialised again. A bad index or a null digest is refused without this
        // effect.
        match->failed = 1;
        return 0;
    }
    // Confirming the same peer again changes nothing.
    match->confirmed_mask |= 1u << index;
    return 1;
}

int psx_host_match_ready(const PsxHostMatch* match) {
    if (!match || !match->selected || match->failed || match->peer_count < 2 || match->peer_count > 9) return 0;
    // Each index below peer_count must be confirmed. Three peers need the mask 7; a mask of 5
    // means index 1 is still missing.
    return match->confirmed_mask == (1u << match->peer_count) - 1u;
}

int psx_host_required_content_identity(const char* hex, const uint8_t digest[32], char out[65]) {
    if (!out) return 0;
    // Set first, so a failure leaves an empty string.
    out[0] = '\0';
    if (!hex || std::strlen(hex) != 64 || !digest || all_zero(digest, 32)) return 0;
    uint8_t bytes[32];
    for (int i = 0; i < 64; ++i) {
        const char ch = hex[i];
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else return 0;
        // An even position writes the high half and clears the low one, and the odd position after
        // it adds the low half: "a7" gives 0xA0, then 0xA7. Upper and lower case give the same
        // bytes.
        if (i & 1) bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | v);
        else bytes[i / 2] = static_cast<uint8_t>(v << 4);
    }
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    // A label different from the one in select keeps the two kinds of digest apart.
    psx_sha256_update(&c, "psx-required-hostgate-v1", 24);
    psx_sha256_update(&c, bytes, 32);
    psx_sha256_update(&c, digest, 32);
    uint8_t d[32];
    psx_sha256_final(&c, d);
    psx_host_hex(d, 32, out);
    return 1;
}

}  // extern "C"
