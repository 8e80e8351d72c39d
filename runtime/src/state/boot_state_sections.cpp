/*
 * Describes a saved machine image as one table of rows, one per numbered section, holding the
 * callbacks that size, fill, check and apply its payload. The functions after the table find a row
 * by id and run its callbacks, so reading and writing follow the same definition. On loading, a
 * payload has to pass its valid callback before apply runs, because several applies copy a fixed
 * or given size without testing it again. Row order matters too: the cycle counter is filled after
 * the root counters. The callbacks keep nothing between calls; they act on the device modules and
 * on the CPUState handed in.
 */
#include "state/boot_state_sections.h"

#include <cstring>
#include <initializer_list>

#include "common/bytes.h"

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "gpu/gpu_backend.h"
#include "psx_bios.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "psx_state_walk.h"
#include "psx_timers.h"

namespace {

// i counts words, not bytes: w32(d, 32) reads bytes 128 to 131. Nothing here knows the payload's
// length, so the caller must have checked it first.
uint32_t w32(const uint8_t* p, uint32_t i) {
    uint32_t v;
    // memcpy lets p sit at any alignment, which a cast to uint32_t* would not. The word is taken
    // in the host's byte order.
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Working copy of the three root counters, index 0 to 2 for each. The member order differs from
// the payload's, where modes come before targets, so this struct must not be copied to or from an
// image as a block.
struct Timers {
    uint16_t values[3], targets[3];
    uint32_t modes[3], irq[3], rem[3];
};

// Section 5 in payload order.
template <class V>
void walk_timers(V& v, Timers& t) {
    // Saver and Loader both run through this one sequence, so the two directions cannot drift
    // apart. The fields add up to 6 + 12 + 6 + 12 + 12 = 48 bytes, the length the section's row
    // gives; moving a line changes the file format.
    v.f(t.values);
    v.f(t.modes);
    v.f(t.targets);
    v.f(t.irq);
    v.f(t.rem);
}

// The loader's ok() is the test of len here, so t may be used only after a true result.
bool unpack_timers(const uint8_t* d, uint32_t len, Timers& t) {
    psx_state::Loader ld(d, len);
    walk_timers(ld, t);
    return ld.ok();
}

// Section 19: the fraction the scaled charge carries, then the mod gate and
// the RAM gates as they stood. The writer keeps the fraction to 16 bits and
// each gate to 0 or 1; a payload holding more was not made by it.
template <class V>
void walk_cycle_scale(V& v, uint32_t (&w)[3]) {
    // The bounds passed with each word travel with the walk, so the check on loading comes from
    // the same lines that define the layout. A fraction of 0x10000 or a gate of 2 lies outside
    // them.
    v.f(w[0], 0u, 0xFFFFu);
    v.f(w[1], 0u, 1u);
    v.f(w[2], 0u, 1u);
}

// Used by both the check and the apply of section 19; w counts as filled only when this returns
// true.
bool unpack_cycle_scale(const uint8_t* d, uint32_t len, uint32_t (&w)[3]) {
    psx_state::Loader ld(d, len);
    walk_cycle_scale(ld, w);
    return ld.ok();
}

// Reads up to byte 131 without a length test, so the section's rule compares len first and relies
// on && to stop there.
bool cpu_payload_ok(const uint8_t* d) {
    return w32(d, 0) == 0 && (w32(d, 32) & 3u) == 0;  // r0 wired to zero, pc word-aligned
}

// Checks the nine words of section 23. Nine zero words pass, which is how an image says that no
// load is pending. The caller has already made sure of the 36 bytes.
bool load_delay_ok(const uint8_t* d) {
    if (w32(d, 2) || w32(d, 3) || w32(d, 4)) return false;
    // Word 5 may be 0 to 31, and words 7 and 8 are flags of 0 or 1. Words 0 and 6 may hold any
    // value and are not looked at.
    if (w32(d, 5) > 31 || w32(d, 7) > 1 || w32(d, 8) > 1) return false;
    // Word 8 set means a load is pending, and then two more rules hold: word 5 must not be 0 and
    // word 1 must be a multiple of 4. With word 8 at 1 and word 5 at 8, word 1 = 0x80010004 passes
    // and 0x80010002 is refused.
    if (w32(d, 8) == 1 && (w32(d, 5) == 0 || (w32(d, 1) & 3u))) return false;
    return true;
}

// For sections needed whatever the image's version. A row that leaves required out is optional
// instead, as cycle_scale is.
bool required_always(uint32_t) { return true; }

using Out = BootStateSection::Out;

// Every section of the image, each once: in the order the writer emits them,
// the rows only a reader meets last. A section's number is a file format: it
// never changes or comes back for another meaning.
constexpr BootStateSection kSections[] = {
    {.id = 1,
     .name = "cpu",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return psx_cpu_snapshot_bytes(); },
     .fill = [](const BootStateWrite& w, uint8_t* d) { psx_cpu_snapshot_write(w.ctx, d); },
     .max_len = psx_cpu_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len,
                 uint32_t) { return len == psx_cpu_snapshot_bytes() && cpu_payload_ok(d); },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState* ctx) {
             // A refused snapshot ends here, before the GTE step below touches the context.
             if (!psx_cpu_snapshot_read(ctx, d, len)) return false;
             // Has to follow the read, since it works on the register state that the read has just
             // put into ctx.
             gte_canonicalize_cpu_state(ctx);
             return true;
         },
     .required = required_always},
    {.id = kSectionRam,
     .name = "ram",
     .out = Out::memory,
     .len = [](const BootStateWrite&) { return memory_get_ram_bytes(); },
     .data = [](const BootStateWrite&) -> const uint8_t* { return memory_get_ram_ptr(); },
     .max_len = memory_get_ram_bytes,
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == memory_get_ram_bytes(); },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             // len equals the RAM size by the valid rule, so the copy replaces all of RAM and
             // cannot run past it.
             std::memcpy(memory_get_ram_ptr(), d, len);
             // The memcpy goes straight to the buffer and tells nobody, so the dirty-page tracker
             // and the kernel range tracker on the next line are both informed of the whole range
             // by hand. Without these calls they would still describe the RAM contents from before
             // the load.
             dirty_ram_note_write(0, len);
             psx_kernel_bless_note_range(0, len);
             return true;
         },
     .required = required_always},
    {.id = 3,
     .name = "scratchpad",
     .out = Out::memory,
     .len = [](const BootStateWrite&) { return 1024u; },
     .data = [](const BootStateWrite&) -> const uint8_t* { return memory_get_scratchpad_ptr(); },
     .max_len = [] { return 1024u; },
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == 1024; },
     .apply =
         [](const uint8_t* d, uint32_t, CPUState*) {
             // Copies a fixed 1024 bytes and ignores len; the valid rule has already refused every
             // other length.
             std::memcpy(memory_get_scratchpad_ptr(), d, 1024);
             return true;
         },
     .required = required_always},
    {.id = 17,
     .name = "mod_memory",
     .out = Out::device,
     .written = [](const BootStateWrite& w) { return w.modmem != 0; },
     .len = [](const BootStateWrite& w) { return w.modmem; },
     .fill = [](const BootStateWrite&, uint8_t* d) { psx_mod_memory_snapshot_write(d); },
     .max_len = psx_mod_memory_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return psx_mod_memory_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return psx_mod_memory_snapshot_read(d, len) != 0; },
     .required = [](uint32_t) { return psx_mod_memory_snapshot_bytes() != 0; }},
    {.id = 4,
     .name = "interrupts",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return interrupts_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { interrupts_snapshot_write(d); },
     .max_len = [] { return 12u; },
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return interrupts_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return interrupts_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 5,
     .name = "root_counters",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return 48u; },
     .fill = [](const BootStateWrite&, uint8_t* d) { boot_state_timers_write(d); },
     .max_len = [] { return 48u; },
     .valid =
         [](const uint8_t* d, uint32_t len, uint32_t) {
             // The order of the two tests matters: t is uninitialised until the unpack succeeds,
             // and && keeps the counter check from reading it before that.
             Timers t;
             return unpack_timers(d, len, t) && timers_snapshot_validate(t.values, t.modes, t.targets, t.irq, t.rem);
         },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             // Unpacked a second time because the check keeps nothing for the apply. The counters
             // are set in one call, after the whole payload has been read, so a short one changes
             // none of them.
             Timers t;
             if (!unpack_timers(d, len, t)) return false;
             timers_set_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
             return true;
         },
     .required = required_always},
    {.id = 6,
     .name = "cycle_counter",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return psx_clock_snapshot_bytes(); },
     // The counters' writes above may have charged cycles still batched.
     .fill =
         [](const BootStateWrite&, uint8_t* d) {
             // Must come before the snapshot. The other way round, the saved clock would lack the
             // batched cycles while the counters saved earlier already include them.
             psx_cyc_batch_flush();
             psx_clock_snapshot_write(d);
         },
     .max_len = psx_clock_snapshot_bytes,
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == psx_clock_snapshot_bytes(); },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return psx_clock_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 7,
     .name = "gpu",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return gpu_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { gpu_snapshot_write(d); },
     .max_len = gpu_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return gpu_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return gpu_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = kSectionVram,
     .name = "vram",
     .out = Out::vram,
     .len = [](const BootStateWrite&) { return 1048576u; },
     .max_len = [] { return 1048576u; },
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == 1048576; },
     .apply =
         [](const uint8_t* d, uint32_t, CPUState*) {
             // 1024 by 512 pixels of 2 bytes make the 1048576 bytes that the valid rule demands,
             // so this transfer covers the whole of VRAM.
             gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(d));
             // The mirror is a separate copy, so it takes the same bytes here; the transfer above
             // goes to the graphics backend.
             boot_state_vram_mirror_store(d);
             return true;
         },
     .required = required_always},
    {.id = 9,
     .name = "spu",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return spu_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { spu_snapshot_write(d); },
     .max_len =
         [] {
             // Takes the larger of the two record sizes, because this limit also bounds how far a
             // compressed payload is inflated. With the smaller one, a record of the other size
             // would be cut off before its length could be checked.
             return SPU_SNAPSHOT_BYTES_PRIVATE > SPU_SNAPSHOT_BYTES ? SPU_SNAPSHOT_BYTES_PRIVATE : SPU_SNAPSHOT_BYTES;
         },
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return spu_snapshot_len_ok(len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return spu_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = kSectionSpuRam,
     .name = "spu_ram",
     .out = Out::memory,
     .len = [](const BootStateWrite&) { return spu_get_ram_bytes(); },
     .data = [](const BootStateWrite&) -> const uint8_t* { return spu_get_ram_ptr(); },
     .max_len = spu_get_ram_bytes,
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == spu_get_ram_bytes(); },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             // len has been matched against the sound RAM's size by the valid rule, so it bounds
             // the copy at both ends.
             std::memcpy(spu_get_ram_ptr(), d, len);
             return true;
         },
     .required = required_always},
    {.id = 11,
     .name = "cdrom",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return cdrom_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { cdrom_snapshot_write(d); },
     .max_len = cdrom_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return cdrom_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return cdrom_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 12,
     .name = "dma",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return dma_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { dma_snapshot_write(d); },
     .max_len = dma_snapshot_bytes,
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == dma_snapshot_bytes(); },
     // It gives a walked list its draw-order rank back.
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return dma_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 13,
     .name = "sio0",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return sio_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { sio_snapshot_write(d); },
     .max_len = sio_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return sio_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return sio_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 15,
     .name = "mdec",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return mdec_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { mdec_snapshot_write(d); },
     // The decoder's record: its header, the output buffer and the input halfwords.
     .max_len = [] { return 340u + 0x800000u + 2u * 0x400000u; },
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return mdec_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return mdec_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 16,
     .name = "icache",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return psx_icache_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { psx_icache_snapshot_write(d); },
     .max_len = psx_icache_snapshot_bytes,
     .valid = [](const uint8_t*, uint32_t len, uint32_t) { return len == psx_icache_snapshot_bytes(); },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return psx_icache_snapshot_read(d, len) != 0; },
     .required = required_always},
    // The cache control decides whether fetches fill the cache: without it a
    // restored run charges the game's first fetches differently.
    {.id = 26,
     .name = "memory_control",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return memory_control_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { memory_control_snapshot_write(d); },
     .max_len = memory_control_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len,
                 uint32_t) { return memory_control_snapshot_validate(d, len, nullptr) != 0; },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return memory_control_snapshot_read(d, len) != 0; },
     .required = [](uint32_t version) { return version >= BOOT_STATE_VERSION; },
     .once = true},
    {.id = kSectionDirtyPages,
     .name = "dirty_pages",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return 4 * dirty_ram_get_bitmap_word_count(); },
     .fill =
         [](const BootStateWrite&, uint8_t* d) {
             // One 32-bit word at a time, word i at byte 4 * i. The loop bound is the same count
             // that len uses, so it fills the payload exactly.
             for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); ++i)
                 put32(d + 4 * i, dirty_ram_get_bitmap_word(i));
         },
     .max_len = [] { return 4 * dirty_ram_get_bitmap_word_count(); },
     .valid = [](const uint8_t*, uint32_t len,
                 uint32_t) { return len % 4 == 0 && len / 4 <= dirty_ram_get_bitmap_word_count(); },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             // The payload may hold fewer words than the tracker has, but not more. This array
             // must be at least as long as the tracker's bitmap: growing the bitmap past 64 words
             // means growing the array too.
             uint32_t words[64] = {};
             std::memcpy(words, d, len);
             // Passes the number of words that really came, so a 32-byte payload hands over 8
             // words and not the array's 64.
             dirty_ram_set_bitmap_words(words, len / 4);
             return true;
         },
     .required = required_always},
    {.id = 18,
     .name = "game_started",
     .out = Out::small,
     .len = [](const BootStateWrite&) { return 4u; },
     .fill =
         [](const BootStateWrite&, uint8_t* d) {
             // Folds any nonzero answer to 1, and the next line clears the other three bytes,
             // because the valid rule refuses a first byte above 1 or a nonzero byte after it.
             d[0] = fntrace_is_game_started() ? 1 : 0;
             d[1] = d[2] = d[3] = 0;
         },
     .max_len = [] { return 4u; },
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return len == 4 && d[0] <= 1 && !d[1] && !d[2] && !d[3]; },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             fntrace_restore_game_started(d[0], len, 1);
             return true;
         },
     .required = [](uint32_t version) { return version >= 9; },
     .once = true},
    {.id = 21,
     .name = "spu_cd_queue",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return spu_cd_snapshot_bytes(); },
     .fill = [](const BootStateWrite&, uint8_t* d) { spu_cd_snapshot_write(d); },
     .max_len = [] { return 4u + 4u * SPU_CD_RING_FRAMES; },
     .valid =
         [](const uint8_t* d, uint32_t len, uint32_t) {
             // The payload is a count word followed by 4 bytes for each frame, so a count of 3
             // needs 16 bytes. The order of tests matters: len >= 4 makes the count readable, and
             // the ring limit comes before the multiplication, which would otherwise wrap. A count
             // of 0x40000001 would give 4 + 4 = 8 and match an 8-byte payload.
             return len >= 4 && len % 4 == 0 && w32(d, 0) <= SPU_CD_RING_FRAMES && len == 4u + 4u * w32(d, 0);
         },
     .apply = [](const uint8_t* d, uint32_t len, CPUState*) { return spu_cd_snapshot_read(d, len) != 0; },
     .required = required_always},
    {.id = 20,
     .name = "cpu_timing",
     .out = Out::device,
     .len = [](const BootStateWrite&) { return psx_cpu_timing_snapshot_bytes(); },
     .fill = [](const BootStateWrite& w, uint8_t* d) { psx_cpu_timing_snapshot_write(w.ctx, d); },
     .max_len = psx_cpu_timing_snapshot_bytes,
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return psx_cpu_timing_snapshot_validate(d, len) != 0; },
     .apply = [](const uint8_t* d, uint32_t len,
                 CPUState* ctx) { return psx_cpu_timing_snapshot_read(ctx, d, len) != 0; },
     .required = required_always},
    {.id = 19,
     .name = "cycle_scale",
     .out = Out::small,
     .written = [](const BootStateWrite& w) { return w.scale; },
     .len = [](const BootStateWrite&) { return 12u; },
     .fill = [](const BootStateWrite&, uint8_t* d) { boot_state_cycle_scale_write(d); },
     .max_len = [] { return 12u; },
     .valid =
         [](const uint8_t* d, uint32_t len, uint32_t) {
             uint32_t w[3];
             // Runs the bounds of walk_cycle_scale over a scratch array; the live scale is not
             // touched while checking.
             return unpack_cycle_scale(d, len, w);
         },
     .apply =
         [](const uint8_t* d, uint32_t len, CPUState*) {
             uint32_t w[3];
             // Reads the payload afresh and leaves before the restore if it does not fit, so w is
             // never passed on half filled.
             if (!unpack_cycle_scale(d, len, w)) return false;
             psx_guest_cycle_scale_restore(w);
             return true;
         }},
    {.id = 23,
     .name = "load_delay",
     .out = Out::small,
     .len = [](const BootStateWrite&) { return 36u; },
     .fill = [](const BootStateWrite& w, uint8_t* d) { std::memcpy(d, w.load_delay, 36); },
     .max_len = [] { return 36u; },
     .valid = [](const uint8_t* d, uint32_t len, uint32_t) { return len == 36 && load_delay_ok(d); },
     .apply =
         [](const uint8_t* d, uint32_t, CPUState*) {
             // Nine words of 4 bytes, the section's 36. The copy gives the callee an aligned
             // array, which the payload pointer does not promise.
             uint32_t w[9];
             std::memcpy(w, d, 36);
             return dirty_ram_ld_delay_section_read(w) != 0;
         },
     .required = required_always,
     .once = true},
    // Applied by the mod registry once every device is back.
    {.id = kSectionModRecords,
     .name = "mod_records",
     .out = Out::memory,
     .written = [](const BootStateWrite& w) { return w.mods_len != 0; },
     .len = [](const BootStateWrite& w) { return w.mods_len; },
     .data = [](const BootStateWrite& w) { return w.mods; },
     .max_len = [] { return static_cast<uint32_t>(BOOT_STATE_MAX_BYTES); },
     .valid =
         [](const uint8_t* d, uint32_t len, uint32_t version) {
             // The version is tested first, so mod records inside an image whose version has none
             // are refused whatever they contain.
             return boot_state_version_has_mods(version) && psx_mod_snapshot_validate(d, len) != 0;
         },
     .required =
         [](uint32_t version) { return psx_mod_snapshot_layout_cookie() || boot_state_version_has_mods(version); },
     .once = true},
    // Read only: older writers' sections, checked but with no face here to apply to.
    {.id = kSectionReturnTcb,
     .name = "return_tcb",
     .max_len = [] { return 16u; },
     .valid = [](const uint8_t* d, uint32_t len,
                 uint32_t) { return len == 16 && !w32(d, 1) && !w32(d, 2) && !w32(d, 3); },
     .once = true},
    {.id = 31,
     .name = "resume_timing",
     .max_len = [] { return 64u; },
     .valid =
         [](const uint8_t* d, uint32_t len, uint32_t) {
             // 64 bytes are 16 words, and this test keeps the reads below, up to word 15, inside
             // the payload.
             if (len != 64) return false;
             // These eight words must be zero and word 15 must be 0 or 1. Words 5 to 9, 13 and 14
             // are left unchecked. As the row has no apply, a payload that passes is then skipped.
             for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 10u, 11u, 12u})
                 if (w32(d, i)) return false;
             return w32(d, 15) <= 1;
         },
     .once = true},
};

}  // namespace

