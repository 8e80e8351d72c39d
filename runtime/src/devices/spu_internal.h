// State of the sound processor shared by its spu_* source files. Nothing
// outside runtime/src/devices/spu_* includes this.
#pragma once
#include <cstdint>

#include "psx_spu.h"

namespace spu {

// Register indexes into the 256-halfword window (address - 0x1F801C00) / 2.
enum Reg : uint32_t {
    V_VOL_L = 0,
    V_VOL_R = 1,
    V_PITCH = 2,
    V_START = 3,
    V_ADSR_LO = 4,
    V_ADSR_HI = 5,
    V_ENV = 6,
    V_REPEAT = 7,
    R_MAIN_L = 0xC0,
    R_MAIN_R = 0xC1,
    R_REV_VOL_L = 0xC2,
    R_REV_VOL_R = 0xC3,
    R_KON_LO = 0xC4,
    R_KON_HI = 0xC5,
    R_KOFF_LO = 0xC6,
    R_KOFF_HI = 0xC7,
    R_PMON_LO = 0xC8,
    R_PMON_HI = 0xC9,
    R_NON_LO = 0xCA,
    R_NON_HI = 0xCB,
    R_EON_LO = 0xCC,
    R_EON_HI = 0xCD,
    R_ENDX_LO = 0xCE,
    R_ENDX_HI = 0xCF,
    R_REV_BASE = 0xD1,
    R_IRQ_ADDR = 0xD2,
    R_TRANSFER_ADDR = 0xD3,
    R_FIFO = 0xD4,
    R_CTRL = 0xD5,
    R_TRANSFER_CTRL = 0xD6,
    R_STATUS = 0xD7,
    R_CD_L = 0xD8,
    R_CD_R = 0xD9,
    R_EXT_L = 0xDA,
    R_EXT_R = 0xDB,
    R_CUR_MAIN_L = 0xDC,
    R_CUR_MAIN_R = 0xDD,
    R_REVERB = 0xE0,  // 32 reverb registers follow
};

// Reverb registers, in order from R_REVERB.
enum RevReg : uint32_t {
    APF1_OFF,
    APF2_OFF,
    IIR_VOL,
    COMB1_VOL,
    COMB2_VOL,
    COMB3_VOL,
    COMB4_VOL,
    WALL_VOL,
    APF1_VOL,
    APF2_VOL,
    SAME_L,
    SAME_R,
    COMB1_L,
    COMB1_R,
    COMB2_L,
    COMB2_R,
    DSAME_L,
    DSAME_R,
    DIFF_L,
    DIFF_R,
    COMB3_L,
    COMB3_R,
    COMB4_L,
    COMB4_R,
    DDIFF_L,
    DDIFF_R,
    APF1_L,
    APF1_R,
    APF2_L,
    APF2_R,
    IN_VOL_L,
    IN_VOL_R,
};

// Control register bits that act.
struct Ctrl {
    uint16_t v;
    bool enabled() const { return v & 0x8000u; }
    uint32_t noise_shift() const { return (v >> 10) & 0xFu; }
    uint32_t noise_step() const { return (v >> 8) & 3u; }
    bool reverb_writes() const { return v & 0x80u; }
    bool irq_enabled() const { return v & 0x40u; }
    bool cd_reverb() const { return v & 0x4u; }
    bool cd_enabled() const { return v & 0x1u; }
};
constexpr uint16_t CTRL_ON_IRQ = 0x8040u;

enum Phase : uint8_t { PH_ATTACK = 0, PH_DECAY = 1, PH_SUSTAIN = 2, PH_RELEASE = 3 };

// ADPCM block flag bits.
constexpr uint8_t BLK_LOOP_END = 1, BLK_REPEAT = 2, BLK_LOOP_START = 4;
constexpr uint32_t BLOCK_BYTES = 16, BLOCK_SAMPLES = 28;
constexpr uint32_t LAST_BLOCK_ADDR = SPU_RAM_BYTES - BLOCK_BYTES;
constexpr uint32_t BANKS = 32;
constexpr uint32_t PRIVATE_VOICES = 24;

struct SpuVoice {
    int32_t on;
    uint32_t addr;
    uint32_t loop_addr;
    uint32_t bank;
    uint32_t next_bank;
    // hs[0..2]: the last three samples of the previous block (positions -3..-1),
    // hs[3..30]: the 28 samples of the current block.
    int16_t hs[31];
    int32_t pos;
    uint32_t pitch_frac;
    int16_t s1, s2;
    uint8_t block_flags;
    int16_t env_level;
    int32_t env_counter;
    uint8_t phase;

    int16_t sample(int32_t n) const { return hs[n + 3]; }
};

struct SampleBank {
    uint8_t* data;
    uint32_t length;
};

struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[SPU_ALL_VOICES];
    SpuSweep sweep_voice[SPU_ALL_VOICES][2];
    SpuSweep sweep_main[2];
    uint16_t private_regs[PRIVATE_VOICES][8];
    uint8_t private_modes[PRIVATE_VOICES];
    const void* private_owners[PRIVATE_VOICES];
    int32_t private_enabled;

    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t endx_latch, kon_latch, koff_latch;
    uint32_t key_on_count;

    uint16_t noise_lfsr;
    uint32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;

    // The mixer's voice sets, kept from batch to batch: valid for sets_voices
    // voices, with the voices touched since they were last built.
    uint64_t set_sweep, set_work, set_touched;
    uint32_t sets_voices;
    uint8_t sets_valid;

    uint64_t clock;
    uint8_t clock_valid;
    uint8_t catching_up;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
};

