// The host gate: seats swap capability blobs in 12-byte chunks, each selects
// the common profile from the same inputs, and the four settle packets carry
// the resulting match digest so every seat confirms every other.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "psx_digest.h"
#include "netplay/host_caps.h"

namespace {

// Runs the exchange as a state machine driven by incoming packets. Chunks from a peer fill its
// blob until it can be checked and decoded; once every seat's capabilities are in, the profile is
// selected, and settle digests are then compared with the local one. Every accepted packet ends in
// progress, which takes whatever step has become possible, so packets may arrive in any order.
// Outgoing packets are produced one per call in an endless cycle, which makes up for lost ones.
// The first error is final: it stops progress and is what the gate sends from then on.
constexpr uint32_t kBlobMagic = 0x32434850u;  // "PHC2"
constexpr uint32_t kChunkBytes = 12;
// Fits the 64-bit chunk mask and equals 7 + 6 * 8, the chunk count of a blob with the maximum of
// eight entries.
constexpr uint32_t kMaxChunks = 55;
constexpr uint32_t kSeats = 9;
constexpr uint32_t kObserverSeat = 9;
constexpr uint32_t kDeadlineMs = 15000;
constexpr uint32_t kObserverDeadlineMs = 30000;
constexpr uint32_t kDeferredSlots = 64;

// Indexed by NpHostGateError, so both must keep the same order.
const char* const kErrorNames[] = {
    "host_profile_agreement",         "host_profile_invalid",
    "host_profile_conflict",          "host_profile_no_common",
    "host_profile_artifact_mismatch", "host_profile_confirmation_mismatch",
    "host_profile_remote_rejected",   "host_profile_missing_peer_timeout",
    "host_profile_startup_missing",   "host_profile_spectator_unsupported",
    "host_profile_deferred_overflow",
};

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

int bit_count(uint32_t v) { return __builtin_popcount(v); }

// A seat's index among the seats of the match: the number of mask bits below it.
int32_t seat_index(uint32_t mask, int32_t seat) { return bit_count(mask & ((1u << seat) - 1u)); }

// Always returns false so that a caller can fail and return in one expression. Callers get here
// only while no error is set, which preserves the first one.
bool fail(NpHostGate* g, int32_t code) {
    g->error = code;
    return false;
}

// Checks shared by both initialisations; copies the nonce and the rules.
bool init_common(NpHostGate* g, const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog, uint32_t seat_mask,
                 const uint8_t session_nonce[32]) {
    // Accepts seats 0 to 8 only, and at least two of them, since one seat has nobody to agree
    // with.
    if (seat_mask >= (1u << kSeats) || bit_count(seat_mask) < 2) return false;
    if (!session_nonce || all_zero(session_nonce, 32) || !caps || !catalog) return false;
    if (!psx_host_caps_validate(caps, catalog) || caps->entry_count < 1) return false;
    g->seat_mask = seat_mask;
    std::memcpy(g->session_nonce, session_nonce, 32);
    for (uint32_t i = 0; i < catalog->count; ++i) g->rules[i] = catalog->rules[i];
    return true;
}

const uint8_t* own_exe_digest(const NpHostGate* g) {
    return g->observer ? g->observer_caps.exe_digest : g->caps[g->seat].exe_digest;
}

void select_profile(NpHostGate* g) {
    // The match nonce binds the session to every seat's own nonce.
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    psx_sha256_update(&c, "psx-host-match-nonces-v1", 24);
    psx_sha256_update(&c, g->session_nonce, 32);
    uint8_t mask[4];
    put32(mask, g->caps_mask);
    psx_sha256_update(&c, mask, 4);
    PsxHostCaps ordered[kSeats];
    int32_t n = 0;
    // Ascending seat order gives every host the same hash input and the same ordered array. It
    // also packs out the gaps: seats 0, 1 and 3 land at 0, 1 and 2, the positions seat_index
    // yields.
    for (uint32_t s = 0; s < kSeats; ++s) {
        if (!(g->seat_mask & (1u << s))) continue;
        const uint8_t seat = static_cast<uint8_t>(s);
        psx_sha256_update(&c, &seat, 1);
        psx_sha256_update(&c, g->seats[s].blob + 4, 16);
        ordered[n++] = g->caps[s];
    }
    uint8_t nonce[32];
    psx_sha256_final(&c, nonce);
    uint32_t rule_count = 0;
    while (rule_count < 8 && g->rules[rule_count].name[0]) ++rule_count;
    const PsxHostProfileCatalog catalog{g->rules, rule_count};
    const int r = psx_host_match_select(&g->match, ordered, n, &catalog, nonce);
    if (r == 1) return;
    fail(g, r == -1 ? NP_GATE_NO_COMMON : r == -2 ? NP_GATE_ARTIFACT_MISMATCH : NP_GATE_INVALID);
}

// Called after each accepted packet; it does nothing until a step's conditions hold, so repeated
// calls are harmless.
void progress(NpHostGate* g) {
    if (g->error) return;
    if (!g->match.selected && g->caps_mask == g->seat_mask) {
        select_profile(g);
        if (g->error) return;
        if (g->observer) {
            const PsxHostMatch& m = g->match;
            bool usable = false;
            // The observer had no say in the selection, so it checks afterwards that it offers the
            // same rule, by name, revision and qualification digest, and that the rule admits
            // spectators.
            for (int i = 0; i < g->observer_caps.entry_count; ++i) {
                const PsxHostCapsEntry& e = g->observer_caps.entries[i];
                usable |= !std::memcmp(e.name, m.name, 32) && e.revision == m.revision &&
                    !std::memcmp(e.qualification_digest, m.qualification_digest, 32);
            }
            if (!usable || !(m.flags & PSX_HOST_RULE_SPECTATOR)) return void(fail(g, NP_GATE_NO_COMMON));
        } else {
            // The gate ignores packets from its own seat, so its own confirmation has to be
            // entered here.
            psx_host_match_confirm(&g->match, seat_index(g->seat_mask, g->seat), g->match.match_digest);
            g->confirmed_mask |= 1u << g->seat;
        }
    }
    if (!g->match.selected) return;
    for (uint32_t s = 0; s < kSeats; ++s) {
        if (!(g->seat_mask & (1u << s)) || static_cast<int32_t>(s) == g->seat) continue;
        // Needs all four digest pieces. Pieces that came before the selection are already stored
        // and get compared on the first pass after it.
        if (g->seats[s].settle_mask != 0xF || (g->confirmed_mask & (1u << s))) continue;
        if (!psx_host_match_confirm(&g->match, seat_index(g->seat_mask, static_cast<int32_t>(s)), g->seats[s].settle))
            return void(fail(g, NP_GATE_CONFIRMATION_MISMATCH));
        g->confirmed_mask |= 1u << s;
    }
}

void note_chunk(NpHostGate* g, const NpHostGatePacket* p, uint32_t sender) {
    NpHostGateSeat& s = g->seats[sender];
    const uint32_t index = p->index;
    if (index >= kMaxChunks) return void(fail(g, NP_GATE_INVALID));
    uint8_t* slot = s.blob + index * kChunkBytes;
    // Peers resend in a cycle, so an identical repeat is normal and dropped; different bytes for
    // the same chunk end the exchange.
    if (s.chunk_mask & (1ull << index)) {
        if (std::memcmp(slot, p->payload, kChunkBytes)) fail(g, NP_GATE_CONFLICT);
        return;
    }
    std::memcpy(slot, p->payload, kChunkBytes);
    s.chunk_mask |= 1ull << index;
    // The first three chunks hold 36 bytes, enough to reach the entry count at offset 27, from
    // which the total length follows.
    if ((s.chunk_mask & 7u) != 7u) return progress(g);
    if (le32(s.blob) != kBlobMagic || all_zero(s.blob + 4, 16) || le32(s.blob + 20) != 0x50414350u || s.blob[24] != 1)
        return void(fail(g, NP_GATE_INVALID));
    const uint32_t m = s.blob[27];
    if (m > 8) return void(fail(g, NP_GATE_INVALID));
    // 76 bytes plus 72 per entry. One entry gives 148 bytes in 13 chunks, two give 220 bytes in
    // 19.
    s.blob_length = 76 + 72 * m;
    s.chunk_count = 7 + 6 * m;
    // Catches a chunk numbered past the announced length, even if it arrived before the header
    // did.
    if (s.chunk_mask >> s.chunk_count) return void(fail(g, NP_GATE_INVALID));
    if (s.chunk_mask != (1ull << s.chunk_count) - 1u) return progress(g);
    // The last chunk ends 8 bytes past the blob, for instance 156 against 148; these must be zero,
    // so one blob has one form on the wire.
    if (!all_zero(s.blob + s.blob_length, s.chunk_count * kChunkBytes - s.blob_length))
        return void(fail(g, NP_GATE_INVALID));
    PsxHostCaps& caps = g->caps[sender];
    if (!psx_host_caps_decode(&caps, s.blob + 20, s.blob_length - 20)) return void(fail(g, NP_GATE_INVALID));
    // Strictly ascending names rule out duplicates. Senders sort their entries in
    // np_host_gate_init, so a different order is an invalid blob.
    for (int i = 1; i < caps.entry_count; ++i)
        if (std::memcmp(caps.entries[i - 1].name, caps.entries[i].name, 32) >= 0) return void(fail(g, NP_GATE_INVALID));
    // Each host compares peers with its own executable, so agreement everywhere means that all
    // seats run the same file.
    if (std::memcmp(caps.exe_digest, own_exe_digest(g), 32)) return void(fail(g, NP_GATE_ARTIFACT_MISMATCH));
    g->caps_mask |= 1u << sender;
    progress(g);
}

void note_settle(NpHostGate* g, const NpHostGatePacket* p, uint32_t sender) {
    NpHostGateSeat& s = g->seats[sender];
    const uint32_t index = p->index;
    const uint32_t mask = le32(p->payload + 8);
    if (index > 3 || (mask & ~g->seat_mask)) return void(fail(g, NP_GATE_INVALID));
    uint8_t* slot = s.settle + 8 * index;
    // A repeat with equal digest bytes must not return early, because the mask beside it may have
    // grown since.
    if (s.settle_mask & (1u << index)) {
        if (std::memcmp(slot, p->payload, 8)) return void(fail(g, NP_GATE_CONFLICT));
    } else {
        std::memcpy(slot, p->payload, 8);
        s.settle_mask |= 1u << index;
    }
    // A peer resends its settle values as its confirmations grow.
    if ((mask & g->seat_mask) == g->seat_mask) g->done_mask |= 1u << sender;
    progress(g);
}

}  // namespace