// The table has static storage, so the span and pointers to its rows stay good for the whole run.
std::span<const BootStateSection> boot_state_sections() { return kSections; }

// A plain search that returns the first match, so an id must not appear in two rows: the later one
// would never be found.
const BootStateSection* boot_state_section(uint32_t id) {
    for (const BootStateSection& row : kSections)
        if (row.id == id) return &row;
    return nullptr;
}

// True does not mean that a section is known: an id from outside the table is accepted too.
// Callers that care ask boot_state_section_known.
bool boot_state_section_valid(uint32_t id, const uint8_t* d, uint32_t len, uint32_t version) {
    const BootStateSection* row = boot_state_section(id);
    return !row || !row->valid || row->valid(d, len, version);  // no rule: accepted, skipped when applied
}

bool boot_state_section_known(uint32_t id) { return boot_state_section(id) != nullptr; }

uint32_t boot_state_section_max_len(uint32_t id) {
    const BootStateSection* row = boot_state_section(id);
    // The limit is called for on each request, since several rows take it from a device's current
    // size.
    return row && row->max_len ? row->max_len() : 0;
}

// Runs no checks of its own, so boot_state_section_valid must have passed for the same bytes and
// version. It returns true without doing anything for an unknown id and for the two read-only rows
// at the table's end.
bool boot_state_section_apply(uint32_t id, const uint8_t* d, uint32_t len, CPUState* ctx) {
    const BootStateSection* row = boot_state_section(id);
    return !row || !row->apply || row->apply(d, len, ctx);
}

