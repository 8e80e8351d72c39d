// Read-only records that describe the sound processor to the debug server.
#include "devices/spu_internal.h"

namespace spu {
namespace {

// Fills plain records from the sound processor's registers and running state without changing
// either. The global records pack per-voice facts into masks with bit v for voice v, while the
// voice record is built in one place that serves both console voices and the private voices
// numbered after them. The two narrower voice queries check their own range and then defer to it.
// A null record is ignored, and an index out of range yields a zeroed one.
uint32_t voices_on_mask() {
    uint32_t m = 0;
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++)
        if (g.voices[v].on) m |= 1u << v;
    return m;
}

// Joins two neighbouring 16-bit registers, the low half first: 0x0001 and 0x0080 give 0x00800001,
// which marks voices 0 and 23.
uint32_t pair(uint32_t lo_reg) { return g.regs[lo_reg] | (uint32_t(g.regs[lo_reg + 1]) << 16); }

}  // namespace
}  // namespace spu

using namespace spu;

extern "C" {

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    *out = SpuDebugInfo{};
    out->ctrl = g.regs[R_CTRL];
    out->voices_on = voices_on_mask();
    // The volume in force, sweep included, at half the scale of the voice records' current
    // volumes. The CD volumes below are raw registers read as signed.
    out->main_l = int16_t(volume_now(g.regs[R_MAIN_L], g.sweep_main[0]) / 2);
    out->main_r = int16_t(volume_now(g.regs[R_MAIN_R], g.sweep_main[1]) / 2);
    out->cd_l = int16_t(g.regs[R_CD_L]);
    out->cd_r = int16_t(g.regs[R_CD_R]);
    out->key_on_count = g.key_on_count;
    out->render_frames = g.render_frames;
    out->nonzero_frames = g.nonzero_frames;
    out->last_peak = g.last_peak;
    out->peak = g.peak;
    out->cd_frame_count = cd_frame_count();
    out->cd_push_frames = cd_push_frames();
    out->cd_overflow_frames = cd_overflow_frames();
    out->cd_underflow_frames = cd_underflow_frames();
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    *out = SpuGlobalState{};
    out->ctrl = g.regs[R_CTRL];
    out->main_l = g.regs[R_MAIN_L];
    out->main_r = g.regs[R_MAIN_R];
    // Keeps the 24 bits that stand for console voices.
    out->kon_latch = g.kon_latch & 0xFFFFFFu;
    out->koff_latch = g.koff_latch & 0xFFFFFFu;
    out->pmon = pair(R_PMON_LO);
    out->non = pair(R_NON_LO);
    out->eon = pair(R_EON_LO);
    out->endx_latch = g.endx_latch & 0xFFFFFFu;
    out->voices_on = voices_on_mask();
    out->irq_flag = g.irq_flag;
    out->reverb_on = ctrl().reverb_writes() ? 1 : 0;
    // The address registers count in units of 8 bytes, so 0x1000 becomes byte address 0x8000.
    out->irq_addr = uint32_t(g.regs[R_IRQ_ADDR]) * 8u;
    out->reverb_base = uint32_t(g.regs[R_REV_BASE]) * 8u;
    out->rev_cur = g.rev_cur;
    out->capture_pos = g.capture_pos;
    out->noise_lfsr = g.noise_lfsr;
    // Bit 15 of a volume register selects sweep mode. Each voice owns eight registers, so voice 3
    // starts at register 24. The masks are only ORed into and rely on the record having been
    // cleared above.
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) {
        if (g.regs[v * 8 + V_VOL_L] & 0x8000u) out->sweep_l_mask |= 1u << v;
        if (g.regs[v * 8 + V_VOL_R] & 0x8000u) out->sweep_r_mask |= 1u << v;
    }
    // Left is bit 0 and right is bit 1, so 3 means both main volumes are sweeping.
    out->main_sweep_bits = ((g.regs[R_MAIN_L] >> 15) & 1u) | (((g.regs[R_MAIN_R] >> 15) & 1u) << 1);
}

void spu_get_mix_voice_state(uint32_t voice, SpuMixVoiceState* out) {
    if (!out) return;
    *out = SpuMixVoiceState{};
    if (voice >= SPU_ALL_VOICES) return;
    const SpuVoice& vc = g.voices[voice];
    // Gives the register block for either kind of voice, so the reads below need no case for
    // private ones.
    const uint16_t* r = voice_regs(voice);
    out->on = vc.on;
    out->vol_l = r[V_VOL_L];
    out->vol_r = r[V_VOL_R];
    out->pitch = r[V_PITCH];
    out->start_addr = r[V_START];
    out->adsr_lo = r[V_ADSR_LO];
    out->adsr_hi = r[V_ADSR_HI];
    out->repeat_addr = r[V_REPEAT];
    out->addr = vc.addr;
    out->loop_addr = vc.loop_addr;
    out->block_flags = vc.block_flags;
    out->pos = uint8_t(vc.pos);
    out->pitch_frac = uint16_t(vc.pitch_frac);
    out->env_level = vc.env_level;
    out->phase = vc.phase;
    out->vol_l_now = volume_now(r[V_VOL_L], g.sweep_voice[voice][0]);
    out->vol_r_now = volume_now(r[V_VOL_R], g.sweep_voice[voice][1]);
    out->bank = vc.bank;
    out->next_bank = vc.next_bank;
    // Console voices take their flags from the shared masks: a voice set only in the EON pair
    // reads 2, only in the NON pair 1. Private voices have a mode entry of their own, voice 24
    // using entry 0.
    if (voice < SPU_CONSOLE_VOICES) {
        const uint32_t eon = (pair(R_EON_LO) >> voice) & 1u, non = (pair(R_NON_LO) >> voice) & 1u;
        out->flags = uint8_t((eon << 1) | non);
    } else {
        out->flags = g.private_modes[voice - 24];
    }
}

void spu_get_voice_state(uint32_t voice, SpuMixVoiceState* out) {
    if (!out) return;
    if (voice < SPU_CONSOLE_VOICES) spu_get_mix_voice_state(voice, out);
    else *out = SpuMixVoiceState{};
}

// Private voices count from 0 here, so 0 maps to voice 24 of the full set. The result is 1 only
// when a real voice was described.
int spu_get_private_voice_state(uint32_t voice, SpuMixVoiceState* out) {
    if (!out) return 0;
    if (voice >= PRIVATE_VOICES) {
        *out = SpuMixVoiceState{};
        return 0;
    }
    spu_get_mix_voice_state(24 + voice, out);
    return 1;
}

}  // extern "C"