extern "C" {

int np_host_gate_init(NpHostGate* g, const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog, uint32_t seat_mask,
                      int32_t seat, const uint8_t session_nonce[32], const uint8_t seat_nonce[16]) {
    if (!g) return 0;
    std::memset(g, 0, sizeof *g);
    // Set ahead of the checks so that each early return leaves an inactive gate that reports an
    // error, not one that looks ready.
    g->error = NP_GATE_INVALID;
    if (seat < 0 || seat >= static_cast<int32_t>(kSeats) || !(seat_mask & (1u << seat))) return 0;
    if (!seat_nonce || all_zero(seat_nonce, 16)) return 0;
    if (!init_common(g, caps, catalog, seat_mask, session_nonce)) {
        const int32_t keep = g->error;
        std::memset(g, 0, sizeof *g);
        g->error = keep;
        return 0;
    }
    g->error = NP_GATE_OK;
    g->active = 1;
    g->seat = seat;
    g->caps_mask = 1u << seat;
    PsxHostCaps& own = g->caps[seat];
    own = *caps;
    // Must happen before encoding: peers reject a blob whose entries are not in ascending order.
    std::sort(own.entries, own.entries + own.entry_count,
              [](const PsxHostCapsEntry& a, const PsxHostCapsEntry& b) { return std::memcmp(a.name, b.name, 32) < 0; });
    NpHostGateSeat& s = g->seats[seat];
    put32(s.blob, kBlobMagic);
    std::memcpy(s.blob + 4, seat_nonce, 16);
    const size_t enc = psx_host_caps_encode(&own, s.blob + 20, sizeof s.blob - 20);
    s.blob_length = static_cast<uint32_t>(20 + enc);
    s.chunk_count = (s.blob_length + kChunkBytes - 1) / kChunkBytes;
    // The own blob counts as fully received, just as caps_mask already includes this seat.
    s.chunk_mask = (1ull << s.chunk_count) - 1u;
    return 1;
}

int np_host_gate_observer_init(NpHostGate* g, const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog,
                               uint32_t seat_mask, const uint8_t session_nonce[32]) {
    if (!g) return 0;
    std::memset(g, 0, sizeof *g);
    if (!init_common(g, caps, catalog, seat_mask, session_nonce)) {
        std::memset(g, 0, sizeof *g);
        g->error = NP_GATE_INVALID;
        return 0;
    }
    g->active = 1;
    g->observer = 1;
    // Matches no bit of the seat mask, so the loops over seats treat every player as a peer.
    g->seat = kObserverSeat;
    g->observer_caps = *caps;
    return 1;
}

int np_host_gate_note(NpHostGate* g, const NpHostGatePacket* p, int32_t sender) {
    if (!g || !g->active || !p) return 0;
    // 0 tells the caller that the packet is not for the gate; 1 means it was consumed, even if it
    // was ignored or caused an error.
    if (p->kind != NP_HOST_GATE_CHUNK && p->kind != NP_HOST_GATE_SETTLE && p->kind != NP_HOST_GATE_ERROR) return 0;
    if (g->error) return 1;
    if (p->seat != sender || p->seat >= kSeats) return fail(g, NP_GATE_INVALID), 1;
    // Echoes of the own seat and packets from seats outside the match are swallowed without
    // failing the gate.
    if (p->seat == g->seat || !(g->seat_mask & (1u << p->seat))) return 1;
    if (p->kind == NP_HOST_GATE_ERROR) fail(g, NP_GATE_REMOTE_REJECTED);
    else if (p->kind == NP_HOST_GATE_CHUNK) note_chunk(g, p, p->seat);
    else note_settle(g, p, p->seat);
    return 1;
}

int np_host_gate_packet(NpHostGate* g, NpHostGatePacket* out) {
    if (!g || !g->active || g->observer || !out) return 0;
    std::memset(out, 0, sizeof *out);
    out->seat = static_cast<uint8_t>(g->seat);
    if (g->error) {
        out->kind = NP_HOST_GATE_ERROR;
        // The receiver does not read this code; it records NP_GATE_REMOTE_REJECTED whatever the
        // cause was.
        put32(out->payload, static_cast<uint32_t>(g->error));
        return 1;
    }
    const NpHostGateSeat& s = g->seats[g->seat];
    const uint32_t c = s.chunk_count;
    // With 13 chunks the cycle is 0 to 12 before the selection and 0 to 16 after it, the last four
    // being settle packets. It goes on after this gate is ready, so a slower peer can still
    // finish.
    const uint32_t k = g->packet_counter++ % (g->match.selected ? c + 4 : c);
    if (k < c) {
        out->kind = NP_HOST_GATE_CHUNK;
        out->index = static_cast<uint8_t>(k);
        std::memcpy(out->payload, s.blob + k * kChunkBytes, kChunkBytes);
    } else {
        const uint32_t j = k - c;
        out->kind = NP_HOST_GATE_SETTLE;
        out->index = static_cast<uint8_t>(j);
        std::memcpy(out->payload, g->match.match_digest + 8 * j, 8);
        put32(out->payload + 8, g->confirmed_mask);
    }
    return 1;
}

int np_host_gate_ready(const NpHostGate* g) {
    if (!g || g->error) return 0;
    // A zeroed gate that was never started holds nothing back.
    if (!g->active) return 1;
    if (!psx_host_match_ready(&g->match)) return 0;
    uint32_t peers = g->seat_mask;
    // The own bit never appears in done_mask, so waiting for it would block forever. An observer
    // has no such bit and waits for all seats.
    if (!g->observer) peers &= ~(1u << g->seat);
    return (g->done_mask & peers) == peers;
}

void np_host_gate_deadline(NpHostGate* g, uint32_t now_ms) {
    if (!g || !g->active || g->error || np_host_gate_ready(g)) return;
    // The first call only starts the clock. A separate flag is needed because 0 is a possible
    // start time.
    if (!g->deadline_armed) {
        g->deadline_armed = 1;
        g->deadline_start_ms = now_ms;
        return;
    }
    // Unsigned subtraction survives a wrap of the millisecond counter: from 0xFFFFF000 to
    // 0x00001000 is 8192 ms.
    if (now_ms - g->deadline_start_ms >= (g->observer ? kObserverDeadlineMs : kDeadlineMs)) fail(g, NP_GATE_TIMEOUT);
}

const char* np_host_gate_error(const NpHostGate* g) {
    if (!g) return kErrorNames[NP_GATE_INVALID];
    const int32_t e = g->error;
    return kErrorNames[e >= 0 && e <= NP_GATE_DEFERRED_OVERFLOW ? e : NP_GATE_INVALID];
}

int np_host_gate_defer(NpHostGate* g, const uint8_t packet[24]) {
    if (!g || g->error) return 0;
    if (!packet) return fail(g, NP_GATE_INVALID), 0;
    const uint32_t seat = le32(packet + 20);
    if (seat >= kSeats || !(g->seat_mask & (1u << seat)) || packet[17] >= 7) return fail(g, NP_GATE_INVALID), 0;
    // A full ring fails the gate, because dropping a packet would leave a hole in what is replayed
    // later.
    if (g->deferred_count >= kDeferredSlots) return fail(g, NP_GATE_DEFERRED_OVERFLOW), 0;
    // With the head at 62 and 5 packets queued, the next one goes to slot 67 % 64 = 3.
    std::memcpy(g->deferred[(g->deferred_head + g->deferred_count) % kDeferredSlots], packet, 24);
    ++g->deferred_count;
    return 1;
}

int np_host_gate_take_deferred(NpHostGate* g, uint8_t out[24]) {
    if (!g || g->error || !out || !g->deferred_count) return 0;
    // An active gate releases packets only once it is ready, oldest first.
    if (g->active && !np_host_gate_ready(g)) return 0;
    std::memcpy(out, g->deferred[g->deferred_head], 24);
    g->deferred_head = (g->deferred_head + 1) % kDeferredSlots;
    --g->deferred_count;
    return 1;
}

}  // extern "C"