// Builds one bit per section, so ids must stay below 32; the highest in use is 31. Version 8
// leaves bit 18 clear and version 9 sets it. The result also depends on the running program: the
// mod memory row asks whether there is any, and the mod records row looks at the layout cookie.
uint32_t boot_state_sections_required(uint32_t version) {
    uint32_t mask = 0;
    for (const BootStateSection& row : kSections)
        if (row.required && row.required(version)) mask |= 1u << row.id;
    return mask;
}

// dst must have room for 48 bytes. The values pass through Timers so that the saver can walk them
// in payload order.
void boot_state_timers_write(uint8_t* dst) {
    Timers t;
    timers_get_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
    psx_state::Saver w(dst);
    walk_timers(w, t);
}

// Writes 12 bytes, the three words in the order that unpack_cycle_scale reads them.
void boot_state_cycle_scale_write(uint8_t* dst) {
    uint32_t w[3];
    psx_guest_cycle_scale_snapshot(w);
    psx_state::Saver sv(dst);
    walk_cycle_scale(sv, w);
}

bool boot_state_load_delay_words(uint32_t out[9]) {
    // A false result means the image cannot be written faithfully at this moment. The step below
    // is skipped then, and out should not be used.
    if (!dirty_ram_ld_delay_section_write(out)) return false;
    // Nothing pending, or a load that changes nothing: an empty section.
    if (!out[8] || out[6] == out[0]) std::memset(out, 0, 36);
    // What leaves here as an empty section is 36 zero bytes, which load_delay_ok accepts. For
    // instance, with word 8 at 1 and words 0 and 6 both at 5, the load would change nothing, so
    // all nine words are cleared.
    return true;
}

