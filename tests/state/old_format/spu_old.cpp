// The SPU state section as the previous format's code wrote and read it,
// frozen here unchanged but for its names (see cdrom_old.cpp).
#include <cstring>

#include "devices/spu_internal.h"
#include "old_format.h"
#include "psx_clock.h"

namespace spu {
namespace old_format_spu {

// Saves and restores the SPU state as registers, 24 console voices, a block of globals, an
// optional block of private voices and an optional clock remainder. spu_write streams the live
// state through Writer. spu_read picks the layout from the length alone, has decode unpack
// everything into an Image and check it, and only then copies it into g. A refused state thus
// leaves g unchanged. Writer and reader must list the same fields with the same widths, since
// nothing in the payload marks them.
constexpr uint32_t REGS_BYTES = 512;
// Five words (20), 31 samples (62), pos and pitch_frac (8), s1 and s2 (4), block_flags (1),
// envelope (6), phase (1) and two sweeps of 6 make 114. A field added to spu_w_voice has to be
// counted here.
constexpr uint32_t VOICE_RECORD = 114;
constexpr uint32_t VOICES_END = REGS_BYTES + SPU_CONSOLE_VOICES * VOICE_RECORD;  // 3248
// The globals take 64 bytes after VOICES_END: 3248 + 64 = 3312.
constexpr uint32_t GLOBALS_END = 3312;
constexpr uint32_t PRIVATE_RECORD = 16 + 1 + 8 + VOICE_RECORD;                   // 139
constexpr uint32_t PRIVATE_END = GLOBALS_END + PRIVATE_VOICES * PRIVATE_RECORD;  // 6648
constexpr uint32_t CLOCK_FIELD = 4;
// A voice is at most one block past its samples (then decoded); the fraction is 12 bits.
constexpr int32_t POS_LIMIT = 2 * int32_t(BLOCK_SAMPLES);
constexpr uint32_t FRAC_LIMIT = 0x1000u;
constexpr uint32_t CAPTURE_LIMIT = 0x400u;

// Packs values without padding, in the host's byte order, and has no bounds check: the destination
// must hold the whole section.
class Writer {
  public:
    explicit Writer(uint8_t* p) : p_(p) {}
    // Callers name T explicitly, so the stored width follows the format and not the type of the
    // live field.
    template <typename T>
    void put(T v) {
        std::memcpy(p_, &v, sizeof v);
        p_ += sizeof v;
    }
    void bytes(const void* src, size_t n) {
        std::memcpy(p_, src, n);
        p_ += n;
    }

  private:
    uint8_t* p_;
};

// Does not check for the end of the input, so the length must have passed spu_len_ok before decode
// starts.
class Reader {
  public:
    Reader(const uint8_t* p) : p_(p) {}
    template <typename T>
    T get() {
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p_, n);
        p_ += n;
    }
    void skip(size_t n) { p_ += n; }

