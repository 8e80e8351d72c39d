// The machine state image "BXSP": a 36-byte header and the sections of every
// device, back to back. The writer walks the section table; the reader frames
// and checks every section before it applies the first one, so a refused
// image leaves the machine as it was. Should an apply fail anyway (a device
// refusing a payload its size rule let through), the machine is put back
// from a raw rollback taken before the first apply.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_cdrom.h"
#include "psx_bios.h"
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
#include "psx_timers.h"
#include "gpu/gpu_backend.h"
#include "state/boot_state_sections.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

// XORed into the layout cookie when 8 MiB of main RAM is active, so an image taken with one RAM
// size does not match a machine running with the other. boot_state_check_buffer uses the same
// constant to recognise exactly that mismatch and report it by size.
constexpr uint32_t kRam8MbCookie = 0x384D4252u;
constexpr uint32_t kCookieSalt = 0xC659507Du;
constexpr uint32_t kCompressMin = 256;
// Upper bound on the section count in the header. The reader allocates one View per counted
// section before it has looked at any of them, so the count has to be bounded first.
constexpr uint32_t kMaxSections = 256;

std::string s_last_error;
// Copy of VRAM kept between raw saves, 1024 by 512 pixels of 16 bits. While s_vram_mirror_valid is
// true, it differs from live VRAM only in rows marked dirty since the last clear, which lets a raw
// save copy just those rows.
uint16_t s_vram_mirror[1024 * 512];
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = 512;
int s_last_vram_incremental = 0;

// Request left by boot_state_set_capture for boot_state_trigger_capture. An empty path means
// nothing is armed.
struct Capture {
    char path[512];
    uint32_t bios, entry;
} s_capture{};

// Milliseconds from the steady clock, so only differences between two calls mean anything; a wall
// clock adjustment cannot skew the load timings.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Folds the memory layout, the snapshot providers and the RAM size into one word by XOR. Since XOR
// undoes itself, the checker can strip the known terms from an image's cookie and be left with the
// provider part alone.
uint32_t layout_cookie() {
    return psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie() ^
        (psx_ram_8mb_active() ? kRam8MbCookie : 0u) ^ kCookieSalt;
}

// Where the writer puts bytes.
struct Sink {
    // FILE_SINK streams into the atomic file and has no block to write into. HEAP and RAW both
    // build the image in data; RAW also stores sections uncompressed and grows in smaller steps.
    // There is no destructor: whoever creates the Sink frees the block or hands it on.
    enum Kind { FILE_SINK, HEAP, RAW } kind;
    vantro_atomic_file* file = nullptr;
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;

    bool raw() const { return kind == RAW; }

    bool reserve(size_t need) {
        if (need <= capacity) return true;
        size_t cap = capacity;
        if (kind == RAW) {
            if (need > SIZE_MAX - 65535) return false;
            // Rounds up to the next 64 KiB: a need of 65536 stays 65536, while 65537 becomes
            // 131072. The test above keeps the addition from wrapping.
            cap = (need + 65535) & ~size_t(65535);
        } else {
            // Heap blocks double, so many small appends cost few reallocations. Starting empty
            // with a need of 300000, the capacity goes from 262144 to 524288.
            if (!cap) cap = 262144;
            while (cap < need) {
                if (cap > SIZE_MAX / 2) return false;
                cap *= 2;
            }
        }
        if (cap > BOOT_STATE_MAX_BYTES + 65536) return false;
        void* p = std::realloc(data, cap);
        if (!p) return false;
        // data is replaced only after realloc succeeds. On failure the old block is still valid
        // and still owned through data, so the caller can free or keep it.
        data = static_cast<uint8_t*>(p);
        capacity = cap;
        return true;
    }
    // Room for n bytes at the write position, handed out for in-place writing.
    uint8_t* claim(size_t n) {
        // A null return is how write_section learns that it must stage the compressed stream
        // elsewhere. On the memory sinks the returned pointer holds only until the next claim or
        // write, which may move the block.
        if (kind == FILE_SINK) return nullptr;
        if (size + n > BOOT_STATE_MAX_BYTES || !reserve(size + n)) return nullptr;
        uint8_t* p = data + size;
        size += n;
        return p;
    }
    bool write(const void* p, size_t n) {
        if (kind == FILE_SINK) {
            // The size is counted before the write, so a file that would pass the limit is refused
            // without sending the excess bytes.
            size += n;
            return size <= BOOT_STATE_MAX_BYTES && vantro_atomic_file_write(file, p, n);
        }
        uint8_t* d = claim(n);
        if (!d) return false;
        // A section may be empty with a null payload, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (n) std::memcpy(d, p, n);
        return true;
    }
};

