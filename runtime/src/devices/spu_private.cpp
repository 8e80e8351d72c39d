// Sample banks (ADPCM data held outside sound RAM) and the 24 private voices
// that mods play from them without touching the guest's voices. Every
// refusal leaves all state unchanged.
#include <cstdlib>
#include <cstring>

#include "devices/spu_internal.h"

namespace spu {

// Keeps copies of registered sample data in numbered banks and drives the private voices, which
// sit in g.voices after the console's 24, so private voice pv is voice 24 + pv. A start copies the
// registers, resets the voice and sets its volumes; a stop goes through the same key_off as the
// console voices. g.private_owners gates both: the plain calls act on voices without an owner, the
// owned calls on voices their caller has claimed. A bank must be registered before a voice can
// play it, and lasts until banks_reset.
SampleBank g_banks[BANKS];

namespace {

constexpr uint32_t VOICE_MASK = 0xFFFFFFu;
constexpr uint32_t MAX_MODE = 3;
uint32_t s_epoch = 0;

bool playing(uint32_t pv) { return g.voices[24 + pv].on != 0; }

bool valid_mask(uint32_t mask) { return mask != 0 && mask <= VOICE_MASK; }

// Bit 15 clear means a fixed volume whose level is twice the value: 0x3000 gives 0x6000. With bit
// 15 set the level is left alone, so a sweep goes on from the level already reached.
void set_private_volumes(uint32_t pv, uint16_t left, uint16_t right) {
    spu_catch_up();
    uint16_t* r = g.private_regs[pv];
    r[V_VOL_L] = left;
    r[V_VOL_R] = right;
    SpuSweep* s = g.sweep_voice[24 + pv];
    if (!(left & 0x8000u)) s[0].level = int16_t(left * 2u);
    if (!(right & 0x8000u)) s[1].level = int16_t(right * 2u);
    s[0].counter = 0;
    s[1].counter = 0;
    voice_sets_touch(24 + pv);  // also what a start changed
}

int play(const void* owner, uint32_t pv, uint32_t bank, const SpuPrivateRegs* regs, uint32_t mode) {
    if (bank == 0 || bank >= BANKS || !g_banks[bank].data || pv >= PRIVATE_VOICES || mode > MAX_MODE || !regs) return 0;
    if (g.private_owners[pv] != owner) return 0;
    spu_catch_up();  // the new sound starts at the current cycle
    g.private_enabled = 1;
    // The order has to match the V_ indexes: the array is read through them below and copied whole
    // into the voice's registers.
    const uint16_t in[8] = {regs->vol_l,   regs->vol_r,   regs->pitch,   regs->start_addr,
                            regs->adsr_lo, regs->adsr_hi, regs->env_vol, regs->repeat_addr};
    std::memcpy(g.private_regs[pv], in, sizeof in);
    g.private_modes[pv] = uint8_t(mode);
    const uint32_t v = 24 + pv;
    SpuVoice& vc = g.voices[v];
    vc = SpuVoice{};
    vc.bank = bank;
    vc.on = 1;
    // Addresses count units of 8 bytes, and the low bit is dropped to land on a 16-byte boundary:
    // 0x0203 becomes 0x0202, which is byte 0x1010.
    vc.addr = uint32_t(in[V_START] & 0xFFFEu) * 8u;
    vc.loop_addr = uint32_t(in[V_REPEAT] & 0xFFFEu) * 8u;
    vc.pos = int32_t(BLOCK_SAMPLES);
    set_private_volumes(pv, in[V_VOL_L], in[V_VOL_R]);
    g.key_on_count++;
    event_record(SPU_EV_KEY_ON, v, vc.addr);
    return 1;
}

// key_off starts the release but leaves the on flag set, so a voice just stopped still counts as
// playing and its owner cannot give it up yet.
void stop_voice(uint32_t pv) {
    spu_catch_up();
    if (playing(pv)) key_off(24 + pv);
}

}  // namespace

void banks_reset(void) {
    // Zero is skipped when the counter wraps, so an epoch of 0 means that no reset has happened
    // yet.
    s_epoch = s_epoch + 1 == 0 ? 1 : s_epoch + 1;
    for (SampleBank& b : g_banks) {
        std::free(b.data);
        b = SampleBank{};
    }
}

}  // namespace spu

