// Modules linked into a product build: recorded by their constructors before
// main, registered like loaded libraries whenever the loader initialises.
#include <cstdlib>
#include <cstring>

#include "overlay/loader_state.h"
#include "psx_overlay_linked.h"

namespace ov {
namespace {

constexpr int kMaxLinked = 8;
// Holds pointers, not copies. Both statics have constant initial values, so they are ready before
// any module's constructor runs.
const PsxLinkedModule* s_linked[kMaxLinked];
int s_linked_n = 0;

// 1 with its candidates registered, 0 when the module is refused.
int register_linked(const PsxLinkedModule& m) {
    if (m.abi_tag != PSX_OVERLAY_ABI_TAG || !m.init || !m.flush || !m.manifest || !m.entries || m.count <= 0) {
        loader_log("linked module %s refused: ABI 0x%X, runtime 0x%X", m.name ? m.name : "?", m.abi_tag,
                   PSX_OVERLAY_ABI_TAG);
        return 0;
    }
    if (L.ndlls >= MAX_LOADED_DLLS) return 0;
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair_id = 0;
    uint32_t seg = KSEG0;
    OverlayManifestEntry* man = parse_manifest_text(reinterpret_cast<const uint8_t*>(m.manifest), m.manifest_len,
                                                    &count, &pair_id, &has_pair, &provenance, &seg);
    if (!man || count <= 0) {
        loader_log("linked module %s: no manifest -- left to the interpreter", m.name ? m.name : "?");
        std::free(man);
        return 0;
    }
    const int32_t owner = L.ndlls;
    m.init(overlay_loader_callbacks());
    L.dll_flush[owner] = flush_to_call(m.flush);
    int registered = 0;
    for (int k = 0; k < m.count; k++) {
        const OverlayManifestEntry* e = nullptr;
        // Matches the full address, segment bits included. An entry without a manifest match or a
        // function is counted and skipped; unlike in a loaded library, it does not refuse the
        // module.
        for (int i = 0; i < count && !e; i++)
            if (man[i].addr == m.entries[k].addr) e = &man[i];
        if (!e || e->nranges <= 0 || !m.entries[k].fn) {
            L.no_manifest++;
            continue;
        }
        // Linked code is always registered at priority 2, under the module's own owner number.
        registered += cand_register(m.entries[k].addr & SEG_MASK, m.entries[k].fn, *e, owner, 2);
    }
    std::free(man);
    // The owner slot is given up again, as ndlls has not been raised yet.
    if (registered == 0) {
        L.dll_flush[owner] = nullptr;
        return 0;
    }
    L.ndlls++;
    bump_loader_gen();
    loader_log("linked module %s -> %d candidates", m.name ? m.name : "?", registered);
    return 1;
}

}  // namespace

void register_linked_modules() {
    for (int i = 0; i < s_linked_n; i++) {
        const PsxLinkedModule& m = *s_linked[i];
        bool known = false;  // the loader initialised again without a reset
        // A module counts as registered when its first entry's function is among the candidates.
        // After loader_reset the table is empty, so every module registers again.
        for (int32_t c = 0; c < L.cand_n && !known && m.entries && m.count > 0; c++)
            known = L.cand[c].entry_fn == m.entries[0].fn;
        if (!known) register_linked(m);
    }
}

}  // namespace ov

extern "C" void psx_overlay_link_module(const PsxLinkedModule* module) {
    // Modules beyond kMaxLinked are dropped without a message, and the same record passed twice is
    // kept once.
    if (!module || ov::s_linked_n >= ov::kMaxLinked) return;
    for (int i = 0; i < ov::s_linked_n; i++)
        if (ov::s_linked[i] == module) return;
    ov::s_linked[ov::s_linked_n++] = module;
}

extern "C" int psx_overlay_linked_module_count(void) { return ov::s_linked_n; }
