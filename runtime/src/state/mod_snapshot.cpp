// Snapshot providers of modules, mods and plugins: their records travel as
// one "MSNP" blob in image section 22, checked whole before any is applied.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_state.h"

namespace {

// Keeps an id-sorted registry of snapshot providers, guards and load observers, and turns the
// providers' state into one blob and back. Capture asks whether everyone is ready, sizes and
// writes a record per participating provider, then runs its own output through the validator.
// Validation and reading share one parser, which checks the framing against the registry as it
// stands at that moment, so registrations and the active-package callback must match between the
// two calls. Guards can block a capture through their ready callback but add no record to it.
constexpr uint32_t kMagic = 0x504E534Du;  // "MSNP"
constexpr uint32_t kMaxEntries = 64;
constexpr uint32_t kMaxBlob = 16777216;
// Bounds the subset search in psx_mod_snapshot_layout_cookie_matches: eight versioned guards give
// at most 256 cookies to try.
constexpr uint32_t kMaxVersionedGuards = 8;

struct Entry {
    std::string id;
    DEREviSnapshotProvider p{};
    // A guard has no size, write or read callback, so code that calls those must skip it first.
    bool guard = false, optional = false;
    // Zero means no legacy format. Otherwise it differs from p.version, so a record's version
    // picks exactly one pair of callbacks.
    uint32_t legacy_version = 0;
    int (*legacy_validate)(const uint8_t*, uint32_t) = nullptr;
    void (*legacy_read)(const uint8_t*, uint32_t) = nullptr;
};
struct Observer {
    std::string id;
    PsxSnapshotLoadedFn fn;
};

// The order makes blob layout and cookie independent of registration order. Pointers to elements
// last only until the next insert or reset.
std::vector<Entry> s_entries;  // ascending id order
std::vector<Observer> s_observers;
// Counts only guards registered with a non-zero version.
uint32_t s_legacy_guards = 0;
// Null means every id counts as active.
PsxSnapshotPackageActiveFn s_active = nullptr;

bool active(const Entry& e) { return !s_active || s_active(e.id.c_str()); }
bool required(const Entry& e) { return !e.guard && !e.optional && active(e); }
// An optional provider reporting size 0 is left out of the blob, and parse refuses an empty
// optional record to match.
bool present_optional(const Entry& e) { return !e.guard && e.optional && active(e) && e.p.size() != 0; }

bool id_ok(const char* id) {
    if (!id) return false;
    const size_t n = std::strlen(id);
    // The 96-byte limit is repeated in parse. A name such as "mod-a.b" passes, ".mod" and "Mod" do
    // not.
    if (n < 1 || n > 96 || id[0] == '.' || id[n - 1] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = id[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
}

Entry* find(const std::string& id) {
    for (Entry& e : s_entries)
        if (e.id == id) return &e;
    return nullptr;
}

bool insert(Entry e) {
    if (s_entries.size() >= kMaxEntries || find(e.id)) return false;
    auto it = s_entries.begin();
    while (it != s_entries.end() && it->id < e.id) ++it;
    s_entries.insert(it, std::move(e));
    return true;
}

bool provider_ok(const DEREviSnapshotProvider* p) {
    // The ready callback may be null, which counts as being ready. Version 0 is refused because
    // parse treats it as no current version.
    return p && p->version && p->size && p->write && p->validate && p->read;
}

uint32_t fnv_cookie(const std::vector<const Entry*>& set) {
    // 0 is reserved for the empty set, so a real hash that comes out as 0 is returned as 1 below.
    if (set.empty()) return 0;
    uint32_t h = 0x811C9DC5u;
    auto feed = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
    for (const Entry* e : set) {
        for (char c : e->id) feed(static_cast<uint8_t>(c));
        // The terminator keeps an id's end distinct from the version bytes that follow.
        feed(0);
        for (int k = 0; k < 4; ++k) feed(static_cast<uint8_t>(e->p.version >> (8 * k)));
    }
    return h ? h : 1;
}

uint32_t rd(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Record {
    Entry* e;
    bool legacy;
    const uint8_t* data;
    uint32_t len;
};

bool parse(const uint8_t* d, uint32_t len, std::vector<Record>& out) {
    out.clear();
    // The header is four 32-bit words: magic, format 1, record count and zero.
    if (!d || len < 16 || len > kMaxBlob) return false;
    uint32_t req = 0;
    for (const Entry& e : s_entries) req += required(e);
    const uint32_t count = rd(d + 8);
    if (rd(d) != kMagic || rd(d + 4) != 1 || rd(d + 12) != 0 || count < 1 || count > kMaxEntries || count < req)
        return false;
    size_t off = 16;
    const Entry* prev = nullptr;
    uint32_t req_seen = 0;
    for (uint32_t n = 0; n < count; ++n) {
        // off never exceeds len here, so the subtraction cannot wrap. Each length is compared with
        // the remaining bytes before off moves past it.
        if (len - off < 12) return false;
        const uint32_t ver = rd(d + off), idlen = rd(d + off + 4), dlen = rd(d + off + 8);
        off += 12;
        if (idlen < 1 || idlen > 96 || idlen > len - off) return false;
        Entry* e = find(std::string(reinterpret_cast<const char*>(d + off), idlen));
        off += idlen;
        if (!e) return false;
        // A guard registered with version 0 matches neither test, so a record carrying its id is
        // refused.
        const bool legacy = !(e->p.version && e->p.version == ver);
        if (legacy && !(e->legacy_version && e->legacy_version == ver)) return false;
        // Strictly ascending ids also rule out duplicates, which lets the final count of required
        // records prove that each one is present.
        if (prev && !(prev->id < e->id)) return false;
        if (!e->guard && (!active(*e) || (e->optional && dlen == 0))) return false;
        if (dlen > len - off) return false;
        out.push_back({e, legacy, d + off, dlen});
        off += dlen;
        req_seen += required(*e);
        prev = e;
    }
    // Trailing bytes fail as well as a missing required provider.
    return off == len && req_seen == req;
}

std::vector<Entry*> collect() {
    std::vector<Entry*> v;
    for (Entry& e : s_entries)
        if (required(e) || present_optional(e)) v.push_back(&e);
    return v;
}

}  // namespace

extern "C" {

int psx_mod_register_snapshot_provider(const char* id, const DEREviSnapshotProvider* p) {
    if (!id_ok(id) || !provider_ok(p)) return 0;
    Entry e;
    e.id = id;
    e.p = *p;
    return insert(std::move(e));
}

int psx_mod_register_optional_snapshot_provider(const char* id, const DEREviSnapshotProvider* p) {
    if (!id_ok(id) || !provider_ok(p)) return 0;
    Entry e;
    e.id = id;
    e.p = *p;
    e.optional = true;
    return insert(std::move(e));
}

int psx_mod_register_optional_snapshot_provider_legacy(const char* id, const DEREviSnapshotProvider* p,
                                                       uint32_t legacy_version,
                                                       int (*legacy_validate)(const uint8_t*, uint32_t),
                                                       void (*legacy_read)(const uint8_t*, uint32_t)) {
    // Checked before registering, so a refusal leaves no half-configured entry behind.
    if (!provider_ok(p) || !legacy_version || legacy_version == p->version || !legacy_validate || !legacy_read)
        return 0;
    if (!psx_mod_register_optional_snapshot_provider(id, p)) return 0;
    Entry* e = find(id);
    e->legacy_version = legacy_version;
    e->legacy_validate = legacy_validate;
    e->legacy_read = legacy_read;
    return 1;
}

int psx_mod_snapshot_provider_registered(const char* id, const DEREviSnapshotProvider* p) {
    const Entry* e = id && p ? find(id) : nullptr;
    return e && !e->guard && e->p.version == p->version && e->p.size == p->size && e->p.write == p->write &&
        e->p.validate == p->validate && e->p.read == p->read && e->p.ready == p->ready;
}

int psx_mod_register_snapshot_guard(const char* id, int (*ready)(void), uint32_t version,
                                    int (*validate)(const uint8_t*, uint32_t)) {
    // Version and validate come together or not at all. A guard with neither only takes part
    // through ready.
    if (!id_ok(id) || (version != 0) != (validate != nullptr)) return 0;
    if (version && s_legacy_guards >= kMaxVersionedGuards) return 0;
    Entry e;
    e.id = id;
    e.guard = true;
    e.p.version = version;
    e.p.validate = validate;
    e.p.ready = ready;
    if (!insert(std::move(e))) return 0;
    if (version) ++s_legacy_guards;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char* id, PsxSnapshotLoadedFn fn) {
    if (!id_ok(id) || !fn || s_observers.size() >= kMaxEntries) return 0;
    for (const Observer& o : s_observers)
        if (o.id == id) return 0;
    s_observers.push_back({id, fn});
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (const Entry& e : s_entries)
        if (e.p.ready && active(e) && !e.p.ready()) return 0;
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) {
    std::vector<const Entry*> set;
    for (const Entry& e : s_entries)
        if (required(e)) set.push_back(&e);
    return fnv_cookie(set);
}

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    if (s_entries.empty()) return cookie == 0;
    std::vector<const Entry*> guards;
    for (const Entry& e : s_entries)
        if (e.guard && e.p.version) guards.push_back(&e);
    // Each bit of mask adds one versioned guard to the required set. With two guards, masks 0 to 3
    // try none, the first, the second and both.
    for (uint32_t mask = 0; mask < (1u << guards.size()); ++mask) {
        std::vector<const Entry*> set;
        for (const Entry& e : s_entries) {
            bool in = required(e);
            for (size_t g = 0; g < guards.size(); ++g)
                if (guards[g] == &e && ((mask >> g) & 1u)) in = true;
            if (in) set.push_back(&e);
        }
        if (fnv_cookie(set) == cookie) return 1;
    }
    return 0;
}

int psx_mod_snapshot_capture(uint8_t** out, uint32_t* out_len) {
    if (!out || !out_len) return 0;
    *out = nullptr;
    *out_len = 0;
    // With nothing to store, capture succeeds with a null blob and length 0, so callers must not
    // take null for failure.
    if (s_entries.empty()) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    const std::vector<Entry*> set = collect();
    if (set.empty()) return 1;
    std::vector<uint32_t> sizes;
    uint64_t total = 16;
    for (Entry* e : set) {
        sizes.push_back(e->p.size());
        // Twelve bytes of record header, then id and data. A lone record with a 3-byte id and 8
        // bytes of data gives 16 + 12 + 3 + 8 = 39.
        total += 12 + e->id.size() + sizes.back();
    }
    if (total > kMaxBlob) return 0;
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(total));
    if (!blob) return 0;
    auto put = [&](size_t at, uint32_t v) { std::memcpy(blob + at, &v, 4); };
    put(0, kMagic), put(4, 1), put(8, static_cast<uint32_t>(set.size())), put(12, 0);
    size_t off = 16;
    bool ok = true;
    for (size_t i = 0; i < set.size() && ok; ++i) {
        Entry* e = set[i];
        const uint32_t n = e->p.size();
        // size is asked again just before writing, since an earlier write callback may have
        // changed it. A different answer abandons the capture before the buffer can be overrun.
        if (n != sizes[i] || off + 12 + e->id.size() + n > total) {
            ok = false;
            break;
        }
        put(off, e->p.version), put(off + 4, static_cast<uint32_t>(e->id.size())), put(off + 8, n);
        std::memcpy(blob + off + 12, e->id.data(), e->id.size());
        off += 12 + e->id.size();
        if (!e->p.write(blob + off, n)) ok = false;
        off += n;
    }
    // The write callbacks may also have changed who takes part or who is ready, so the set and
    // sizes must still agree once all data is written.
    ok = ok && off == total && collect() == set && psx_mod_snapshot_ready();
    for (size_t i = 0; ok && i < set.size(); ++i) ok = set[i]->p.size() == sizes[i];
    ok = ok && psx_mod_snapshot_validate(blob, static_cast<uint32_t>(total));
    if (!ok) {
        std::free(blob);
        return 0;
    }
    *out = blob;
    *out_len = static_cast<uint32_t>(total);
    return 1;
}

int psx_mod_snapshot_validate(const uint8_t* data, uint32_t len) {
    std::vector<Record> recs;
    if (!parse(data, len, recs)) return 0;
    for (const Record& r : recs) {
        // Guards have no legacy_validate, but parse never marks an accepted guard record as
        // legacy.
        auto fn = r.legacy ? r.e->legacy_validate : r.e->p.validate;
        if (!fn || !fn(r.data, r.len)) return 0;
    }
    return 1;
}

void psx_mod_snapshot_read(const uint8_t* data, uint32_t len) {
    std::vector<Record> recs;
    if (data) {
        // Only the framing is checked again, before the first read callback runs. Providers' own
        // validate callbacks are not called, so psx_mod_snapshot_validate must have accepted the
        // data beforehand.
        if (!parse(data, len, recs)) return;
        for (const Record& r : recs) {
            if (r.e->guard) continue;
            (r.legacy ? r.e->legacy_read : r.e->p.read)(r.data, r.len);
        }
    } else if (len != 0) {
        // Null data with length 0 means an image without this section and goes on to the loop
        // below. Null with a length is ignored.
        return;
    }
    for (Entry& e : s_entries) {
        if (e.guard || !e.optional || !active(e)) continue;
        bool had = false;
        for (const Record& r : recs) had |= r.e == &e;
        // An active optional provider without a record is told so by a null read, instead of
        // silently keeping its state from before the load.
        if (!had) e.p.read(nullptr, 0);
    }
}

void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t len) {
    if (!image || !len) return;
    std::vector<PsxSnapshotLoadedFn> called;
    for (const Observer& o : s_observers) {
        if (s_active && !s_active(o.id.c_str())) continue;
        bool dup = false;
        // A function registered under several ids runs once per load. Inactive ids are skipped
        // first, so they do not use up that call.
        for (auto f : called) dup |= f == o.fn;
        if (dup) continue;
        called.push_back(o.fn);
        o.fn(image, len);
    }
}

void psx_mod_snapshot_set_package_active(PsxSnapshotPackageActiveFn fn) { s_active = fn; }

void psx_mod_snapshot_registry_reset(void) {
    s_entries.clear();
    s_observers.clear();
    s_legacy_guards = 0;
    s_active = nullptr;
}

}  // extern "C"