// Section header: id at offset 0, encoding at 4 (0 stored, 1 compressed), payload length at 8. For
// a compressed section the length includes the 4-byte raw length in front of the stream.
bool write_header16(Sink& s, uint32_t id, uint32_t enc, uint64_t len) {
    uint8_t h[16];
    put32(h, id);
    put32(h + 4, enc);
    std::memcpy(h + 8, &len, 8);
    return s.write(h, 16);
}

// Staging kept between saves, so a save neither zero-fills nor faults in fresh pages.
uint8_t* scratch(size_t n) {
    // Grows and never shrinks, and keeps whatever the last use left there. The pointer is good
    // until a larger request resizes the vector. Being static, the buffer is shared by all saves,
    // so two saves must not run at once.
    static std::vector<uint8_t> s_scratch;
    if (s_scratch.size() < n) s_scratch.resize(n);
    return s_scratch.data();
}
// Separate from scratch() because both are in use at once: write_section compresses from this
// buffer into the other. With a single buffer the output would overwrite its own input.
uint8_t* scratch_device(size_t n) {
    static std::vector<uint8_t> s_device;
    if (s_device.size() < n) s_device.resize(n);
    return s_device.data();
}

// One section: compressed on non-raw sinks from 256 bytes up, stored otherwise.
bool write_section(Sink& s, uint32_t id, const uint8_t* payload, uint32_t len, bool small) {
    if (!payload && len) return false;
    if (!s.raw() && !small && len >= kCompressMin) {
        const uLongf bound = compressBound(len);
        // A heap sink takes the stream straight into its block, behind the header.
        const size_t at = s.size;
        // Claims the worst case, 16 bytes of header, 4 of raw length and the zlib bound, then
        // gives back the unused tail. If the stream comes out at 5000 bytes, the payload length is
        // 5004 and the section takes 5020 bytes.
        if (uint8_t* d = s.claim(20 + size_t(bound))) {
            uLongf out = bound;
            if (compress2(d + 20, &out, payload, len, 1) == Z_OK) {
                const uint64_t plen = 4 + uint64_t(out);
                put32(d, id);
                put32(d + 4, 1);
                std::memcpy(d + 8, &plen, 8);
                put32(d + 16, len);
                s.size = at + 20 + out;
                return true;
            }
            // Compression failed: the claimed space is returned so that the stored form below
            // starts where this section began.
            s.size = at;
        } else if (uint8_t* z = scratch(4 + size_t(bound))) {
            uLongf out = bound;
            put32(z, len);
            if (compress2(z + 4, &out, payload, len, 1) == Z_OK)
                return write_header16(s, id, 1, 4 + uint64_t(out)) && s.write(z, 4 + out);
        }
    }
    return write_header16(s, id, 0, len) && s.write(payload, len);
}

// A device payload: in place on raw sinks, staged otherwise.
template <typename Fill>
bool write_device_section(Sink& s, uint32_t id, uint32_t len, Fill fill) {
    if (s.raw()) {
        if (!write_header16(s, id, 0, len)) return false;
        // Claimed after the header is written, since that write may move the block. fill must then
        // set all len bytes: nothing has cleared them.
        uint8_t* d = s.claim(len);
        if (!d) return false;
        fill(d);
        return true;
    }
    uint8_t* tmp = scratch_device(len);
    fill(tmp);
    return write_section(s, id, tmp, len, false);
}

