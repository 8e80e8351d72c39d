// Machine inspection: frame counter, CPU registers, guest memory by byte
// and word, the frame recorder listings and the GPU's state. Reads peek RAM,
// scratchpad and ROM; an I/O register is read through the bus only when the
// request asks for it with "bus":1, so looking never changes the machine.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "gpu/gpu_state.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_state.h"

namespace {

// The names are indexed by the record's kind, 0 to 4. A new kind needs a name here and a higher
// bound, or it prints as "?".
const char* rec_kind_name(uint8_t k) {
    static const char* names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return k < 5 ? names[k] : "?";
}

// Only the exact value 1 counts; a missing key or any other number keeps the request away from the
// bus.
bool bus_requested(const char* line) { return dbg_int_arg(line, "bus", 0) == 1; }

const char* kIoRefused = "address range includes I/O or unmapped space (pass \"bus\":1 to read it through the bus)";

}  // namespace

uint32_t debug_gpu_peek_gpustat() {
    // A guest read of GPUSTAT counts towards the GPU's polling heuristics; a
    // look from the debugger must not, so the counter is put back.
    const int saved = g_gpu.gpustat_poll_count;
    // The read starts from a count of 0, so its result doesn't depend on how often the guest has
    // polled. Restoring afterwards also discards whatever the read added.
    g_gpu.gpustat_poll_count = 0;
    const uint32_t v = gpu_read_gpustat();
    g_gpu.gpustat_poll_count = saved;
    return v;
}

void handle_frame(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).member("frame", s_frame_count).end_object().text());
}

void handle_record_frame(uint32_t id, const char* line) {
    int32_t f = dbg_int_arg(line, "frame", -1);
    // Every negative frame is folded to -1, so the recorder and the reply see a single value for
    // "no frame given".
    if (f < 0) f = -1;
    debug_frame_recorder_arm(f);
    dbg_send_line(dbg_reply(id).member("armed_frame", f).member("cur_frame", s_frame_count).end_object().text());
}

void handle_record_frame_dump(uint32_t id, const char* line) {
    // The offset is an index into the raw recording, not into the entries that pass the kind
    // filter. To fetch the next page of a filtered listing, send the last "i" plus 1.
    int32_t offset = dbg_int_arg(line, "offset", 0);
    if (offset < 0) offset = 0;
    int32_t count = dbg_int_arg(line, "count", 1500);
    // Keeps the reply bounded: 0 becomes 1 and 9999 becomes 4000.
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    const int32_t kind = dbg_int_arg(line, "kind", -1);
    JsonWriter w;
    w.begin_object()
        .member("id", int32_t(id))
        .member("ok", true)
        .member("frame", s_rec_frame)
        .member("total", s_rec_count);
    w.member("overflow", s_rec_overflow).member("offset", offset).key("entries").begin_array();
    int32_t kept = 0;
    // Without a recording buffer, or with an offset past the end, the entries array comes out
    // empty and the reply is still ok. The limit counts entries kept, so a filtered scan may run
    // far beyond offset + count.
    for (uint32_t i = uint32_t(offset); s_rec_buf && i < s_rec_count && kept < count; i++) {
        const RecordedAccess& r = s_rec_buf[i];
        // Any negative kind, the default included, lets all records through.
        if (kind >= 0 && r.kind != kind) continue;
        w.begin_object()
            .member("i", i)
            .member("kind", rec_kind_name(r.kind))
            .key("addr")
            .hex(r.addr)
            .key("val")
            .hex(r.value);
        w.key("pc").hex(r.pc).key("ra").hex(r.ra).member("cyc", r.cycle).end_object();
        kept++;
    }
    w.end_array().end_object();
    dbg_send_line(w.text() + "\n");
}

