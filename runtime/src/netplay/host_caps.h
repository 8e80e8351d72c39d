// Host simulation profiles for netplay: what this host can run (capabilities
// and their "PCAP" encoding), the choice of the one profile every seat can run
// (host match), and the gate that exchanges capabilities and confirmations
// between seats in small fixed-size packets. Every function works on records
// its caller owns; none keeps state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_host_facts.h"  // PsxHostCpu, the detection record

extern "C" {

// Describes what a host can run and how seats settle on one shared profile. A host starts a
// PsxHostCaps from a PsxHostCpu and adds one entry per rule it offers. A gate set up with those
// capabilities is fed incoming packets through np_host_gate_note and polled through
// np_host_gate_packet and np_host_gate_deadline, and np_host_gate_ready tells when play may start.
// Inside the gate, the match step picks a rule from every seat's capabilities and then collects
// one digest confirmation per seat.
enum : uint32_t {
    PSX_HOST_ARCH_X86_64 = 2,
    PSX_HOST_BACKEND_A = 1,
    PSX_HOST_BACKEND_B = 2,  // the one this build compiles
    PSX_HOST_RULE_NO_FEATURES = 1u << 0,
    PSX_HOST_RULE_LOOPBACK = 1u << 1,
    PSX_HOST_RULE_SPECTATOR = 1u << 2,
};

struct PsxHostProfileTarget {
    uint32_t backend;
    uint32_t arch_mask;
    uint64_t required_features;
};

struct PsxHostProfileRule {
    // An empty name marks the end of the rules copied into a gate, so a usable rule needs a name.
    char name[32];
    uint32_t revision;
    uint32_t priority;
    uint32_t flags;
    uint32_t target_count;
    uint8_t qualification_digest[32];
    PsxHostProfileTarget targets[4];
};

struct PsxHostProfileCatalog {
    const PsxHostProfileRule* rules;
    uint32_t count;
};

struct PsxHostCapsEntry {
    // Compared and sorted over all 32 bytes, so the bytes behind the terminator must be zero for
    // equal names to match.
    char name[32];
    uint32_t revision;
    uint32_t backend;
    uint8_t qualification_digest[32];
};

struct PsxHostCaps {
    uint32_t arch;
    uint32_t features_known;
    uint64_t features;
    int32_t compiled_backends;
    int32_t available_backends;
    int32_t entry_count;
    uint8_t exe_digest[32];
    PsxHostCapsEntry entries[8];
};

struct PsxHostMatch {
    char name[32];
    uint32_t revision;
    uint32_t flags;
    uint8_t qualification_digest[32];
    uint8_t match_digest[32];
    // Nonzero once a profile is chosen; from then on the gate adds settle packets to the ones it
    // sends.
    int32_t selected;
    int32_t failed;
    int32_t peer_count;
    uint32_t confirmed_mask;
};

enum : uint32_t {
    NP_HOST_GATE_CHUNK = 0x50484331u,  // the bytes read "1CHP", "1SHP", "1EHP"
    NP_HOST_GATE_SETTLE = 0x50485331u,
    NP_HOST_GATE_ERROR = 0x50484531u,
};

struct NpHostGatePacket {
    uint32_t kind;
    // A chunk carries 12 blob bytes, a settle packet 8 digest bytes and a 4-byte mask of confirmed
    // seats, an error packet the sender's error code.
    uint8_t payload[12];
    uint8_t seat;
    uint8_t index;
    uint16_t zero;
};
static_assert(sizeof(NpHostGatePacket) == 20, "a gate packet is 20 bytes on the wire");

struct NpHostGateSeat {
    // 4 magic bytes, 16 bytes of seat nonce, then the encoded capabilities. Eight entries need 76
    // + 8 * 72 = 652 bytes, which round up to 55 chunks of 12, hence 660.
    uint8_t blob[660];
    uint8_t settle[32];
    uint64_t chunk_mask;
    uint32_t blob_length;
    uint32_t chunk_count;
    uint32_t settle_mask;
};

struct NpHostGate {
    int32_t active;
    int32_t error;
    int32_t seat;  // 0..8, 9 for an observer
    uint32_t seat_mask;
    // The next three masks hold one bit per seat: caps_mask fills as capabilities are accepted,
    // confirmed_mask as a seat's digest matches the one computed here, done_mask as a peer reports
    // that it has confirmed everyone.
    uint32_t caps_mask;
    uint32_t confirmed_mask;
    uint32_t done_mask;
    uint32_t packet_counter;
    int32_t observer;
    // Kept apart from caps because an observer's seat number, 9, lies past the end of that array.
    PsxHostCaps observer_caps;
    int32_t deadline_armed;
    uint32_t deadline_start_ms;
    uint8_t session_nonce[32];
    PsxHostProfileRule rules[8];
    PsxHostCaps caps[9];
    NpHostGateSeat seats[9];
    PsxHostMatch match;
    // A ring of packets that arrived before the gate was ready, starting at deferred_head.
    uint8_t deferred[64][24];
    uint32_t deferred_head;
    uint32_t deferred_count;
};

enum NpHostGateError : int32_t {
    NP_GATE_OK = 0,
    NP_GATE_INVALID = 1,
    NP_GATE_CONFLICT = 2,
    NP_GATE_NO_COMMON = 3,
    NP_GATE_ARTIFACT_MISMATCH = 4,
    NP_GATE_CONFIRMATION_MISMATCH = 5,
    NP_GATE_REMOTE_REJECTED = 6,
    NP_GATE_TIMEOUT = 7,
    NP_GATE_STARTUP_MISSING = 8,
    NP_GATE_SPECTATOR_UNSUPPORTED = 9,
    NP_GATE_DEFERRED_OVERFLOW = 10,
};

// Capabilities.
int psx_host_rule_valid(const PsxHostProfileRule* rule);
int psx_host_caps_well_formed(const PsxHostCaps* caps);
int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpu* cpu, int32_t compiled, int32_t available,
                       const uint8_t exe_digest[32]);
