// The transactional byte-patch engine: every patch of a call is written, or
// every byte it touched is put back. The engine never touches memory itself;
// the caller's transaction reads and writes it.
#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

#include "mods/package/mod_package.h"
#include "mods/vmod/vmod_context.h"
#include "psx_digest.h"
#include "vantro_mod.h"

namespace VantroMod {

// Applies a bound plan's byte patches and hook claims through the caller's transaction, and holds
// the lookup and id helpers the other mod code shares. The order of calls is vmod_bind_plan, which
// stores the game, ROM hash and plan identity and sets committed, then vmod_apply, which refuses a
// context not bound to the same game and ROM. An apply checks all its input first, opens the
// transaction, compares current bytes, writes, claims hooks and closes. A refusal leaves its
// reason in last_error for vmod_error. The pointer here is per thread, so each thread has its own
// active context.
thread_local Runtime* active_runtime = nullptr;

Runtime& active() {
    if (!active_runtime) throw std::logic_error("no active mod context");
    return *active_runtime;
}

// Null means the package is not in the catalog. A pinned version that is no longer installed is no
// error: the search falls through to the highest installed one.
const Package* selected_package(const Runtime& context, const std::string& package_id) {
    auto it = context.catalog.find(package_id);
    if (it == context.catalog.end() || it->second.empty()) return nullptr;
    auto sel = context.selection.find(package_id);
    if (sel != context.selection.end() && !sel->second.version.empty()) {
        auto v = it->second.find(sel->second.version);
        if (v != it->second.end()) return &v->second;
    }
    // Semantic-version order, so 1.10 is newer than 1.9.
    const Package* best = nullptr;
    for (const auto& [version, package] : it->second)
        if (!best || PSXVantroV4::compare_semver(version, best->version) > 0) best = &package;
    return best;
}

const Feature* find_feature(const Package& package, std::string_view feature_id) {
    for (const auto& f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

bool valid_id(std::string_view text) {
    if (!PSXVantroV4::valid_mod_id(text)) return false;
    // Only the part before the first dot counts, so "nul.pack" is refused like "nul"; without a
    // dot, find gives npos and the whole text is the stem.
    std::string_view stem = text.substr(0, text.find('.'));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
    // Refuses com1 to com9 and lpt1 to lpt9; "com0" and the five-character "com10" pass this test.
    if (stem.size() == 4 && (stem.substr(0, 3) == "com" || stem.substr(0, 3) == "lpt") && stem[3] >= '1' &&
        stem[3] <= '9')
        return false;
    return true;
}

bool valid_sha256(std::string_view text) { return PSXVantroV4::valid_lower_sha256(text); }

// The length prefix keeps neighbouring texts apart in the digest input: "ab" then "c" gives other
// bytes than "a" then "bc". Changing this layout changes every identity computed from it.
void identity_text(std::vector<uint8_t>& buffer, std::string_view text) {
    uint64_t n = text.size();
    for (int i = 0; i < 8; ++i) buffer.push_back(uint8_t(n >> (8 * i)));
    buffer.insert(buffer.end(), text.begin(), text.end());
}

}  // namespace VantroMod

namespace {

using VantroMod::Runtime;

using VantroMod::ActiveScope;

// An owned copy of one caller patch. The three byte vectors have the same length; saved is filled
// by the guard read and is what a rollback writes back.
struct Patch {
    std::string region;
    uint64_t address;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replacement;
    std::vector<uint8_t> saved;
};

constexpr uint64_t vmod_max_items = 4096;
// Limits the sum of the patch sizes in one call, 256 MiB, not each patch alone.
constexpr uint64_t vmod_max_bytes = 0x10000000;

int vmod_refuse(Runtime& r, const char* message) {
    r.last_error = message;
    return 0;
}

// The null test comes first because a string_view must not be built from a null pointer.
bool vmod_same(const char* a, const std::string& b) { return a && std::string_view(a) == b; }

void vmod_caught(Runtime& r, const std::exception* e) {
    r.last_error = e && *e->what() ? e->what() : "Mod core operation failed";
}

// One apply call; the stages after begin close the transaction on every way out.
struct Apply {
    Runtime& r;
    const vmod_transaction& tx;
    std::vector<Patch> patches;
    std::vector<std::string> hooks;
    // Raised before the write call, so a write that fails or throws halfway is restored too.
    size_t attempted = 0;  // patches whose write has been tried
    bool begun = false;
    bool ended = false;

    // The flag is set before the callback runs, so an end that throws is not called a second time
    // by the handlers.
    void end(int committed) {
        ended = true;
        tx.end(tx.user, committed);
    }

    // Restores the first count patches, last first; every restore is tried.
    int rollback(size_t count) {
        // Returns 0 when every restore succeeded and -1 when one failed, which tells the caller
        // that memory is in a mixed state.
        bool all = true;
        for (size_t i = count; i-- > 0;) {
            const Patch& p = patches[i];
            bool ok = false;
            try {
                // A throwing write counts as a failed restore and must not stop the loop, or the
                // remaining patches would keep their new bytes.
                ok = tx.write(tx.user, p.region.c_str(), p.address, p.saved.data(), p.saved.size()) != 0;
            } catch (...) {}
            all = all && ok;
        }
        if (!ended) {
            try {
                end(0);
            } catch (...) {}
        }
        r.last_error = all ? "Activation rolled back" : "Byte restoration failed; stop guest execution";
        return all ? 0 : -1;
    }
};

}  // namespace

extern "C" {

vmod_context* vmod_create(void) { return new (std::nothrow) vmod_context(); }

// Deleting null does nothing, so a failed vmod_create needs no special case.
void vmod_destroy(vmod_context* context) { delete context; }

int vmod_bind_plan(vmod_context* context, const char* game_id, const char* rom_sha256, const char* identity) {
    if (!context) return 0;
    Runtime& r = context->runtime;
    ActiveScope scope(&r);
    try {
        if (!game_id || !rom_sha256 || !identity || !*game_id || !VantroMod::valid_sha256(rom_sha256) ||
            !VantroMod::valid_sha256(identity))
            return vmod_refuse(r, "Invalid resolved-plan identity");
        // Relies on valid_sha256 having passed: the arithmetic holds only for 0-9 and a-f. For
        // example "a7" gives 10 << 4 | 7, which is 0xa7.
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        for (int i = 0; i < 32; ++i)
            r.identity[size_t(i)] = uint8_t(nibble(identity[2 * i]) << 4 | nibble(identity[2 * i + 1]));
        r.game_id = game_id;
        r.rom_sha256 = rom_sha256;
        r.committed = true;
        r.last_error.clear();
        return 1;
    } catch (const std::exception& e) { vmod_caught(r, &e); } catch (...) {
        vmod_caught(r, nullptr);
    }
    return 0;
}

// Returns 1 when everything was applied, 0 when nothing stays changed by a refusal or a completed
// rollback, and -1 when a restore failed. identity_out may be null and is written only on success.
int vmod_apply(vmod_context* context, const vmod_patch* patches, uint64_t patch_count, const char* const* hooks,
               uint64_t hook_count, const vmod_transaction* tx, uint8_t identity_out[32]) {
    if (!context) return 0;
    Runtime& r = context->runtime;
    ActiveScope scope(&r);
    if (!tx || !r.committed || !vmod_same(tx->game_id, r.game_id) || !vmod_same(tx->rom_sha256, r.rom_sha256) ||
        !tx->begin || !tx->read || !tx->write || !tx->end ||
        (patch_count > 0 && (!patches || patch_count > vmod_max_items)) ||
        (hook_count > 0 && (!hooks || !tx->claim_hook || hook_count > vmod_max_items || patch_count > vmod_max_items)))
        return vmod_refuse(r, "Invalid or uncommitted activation plan");
    // Declared outside the try block so that the handlers below can still see how far the call
    // got.
    Apply a{r, *tx, {}, {}};
    try {
        // The digest covers the bound identity, game, ROM hash, then patches and hooks in the
        // order given, so the same patches in another order give another identity.
        std::vector<uint8_t> input(r.identity.begin(), r.identity.end());
        VantroMod::identity_text(input, r.game_id);
        VantroMod::identity_text(input, r.rom_sha256);
        uint64_t total = 0;
        a.patches.reserve(size_t(patch_count));
        for (uint64_t i = 0; i < patch_count; ++i) {
            const vmod_patch& p = patches[i];
            // Comparing with what is left of the limit avoids overflow, since total never exceeds
            // vmod_max_bytes. The address tests refuse an extent that wraps past the 64-bit range.
            if (!p.region || !VantroMod::valid_id(p.region) || p.size == 0 || !p.expected || !p.replacement ||
                p.size > vmod_max_bytes - total || p.address + p.size < p.address || p.address + p.size == 0)
                return vmod_refuse(r, "Invalid patch extent");
            total += p.size;
            // Extents are half-open: 4 bytes at 0x100 end at 0x104, so a patch starting at 0x104
            // in the same region is accepted and one at 0x103 is refused.
            for (const Patch& q : a.patches)
                if (q.region == p.region && p.address < q.address + q.expected.size() && q.address < p.address + p.size)
                    return vmod_refuse(r, "Overlapping patch claims");
            a.patches.push_back({p.region, p.address, std::vector<uint8_t>(p.expected, p.expected + p.size),
                                 std::vector<uint8_t>(p.replacement, p.replacement + p.size),
                                 std::vector<uint8_t>(p.size, 0)});
            VantroMod::identity_text(input, p.region);
            VantroMod::identity_text(input, std::to_string(p.address));
            VantroMod::identity_text(input, std::string_view(reinterpret_cast<const char*>(p.expected), p.size));
            VantroMod::identity_text(input, std::string_view(reinterpret_cast<const char*>(p.replacement), p.size));
        }
        std::set<std::string> accepted;
        for (uint64_t i = 0; i < hook_count; ++i) {
            if (!hooks[i] || !VantroMod::valid_id(hooks[i]) || !accepted.insert(hooks[i]).second)
                return vmod_refuse(r, "Invalid or duplicate hook claim");
            a.hooks.push_back(hooks[i]);
            VantroMod::identity_text(input, hooks[i]);
        }
        uint8_t digest[32];
        // Computed before begin, so a failure up to here leaves no transaction open.
        psx_sha256_compute(input.data(), input.size(), digest);

        if (!tx->begin(tx->user)) return vmod_refuse(r, "Engine transaction unavailable");
        a.begun = true;
        // Every patch is read and compared before the first write, so a mismatch in the last patch
        // still finds memory untouched. saved already has its full size, which lets read fill it
        // in place.
        for (Patch& p : a.patches) {
            if (!tx->read(tx->user, p.region.c_str(), p.address, p.saved.data(), p.saved.size()) ||
                p.saved != p.expected) {
                a.end(0);
                return vmod_refuse(r, "Expected-byte guard failed");
            }
        }
        for (Patch& p : a.patches) {
            ++a.attempted;
            if (!tx->write(tx->user, p.region.c_str(), p.address, p.replacement.data(), p.replacement.size()))
                return a.rollback(a.attempted);
        }
        // Hooks come after all writes, so a refused claim has to restore every patch. There is no
        // call to give a claim back; the transaction learns of the failure through end(0).
        for (const std::string& h : a.hooks)
            if (!tx->claim_hook(tx->user, h.c_str())) return a.rollback(a.patches.size());
        a.end(1);
        if (identity_out) std::copy(digest, digest + 32, identity_out);
        r.last_error.clear();
        return 1;
    } catch (const std::exception& e) {
        // Once a write was tried memory may have changed: undo it rather than report "nothing changed".
        if (a.attempted > 0 && !a.ended) {
            // rollback sets last_error itself, so the cause is appended afterwards, as in
            // "Activation rolled back: " and the exception's text.
            int rc = a.rollback(a.attempted);
            r.last_error += std::string(": ") + (*e.what() ? e.what() : "Mod core operation failed");
            return rc;
        }
        vmod_caught(r, &e);
    } catch (...) {
        if (a.attempted > 0 && !a.ended) {
            int rc = a.rollback(a.attempted);
            r.last_error += ": Mod core operation failed";
            return rc;
        }
        vmod_caught(r, nullptr);
    }
    // Reached when something threw after begin but before any write: there are no bytes to
    // restore, yet the transaction must still be closed.
    if (a.begun && !a.ended) {
        try {
            a.end(0);
        } catch (...) {}
    }
    return 0;
}

// The pointer refers to the context's own string, so it must be copied before the next call on
// that context or its destruction.
const char* vmod_error(vmod_context* context) {
    if (!context) return "Null mod context";
    return context->runtime.last_error.c_str();
}

}  // extern "C"