bool write_vram(Sink& s) {
    const uint16_t* vram = gpu_get_vram();
    // Only raw saves use the mirror and clear the dirty rows. File and heap saves read VRAM
    // directly and leave both untouched, so they do not disturb the next incremental raw save.
    if (s.raw() && gpu_vram_dirty_tracking() && vram) {
        const uint32_t rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
        s_last_vram_dirty_rows = rows;
        // With all 512 rows dirty, or no valid mirror, one whole copy is made. With a valid mirror
        // and zero dirty rows nothing is copied, as the mirror is already current.
        const bool incremental = rows < 512 && s_vram_mirror_valid;
        if (!incremental) {
            std::memcpy(s_vram_mirror, vram, sizeof s_vram_mirror);
        } else if (rows) {
            // One bit per row in 64-bit words: row 130 is bit 2 of word 2. Each row is 1024
            // pixels, hence the 2048 bytes.
            const uint64_t* mask = gpu_vram_dirty_mask();
            for (int r = 0; r < 512; ++r)
                if ((mask[r / 64] >> (r % 64)) & 1u) std::memcpy(s_vram_mirror + r * 1024, vram + r * 1024, 2048);
        }
        // A writer that did not mark its rows shows here: the mirror is taken whole again.
        if (incremental && gpu_vram_dirty_verify_enabled() && std::memcmp(s_vram_mirror, vram, sizeof s_vram_mirror)) {
            PSX_I(MAIN, "VRAM dirty rows missed a write; state taken from the whole VRAM\n");
            std::memcpy(s_vram_mirror, vram, sizeof s_vram_mirror);
        }
        s_vram_mirror_valid = true;
        s_last_vram_incremental = incremental ? 1 : 0;
        // Cleared only once the mirror has taken the rows. Should the section write then fail, no
        // change is lost, because the mirror already holds it.
        gpu_vram_dirty_clear();
        return write_section(s, kSectionVram, reinterpret_cast<const uint8_t*>(s_vram_mirror), sizeof s_vram_mirror,
                             true);
    }
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
    // The software renderer draws into the CPU-side VRAM: nothing to read back.
    if (vram) return write_section(s, kSectionVram, reinterpret_cast<const uint8_t*>(vram), 1024 * 512 * 2, s.raw());
    // No CPU-side VRAM to point at, so the picture is read back through the renderer into a
    // temporary block.
    std::vector<uint16_t> tmp(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, tmp.data());
    return write_section(s, kSectionVram, reinterpret_cast<const uint8_t*>(tmp.data()), 1024 * 512 * 2, s.raw());
}

bool write_image(Sink& s, CPUState* ctx, uint32_t bios, uint32_t entry) {
    if (!ctx || !psx_mod_snapshot_ready()) return false;
    // Brings pending cycles, devices and the SPU up to the present before anything is measured or
    // copied. Without this, sections could describe their devices at different moments of guest
    // time.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    psx_devices_sync_all();
    spu_catch_up();

    uint8_t* mods = nullptr;
    uint32_t mods_len = 0;
    if (!psx_mod_snapshot_capture(&mods, &mods_len)) return false;
    // Frees the captured mod records on every return below. The pointer is also lent to the
    // section rows through w, so it has to live until the last section is written.
    struct Free {
        uint8_t* p;
        ~Free() { std::free(p); }
    } free_mods{mods};

    uint32_t ld[9];
    if (!boot_state_load_delay_words(ld)) return false;
    const BootStateWrite w{ctx, mods, mods_len, psx_mod_memory_snapshot_bytes(), psx_guest_cycle_scale_config() != 1,
                           ld};
    // Asked once while counting and again while writing. Both passes must get the same answer, or
    // the count in the header would not match the sections that follow.
    auto written = [&](const BootStateSection& row) {
        return row.out != BootStateSection::Out::none && (!row.written || row.written(w));
    };

    uint32_t count = 0;
    size_t est = BOOT_STATE_HEADER_BYTES;
    for (const BootStateSection& row : boot_state_sections())
        if (written(row)) {
            ++count;
            est += 16 + size_t(row.len(w));
        }
    // Raw sections are stored as they are, so the estimate covers the image and the block is grown
    // once up front. A block reused from an earlier capture that is big enough is left alone.
    if (s.raw() && s.capacity < est && !s.reserve(est)) return false;
    uint8_t h[36];
    put32(h, BOOT_STATE_MAGIC);
    // The higher version is stamped only when there are mod records; images without them keep the
    // plain version.
    put32(h + 4, mods_len ? BOOT_STATE_VERSION_MODS : BOOT_STATE_VERSION);
    put32(h + 8, bios);
    put32(h + 12, entry);
    put32(h + 16, BOOT_STATE_CODEGEN_HASH);
    put32(h + 20, BOOT_STATE_ABI_TAG);
    put32(h + 24, BOOT_STATE_CODEGEN_VERSION);
    put32(h + 28, count);
    put32(h + 32, layout_cookie());
    if (!s.write(h, sizeof h)) return false;

    for (const BootStateSection& row : boot_state_sections()) {
        if (!written(row)) continue;
        bool ok = false;
        switch (row.out) {
        case BootStateSection::Out::device:
            ok = write_device_section(s, row.id, row.len(w), [&](uint8_t* d) { row.fill(w, d); });
            break;
        case BootStateSection::Out::memory: ok = write_section(s, row.id, row.data(w), row.len(w), false); break;
        case BootStateSection::Out::small: {
            // Small sections are filled on the stack and always stored, never compressed. A row
            // that reports more than 64 bytes fails the save before fill could overrun the buffer.
            uint8_t small[64];
            const uint32_t len = row.len(w);
            if (len > sizeof small) return false;
            row.fill(w, small);
            ok = write_section(s, row.id, small, len, true);
            break;
        }
        case BootStateSection::Out::vram: ok = write_vram(s); break;
        case BootStateSection::Out::none: break;
        }
        if (!ok) return false;
    }
    return true;
}

