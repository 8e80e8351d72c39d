// Machine-state section 9: the register window and the whole mixing state,
// little-endian, fields back to back. Sizes 3316 (console voices) and 6652
// (with private voices) are written; 3312 and 6648, from the layout without
// the trailing clock remainder, are read too. One field list is walked both
// ways. A section is checked whole
// before anything is applied, so a crafted one cannot make the mixer index
// outside a voice's samples or write outside sound RAM.
#include <cstring>
#include <vector>

#include "devices/spu_internal.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_state_walk.h"

namespace spu {
namespace {

constexpr uint32_t REGS_BYTES = 512;
constexpr uint32_t VOICE_RECORD = 114;
constexpr uint32_t VOICES_END = REGS_BYTES + SPU_CONSOLE_VOICES * VOICE_RECORD;  // 3248
constexpr uint32_t GLOBALS_END = 3312;
constexpr uint32_t PRIVATE_RECORD = 16 + 1 + 8 + VOICE_RECORD;                   // 139
constexpr uint32_t PRIVATE_END = GLOBALS_END + PRIVATE_VOICES * PRIVATE_RECORD;  // 6648
// A voice is at most one block past its samples (then decoded); the fraction is 12 bits.
constexpr int32_t POS_LIMIT = 2 * int32_t(BLOCK_SAMPLES);
constexpr uint32_t FRAC_LIMIT = 0x1000u;
constexpr uint32_t CAPTURE_LIMIT = 0x400u;

template <class V>
void walk_sweep(V& v, SpuSweep& s) {
    v.f(s.level);
    v.f(s.counter);
}

// A voice's record, its two volume sweeps behind it.
template <class V>
void walk_voice(V& v, SpuVoice& vc, SpuSweep (&sweep)[2]) {
    v.f(vc.on);
    v.f(vc.addr);
    v.f(vc.loop_addr);
    v.f(vc.bank, 0u, BANKS - 1);
    v.f(vc.next_bank, 0u, BANKS - 1);
    v.bytes(&vc.hs[3], 28 * 2);
    v.bytes(&vc.hs[0], 3 * 2);
    v.f(vc.pos, 0, POS_LIMIT - 1);
    v.f(vc.pitch_frac, 0u, FRAC_LIMIT - 1);
    v.f(vc.s1);
    v.f(vc.s2);
    v.f(vc.block_flags);
    v.f(vc.env_level);
    v.f(vc.env_counter);
    v.f(vc.phase, uint8_t(0), uint8_t(PH_RELEASE));
    walk_sweep(v, sweep[0]);
    walk_sweep(v, sweep[1]);
}

uint64_t owner_word(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
const void* owner_from(uint64_t w) { return reinterpret_cast<const void*>(uintptr_t(w)); }

// Every field, in payload order: the registers, the console voices, the
// mixer's globals, the private voices where they are on (a loader knows them
// by the payload's size), and the clock remainder of the newer layouts.
template <class V>
void walk(V& v, SpuState& s, bool with_private) {
    v.bytes(s.regs, REGS_BYTES);
    for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++) walk_voice(v, s.voices[i], s.sweep_voice[i]);
    v.f(s.transfer_addr, 0u, SPU_RAM_BYTES - 1);
    v.f(s.key_on_count);
    v.f(s.endx_latch);
    v.f(s.kon_latch);
    v.f(s.koff_latch);
    v.f(s.irq_flag);
    v.f(s.noise_lfsr);
    v.f(s.noise_timer);
    v.f(s.rev_cur);
    v.f(s.rev_phase);
    v.f(s.rev_in_hold_l);
    v.f(s.rev_in_hold_r);
    v.f(s.rev_out_l);
    v.f(s.rev_out_r);
    v.f(s.capture_pos, 0u, CAPTURE_LIMIT - 1);
    walk_sweep(v, s.sweep_main[0]);
    walk_sweep(v, s.sweep_main[1]);
    if (with_private) {
        for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++) {
            v.bytes(s.private_regs[pv], 16);
            v.f(s.private_modes[pv], uint8_t(0), uint8_t(3));
            v.template as<uint64_t>(s.private_owners[pv], owner_word, owner_from);
            walk_voice(v, s.voices[24 + pv], s.sweep_voice[24 + pv]);
        }
    }
    if (!v.more()) return;
    // Cycles since the mixer's last sample; a load keeps the phase within one.
    v.template as<uint32_t>(
        s.clock, [](uint64_t clock) { return uint32_t(psx_get_cycle_count() - clock); },
        [](uint32_t rem) {
            const uint64_t now = psx_get_cycle_count();
            rem %= SPU_CYCLES_PER_SAMPLE;
            return now < rem ? now : now - rem;
        });
}

// A payload read into a copy of the device and checked whole. Without the
// private voices their records are cleared.
SpuState s_staged;

bool stage(const uint8_t* src, uint32_t size) {
    SpuState& s = s_staged;
    s = g;
    const bool with_private = size >= PRIVATE_END;
    if (!with_private) {
        for (uint32_t v = SPU_CONSOLE_VOICES; v < SPU_ALL_VOICES; v++) {
            s.voices[v] = SpuVoice{};
            s.sweep_voice[v][0] = s.sweep_voice[v][1] = SpuSweep{};
        }
        std::memset(s.private_regs, 0, sizeof s.private_regs);
        std::memset(s.private_modes, 0, sizeof s.private_modes);
        std::memset(s.private_owners, 0, sizeof s.private_owners);
    }
    s.private_enabled = with_private ? 1 : 0;
    s.clock = psx_get_cycle_count();
    psx_state::Loader ld(src, size);
    walk(ld, s, with_private);
    return ld.ok() && (s.capture_pos & 1u) == 0;
}

}  // namespace
}  // namespace spu