void handle_record_reads_dump(uint32_t id, const char* line) {
    int32_t offset = dbg_int_arg(line, "offset", 0);
    if (offset < 1) offset = 0;
    int32_t count = dbg_int_arg(line, "count", 1500);
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    JsonWriter w;
    w.begin_object()
        .member("id", int32_t(id))
        .member("ok", true)
        .member("frame", s_rec_frame)
        .member("total", s_rec_count);
    w.member("offset", offset).key("entries").begin_array();
    int32_t seen = 0, kept = 0;
    // Starts at 0 whatever the offset, because here the offset counts matching records and those
    // can only be found by scanning.
    for (uint32_t i = 0; s_rec_buf && i < s_rec_count && kept < count; i++) {
        const RecordedAccess& r = s_rec_buf[i];
        // Kind 3 is "mmior" in rec_kind_name. RAM reads, kind 4, are not listed here;
        // handle_record_frame_dump shows them with kind=4.
        if (r.kind != 3) continue;
        // With an offset of 2, the matches numbered 0 and 1 are passed over and the third is the
        // first one listed. The "i" in the reply is still the index in the whole recording.
        if (seen++ < offset) continue;
        w.begin_object()
            .member("i", i)
            .key("addr")
            .hex(r.addr)
            .key("val")
            .hex(r.value)
            .key("pc")
            .hex(r.pc)
            .end_object();
        kept++;
    }
    w.end_array().end_object();
    dbg_send_line(w.text() + "\n");
}

void handle_get_registers(uint32_t id, const char*) {
    const CPUState* c = s_cpu;
    // The CPU pointer can be null, and nothing below may run without it.
    if (!c) return dbg_error(id, "no cpu");
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", true).member("frame", s_frame_count).key("gpr");
    dbg_word_array(w, c->gpr, 32);
    w.key("hi").hex(c->hi).key("lo").hex(c->lo).key("cop0_sr").hex(c->cop0[PSX_COP0_SR]);
    w.key("cop0_cause").hex(c->cop0[PSX_COP0_CAUSE]).key("cop0_epc").hex(c->cop0[PSX_COP0_EPC]);
    // The pc comes from debug_live_pc and not from a field of the CPU state read here.
    w.key("i_stat").hex(i_stat).key("i_mask").hex(i_mask).key("pc").hex(debug_live_pc(c)).end_object();
    dbg_send_line(w.text());
}

void handle_read_ram(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    int32_t len;
    // Nothing is sent on this path, so dbg_int_in has to have answered the request itself when it
    // returns false. The upper limit is the RAM size.
    if (!dbg_int_in(line, "len", 1, 1, int32_t(g_psx_ram_size), &len)) return;
    const bool bus = bus_requested(line);
    std::string hex;
    // The text takes two characters per byte, up to twice the RAM size. A failed allocation
    // becomes an error reply and doesn't leave the handler as an exception.
    try {
        hex.resize(size_t(len) * 2);
    } catch (...) { return dbg_error(id, "alloc failed"); }
    static const char digits[] = "0123456789abcdef";
    for (int32_t i = 0; i < len; i++) {
        // Unsigned arithmetic, so a range that runs past 0xFFFFFFFF goes on at address 0.
        const uint32_t a = addr + uint32_t(i);
        uint8_t v;
        // The peek is tried first even when the bus is allowed, so plain memory never goes through
        // the bus. Without "bus":1, one byte that can't be peeked refuses the whole request and no
        // partial data is sent.
        if (!dbg_peek_byte(a, &v)) {
            if (!bus) return dbg_error(id, kIoRefused);
            v = uint8_t(psx_read_byte(a));
        }
        // High digit first: 0xA5 becomes "a5".
        hex[size_t(i) * 2] = digits[v >> 4];
        hex[size_t(i) * 2 + 1] = digits[v & 15];
    }
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", true).key("addr").hex(addr).member("len", len);
    w.member("hex", std::string_view(hex)).end_object();
    dbg_send_line(w.text());
}