// ---- reading ----

struct View {
    uint32_t id;
    const uint8_t* data;
    uint32_t len;
    std::vector<uint8_t> inflated;
};

// Records the message and returns false, so a check can fail in a single statement. load_impl adds
// a comma and 0 to turn that into its own integer result.
bool fail(std::string msg) {
    s_last_error = std::move(msg);
    return false;
}

std::string section_label(uint32_t id) {
    return "section " + std::to_string(id) + " (" + boot_state_section_name(id) + ")";
}

// Frames, inflates and checks every section; nothing in the machine changes.
bool parse_sections(const uint8_t* image, size_t len, std::vector<View>& views) {
    const uint32_t version = le32(image + 4);
    const uint32_t count = le32(image + 28);
    if (count < 1 || count > kMaxSections) return fail("section count " + std::to_string(count) + " outside 1..256");
    views.clear();
    views.resize(count);
    // From here on off never exceeds len: the header check guarantees the first 36 bytes, and each
    // step is tested against len - off before off moves. That is why the unsigned subtraction
    // cannot wrap.
    size_t off = BOOT_STATE_HEADER_BYTES;
    uint32_t seen = 0;
    uint32_t once_seen[64] = {};
    // Every inflated block is kept until the whole image is checked, so their
    // sum is bounded like a file's size; a small image cannot ask for gigabytes.
    uint64_t inflated_total = 0;
    // A section whose length was changed throws the framing off: the next
    // header is read from inside a payload and names nothing known.
    std::string lost_after;
    auto fail_framed = [&](std::string msg) {
        return fail(lost_after.empty() ? msg : msg + " (framing lost after " + lost_after + ")");
    };
    for (uint32_t n = 0; n < count; ++n) {
        View& v = views[n];
        if (len - off < 16)
            return fail_framed("section #" + std::to_string(n + 1) + " of " + std::to_string(count) +
                               ": image ends inside its header");
        v.id = le32(image + off);
        const uint32_t enc = le32(image + off + 4);
        const uint64_t plen = le64(image + off + 8);
        off += 16;
        const std::string label = section_label(v.id);
        // Compares with the bytes left instead of adding plen to off, so a huge 64-bit length
        // cannot overflow its way past the check.
        if (plen > BOOT_STATE_MAX_BYTES || plen > len - off)
            return fail_framed(label + ": payload runs past the end of the image");
        const uint8_t* p = image + off;
        off += plen;
        if (enc == 0) {
            v.data = p;
            v.len = static_cast<uint32_t>(plen);
        } else if (enc == 1 && version >= 4) {
            if (plen < 4) return fail_framed(label + ": compressed payload too short");
            const uint32_t raw = le32(p);
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES) return fail_framed(label + ": bad raw length");
            // The size rule is applied before anything is allocated, so the raw length claimed by
            // the image cannot by itself force a large block.
            const uint32_t most = boot_state_section_max_len(v.id);
            if (most == 0) {
                // No rule for this id: skipped when applied, so never inflated.
                v.data = nullptr;
                v.len = 0;
                if (v.id < 32) seen |= 1u << v.id;
                if (lost_after.empty() && n > 0) lost_after = section_label(views[n - 1].id);
                continue;
            }
            if (raw > most)
                return fail_framed(label + ": raw length " + std::to_string(raw) + " above the " +
                                   std::to_string(most) + " bytes it can hold");
            inflated_total += raw;
            if (inflated_total > BOOT_STATE_MAX_BYTES)
                return fail_framed(label + ": inflated sections exceed " + std::to_string(BOOT_STATE_MAX_BYTES) +
                                   " bytes");
            v.inflated.resize(raw);
            uLongf got = raw;
            // The stream has to inflate without error and also fill exactly the announced length.
            // A shorter result would leave zero bytes at the end that pass for data.
            if (uncompress(v.inflated.data(), &got, p + 4, static_cast<uLong>(plen - 4)) != Z_OK || got != raw)
                return fail_framed(label + ": compressed payload does not inflate");
            v.data = v.inflated.data();
            v.len = raw;
        } else {
            return fail_framed(label + ": unknown encoding " + std::to_string(enc));
        }
        if (!boot_state_section_valid(v.id, v.data, v.len, version))
            return fail_framed(label + ": payload of " + std::to_string(v.len) + " bytes refused");
        const BootStateSection* row = boot_state_section(v.id);
        if (row && row->once && once_seen[v.id]++) return fail_framed(label + ": appears twice");
        if (v.id < 32) seen |= 1u << v.id;
        // An id without a row is the first sign of lost framing, and the section before it is the
        // likely culprit. Only the first such case is kept, since later headers may be read from
        // payload bytes.
        if (lost_after.empty() && n > 0 && !row) lost_after = section_label(views[n - 1].id);
    }
    // Every section a writer of this version always emits, so an image that
    // lost one (a changed id) is refused.
    const uint32_t missing = boot_state_sections_required(version) & ~seen;
    // Ids are tracked as bits: with bits 1 and 2 required and only bit 1 seen, bit 2 is left and
    // section 2 is reported. Several missing sections yield only the lowest id.
    if (missing) {
        for (uint32_t id = 0; id < 32; ++id)
            if ((missing >> id) & 1u) return fail_framed(section_label(id) + ": missing");
    }
    // Done after the loop because the check needs the RAM contents as well, and the two sections
    // may come in either order.
    if (seen & (1u << kSectionReturnTcb)) {
        const View* ram = nullptr;
        for (const View& v : views)
            if (v.id == kSectionRam) ram = &v;
        for (const View& v : views)
            if (v.id == kSectionReturnTcb &&
                !boot_state_tcb_valid(v.data, v.len, ram ? ram->data : nullptr, ram ? ram->len : 0))
                return fail_framed(section_label(kSectionReturnTcb) + ": TCB outside the kernel's table");
    }
    return true;
}

