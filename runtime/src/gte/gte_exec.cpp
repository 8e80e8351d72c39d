// Command execution: decode the context, dispatch, write back, charge latency.
#include <cstdio>

#include "common/log.h"
#include "cpu_state.h"
#include "gte/gte_internal.h"
#include "psx_clock.h"

namespace PSXVantro::GTE {

GteModule g_gte;

// The console leaves the registers alone on a number it does not define; only
// FLAG reads back clear. Guest code that issues one is faulty, so it is counted
// and the first one is reported rather than ending the session.
static void gte_unknown_command(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    if (g_gte.replay_sandbox) return;
    if (g_gte.unknown_commands++ == 0)
        PSX_W(MAIN, "undefined GTE command 0x%02X (word 0x%07X) ignored\n", cmd & 0x3F, cmd & 0x1FFFFFF);
}

bool gte_dispatch(GTEState* s, uint32_t cmd) {
    g_gte.nclip.last_zero_safe = 0;
    switch (cmd & 0x3F) {
    case GTE_CMD_RTPS: gte_rtps(s, cmd); break;
    case GTE_CMD_NCLIP: gte_nclip(s, cmd); break;
    case GTE_CMD_OP: gte_op(s, cmd); break;
    case GTE_CMD_DPCS: gte_dpcs(s, cmd); break;
    case GTE_CMD_INTPL: gte_intpl(s, cmd); break;
    case GTE_CMD_MVMVA: gte_mvmva(s, cmd); break;
    case GTE_CMD_NCDS: gte_ncds(s, cmd); break;
    case GTE_CMD_CDP: gte_cdp(s, cmd); break;
    case GTE_CMD_NCDT: gte_ncdt(s, cmd); break;
    case GTE_CMD_NCCS: gte_nccs(s, cmd); break;
    case GTE_CMD_CC: gte_cc(s, cmd); break;
    case GTE_CMD_NCS: gte_ncs(s, cmd); break;
    case GTE_CMD_NCT: gte_nct(s, cmd); break;
    case GTE_CMD_SQR: gte_sqr(s, cmd); break;
    case GTE_CMD_DPCL: gte_dpcl(s, cmd); break;
    case GTE_CMD_DPCT: gte_dpct(s, cmd); break;
    case GTE_CMD_AVSZ3: gte_avsz3(s, cmd); break;
    case GTE_CMD_AVSZ4: gte_avsz4(s, cmd); break;
    case GTE_CMD_RTPT: gte_rtpt(s, cmd); break;
    case GTE_CMD_GPF: gte_gpf(s, cmd); break;
    case GTE_CMD_GPL: gte_gpl(s, cmd); break;
    case GTE_CMD_NCCT: gte_ncct(s, cmd); break;
    default: return false;
    }
    return true;
}

// NCLIP and AVSZ3/AVSZ4 between the transforms: the record holds only the
// screen FIFO, the depths and the constants they read, and only MAC0, OTZ and
// FLAG go back (the other words are canonical already).
static void gte_run_depth_or_clip(CPUState* cpu, uint32_t cmd, uint32_t op) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    GTEState s;  // left undefined where the commands never look (its zeroing cost more than the command)
    for (int i = 0; i < 3; ++i) s.sxy[i] = d[12 + i];
    s.sxy[3] = d[14];
    for (int i = 0; i < 4; ++i) s.sz[i] = uint16_t(d[16 + i]);
    s.otz = uint16_t(d[7]);
    s.h = uint16_t(c[26]);
    s.zsf3 = int16_t(c[29]);
    s.zsf4 = int16_t(c[30]);
    if (op == GTE_CMD_NCLIP) gte_nclip(&s, cmd);
    else if (op == GTE_CMD_AVSZ3) gte_avsz3(&s, cmd);
    else gte_avsz4(&s, cmd);
    gte_seam_pgxp_op_end(op);
    cpu->gte_data[7] = s.otz;
    cpu->gte_data[24] = uint32_t(s.mac[0]);
    cpu->gte_ctrl[31] = s.flag;
}