void handle_mem_words(uint32_t id, const char* line) {
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    int32_t count = dbg_int_arg(line, "count", 16);
    // At least one word and at most 256 are read.
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    const bool bus = bus_requested(line);
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        const uint32_t a = addr + uint32_t(i) * 4;
        // The peek clears the low two address bits, so a request for 0x80010002 shows the word at
        // 0x80010000. The reply still repeats the address as it was sent.
        if (!psx_peek_word(a & ~3u, &words[size_t(i)])) {
            if (!bus) return dbg_error(id, kIoRefused);
            words[size_t(i)] = psx_read_word(a);
        }
    }
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", true).key("addr").hex(addr).key("words");
    dbg_word_array(w, words.data(), uint32_t(count));
    w.end_object();
    dbg_send_line(w.text());
}

void handle_write_ram(uint32_t id, const char* line) {
    uint32_t addr, val;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    if (!dbg_hex_arg(line, "val", &val)) return dbg_error(id, "missing val");
    // Only the low byte is stored: val=0x1FF writes 0xFF.
    psx_host_write_byte(addr, val & 0xFFu);
    dbg_ok(id);
}

// The bulk write: every digit is checked before the first byte is stored.
const char* debug_bulk_write(const char* line) {
    // Parses the request by hand and returns null on success or the error text. It takes the first
    // place where the quoted key occurs in the line.
    const char* p = std::strstr(line, "\"addr\"");
    if (!p) return "missing or invalid addr";
    p += 6;
    while (*p == ' ' || *p == ':') p++;
    uint64_t addr = 0;
    // A quoted address is hexadecimal, with or without 0x; a bare one is decimal. "0x80010000" and
    // 2147549184 name the same address.
    if (*p == '"') {
        p++;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        int n = 0;
        for (; std::isxdigit(uint8_t(*p)); p++, n++)
            addr = addr * 16 + uint64_t(std::isdigit(uint8_t(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
        // The length is checked after the loop. A very long string may wrap the 64-bit sum, but
        // its digit count refuses it here.
        if (n < 1 || n > 8 || *p != '"') return "missing or invalid addr";
    } else {
        // A bare number follows JSON's rule on leading zeros: 0 is accepted, 010 is not.
        if (!std::isdigit(uint8_t(*p)) || (p[0] == '0' && std::isdigit(uint8_t(p[1]))))
            return "missing or invalid addr";
        int n = 0;
        for (; std::isdigit(uint8_t(*p)); p++, n++) {
            addr = addr * 10 + uint64_t(*p - '0');
            // Tested after each digit, so the sum can't wrap: 4294967295 passes and 4294967296 is
            // refused.
            if (addr > 0xFFFFFFFFull || n > 10) return "missing or invalid addr";
        }
        // The number has to end at a separator, a closing brace or the end of the line. This
        // refuses 12.5 and 12abc, which would otherwise be read as 12.
        if (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ',' && *p != '}')
            return "missing or invalid addr";
    }
    // The segment bits are removed for the range checks only. Anything above the first 8 MiB is
    // turned away here, before the RAM mirrors are folded.
    const uint32_t phys = uint32_t(addr) & PSX_SEG_MASK;
    if (phys > 0x7FFFFFu) return "bad addr";
    const char* h = std::strstr(line, "\"hex\"");
    if (!h) return "missing or invalid hex string";
    h += 5;
    while (*h == ' ' || *h == ':') h++;
    if (*h != '"') return "missing or invalid hex string";
    h++;
    const char* end = std::strchr(h, '"');
    if (!end) return "missing or invalid hex string";
    const size_t digits = size_t(end - h);
    // The upper bound matches the 1024-byte buffer below, and the even count makes sure no byte is
    // left half filled.
    if (digits < 2 || digits > 2048 || (digits & 1)) return "hex must contain 1 to 1024 complete bytes";
    uint8_t bytes[1024];
    for (size_t i = 0; i < digits; i++) {
        const char c = h[i];
        if (!std::isxdigit(uint8_t(c))) return "bad hex";
        const uint8_t v = uint8_t(std::isdigit(uint8_t(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        // The even digit assigns the whole byte and the odd one adds the low half, so the buffer
        // needs no clearing first. "a5" gives 0xA0 and then 0xA5.
        if (i & 1) bytes[i / 2] = uint8_t(bytes[i / 2] | v);
        else bytes[i / 2] = uint8_t(v << 4);
    }
    const size_t n = digits / 2;
    // The start is folded into RAM and the end must not pass it, so a write can't wrap round to
    // the beginning. With 2 MiB of RAM, 4 bytes at 0x1FFFFE end at 0x200002 and are refused.
    if ((phys & g_psx_ram_mask) + n > g_psx_ram_size) return "write outside contiguous main RAM";
    // The bytes go to the address as requested, segment bits included.
    for (size_t i = 0; i < n; i++) psx_host_write_byte(uint32_t(addr) + uint32_t(i), bytes[i]);
    return nullptr;
}

void handle_write_bulk(uint32_t id, const char* line) {
    // A null result means the bytes were stored, so the condition holds only for an error.
    if (const char* err = debug_bulk_write(line)) return dbg_error(id, err);
    dbg_ok(id);
}

// The rows drawn since the last state capture: the tracking switch, the count, the
// eight mask words, and what the last capture copied.
static std::string vram_dirty_json() {
    // The mask pointer may be null; the eight words are then printed as zeros so that the reply
    // keeps its shape.
    const uint64_t* m = gpu_vram_dirty_mask();
    JsonWriter w;
    w.begin_object().member("tracking", int32_t(gpu_vram_dirty_tracking()));
    w.member("rows", int32_t(gpu_vram_dirty_row_count())).key("mask").begin_array();
    // Eight words of 64 bits cover the 512 rows of VRAM, one bit a row. Each word is padded to 16
    // hex digits.
    for (int i = 0; i < 8; i++) w.hex(m ? m[i] : 0, 16);
    w.end_array().member("state_rows", uint32_t(boot_state_last_vram_dirty_rows()));
    return w.member("state_incremental", int32_t(boot_state_last_vram_incremental())).end_object().take();
}

void handle_gpu_state(uint32_t id, const char*) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, h1 = 0, h2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // Six values come back in one array: the first four are the drawing area and the last two the
    // drawing offset. All are printed as signed numbers.
    uint32_t area[6] = {};
    gpu_get_draw_area(area);
    JsonWriter w = dbg_reply(id);
    w.member("display_x", int32_t(di.x)).member("display_y", int32_t(di.y)).member("width", int32_t(di.width));
    w.member("height", int32_t(di.height)).member("screen_offset_y", int32_t(di.screen_y));
    w.member("depth", di.depth24 ? 24 : 15)
        .member("depth24", int32_t(di.depth24))
        .member("disabled", int32_t(di.disabled));
    w.key("h_display")
        .begin_array()
        .num(x1)
        .num(x2)
        .end_array()
        .key("v_display")
        .begin_array()
        .num(y1)
        .num(y2)
        .end_array();
    // Goes through the peek above so that asking for this state leaves the poll counter as it was.
    w.member("hres1", h1).member("hres2", h2).key("gpustat").hex(debug_gpu_peek_gpustat());
    w.member("gp0_writes", uint64_t(gpu_get_gp0_count())).member("gp0_nop", nop).member("gp0_fill", fill);
    w.member("gp0_draw", draw).member("gp0_env", env).member("gp0_copy", copy).key("draw_area").begin_array();
    for (int i = 0; i < 4; i++) w.num(int32_t(area[i]));
    w.end_array().key("draw_offset").begin_array().num(int32_t(area[4])).num(int32_t(area[5])).end_array();
    // The dirty rows arrive as finished JSON text and are put in raw; as a string member they
    // would be quoted.
    dbg_send_line(w.key("vram_dirty").raw(vram_dirty_json()).end_object().text());
}