int load_impl(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx,
              BootStateResumeCheck check, bool notify) {
    const double t0 = now_ms();
    s_last_error.clear();
    if (!ctx) return fail("no CPU context"), 0;
    if (!psx_mod_snapshot_ready()) return fail("mod snapshot providers not ready"), 0;
    char reasons[256];
    // Must come before parse_sections, which reads the version and count without checking the
    // length itself.
    if (!boot_state_check_buffer(image, len, bios, entry, reasons, sizeof reasons)) {
        s_last_error = std::string("header: ") + (reasons[0] ? reasons : "unknown");
        PSX_I(BOOT_STATE, "reject — %s\n", reasons[0] ? reasons : "unknown");
        return 0;
    }
    std::vector<View> views;
    const double ti0 = now_ms();
    if (!parse_sections(image, len, views)) {
        PSX_I(BOOT_STATE, "reject — %s\n", s_last_error.c_str());
        return 0;
    }
    const double inflate_ms = now_ms() - ti0;

    // Should a device refuse its payload after all, the machine goes back to
    // this; the block is kept for the next load.
    static uint8_t* s_rollback = nullptr;
    static size_t s_rollback_cap = 0;
    size_t rollback_len = 0;
    // Taken after parsing, so an image refused there does not pay for it, and before the first
    // apply. It goes through the normal raw writer, so it also brings the devices up to date and
    // refreshes the VRAM mirror.
    if (!boot_state_capture_raw(ctx, bios, entry, &s_rollback, &s_rollback_cap, &rollback_len)) {
        fail("cannot capture a rollback of the running machine");
        PSX_I(BOOT_STATE, "reject — %s\n", s_last_error.c_str());
        return 0;
    }
    double bucket[4] = {};
    const View* mods = nullptr;
    bool ok = true;
    for (const View& v : views) {
        if (v.id == kSectionModRecords) {
            // Mod records are held back until every other section is in place and the scheduler is
            // reset. A failed apply therefore happens before the providers have read anything from
            // the image.
            mods = &v;
            continue;
        }
        const double ta = now_ms();
        if (!boot_state_section_apply(v.id, v.data, v.len, ctx)) {
            ok = false;
            fail(section_label(v.id) + ": the device refused its payload");
            break;
        }
        bucket[v.id == kSectionRam ? 0 : v.id == kSectionVram ? 1 : v.id == kSectionSpuRam ? 2 : 3] += now_ms() - ta;
    }
    if (!ok) {
        PSX_I(BOOT_STATE, "reject — %s; machine restored\n", s_last_error.c_str());
        std::vector<View> back;
        // The new views point into s_rollback, not into the refused image, and are applied in the
        // order they were written.
        if (parse_sections(s_rollback, rollback_len, back))
            for (const View& v : back) boot_state_section_apply(v.id, v.data, v.len, ctx);
        psx_sched_reset_all();
        return 0;
    }
    psx_sched_reset_all();  // every section holds its device at the restored count
    // Called even when the image has no mod section, with null and zero, so the providers are told
    // about that case too.
    psx_mod_snapshot_read(mods ? mods->data : nullptr, mods ? mods->len : 0);
    overlay_watch_invalidate_after_ram_restore();
    // That invalidation moves the generation of every watched page, which the
    // dirty-page record would read as guest writes since the code ran: the
    // record is put back to the image's.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (it->id == kSectionDirtyPages) {
            boot_state_section_apply(kSectionDirtyPages, it->data, it->len, ctx);
            break;
        }
    if (check && !check(ctx->pc)) {
        PSX_I(BOOT_STATE, "reject restored resume pc=0x%08X\n", ctx->pc);
        fail("restored resume pc rejected");
        return 0;
    }
    if (notify) psx_mod_snapshot_notify_loaded(image, len);
    PSX_I(NONE,
          "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
          "apply_other=%.1f total=%.1f ms (file=%zu)\n",
          inflate_ms, bucket[0], bucket[1], bucket[2], bucket[3], now_ms() - t0, len);
    return 1;
}

