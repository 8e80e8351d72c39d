// PC probes: up to 16 guest addresses whose dispatches are counted, with the
// registers seen at the last one. Arming sets bit 1 of the debug interest
// word, which routes dispatches here.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"

namespace {

// One probed address and what was seen there. pc is held as a physical address, and slots below
// s_pc_probe_n are in use. t0_zero and t0_nonzero split count by whether register t0 was zero at
// the hit.
struct PcProbeSlot {
    uint32_t pc, pad;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame, t0_zero,
        t0_nonzero;
};

constexpr int SLOTS = 16;
PcProbeSlot s_pc_probe[SLOTS];
int32_t s_pc_probe_n = 0;
int32_t s_pc_probe_armed = 0;
uint32_t s_pc_probe_sample_max = 32;

// Sets of addresses of another title's introduction sequence, kept for its hooks.
const uint32_t SET1[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
const uint32_t SET2[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
const uint32_t SET3[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
const uint32_t SET4[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
const uint32_t SET5[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};

// Bit value 2 is the probe's share of the interest word; the mask leaves the others, such as the
// parity trace's 4, untouched. The word is updated before the dispatcher is told to refresh.
void refresh_interest() {
    g_psx_debug_block_interest = (g_psx_debug_block_interest & ~2u) | (s_pc_probe_armed ? 2u : 0u);
    psx_dispatch_watch_refresh();
}

// Addresses are stored without segment bits, so 0x80044580 and 0x44580 take one slot between them.
// Zero and duplicates are skipped, and once 16 slots are taken further addresses are dropped
// silently. Just pc is written, so the other fields rely on disarm_and_empty having zeroed the
// slot.
void add_probe(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (!phys) return;
    for (int i = 0; i < s_pc_probe_n; i++)
        if (s_pc_probe[i].pc == phys) return;
    if (s_pc_probe_n < SLOTS) s_pc_probe[s_pc_probe_n++].pc = phys;
}

template <size_t N>
void add_set(const uint32_t (&set)[N]) {
    for (uint32_t a : set) add_probe(a);
}

void add_builtin_set(long n) {
    switch (n) {
    case 0: return;
    case 2: return add_set(SET2);
    case 3: return add_set(SET3);
    case 4: return add_set(SET4);
    case 5: return add_set(SET5);
    // Any number without a case of its own, 1 included, selects the first set.
    default: return add_set(SET1);
    }
}

// Works on a copy, since strtok_r overwrites the separators; text beyond 511 characters is cut. A
// token that isn't a number parses as 0, which add_probe ignores.
void parse_list(const char* text) {
    char buf[512];
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        add_probe(uint32_t(std::strtoul(tok, nullptr, 0)));
}

// Clears the interest bit before emptying the table, so dispatches are no longer asked for when
// the slots go. Counts from an earlier probe are lost.
void disarm_and_empty() {
    s_pc_probe_armed = 0;
    refresh_interest();
    s_pc_probe_n = 0;
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
}

void arm() {
    s_pc_probe_armed = 1;
    refresh_interest();
}

}  // namespace

// Masks the address the same way as add_probe, or a dispatch through another segment would miss.
// Duplicates were refused on entry, so the search can end at the first match.
void debug_pc_probe_hit(CPUState* cpu, uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    for (int i = 0; i < s_pc_probe_n; i++) {
        PcProbeSlot& s = s_pc_probe[i];
        if (s.pc != phys) continue;
        s.count++;
        // Registers 8, 30 and 2 are t0, fp and v0 in the MIPS convention. Without a CPU state they
        // count as 0, so the hit goes to t0_zero.
        const uint32_t t0 = cpu ? cpu->gpr[8] : 0;
        (t0 ? s.t0_nonzero : s.t0_zero)++;
        s.last_t0 = t0;
        s.last_fp = cpu ? cpu->gpr[30] : 0;
        s.last_v0 = cpu ? cpu->gpr[2] : 0;
        s.last_frame = uint32_t(s_frame_count);
        return;
    }
}

void debug_pc_probe_from_env() {
    const char* qn = psx_env_get("PSX_QN_INTRO_PROBE");
    const char* list = psx_env_get("PSX_PC_PROBE");
    // A value starting with 0 counts as off. With neither variable in use, the function returns
    // before touching the table.
    const bool qn_on = qn && *qn && *qn != '0';
    const bool list_on = list && *list;
    if (!qn_on && !list_on) return;
    disarm_and_empty();
    s_pc_probe_sample_max = 48;
    // The built-in set goes in first and the list gets what is left: set 1 has nine addresses,
    // leaving seven slots for the list.
    if (qn_on) add_builtin_set(std::strtol(qn, nullptr, 0));
    if (list_on) parse_list(list);
    if (s_pc_probe_n) {
        arm();
        PSX_I(MAIN, "pc_probe armed (%d pcs)\n", s_pc_probe_n);
    }
}

void handle_pc_probe_arm(uint32_t id, const char* line) {
    // Emptying comes first, so each request replaces the former probes. A request that yields no
    // address ends in an error with the probe disarmed.
    disarm_and_empty();
    int32_t n = dbg_int_arg(line, "n", 32);
    s_pc_probe_sample_max = uint32_t(n < 1 ? 1 : n > 64 ? 64 : n);
    int32_t qn = 0;
    const bool have_qn = dbg_has_int_arg(line, "qn_intro", &qn);
    if (have_qn) add_builtin_set(qn);
    if (dbg_has_key(line, "pcs")) parse_list(dbg_str_arg(line, "pcs", 512).c_str());
    if (!s_pc_probe_n) return dbg_error(id, "pc_probe_arm needs pcs=... and/or qn_intro=1..5");
    arm();
    JsonWriter w = dbg_reply(id);
    w.member("armed", 1).member("n_pcs", int32_t(s_pc_probe_n)).member("sample_max", uint32_t(s_pc_probe_sample_max));
    dbg_send_line(w.member("qn_intro", have_qn ? int32_t(qn) : 0).end_object().text());
}

void handle_pc_probe_dump(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("armed", int32_t(s_pc_probe_armed)).member("n_pcs", int32_t(s_pc_probe_n));
    w.member("sample_max", uint32_t(s_pc_probe_sample_max)).member("samples_n", 0).key("slots").begin_array();
    // Slots appear in the order they were added. Reading them doesn't reset the counts, so two
    // dumps can be subtracted.
    for (int i = 0; i < s_pc_probe_n; i++) {
        const PcProbeSlot& s = s_pc_probe[i];
        w.begin_object().key("pc").hex(s.pc).member("count", uint64_t(s.count));
        w.member("t0_zero", uint32_t(s.t0_zero)).member("t0_nonzero", uint32_t(s.t0_nonzero));
        w.key("last_t0").hex(s.last_t0).key("last_fp").hex(s.last_fp).key("last_v0").hex(s.last_v0);
        w.key("last_mode").hex(s.last_mode).key("last_depth").hex(s.last_depth);
        w.key("last_ot_base").hex(s.last_ot_base).key("last_ot_index").hex(s.last_ot_index);
        w.member("last_frame", uint32_t(s.last_frame)).end_object();
    }
    w.end_array().key("samples").begin_array().end_array();
    dbg_send_line(w.end_object().text());
}

void handle_pc_probe_clear(uint32_t id, const char*) {
    // This discards the addresses as well as the counts, so a new arm command must supply them
    // again.
    disarm_and_empty();
    dbg_ok(id);
}

void debug_parity_dispatch(CPUState* cpu, uint32_t pc);

extern "C" void debug_server_dispatch_watch(CPUState* cpu, uint32_t addr) {
    // The two bits are tested separately, so one dispatch can feed both the probe and the parity
    // trace.
    if (g_psx_debug_block_interest & 2u) debug_pc_probe_hit(cpu, addr);
    if (g_psx_debug_block_interest & 4u) debug_parity_dispatch(cpu, addr);
}