  private:
    const uint8_t* p_;
};

void put_sweep(Writer& w, const SpuSweep& s) {
    w.put<int16_t>(s.level);
    w.put<int32_t>(s.counter);
}

SpuSweep get_sweep(Reader& r) {
    SpuSweep s;
    s.level = r.get<int16_t>();
    s.counter = r.get<int32_t>();
    return s;
}

// A voice and its two sweeps form one record in the section but live in separate arrays of g, so
// they travel together here until spu_read splits them.
struct VoiceImage {
    SpuVoice voice;
    SpuSweep sweep[2];
};

void spu_w_voice(Writer& w, uint32_t v) {
    const SpuVoice& vc = g.voices[v];
    w.put<int32_t>(vc.on);
    w.put<uint32_t>(vc.addr);
    w.put<uint32_t>(vc.loop_addr);
    w.put<uint32_t>(vc.bank);
    w.put<uint32_t>(vc.next_bank);
    // The 28 samples from hs[3] on go first and the three before them second; spu_r_voice has to
    // read them in this swapped order.
    w.bytes(&vc.hs[3], 28 * 2);
    w.bytes(&vc.hs[0], 3 * 2);
    w.put<int32_t>(vc.pos);
    w.put<uint32_t>(vc.pitch_frac);
    w.put<int16_t>(vc.s1);
    w.put<int16_t>(vc.s2);
    w.put<uint8_t>(vc.block_flags);
    w.put<int16_t>(vc.env_level);
    w.put<int32_t>(vc.env_counter);
    w.put<uint8_t>(vc.phase);
    put_sweep(w, g.sweep_voice[v][0]);
    put_sweep(w, g.sweep_voice[v][1]);
}

VoiceImage spu_r_voice(Reader& r) {
    // Zeroed first, so any voice member the record does not carry starts from zero instead of an
    // indeterminate value.
    VoiceImage im{};
    SpuVoice& vc = im.voice;
    vc.on = r.get<int32_t>();
    vc.addr = r.get<uint32_t>();
    vc.loop_addr = r.get<uint32_t>();
    vc.bank = r.get<uint32_t>();
    vc.next_bank = r.get<uint32_t>();
    r.bytes(&vc.hs[3], 28 * 2);
    r.bytes(&vc.hs[0], 3 * 2);
    vc.pos = r.get<int32_t>();
    vc.pitch_frac = r.get<uint32_t>();
    vc.s1 = r.get<int16_t>();
    vc.s2 = r.get<int16_t>();
    vc.block_flags = r.get<uint8_t>();
    vc.env_level = r.get<int16_t>();
    vc.env_counter = r.get<int32_t>();
    vc.phase = r.get<uint8_t>();
    im.sweep[0] = get_sweep(r);
    im.sweep[1] = get_sweep(r);
    return im;
}

// Refuses out-of-range values before they reach g: a pitch_frac of 0xFFF passes and 0x1000 fails.
// The signed pos needs its own test against negative values.
bool voice_ok(const SpuVoice& vc) {
    return vc.bank < BANKS && vc.next_bank < BANKS && vc.pos >= 0 && vc.pos < POS_LIMIT && vc.pitch_frac < FRAC_LIMIT &&
        vc.phase <= PH_RELEASE;
}

// Everything section 9 carries, decoded but not applied.
struct Image {
    uint16_t regs[256];
    VoiceImage voices[SPU_ALL_VOICES];
    uint16_t private_regs[PRIVATE_VOICES][8];
    uint8_t private_modes[PRIVATE_VOICES];
    const void* private_owners[PRIVATE_VOICES];
    bool with_private;
    bool with_clock;
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    uint32_t noise_timer, rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
    SpuSweep sweep_main[2];
    uint32_t clock_rem;
};

bool decode(const uint8_t* src, uint32_t size, Image& im) {
    Reader r(src);
    // The length decides what is present: 3312 bytes have neither extra, 3316 the clock only, 6648
    // the private voices only, and 6652 both.
    im.with_private = size >= PRIVATE_END;
    im.with_clock = size == GLOBALS_END + CLOCK_FIELD || size == PRIVATE_END + CLOCK_FIELD;
    r.bytes(im.regs, REGS_BYTES);
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) im.voices[v] = spu_r_voice(r);
    im.transfer_addr = r.get<uint32_t>();
    im.key_on_count = r.get<uint32_t>();
    im.endx_latch = r.get<uint32_t>();
    im.kon_latch = r.get<uint32_t>();
    im.koff_latch = r.get<uint32_t>();
    im.irq_flag = r.get<uint8_t>();
    im.noise_lfsr = r.get<uint16_t>();
    im.noise_timer = r.get<uint32_t>();
    im.rev_cur = r.get<uint32_t>();
    im.rev_phase = r.get<uint8_t>();
    im.rev_in_hold_l = r.get<int32_t>();
    im.rev_in_hold_r = r.get<int32_t>();
    im.rev_out_l = r.get<int32_t>();
    im.rev_out_r = r.get<int32_t>();
    im.capture_pos = r.get<uint32_t>();
    im.sweep_main[0] = get_sweep(r);
    im.sweep_main[1] = get_sweep(r);
    if (im.with_private) {
        for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++) {
            r.bytes(im.private_regs[pv], 16);
            im.private_modes[pv] = r.get<uint8_t>();
            // The two reads are separate declarators, so the low half is certain to be read first;
            // as arguments of one call their order would not be fixed.
            const uint64_t lo = r.get<uint32_t>(), hi = r.get<uint32_t>();
            im.private_owners[pv] = reinterpret_cast<const void*>(uintptr_t(lo | (hi << 32)));
            // Private voices follow the 24 console voices in the shared array, so private voice 0
            // is entry 24.
            im.voices[24 + pv] = spu_r_voice(r);
        }
    }
    im.clock_rem = im.with_clock ? r.get<uint32_t>() : 0;

    // Only voices that were present in the input are checked.
    const uint32_t n = im.with_private ? SPU_ALL_VOICES : SPU_CONSOLE_VOICES;
    for (uint32_t v = 0; v < n; v++)
        if (!voice_ok(im.voices[v].voice)) return false;
    if (im.with_private)
        for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++)
            if (im.private_modes[pv] > 3) return false;
    // The capture position must be even and below 0x400, which makes 0x3FE the highest value
    // accepted.
    return im.transfer_addr < SPU_RAM_BYTES && im.capture_pos < CAPTURE_LIMIT && (im.capture_pos & 1u) == 0;
}

}  // namespace old_format_spu
}  // namespace spu

using namespace spu;
using namespace spu::old_format_spu;