// Word 0 of the payload is a pointer that must name the start of an entry in a table described by
// RAM itself; the other three words must be zero.
bool boot_state_tcb_valid(const uint8_t* d, uint32_t len, const uint8_t* ram, uint32_t ram_len) {
    if (!ram || len != 16 || w32(d, 1) || w32(d, 2) || w32(d, 3)) return false;
    const uint32_t p = w32(d, 0);
    // A null pointer is accepted before RAM is read, so it passes even with a RAM buffer too short
    // for the table's description.
    if (!p) return true;
    // 0x118 is the end of the second word read below, at 0x114 to 0x117.
    if (ram_len < 0x118) return false;
    // r is the table's address and s its size in bytes. A zero in either means there is no table
    // to point into.
    const uint32_t r = w32(ram, 0x110 / 4), s = w32(ram, 0x114 / 4);
    // Entries are 192 bytes apart. With r = 0x1000 and s = 0x300, p = 0x10C0 lies 192 bytes in and
    // passes, while p = 0x1300 is just past the end and fails. A p below r also fails, because the
    // unsigned subtraction wraps to a huge number.
    return r && s && p - r < s && (p - r) % 192 == 0;
}

extern "C" const char* boot_state_section_name(uint32_t id) {
    const BootStateSection* row = boot_state_section(id);
    // An unknown id gets a general word and not nullptr, so the result can go straight into a
    // message.
    return row ? row->name : "section";
}
