// Normal-clip sign queries of compiled overlay units and the widescreen
// layer, with their statistics by guest site and guest function.
#include "gte/gte_internal.h"

using namespace PSXVantro::GTE;

// Open addressing from a multiplicative hash; key 0 marks a free slot, so a
// key of 0 files as 1 (else its counts would sit in a slot the next key takes).
GteNclipStat* PSXVantro::GTE::gte_nclip_stat_slot(GteNclipStat* table, uint32_t* dropped, uint32_t key) {
    if (key == 0) key = 1;
    // The top eight bits of the product give a start index of 0 to 255; the loop then visits each
    // slot at most once, wrapping at the end.
    uint32_t i = (key * 0x9E3779B1u) >> 24;
    for (int n = 0; n < GTE_NCLIP_SLOTS; ++n, i = (i + 1) % GTE_NCLIP_SLOTS) {
        if (table[i].key == key) return &table[i];
        if (table[i].key == 0) {
            // The slot is claimed here, before the caller counts anything; keys are not removed
            // one by one, so a free slot ends the search for a key.
            table[i].key = key;
            return &table[i];
        }
    }
    // The table is full: the loss is counted and callers must skip their update on null.
    ++*dropped;
    return nullptr;
}

namespace {

GteNclipState& nc() { return g_gte.nclip; }

int32_t sign32(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A verdict counts only while the geometry generation is the one it was taken in.
bool verdict_current(const GteNclipRecord& r) { return r.generation == gte_seam_geometry_generation(); }

int wide_sign(const GteNclipRecord& r, int32_t native, int32_t* out) {
    // The native value must equal the recorded one, which ties the question to that NCLIP result;
    // on refusal out stays untouched.
    if (!r.precise_valid || !r.horizontal_saturated || native != r.native || !verdict_current(r) ||
        g_gte.replay_sandbox || gte_speculative())
        return 0;
    if (out) *out = r.precise_sign;
    return 1;
}

int copy_used(const GteNclipStat* table, GteNclipStat* out, int capacity) {
    int n = 0;
    // With a null out the used slots are still counted, up to capacity.
    for (int i = 0; i < GTE_NCLIP_SLOTS && n < capacity; ++i)
        if (table[i].key != 0) {
            if (out) out[n] = table[i];
            ++n;
        }
    return n;
}

}  // namespace

extern "C" {

int32_t gte_nclip_exact_sign(int32_t native_mac0, uint32_t site) {
    GteNclipState& st = nc();
    const int32_t s = sign32(native_mac0);
    bool matched = false;
    int32_t answer = s;
    // The precise sign replaces the native one only when the caller's MAC0 matches the last
    // recorded result; otherwise the plain sign of MAC0 is returned.
    if (st.exact_enabled && st.last.precise_valid && verdict_current(st.last) && !gte_speculative()) {
        matched = native_mac0 == st.last.native;
        if (matched) answer = st.last.precise_sign;
    }
    if (!g_gte.replay_sandbox && !gte_speculative()) {
        if (GteNclipStat* r = gte_nclip_stat_slot(st.site, &st.site_dropped, site)) {
            ++r->total;
            // For this query fourth counts calls without a matching verdict, and third counts
            // matches whose precise sign differed from the native one.
            if (!matched) ++r->fourth;
            else if (answer != s) ++r->third;
            r->frame = gte_seam_frame_count();
        }
    }
    return answer;
}

int gte_nclip_zero_positive(int32_t native_mac0, uint32_t site) {
    GteNclipState& st = nc();
    // A native zero may count as positive only if the last record was also zero and its vertices
    // passed the zero test in gte_nclip_precise_verdict.
    const bool zero_ok = native_mac0 == 0 && st.last.native == 0 && st.exact_enabled && gte_seam_ws_precise_nclip() &&
        st.last.precise_valid && st.last_zero_safe && verdict_current(st.last) && !g_gte.replay_sandbox &&
        !gte_speculative() && !gte_seam_overlay_shadow_diff();
    if (!g_gte.replay_sandbox && !gte_speculative()) {
        if (GteNclipStat* r = gte_nclip_stat_slot(st.site, &st.site_dropped, site)) {
            ++r->total;
            // Here third counts zeros answered as positive and fourth counts calls that failed the
            // conditions.
            if (zero_ok && st.last.precise_sign > 0) ++r->third;
            if (!zero_ok) ++r->fourth;
            r->frame = gte_seam_frame_count();
        }
    }
    return zero_ok && st.last.precise_sign > 0;
}

int gte_nclip_native_wide_sign(int32_t native_mac0, int32_t* out) { return wide_sign(nc().last, native_mac0, out); }

int gte_nclip_native_wide_previous_sign(int32_t native_mac0, int32_t* out) {
    return wide_sign(nc().previous, native_mac0, out);
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = nc().precise_hits;
    if (fallbacks) *fallbacks = nc().fallbacks;
    if (disagreements) *disagreements = nc().disagreements;
}

int gte_nclip_func_stats(GteNclipStat* out, int capacity) { return copy_used(nc().func, out, capacity); }
int gte_nclip_site_stats(GteNclipStat* out, int capacity) { return copy_used(nc().site, out, capacity); }

// Clears the two tables and their drop counters; the recorded verdicts, the enable switch and the
// precise hit, fallback and disagreement totals stay.
void gte_nclip_stats_reset(void) {
    GteNclipState& st = nc();
    for (GteNclipStat& r : st.site) r = GteNclipStat{};
    for (GteNclipStat& r : st.func) r = GteNclipStat{};
    st.site_dropped = st.func_dropped = 0;
}

// Stores 0 or 1 and returns the stored value, so any nonzero argument reads back as 1.
int gte_nclip_exact_set_enabled(int on) { return nc().exact_enabled = on != 0; }
int gte_nclip_exact_enabled(void) { return nc().exact_enabled; }

}  // extern "C"