int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, uint32_t backend);
int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog);
size_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* buffer, size_t capacity);
int psx_host_caps_decode(PsxHostCaps* caps, const uint8_t* buffer, size_t length);

// Match.
void psx_host_match_init(PsxHostMatch* match);
int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* caps, int32_t count,
                          const PsxHostProfileCatalog* catalog, const uint8_t nonce[32]);
int psx_host_match_confirm(PsxHostMatch* match, int32_t index, const uint8_t digest[32]);
int psx_host_match_ready(const PsxHostMatch* match);
int psx_host_required_content_identity(const char* hex, const uint8_t digest[32], char out[65]);

// Gate.
int np_host_gate_init(NpHostGate* gate, const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog,
                      uint32_t seat_mask, int32_t seat, const uint8_t session_nonce[32], const uint8_t seat_nonce[16]);
int np_host_gate_observer_init(NpHostGate* gate, const PsxHostCaps* caps, const PsxHostProfileCatalog* catalog,
                               uint32_t seat_mask, const uint8_t session_nonce[32]);
int np_host_gate_note(NpHostGate* gate, const NpHostGatePacket* packet, int32_t sender);
int np_host_gate_packet(NpHostGate* gate, NpHostGatePacket* out);
int np_host_gate_ready(const NpHostGate* gate);
void np_host_gate_deadline(NpHostGate* gate, uint32_t now_ms);
const char* np_host_gate_error(const NpHostGate* gate);
int np_host_gate_defer(NpHostGate* gate, const uint8_t packet[24]);
int np_host_gate_take_deferred(NpHostGate* gate, uint8_t out[24]);

}  // extern "C"

// Shared by the capability and gate files.
bool psx_host_target_fits(const PsxHostProfileTarget& t, const PsxHostCaps& caps, uint32_t backend);
bool psx_host_catalog_valid(const PsxHostProfileCatalog* catalog);
void psx_host_hex(const uint8_t* bytes, size_t n, char* out);