// The same straight on the context words while only the verdict records
// hear of an NCLIP (no geometry correction, precise verdict, projective pass
// or precision tracking); false, with nothing done, otherwise.
static bool gte_depth_or_clip_direct(CPUState* cpu, uint32_t op) {
    if (g_pgxp_active) return false;
    uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    uint32_t f = 0;
    int64_t a;
    if (op == GTE_CMD_NCLIP) {
        if (g_gte.prec.geom_enabled || g_gte.proj.render_pose.projective) return false;
        const bool outside = g_gte.replay_sandbox || gte_speculative();
        if (!outside && gte_seam_ws_precise_nclip()) return false;
        const auto sx = [d](int i) { return int64_t(int16_t(d[12 + i])); };
        const auto sy = [d](int i) { return int64_t(int16_t(d[12 + i] >> 16)); };
        a = sx(0) * (sy(1) - sy(2)) + sx(1) * (sy(2) - sy(0)) + sx(2) * (sy(0) - sy(1));
        gte_nclip_record(int32_t(a), outside);
        d[7] = uint16_t(d[7]);
    } else {
        const auto sz = [d](int i) { return int64_t(uint16_t(d[16 + i])); };
        a = op == GTE_CMD_AVSZ3 ? (sz(1) + sz(2) + sz(3)) * int16_t(c[29])
                                : (sz(0) + sz(1) + sz(2) + sz(3)) * int16_t(c[30]);
        const int64_t o = a >> 12;
        if (o < 0 || o > 0xFFFF) f |= GTE_FLAG_SZ3_OTZ;
        d[7] = o < 0 ? 0 : o > 0xFFFF ? 0xFFFF : uint32_t(o);
    }
    gte_check_mac0(f, a);
    d[24] = uint32_t(int32_t(a));
    if (f & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_SUMMARY;
    cpu->gte_ctrl[31] = f;
    return true;
}

static inline void gte_run(CPUState* cpu, uint32_t cmd) {
    const uint32_t op = cmd & 0x3F;
    if (op == GTE_CMD_NCLIP || op == GTE_CMD_AVSZ3 || op == GTE_CMD_AVSZ4) {
        g_gte.nclip.last_zero_safe = 0;
        if (!gte_depth_or_clip_direct(cpu, op)) gte_run_depth_or_clip(cpu, cmd, op);
        return;
    }
    if (op == GTE_CMD_RTPS || op == GTE_CMD_RTPT) {
        if (!g_gte.replay_sandbox) gte_seam_ws_note_project(op == GTE_CMD_RTPS ? 1 : 3);
        g_gte.nclip.last_zero_safe = 0;
        if (gte_rtp_direct(cpu, cmd)) {
            gte_seam_pgxp_op_end(op);
            return;
        }
    }
    GTEState s;
    gte_import_cpu_state(&s, cpu);
    if (!gte_dispatch(&s, cmd)) gte_unknown_command(&s, cmd);
    gte_seam_pgxp_op_end(op);
    gte_export_results(cpu, &s);
}

}  // namespace PSXVantro::GTE

using namespace PSXVantro::GTE;

extern "C" {

void gte_execute(CPUState* cpu, uint32_t command) {
    gte_run(cpu, command);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

void psx_hle_gte_execute(CPUState* cpu, uint32_t command) { gte_run(cpu, command); }

int gte_replay_side_effects_begin(void) {
    if (g_gte.replay_sandbox) return 0;
    g_gte.replay_sandbox = 1;
    gte_seam_pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!g_gte.replay_sandbox) return;
    gte_seam_pgxp_suppress_end();
    g_gte.replay_sandbox = 0;
}

int gte_replay_sandbox_active(void) { return g_gte.replay_sandbox; }
uint64_t gte_get_exec_count(void) { return 0; }
uint64_t gte_unknown_command_count(void) { return g_gte.unknown_commands; }

}  // extern "C"

bool psx_hle_gte_packet_command(GTEState& state, uint32_t command) {
    switch (command & 0x3F) {
    case GTE_CMD_NCLIP:
    case GTE_CMD_DPCS:
    case GTE_CMD_MVMVA:
    case GTE_CMD_DPCT:
    case GTE_CMD_AVSZ3:
    case GTE_CMD_AVSZ4:
        gte_dispatch(&state, command);
        gte_seam_pgxp_op_end(command & 0x3F);
        return true;
    default: return false;
    }
}