extern SpuState g;
extern uint8_t g_ram[SPU_RAM_BYTES];
extern SampleBank g_banks[BANKS];

// The CD audio queue (spu_cd.cpp): frame_count frames from read_pos, wrapping.
struct CdQueue {
    uint32_t ring[SPU_CD_RING_FRAMES];
    uint32_t read_pos;
    uint32_t write_pos;
    uint32_t frame_count;
    uint64_t push_frames;
    uint64_t overflow_frames;
    uint64_t underflow_frames;
    uint64_t consumed;  // frames taken by the mixer, for the shadow mixer's CD test
};
extern CdQueue s_cd;

inline Ctrl ctrl() { return Ctrl{g.regs[R_CTRL]}; }
// The eight registers of voice v: the window for console voices, the private file for 24..47.
inline uint16_t* voice_regs(uint32_t v) { return v < SPU_CONSOLE_VOICES ? &g.regs[v * 8] : g.private_regs[v - 24]; }
inline int16_t clamp16(int32_t x) { return int16_t(x < -0x8000 ? -0x8000 : x > 0x7FFF ? 0x7FFF : x); }
// A volume in force: the sweep level in sweep mode, else the register doubled.
inline int16_t volume_now(uint16_t reg, const SpuSweep& s) { return (reg & 0x8000u) ? s.level : int16_t(reg * 2u); }

void raise_irq(uint32_t unit);
// Sound RAM accesses are tested against the interrupt address.
inline bool irq_armed(void) { return (g.regs[R_CTRL] & CTRL_ON_IRQ) == CTRL_ON_IRQ && !g.irq_flag; }
// The interrupt test over the bytes a..b of sound RAM.
inline void irq_test(uint32_t a, uint32_t b) {
    if (!irq_armed()) return;
    const uint32_t unit = g.regs[R_IRQ_ADDR];
    if (unit >= (a >> 3) && unit <= (b >> 3)) raise_irq(unit);
}

// Voice work shared by the mixer, the key-on path and private voices.
void decode_block(uint32_t v);
// The same without the loop event, which a voice mixed over a whole batch
// records later, in frame order with the others.
void decode_block_quiet(uint32_t v);
// The event a decode records when the block before ends a loop.
inline uint8_t loop_event_kind(const SpuVoice& vc) {
    return (vc.block_flags & BLK_REPEAT) ? SPU_EV_LOOP_REPEAT : SPU_EV_LOOP_END;
}
// The sound RAM address of the block decode_block reads next.
inline uint32_t next_block_address(const SpuVoice& vc) {
    const uint32_t a = ((vc.block_flags & BLK_LOOP_END) ? vc.loop_addr : vc.addr) & (SPU_RAM_BYTES - 1);
    return a > LAST_BLOCK_ADDR ? 0 : a;
}
// Four-point Gaussian interpolation at the voice's position.
inline int32_t interpolate(const SpuVoice& vc) {
    const uint32_t i = (vc.pitch_frac >> 4) & 0xFFu;
    const int32_t p = vc.pos;
    const int16_t* gt = spu_gauss_table;
    const int32_t sum = gt[256 + i] * vc.sample(p - 1) + gt[i] * vc.sample(p) + gt[511 - i] * vc.sample(p - 2) +
        gt[255 - i] * vc.sample(p - 3);
    return sum >> 15;
}
// Returned at volume 0, writing nothing and with no interrupt test armed on
// its reads, a reverb step changes nothing but the pointer: reverb_idle takes
// `steps` of them at once.
bool reverb_idles(int write_enable);
void reverb_idle(uint32_t steps);
void key_on(uint32_t v);
void key_off(uint32_t v);

// The mixer's voice sets are built once and kept: whatever can change a
// voice's volume registers or bring it to need work (a register write, a
// key-on, a private voice's start) touches it; a state load drops them all.
inline void voice_sets_touch(uint32_t v) { g.set_touched |= 1ull << v; }
inline void voice_sets_drop(void) { g.sets_valid = 0; }
// Off, every batch builds them anew (the tests compare the two).
void voice_sets_keep(bool on);
// Off, a silent batch is mixed frame by frame (the tests compare the two).
void silent_batches_whole(bool on);
// Off, a voice keyed off steps frame by frame with the others (likewise).
void off_voices_whole(bool on);
// Off, every voice that needs work is mixed frame by frame (likewise).
void voice_runs_whole(bool on);

// Events and trace, recorded from the device.
void event_record(uint8_t kind, uint32_t voice, uint32_t address);
void events_clear(void);
void shadow_tap_clear(void);
void shadow_tap_begin_batch(void);
void shadow_tap_voice(uint32_t frame, uint32_t v, const SpuVoice& vc, int16_t vl, int16_t vr, bool on);
// extra_l/extra_r: what the shadow cannot rebuild from voice slots (reverb
// return and noise voices), added to its mix so they stay audible.
void shadow_tap_frame(uint32_t frame, int16_t main_l, int16_t main_r, int32_t on, int32_t extra_l, int32_t extra_r);

// CD queue, drained by the mixer.
uint32_t cd_take(bool cd_enabled);
void cd_clear_all(void);
uint32_t cd_frame_count(void);
uint64_t cd_push_frames(void);
uint64_t cd_overflow_frames(void);
uint64_t cd_underflow_frames(void);
uint64_t cd_consumed_frames(void);

// Output ring, written by the mixer.
void out_ring_reset(void);

// Banks and private voices.
void banks_reset(void);

}  // namespace spu