using namespace spu;

extern "C" {

int spu_register_sample_bank(uint32_t index, const void* data, uint32_t length) {
    if (!data || length == 0 || length % BLOCK_BYTES != 0 || length > SPU_RAM_BYTES || index == 0 || index >= BANKS)
        return 0;
    SampleBank& b = g_banks[index];
    // A filled bank is not replaced: registering the same bytes again succeeds, different ones are
    // refused.
    if (b.data) return b.length == length && std::memcmp(b.data, data, length) == 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

// Bank 0 cannot be registered but is accepted here, which undoes an earlier binding. key_on takes
// the value and then resets the voice record, so a binding serves one key-on.
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice >= SPU_CONSOLE_VOICES || bank >= BANKS || (bank != 0 && !g_banks[bank].data)) return 0;
    g.voices[voice].next_bank = bank;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return s_epoch; }

// Checking all voices before taking one makes the claim all or nothing: with mask 0x5, voice 0
// stays free if voice 2 has another owner. Voices the caller already owns may be playing; unowned
// ones may not.
int spu_private_voice_claim(const void* owner, uint32_t mask) {
    if (!owner || !valid_mask(mask)) return 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++) {
        if (!(mask & (1u << pv))) continue;
        const void* o = g.private_owners[pv];
        if ((o && o != owner) || (!o && playing(pv))) return 0;
    }
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if (mask & (1u << pv)) g.private_owners[pv] = owner;
    g.private_enabled = 1;
    return 1;
}

int spu_private_voice_release(const void* owner, uint32_t mask) {
    if (!owner || !valid_mask(mask)) return 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if ((mask & (1u << pv)) && (g.private_owners[pv] != owner || playing(pv))) return 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if (mask & (1u << pv)) g.private_owners[pv] = nullptr;
    return 1;
}

const void* spu_private_voice_owner(uint32_t voice) {
    return voice < PRIVATE_VOICES ? g.private_owners[voice] : nullptr;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateRegs* regs, uint32_t mode) {
    return play(nullptr, voice, bank, regs, mode);
}

int spu_private_voice_play_owned(const void* owner, uint32_t voice, uint32_t bank, const SpuPrivateRegs* regs,
                                 uint32_t mode) {
    // A null owner is refused here because play would take it to mean an unowned voice.
    return owner ? play(owner, voice, bank, regs, mode) : 0;
}

// Owned voices in the mask are skipped rather than refused, unlike in the owned call, where one
// foreign voice stops the whole request.
int spu_private_voice_stop(uint32_t mask) {
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if ((mask & (1u << pv)) && !g.private_owners[pv]) stop_voice(pv);
    return 1;
}

int spu_private_voice_stop_owned(const void* owner, uint32_t mask) {
    if (!owner || !valid_mask(mask)) return 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if ((mask & (1u << pv)) && g.private_owners[pv] != owner) return 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if (mask & (1u << pv)) stop_voice(pv);
    return 1;
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= PRIVATE_VOICES || g.private_owners[voice]) return 0;
    set_private_volumes(voice, left, right);
    return 1;
}

int spu_private_voice_volume_owned(const void* owner, uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= PRIVATE_VOICES || !owner || g.private_owners[voice] != owner) return 0;
    set_private_volumes(voice, left, right);
    return 1;
}

uint32_t spu_private_voice_active(void) {
    uint32_t m = 0;
    for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
        if (playing(pv)) m |= 1u << pv;
    return m;
}

}  // extern "C"