// On success the caller owns the block, which comes from realloc and is released with free. On
// failure both outputs stay null and zero, and the partial block is freed here.
int save_heap(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_size, bool raw) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    *out_size = 0;
    Sink s{raw ? Sink::RAW : Sink::HEAP};
    // Starts at 2 MiB to skip the early doublings. A raw sink is sized in write_image instead,
    // where the estimate is known.
    if (!raw && !s.reserve(2097152)) return 0;
    if (!write_image(s, ctx, bios, entry)) {
        std::free(s.data);
        return 0;
    }
    *out = s.data;
    *out_size = s.size;
    return 1;
}

}  // namespace

extern "C" {

// vram must hold a full 1 MiB and match the live VRAM, because the dirty rows are cleared against
// it. Without dirty tracking the mirror is marked invalid, so the next tracked raw save copies
// everything.
void boot_state_vram_mirror_store(const uint8_t* vram) {
    if (gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror, vram, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = false;
    }
}

int boot_state_save(CPUState* ctx, uint32_t bios, uint32_t entry, const char* path) {
    if (!path || !*path || !ctx || !psx_mod_snapshot_ready()) return 0;
    Sink s{Sink::FILE_SINK};
    s.file = vantro_atomic_file_begin(path, BOOT_STATE_MAX_BYTES);
    if (!s.file) return 0;
    // Nothing is committed unless the whole image was written. Each path past this point either
    // aborts or commits the handle, exactly once.
    if (!write_image(s, ctx, bios, entry)) {
        vantro_atomic_file_abort(s.file);
        return 0;
    }
    return vantro_atomic_file_commit(s.file);
}

int boot_state_save_buffer(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_size) {
    return save_heap(ctx, bios, entry, out, out_size, false);
}

int boot_state_save_buffer_raw(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_size) {
    return save_heap(ctx, bios, entry, out, out_size, true);
}

// Lets a caller reuse one block over many captures. Pass a null block with zero capacity the first
// time, then the same pair again.
int boot_state_capture_raw(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** block, size_t* capacity,
                           size_t* out_size) {
    if (!block || !capacity || !out_size) return 0;
    *out_size = 0;
    // A block without a capacity, or a capacity without a block, is refused; otherwise the sink
    // would write through null or lose track of the old block.
    if ((*block == nullptr) != (*capacity == 0)) return 0;
    Sink s{Sink::RAW};
    s.data = *block;
    s.capacity = *capacity;
    // Block and capacity are handed back even on failure, since realloc may already have moved the
    // block and the caller's old pointer would be stale. out_size stays zero to mark the content
    // as unusable.
    const bool ok = write_image(s, ctx, bios, entry);
    *block = s.data;
    *capacity = s.capacity;
    if (ok) *out_size = s.size;
    return ok;
}

int boot_state_write_file_atomic(const char* path, BootStateFileWriter writer, void* user) {
    if (!path || !*path || !writer) return 0;
    vantro_atomic_file* f = vantro_atomic_file_begin(path, BOOT_STATE_MAX_BYTES);
    if (!f) return 0;
    // The writer only fills the file and returns nonzero on success. Commit and abort belong to
    // this function, so the writer must do neither.
    if (!writer(f, user)) {
        vantro_atomic_file_abort(f);
        return 0;
    }
    return vantro_atomic_file_commit(f);
}

void boot_state_set_capture(const char* path, uint32_t bios, uint32_t entry) {
    // A null path becomes an empty one and disarms the capture. Paths longer than 511 characters
    // are cut to fit.
    std::snprintf(s_capture.path, sizeof s_capture.path, "%s", path ? path : "");
    s_capture.bios = bios;
    s_capture.entry = entry;
}

int boot_state_trigger_capture(CPUState* ctx) {
    if (!s_capture.path[0]) return 0;
    int ok = 0;
    if (psx_mod_snapshot_ready()) ok = boot_state_save(ctx, s_capture.bios, s_capture.entry, s_capture.path);
    // Cleared whether or not the save worked, so a failed capture is not retried on the next
    // trigger.
    s_capture.path[0] = 0;  // one shot
    return ok;
}

// Compares the header with the running machine and joins the mismatches with commas in reason,
// which may be null. Returns 1 only if nothing differs.
int boot_state_check_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, char* reason,
                            size_t reason_size) {
    const bool have_buf = reason && reason_size;
    if (have_buf) reason[0] = 0;
    bool bad = false;
    auto add = [&](const char* fmt, auto... args) {
        bad = true;
        if (!have_buf) return;
        char scratch[96];
        std::snprintf(scratch, sizeof scratch, fmt, args...);
        const size_t used = std::strlen(reason);
        const size_t need = std::strlen(scratch) + (used ? 1 : 0);
        // Counts the comma and the final zero. With 10 characters used, a 5-character reason needs
        // 10 + 6 + 1 = 17 bytes, so a 16-byte buffer drops it whole instead of cutting it.
        if (used + need + 1 > reason_size) return;  // dropped, but it still counts
        if (used) std::strcat(reason, ",");
        std::strcat(reason, scratch);
    };
    if (!image || len < BOOT_STATE_HEADER_BYTES) {
        add("missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        add("too_large");
        return 0;
    }
    const uint32_t magic = le32(image);
    if (magic != BOOT_STATE_MAGIC) add("magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
    const uint32_t file_cookie = le32(image + 32);
    const uint32_t ram_term = psx_ram_8mb_active() ? kRam8MbCookie : 0u;
    const uint32_t provider = file_cookie ^ psx_mod_memory_layout_cookie() ^ ram_term ^ kCookieSalt;
    if (!psx_mod_snapshot_layout_cookie_matches(provider)) {
        // True when the cookies differ by the RAM term alone. Exactly one side then has 8 MiB, so
        // the image's size is the opposite of this machine's.
        if ((file_cookie ^ psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie() ^ ram_term) ==
            (kCookieSalt ^ kRam8MbCookie)) {
            const unsigned mine = psx_ram_8mb_active() ? 8u : 2u;
            add("main_ram=%uMiB(want %uMiB)", mine == 8 ? 2u : 8u, mine);
        } else {
            add("enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        return 0;
    }
    const uint32_t version = le32(image + 4);
    // A range, not one value: older images still load, and parse_sections adapts its encoding and
    // required-section rules to the version it finds.
    if (version < BOOT_STATE_VERSION_OLD || version > BOOT_STATE_VERSION_MODS)
        add("version=%u(want %u..%u)", version, BOOT_STATE_VERSION_OLD, BOOT_STATE_VERSION_MODS);
    if (le32(image + 8) != bios) add("bios=%08X(want %08X)", le32(image + 8), bios);
    if (le32(image + 12) != entry) add("entry=%08X(want %08X)", le32(image + 12), entry);
    if (le32(image + 16) != BOOT_STATE_CODEGEN_HASH)
        add("codegen_hash=%08X(want %08X)", le32(image + 16), BOOT_STATE_CODEGEN_HASH);
    if (le32(image + 20) != BOOT_STATE_ABI_TAG)
        add("abi_tag=%d(want %d)", int(le32(image + 20)), int(BOOT_STATE_ABI_TAG));
    if (le32(image + 24) != BOOT_STATE_CODEGEN_VERSION)
        add("codegen_ver=%u(want %u)", le32(image + 24), BOOT_STATE_CODEGEN_VERSION);
    return bad ? 0 : 1;
}

int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx) {
    return load_impl(image, len, bios, entry, ctx, nullptr, true);
}

int boot_state_load_buffer_checked(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx,
                                   BootStateResumeCheck check) {
    return load_impl(image, len, bios, entry, ctx, check, true);
}

int boot_state_load_buffer_quiet(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx) {
    return load_impl(image, len, bios, entry, ctx, nullptr, false);
}

int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* ctx,
                            BootStateResumeCheck check) {
    std::FILE* f = path ? plat_file_fopen_read(path) : nullptr;
    if (!f) {
        PSX_E(BOOT_STATE, "reject — missing %s\n", path ? path : "(null)");
        s_last_error = std::string("missing ") + (path ? path : "(null)");
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // If seeking or ftell failed, size is -1 and is rejected here with the files that are too
    // short, before it is converted to an unsigned buffer size.
    if (size < long(BOOT_STATE_HEADER_BYTES) || uint64_t(size) > BOOT_STATE_MAX_BYTES) {
        PSX_E(BOOT_STATE, "reject — bad size %ld for %s\n", size, path);
        s_last_error = "bad size " + std::to_string(size);
        std::fclose(f);
        return 0;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    const bool read = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buf.data(), 1, buf.size(), f) == buf.size();
    std::fclose(f);
    if (!read) {
        s_last_error = "short read";
        return 0;
    }
    return load_impl(buf.data(), buf.size(), bios, entry, ctx, check, true);
}

int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* ctx) {
    return boot_state_load_checked(path, bios, entry, ctx, nullptr);
}

const char* boot_state_last_error(void) { return s_last_error.c_str(); }

void boot_state_resync_after_load(CPUState* ctx) {
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    psx_sched_reset_all();
}

int boot_state_resume_sections_enabled(void) { return 0; }
uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }
// Makes the next tracked raw save copy the whole VRAM, whatever the dirty rows say, and sets the
// reported figures back to those of a full copy.
void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

}  // extern "C"