using namespace spu;

extern "C" {

uint32_t spu_snapshot_bytes(void) { return g.private_enabled ? SPU_SNAPSHOT_BYTES_PRIVATE : SPU_SNAPSHOT_BYTES; }

int spu_snapshot_len_ok(uint32_t size) {
    return size == GLOBALS_END || size == SPU_SNAPSHOT_BYTES || size == PRIVATE_END ||
        size == SPU_SNAPSHOT_BYTES_PRIVATE;
}

void spu_snapshot_write(uint8_t* dst) {
    spu_catch_up();
    if (!dst) return;
    psx_state::Saver w(dst);
    walk(w, g, g.private_enabled != 0);
}

int spu_snapshot_read(const uint8_t* src, uint32_t size) {
    if (!src || !spu_snapshot_len_ok(size) || !stage(src, size)) return 0;
    const SpuState& s = s_staged;
    std::memcpy(g.regs, s.regs, sizeof g.regs);
    voice_sets_drop();
    std::memcpy(g.voices, s.voices, sizeof g.voices);
    std::memcpy(g.sweep_voice, s.sweep_voice, sizeof g.sweep_voice);
    g.private_enabled = s.private_enabled;
    std::memcpy(g.private_regs, s.private_regs, sizeof g.private_regs);
    std::memcpy(g.private_modes, s.private_modes, sizeof g.private_modes);
    std::memcpy(g.private_owners, s.private_owners, sizeof g.private_owners);
    g.transfer_addr = s.transfer_addr;
    g.key_on_count = s.key_on_count;
    g.endx_latch = s.endx_latch;
    g.kon_latch = s.kon_latch;
    g.koff_latch = s.koff_latch;
    g.irq_flag = s.irq_flag;
    g.noise_lfsr = s.noise_lfsr;
    g.noise_timer = s.noise_timer;
    g.rev_cur = s.rev_cur;
    g.rev_phase = s.rev_phase;
    g.rev_in_hold_l = s.rev_in_hold_l;
    g.rev_in_hold_r = s.rev_in_hold_r;
    g.rev_out_l = s.rev_out_l;
    g.rev_out_r = s.rev_out_r;
    g.capture_pos = s.capture_pos;
    g.sweep_main[0] = s.sweep_main[0];
    g.sweep_main[1] = s.sweep_main[1];
    g.clock = s.clock;
    g.clock_valid = 1;
    spu_output_flush();
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    if (!out) return;
    out[0] = out[1] = out[2] = 0;
    static std::vector<uint8_t> buf;
    const uint32_t size = spu_snapshot_bytes();
    try {
        if (buf.size() < size) buf.resize(size);
    } catch (...) { return; }
    spu_snapshot_write(buf.data());
    out[0] = ~crc32_update(0xFFFFFFFFu, buf.data(), REGS_BYTES);
    out[1] = ~crc32_update(0xFFFFFFFFu, buf.data() + REGS_BYTES, VOICES_END - REGS_BYTES);
    out[2] = ~crc32_update(0xFFFFFFFFu, buf.data() + VOICES_END, size - VOICES_END);
}

}  // extern "C"