namespace old_format {

int spu_len_ok(uint32_t size) {
    return size == GLOBALS_END || size == SPU_SNAPSHOT_BYTES || size == PRIVATE_END ||
        size == SPU_SNAPSHOT_BYTES_PRIVATE;
}

void spu_write(uint8_t* dst) {
    // Runs even for a null dst, and before the first copy, so whatever it advances is part of the
    // saved state.
    spu_catch_up();
    if (!dst) return;
    Writer w(dst);
    w.bytes(g.regs, REGS_BYTES);
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) spu_w_voice(w, v);
    w.put<uint32_t>(g.transfer_addr);
    w.put<uint32_t>(g.key_on_count);
    w.put<uint32_t>(g.endx_latch);
    w.put<uint32_t>(g.kon_latch);
    w.put<uint32_t>(g.koff_latch);
    w.put<uint8_t>(g.irq_flag);
    w.put<uint16_t>(g.noise_lfsr);
    w.put<uint32_t>(g.noise_timer);
    w.put<uint32_t>(g.rev_cur);
    w.put<uint8_t>(g.rev_phase);
    w.put<int32_t>(g.rev_in_hold_l);
    w.put<int32_t>(g.rev_in_hold_r);
    w.put<int32_t>(g.rev_out_l);
    w.put<int32_t>(g.rev_out_r);
    w.put<uint32_t>(g.capture_pos);
    put_sweep(w, g.sweep_main[0]);
    put_sweep(w, g.sweep_main[1]);
    // This block adds 24 * 139 = 3336 bytes, so the caller has to size the buffer by
    // private_enabled: 6652 bytes with it, 3316 without.
    if (g.private_enabled) {
        for (uint32_t pv = 0; pv < PRIVATE_VOICES; pv++) {
            w.bytes(g.private_regs[pv], 16);
            w.put<uint8_t>(g.private_modes[pv]);
            // The owner pointer is widened to 64 bits and stored as low and high halves, which
            // keeps the record length the same on 32-bit and 64-bit hosts.
            const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(g.private_owners[pv]));
            w.put<uint32_t>(uint32_t(h));
            w.put<uint32_t>(uint32_t(h >> 32));
            spu_w_voice(w, 24 + pv);
        }
    }
    // Stored as a distance behind the cycle counter, so it still makes sense when the counter has
    // another value at load time.
    w.put<uint32_t>(uint32_t(psx_get_cycle_count() - g.clock));
}

int spu_read(const uint8_t* src, uint32_t size) {
    if (!src || !spu_len_ok(size)) return 0;
    static Image im;  // a few kilobytes; kept off the stack
    // The static image outlives the call, so it is cleared here to keep one load's private voices
    // out of the next. Being shared, it also means two calls must not overlap.
    im = Image{};
    if (!decode(src, size, im)) return 0;

    std::memcpy(g.regs, im.regs, sizeof g.regs);
    voice_sets_drop();
    const uint32_t n = im.with_private ? SPU_ALL_VOICES : SPU_CONSOLE_VOICES;
    for (uint32_t v = 0; v < n; v++) {
        g.voices[v] = im.voices[v].voice;
        g.sweep_voice[v][0] = im.voices[v].sweep[0];
        g.sweep_voice[v][1] = im.voices[v].sweep[1];
    }
    g.private_enabled = im.with_private ? 1 : 0;
    if (im.with_private) {
        std::memcpy(g.private_regs, im.private_regs, sizeof g.private_regs);
        std::memcpy(g.private_modes, im.private_modes, sizeof g.private_modes);
        std::memcpy(g.private_owners, im.private_owners, sizeof g.private_owners);
    } else {
        // A state without private voices must also remove those now running, so their voices,
        // sweeps, registers, modes and owners are all reset.
        for (uint32_t v = SPU_CONSOLE_VOICES; v < SPU_ALL_VOICES; v++) {
            g.voices[v] = SpuVoice{};
            g.sweep_voice[v][0] = g.sweep_voice[v][1] = SpuSweep{};
        }
        std::memset(g.private_regs, 0, sizeof g.private_regs);
        std::memset(g.private_modes, 0, sizeof g.private_modes);
        std::memset(g.private_owners, 0, sizeof g.private_owners);
    }
    g.transfer_addr = im.transfer_addr;
    g.key_on_count = im.key_on_count;
    g.endx_latch = im.endx_latch;
    g.kon_latch = im.kon_latch;
    g.koff_latch = im.koff_latch;
    g.irq_flag = im.irq_flag;
    g.noise_lfsr = im.noise_lfsr;
    g.noise_timer = im.noise_timer;
    g.rev_cur = im.rev_cur;
    g.rev_phase = im.rev_phase;
    g.rev_in_hold_l = im.rev_in_hold_l;
    g.rev_in_hold_r = im.rev_in_hold_r;
    g.rev_out_l = im.rev_out_l;
    g.rev_out_r = im.rev_out_r;
    g.capture_pos = im.capture_pos;
    g.sweep_main[0] = im.sweep_main[0];
    g.sweep_main[1] = im.sweep_main[1];

    const uint64_t now = psx_get_cycle_count();
    // The remainder is cut to less than one sample's worth of cycles; states without the field
    // resume exactly at the current cycle.
    const uint32_t rem = im.with_clock ? im.clock_rem % SPU_CYCLES_PER_SAMPLE : 0;
    // With now at 10000 and a remainder of 300 the clock becomes 9700. With now at 100 the
    // subtraction would wrap below zero, so the clock is set to 100 instead.
    g.clock = now < rem ? now : now - rem;
    g.clock_valid = 1;
    spu_output_flush();
    return 1;
}

}  // namespace old_format
