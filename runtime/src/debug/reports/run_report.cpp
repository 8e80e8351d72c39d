// The run report "psx_last_run_report.json": why the run ended, where guest
// and host were, and the tails of the rings that tell how they got there.
// Every buffer is static: the writer runs at exit and after fatal halts. The
// file is written twice, before and after the native stack scan, so a death
// during the scan still leaves a whole report.
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "cpu_state.h"
#include "psx_ram.h"
#include "common/json_writer.h"
#include "debug/commands/debug_probes.h"
#include "debug/reports/exit_report.h"
#include "psx_exit_trace.h"
#include "debug/reports/interp_report.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "platform/plat_signal.h"
#include "debug/debug_host_face.h"
#include "present/frame/present_telemetry.h"
#include "psx_bios.h"
#include "psx_cdrom_debug.h"
#include "psx_debug_server.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "psx_thread_fibers.h"
#include "state/start_refusal.h"

#ifndef PSXV_BUILD_IDENTITY
// Fallback for a build that passes no identity. put_head prints it next to __DATE__ and __TIME__,
// which tell when this source file was compiled, so even an "unknown" build can be told apart by
// its compile time.
#define PSXV_BUILD_IDENTITY "unknown"
#endif

namespace {

// 8u << 20 is 8388608 bytes, the limit for the whole report, terminator included.
constexpr size_t kReportBytes = 8u << 20;
// The one text buffer behind every builder. A ReportBuilder holds only a length, so two reports
// built at the same time would write over each other.
char s_buf[kReportBytes];

// len counts the bytes of finished text in s_buf. Both append functions keep it below kReportBytes
// and keep a terminator at s_buf[len], so there is room for at least that terminator when the next
// piece is formatted.
struct ReportBuilder {
    size_t len = 0;
};

// Formats at the end; a text that does not fit leaves the length as it was.
int append_fmt(ReportBuilder& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int append_fmt(ReportBuilder& b, const char* fmt, ...) {
    const size_t room = kReportBytes - b.len;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(s_buf + b.len, room, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so n equal to room already means
    // a cut text, because the terminator needs one byte. In that case part of the text is already
    // in the buffer, and the terminator put back at the old length hides it from the next reader.
    if (n >= 0 && size_t(n) < room) b.len += size_t(n);
    else s_buf[b.len] = '\0';
    return n;
}

// A piece copied whole, or not at all.
void append_text(ReportBuilder& b, const char* text, size_t n) {
    // The >= keeps one byte free for the terminator: with 10 bytes left, a piece of 9 fits and a
    // piece of 10 is left out.
    if (b.len + n >= kReportBytes) return;
    std::memcpy(s_buf + b.len, text, n);
    b.len += n;
    s_buf[b.len] = '\0';
}
void append_text(ReportBuilder& b, const char* text) { append_text(b, text, std::strlen(text)); }

// Quotes and backslashes escaped, bytes below `low` dropped or blanked, at
// most `most` bytes of escaped text.
void escape_into(char* dst, size_t most, const char* src, unsigned low, bool blank) {
    // dst must hold most + 1 bytes, as the terminator comes after the counted text. A null src
    // gives an empty string. Bytes from 0x80 up are copied as they are.
    size_t o = 0;
    for (const char* p = src; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < low && !blank) continue;
        const bool esc = c == '"' || c == '\\';
        // An escaped byte needs room for both characters, so the cut never leaves a lone backslash
        // that would swallow the closing quote. With most = 3, the text a"b becomes a\" and stops
        // before the b.
        if (o + (esc ? 2 : 1) > most) break;
        if (esc) dst[o++] = '\\';
        dst[o++] = c < low ? ' ' : char(c);
    }
    dst[o] = '\0';
}

// Also called from a fatal signal: the signal-safe crash-safe writer.
void write_file(const char* path, const char* text, size_t n) {
    plat::signal_safe_write_file_or_say(path, text, n, "the run report");
}

// Opens the root object of the JSON, so it has to run before the other put_ functions. put_host
// writes the closing brace. Every section in between ends with a comma and a newline, so a new
// section can go between any two of them.
void put_head(ReportBuilder& b, const char* reason) {
    char ts[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // If the time can't be converted, ts keeps its empty initial value and the report carries an
    // empty timestamp.
    if (gmtime_r(&now, &tm)) std::strftime(ts, sizeof ts, "%Y-%m-%dT%H:%M:%SZ", &tm);
    static char degraded[640], why[384], origin[256], unsupported[256];
    const char* d = autocompile_degraded_reason();
    // This text has its control bytes turned into spaces, while the three below lose theirs: a
    // newline between a and b gives "a b" here and "ab" there. A null pointer means not degraded,
    // and it also sets the 0 or 1 of autocompile_degraded.
    escape_into(degraded, sizeof degraded - 3, d ? d : "", 33, true);
    escape_into(why, sizeof why - 2, reason && *reason ? reason : "(unknown)", 32, false);
    escape_into(origin, sizeof origin - 2, psx_crash_trace_exit_origin(), 32, false);
    escape_into(unsupported, sizeof unsupported - 2,
                g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)", 32, false);
    append_fmt(b,
               "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
               "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s (%s %s)\",\n  \"timestamp\": \"%s\",\n"
               "  \"frame\": %" PRIu64
               ",\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
               "  \"last_store_pc\": \"0x%08X\",\n",
               why, origin, d ? 1 : 0, degraded, PSXV_BUILD_IDENTITY, __DATE__, __TIME__, ts, s_frame_count,
               int(g_psx_dispatch_depth), g_debug_current_func_addr, g_debug_last_store_pc);
    append_fmt(b,
               "  \"interp_unsupported\": {\"midblock_count\": %" PRIu64
               ", \"pc\": \"0x%08X\", \"insn\": \"0x%08X\", "
               "\"reason\": \"%s\", \"block_entry\": \"0x%08X\", \"entry_ra\": \"0x%08X\", \"entry_sp\": \"0x%08X\", "
               "\"insns_into_block\": %u},\n",
               g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
               unsupported, g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
               g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns);
}

void put_overlay_compile(ReportBuilder& b) {
    static char ac[24576];
    const int n = autocompile_report_json(ac, int(sizeof ac));
    append_text(b, "  \"overlay_compile\": ");
    // A length of sizeof ac or more would mean the text was cut, and half an object would break
    // the whole report, so an empty object takes its place.
    if (n > 0 && size_t(n) < sizeof ac) append_text(b, ac, size_t(n));
    else append_text(b, "{}");
    append_text(b, ",\n");
}

void put_guest_events(ReportBuilder& b) {
    // This build switches threads only through the kernel's own return, never
    // from inside a handler: the record stays empty.
    append_text(b,
                "  \"changethread_in_handler\": {\"switches\": 0, \"same_thread\": 0, \"not_taken\": 0, "
                "\"first_epc\": \"0x00000000\", \"first_frame\": 0, \"first_target\": \"0x00000000\"},\n");
    uint32_t brk[3] = {};
    psx_break_guest_vector_stats(brk);
    // The code is printed with five hex digits, the width of the 20-bit code field in a MIPS break
    // instruction.
    append_fmt(b, "  \"break_guest_vector\": {\"count\": %u, \"first_pc\": \"0x%08X\", \"first_code\": \"0x%05X\"},\n",
               brk[0], brk[1], brk[2]);
}

void put_start_texts(ReportBuilder& b) {
    static char refusal[7072], rows[3904], warning[6160];
    const int r = psx_start_refusal_json(refusal, sizeof refusal);
    const int l = psx_start_launcher_status_json(rows, sizeof rows);
    const int w = psx_disc_warning_json(warning, sizeof warning);
    // The three texts are JSON already and go in without quotes. A result of zero or less stands
    // for no text and becomes a JSON null, so the keys are present either way.
    append_fmt(b, "  \"start_refused\": %s,\n  \"launcher_status\": %s,\n  \"disc_warning\": %s,\n",
               r > 0 ? refusal : "null", l > 0 ? rows : "null", w > 0 ? warning : "null");
}

void put_kbless(ReportBuilder& b) {
    PsxKernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    PsxKernelBlessParanoidStats pk{};
    psx_kernel_bless_paranoid_stats(&pk);
    uint32_t entries = 0, capacity = 0;
    // fits is the opposite of the field it feeds: a table that fits gives disabled_by_overflow 0,
    // one that doesn't gives 1.
    const int fits = psx_kernel_bless_table_fits(&entries, &capacity);
    append_fmt(b,
               "  \"kbless\": {\"table_entries\": %u, \"capacity\": %u, \"disabled_by_overflow\": %d, \"state\": %d, "
               "\"clean\": %" PRIu64 ", \"mismatch\": %" PRIu64 ", \"native_hits\": %" PRIu64 ", \"verifies\": %" PRIu64
               ", \"invalidations\": %" PRIu64 ", \"paranoid\": %" PRIu64 ", \"paranoid_checks\": %" PRIu64
               ", \"paranoid_bytes\": %" PRIu64 ", \"paranoid_stale_clean\": %" PRIu64
               ", \"paranoid_stale_mismatch\": %" PRIu64 "},\n",
               entries, capacity, fits ? 0 : 1, psx_kernel_bless_state(), uint64_t(kb.clean), uint64_t(kb.mismatch),
               uint64_t(kb.native_hits), uint64_t(kb.verifies), uint64_t(kb.invalidations), uint64_t(pk.paranoid),
               uint64_t(pk.checks), uint64_t(pk.bytes), uint64_t(pk.stale_clean), uint64_t(pk.stale_mismatch));
}

// part is used again for each piece, so each must be appended before the next call fills it.
void put_cpu_and_peeks(ReportBuilder& b) {
    static char part[4096];
    psx_run_report_cpu_json(part, sizeof part);
    append_text(b, part);
    append_text(b, ",\n");
    const CPUState* cpu = debug_cpu_ptr;
    // Registers 31 and 16 are ra and s0 in the MIPS convention. The low two bits are cleared
    // because the peeks work on whole words. Without a CPU both are 0, and the peeks are still
    // written so that the keys stay in place.
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0, s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    append_text(b, "  \"ram_peeks\": {");
    // The window starts 32 bytes before ra and is 64 long, so it shows the code on both sides of
    // the return point. An address below 32 is used as it is, since the subtraction would wrap to
    // the top of the address space.
    psx_run_report_ram_peek(part, sizeof part, "ra", ra >= 32 ? ra - 32 : ra, 64, 0);
    append_text(b, part);
    psx_run_report_ram_peek(part, sizeof part, "s0", s0 >= 16 ? s0 - 16 : s0, 48, 1);
    append_text(b, part);
    uint32_t jal = 0;
    // A MIPS call returns past its delay slot, so the jump itself sits at ra - 8. An ra below 8
    // has no such word.
    if (cpu && ra >= 8) {
        uint32_t word = 0;
        // Opcodes 2 and 3 are j and jal, whose target is 26 bits of word index within the current
        // 256 MiB region. With ra 0x80010008 and the word 0x0C000400 at 0x80010000, the opcode is
        // 3 and the target is 0x80000000 | 0x1000 = 0x80001000. A call through a register has
        // another opcode and leaves jal at 0, which asks for a peek of length 0 below.
        if (psx_run_report_peek_word(ra - 8, &word) && ((word >> 26) == 2 || (word >> 26) == 3))
            jal = ((ra - 8) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
    }
    psx_run_report_ram_peek(part, sizeof part, "jal_target", jal, jal ? 64 : 0, 1);
    append_text(b, part);
    psx_run_report_ram_peek(part, sizeof part, "overlay_80165000", 0x80165000u, 64, 1);
    append_text(b, part);
    append_text(b, ", \"scratchpad\": {\"addr\": \"0x1F800000\", ");
    if (const uint8_t* sp = memory_get_scratchpad_ptr()) {
        static char hex[2 * 1024 + 1];
        static const char digits[] = "0123456789abcdef";
        // Two digits for each of the 1024 bytes, high half first: a byte of 0x3F becomes "3f". The
        // digits fill 2048 places and the last element of hex is the terminator.
        for (int i = 0; i < 1024; i++) {
            hex[2 * i] = digits[sp[i] >> 4];
            hex[2 * i + 1] = digits[sp[i] & 15];
        }
        hex[2048] = '\0';
        append_fmt(b, "\"len\": 1024, \"hex\": \"%s\"}", hex);
    } else {
        append_text(b, "\"len\": 0, \"hex\": \"\"}");
    }
    append_text(b, "},\n");
    uint32_t starts = 0, silent = 0, longest = 0;
    cdrom_silent_read_stats(&starts, &silent, &longest);
    append_fmt(b, "  \"cdrom\": {\"read_starts\": %u, \"silent_reads\": %u, \"silent_run_max\": %u},\n", starts, silent,
               longest);
}

// Takes the same input as put_interp_detail, so the split into before and after the game's entry
// rests on one snapshot in both sections.
void put_overlay_loader(ReportBuilder& b, const InterpReportInput& in) {
    int32_t active = 0, valid = 0, nchecked = 0, n_out = 0, found = 0;
    uint32_t last_crc = 0;
    char dir[8] = "", game[8] = "";
    overlay_loader_get_status(&active, &valid, &nchecked, dir, sizeof dir, game, sizeof game, nullptr, 0, &n_out,
                              &last_crc, &found);
    int32_t loads = 0, no_manifest = 0, write_pc = 0, write_addr = 0, write_size = 0, revalidations = 0;
    uint32_t invalidations = 0, loads2 = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &write_pc, &write_addr,
                                &write_size, &loads2, &revalidations);
    const int frozen = overlay_loader_load_frozen();
    const int resim = psx_netplay_is_resimulating();
    const InterpPreloadRecord& pre = in.preload;
    // Until the record is closed, everything interpreted so far counts as before the game's entry.
    // Once it is closed, the figure is the sum of the record's misses over all ten reasons, above
    // the kernel and inside it: 3 above and 2 inside give a preload of 5, whatever interp has
    // grown to since.
    uint64_t preload = interp;
    if (pre.closed) {
        preload = 0;
        for (int i = 0; i < 10; i++) preload += pre.miss_above_kernel[i] + pre.miss_kernel[i];
    }
    // loads_allowed is derived here and is 1 only when loading is not frozen and netplay is not
    // resimulating. Either one alone makes it 0.
    append_fmt(
        b,
        "  \"overlay_loader\": {\"inprogress\": \"0x%08X\", \"load_freeze\": %d, \"resimulating\": %d, "
        "\"loads_allowed\": %d, \"active\": %d, \"valid_count\": %d, \"registered\": %d, \"regions_checked\": %d, "
        "\"last_crc\": \"0x%08X\", \"last_file_found\": %d, \"loads\": %d, \"invalidations\": %u, "
        "\"revalidations\": %d, \"stale_blocked\": %" PRIu64 ", \"disp_native\": %" PRIu64 ", \"disp_interp\": %" PRIu64
        ", \"disp_interp_preload\": %" PRIu64 ", \"disp_interp_after_game_entry\": %" PRIu64 "},\n",
        uint32_t(overlay_loader_get_inprogress()), frozen, resim, !frozen && !resim ? 1 : 0, active, valid,
        overlay_loader_registered_count(), nchecked, last_crc, found, loads, invalidations, revalidations, stale,
        native, interp, preload, psx_interp_after_entry(interp, preload, pre.closed));
}

void put_interp_detail(ReportBuilder& b, const InterpReportInput& in) {
    static char id[16384];
    const int n = psx_interp_report_json(id, int(sizeof id), &in);
    append_text(b, "  \"interp_detail\": ");
    if (n > 0) append_text(b, id, size_t(n));
    else append_text(b, "{}");
    append_text(b, ",\n");
}

// The host's stack profile; an empty object without a host.
std::string host_stack_profile() {
    return g_debug_host_face.stack_profile_json ? g_debug_host_face.stack_profile_json() : std::string("{}");
}

void put_recent(ReportBuilder& b) {
    // At most the last 64 calls are listed, oldest first. With a sequence of 100, count is 64 and
    // the loop asks for numbers 36 to 99.
    const uint32_t total = uint32_t(g_disp_tail_seq), count = total < 64 ? total : 64;
    append_fmt(b, "  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\"total\": %u, \"count\": %u, \"addrs\": [",
               g_psx_recursion_func, total, count);
    for (uint32_t i = 0; i < count; i++)
        append_fmt(b, "%s\"0x%08X\"", i ? "," : "", psx_recent_fn(g_disp_tail_seq - count + i));
    append_text(b, "]},\n");
    // All three strings are built before the first is appended, and the array owns them until the
    // loop ends. They go in through append_text, as they are finished JSON whose percent signs
    // must not be read as formats.
    const std::pair<const char*, std::string> subs[] = {{"stack_profile", host_stack_profile()},
                                                        {"xprobe", dirty_ram_xprobe_json()},
                                                        {"ce_profile", ce_profile_json()}};
    for (const auto& [key, json] : subs) {
        append_fmt(b, "  \"%s\": ", key);
        append_text(b, json.data(), json.size());
        append_text(b, ",\n");
    }
}

// ---- The native stack: return addresses into this executable's code ----

struct TextRange {
    // Absolute addresses: base is where the executable's lowest loaded segment begins, lo and hi
    // bound its executable segment, hi exclusive. Subtracting base turns an address into an offset
    // that stays the same when the program is loaded elsewhere.
    uintptr_t base = 0, lo = 0, hi = 0;
};

// Callback for dl_iterate_phdr, with data pointing to the TextRange to fill. Adding dlpi_addr to
// p_vaddr works for a fixed-address executable too, where dlpi_addr is 0.
int find_text(dl_phdr_info* info, size_t, void* data) {
    auto* t = static_cast<TextRange*>(data);
    uintptr_t low = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        low = std::min<uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
        if (ph.p_flags & PF_X) {
            t->lo = info->dlpi_addr + ph.p_vaddr;
            t->hi = t->lo + ph.p_memsz;
        }
    }
    // With no loadable segment low is still UINTPTR_MAX, and base becomes 0 instead. lo then stays
    // 0 as well, which makes put_native_stack skip its scan.
    t->base = low == UINTPTR_MAX ? 0 : low;
    return 1;  // the first object is the executable itself
}

// Tests whether the bytes just before v look like an x86 call, for example E8 with a four-byte
// offset (five bytes) or FF 15 with a four-byte offset (six bytes). It reads back as far as v[-6],
// so the caller must make sure those bytes lie in mapped code. A match is only a hint: an old word
// left on the stack can pass as well.
bool looks_like_return(const uint8_t* v) {
    return v[-5] == 0xE8 || (v[-3] == 0xFF && ((v[-2] & 0xF8) == 0x10 || (v[-2] & 0xF8) == 0xD0)) ||
        (v[-5] == 0x15 && v[-6] == 0xFF) || ((v[-3] & 0xF8) == 0x50 && v[-4] == 0xFF);
}

// Moves p past the digits and leaves it on the first other character, so the caller can check the
// separator. On "7f00-7fff r" it returns 0x7f00 with p at the dash. Only lowercase digits count,
// the form /proc/self/maps uses, and no digits at all give 0.
uintptr_t hex_field(const char*& p) {
    uintptr_t v = 0;
    for (;; p++) {
        const char c = *p;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return v;
        v = v << 4 | uintptr_t(d);
    }
}

// The end of the readable mapping that holds at, 0 when none does: a guest
// fiber's stack or the signal stack is not the thread's, and above its end
// may lie nothing at all. Plain reads of /proc, safe in a signal handler.
uintptr_t readable_mapping_end(uintptr_t at) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // line and len live outside the read loop because a line of the maps file can begin in one
    // block of 4096 bytes and end in the next.
    char buf[4096], line[512];
    size_t len = 0;
    uintptr_t end = 0;
    bool found = false;
    for (ssize_t n; !found && (n = ::read(fd, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n && !found; i++) {
            if (buf[i] != '\n') {
                // Characters beyond 511 are dropped. That costs nothing here, as the address range
                // and the permissions stand at the start of the line and only a long path is cut.
                if (len < sizeof line - 1) line[len++] = buf[i];
                continue;
            }
            line[len] = 0;
            len = 0;
            const char* p = line;
            const uintptr_t lo = hex_field(p);
            if (*p++ != '-') continue;
            const uintptr_t hi = hex_field(p);
            // hi is exclusive: for the range 1000-3000, an address of 0x2fff belongs to it and
            // 0x3000 does not.
            if (at < lo || at >= hi) continue;
            found = true;
            // p now stands on the space before the permissions, whose first letter is r for a
            // readable mapping. If the mapping that holds the address can't be read, found still
            // ends the search and the result stays 0.
            if (p[0] == ' ' && p[1] == 'r') end = hi;
        }
    }
    ::close(fd);
    return end;
}

// It reads the raw words of the stack above it, other frames' redzones
// included, so the address sanitizer must not watch it.
[[gnu::noinline]] __attribute__((no_sanitize_address)) void put_native_stack(ReportBuilder& b) {
    TextRange t;
    dl_iterate_phdr(find_text, &t);
    uintptr_t top = 0, low = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        // If either pthread call fails, low and top both stay 0. Then start >= top holds below,
        // and the limit comes from the memory map instead.
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = uintptr_t(addr), top = uintptr_t(addr) + size;
        pthread_attr_destroy(&attr);
    }
    // volatile gives the variable a real place on the stack, and its address marks where the scan
    // begins. Rounding down to a multiple of 8 lines the scan up with the slots that hold return
    // addresses.
    volatile uintptr_t here = 0;
    const uintptr_t start = uintptr_t(&here) & ~uintptr_t(7);
    // Only the stack the scan stands on: off the thread's own (a guest fiber,
    // the signal stack), up to that stack's mapped end.
    if (start < low || start >= top) {
        // A result of 0 leaves top below start, so nothing is read and the section comes out with
        // empty lists.
        top = readable_mapping_end(start);
        const uintptr_t fiber_top = psx_thread_fibers_stack_top();
        // A mapping can reach beyond the fiber's own stack, so the fiber's top is taken when it
        // lies above the start and below the mapping's end. It can only shorten the scan.
        if (fiber_top > start && fiber_top < top) top = fiber_top;
    }
    append_fmt(b,
               "  \"native_stack\": {\"module_base\": \"0x%" PRIxPTR "\", \"text_lo_rva\": \"0x%" PRIxPTR
               "\", \"text_hi_rva\": \"0x%" PRIxPTR "\", \"frames\": [",
               t.base, t.lo ? t.lo - t.base : 0, t.hi ? t.hi - t.base : 0);
    // kRuns and kDistinct limit what is printed, kMaxFrames limits how many matches are counted
    // before the scan stops.
    constexpr uint32_t kRuns = 256, kDistinct = 24, kMaxFrames = 300000;
    uint32_t total = 0, runs = 0, distinct = 0;
    // Not initialised: only the first `distinct` entries have been written, and the loops below
    // read no further than that.
    uint32_t hist_rva[kDistinct], hist_n[kDistinct];
    uint32_t run_rva = 0, run_n = 0;
    auto end_run = [&] {
        // Closes the current run. run_n is 0 before the first match, so nothing is printed for it,
        // and past kRuns the scan goes on for the totals without printing more runs.
        if (!run_n || runs >= kRuns) return;
        append_fmt(b, "%s{\"rva\": \"0x%X\", \"n\": %u}", runs ? ", " : "", run_rva, run_n);
        runs++;
    };
    if (t.lo && top > start) {
        for (uintptr_t slot = start; slot + 8 <= top && total < kMaxFrames; slot += 8) {
            const uintptr_t v = *reinterpret_cast<const volatile uintptr_t*>(slot);
            // The margin of 7 above lo keeps the bytes that looks_like_return reads before v
            // inside the executable segment. It must be tested first, since the word may be any
            // number and not an address at all.
            if (v < t.lo + 7 || v >= t.hi || !looks_like_return(reinterpret_cast<const uint8_t*>(v))) continue;
            const uint32_t rva = uint32_t(v - t.base);
            total++;
            // Deep recursion shrinks to one entry: matches at 0x1234, 0x1234, 0x1234 and 0x2000
            // give n 3 and then n 1. Words that don't match are skipped and don't end a run, but
            // two functions that call each other in turn give a new run each time.
            if (run_n && rva == run_rva) {
                run_n++;
            } else {
                end_run();
                run_rva = rva;
                run_n = 1;
            }
            // The histogram keeps the first 24 different addresses in the order they were met,
            // starting at the innermost frame. Later ones are left out of it but still count in
            // total_frames, so its counts may add up to less.
            uint32_t k = 0;
            while (k < distinct && hist_rva[k] != rva) k++;
            if (k < distinct) hist_n[k]++;
            else if (distinct < kDistinct) hist_rva[distinct] = rva, hist_n[distinct++] = 1;
        }
        // The last run has no different address after it to close it, so it is closed here.
        end_run();
    }
    append_fmt(b, "], \"total_frames\": %u, \"runs_emitted\": %u, \"histogram\": [", total, runs);
    for (uint32_t k = 0; k < distinct; k++)
        append_fmt(b, "%s{\"rva\": \"0x%X\", \"n\": %u}", k ? ", " : "", hist_rva[k], hist_n[k]);
    append_text(b, "]},\n");
}

// The trampoline levels open now, the outermost and the innermost: where
// each began, the return address it runs to and its stack.
void put_dispatch_chain(ReportBuilder& b) {
    const int32_t depth = g_psx_dispatch_depth < 0 ? 0 : g_psx_dispatch_depth;
    // The depth can be greater than the number of levels that are recorded. total reports the real
    // depth, and the list is drawn from the known levels only.
    const int32_t known = depth < PSX_DISPATCH_CHAIN_LEVELS ? depth : PSX_DISPATCH_CHAIN_LEVELS;
    constexpr int32_t OUTER = 8, INNER = 24;
    append_fmt(b, "  \"dispatch_tail\": {\"total\": %d, \"count\": %d, \"addrs\": [", depth,
               known <= OUTER + INNER ? known : OUTER + INNER);
    int32_t shown = 0;
    for (int32_t d = 0; d < known; d++) {
        // Jumps over the middle once. With 40 known levels it shows 0 to 7, then 16 to 39, which
        // makes 32. Up to 32 levels the condition fails and all are shown, and beyond that known -
        // INNER is above OUTER, so the jump only goes forward.
        if (d == OUTER && known > OUTER + INNER) d = known - INNER;
        PsxDispatchLevel l{};
        if (!psx_dispatch_chain_level(d, &l)) break;
        // The comma depends on shown and not on d, and the depth is printed with each level so
        // that the gap after the jump can be seen.
        append_fmt(b, "%s{\"depth\": %d, \"pc\": \"0x%08X\", \"ret\": \"0x%08X\", \"sp\": \"0x%08X\"}",
                   shown++ ? ", " : "", d, l.pc, l.stop, l.sp);
    }
    append_text(b, "]},\n");
    static char units[4096];
    append_text(b, "  \"native_units\": ");
    const int n = overlay_loader_units_json(units, int(sizeof units));
    if (n > 0) append_text(b, units, size_t(n));
    else append_text(b, "{}");
    append_text(b, ",\n");
}

void put_tails(ReportBuilder& b) {
    put_dispatch_chain(b);
    // At most the last 50 records, oldest first: with a total of 120 the loop asks for numbers 70
    // to 119.
    const uint64_t total = crash_trace_unknown_seq_get(), count = std::min<uint64_t>(total, 50);
    append_fmt(b, "  \"unknown_dispatch_tail\": {\"total\": %" PRIu64 ", \"count\": %" PRIu64 ", \"entries\": [", total,
               count);
    for (uint64_t i = 0; i < count; i++) {
        // A fresh zeroed record for each turn, so no field of the previous entry can carry over
        // into this one.
        UnknownDispatchRecord u{};
        crash_trace_unknown_get(&u, uint32_t(total - count + i));
        append_fmt(b,
                   "%s{\"seq\": %" PRIu64
                   ", \"addr\": \"0x%08X\", \"phys\": \"0x%08X\", \"ra\": \"0x%08X\", \"a0\": \"0x%08X\", "
                   "\"a1\": \"0x%08X\", \"frame\": %u}",
                   i ? ", " : "", u.seq, u.addr, u.phys, u.ra, u.a0, u.a1, u.frame);
    }
    append_text(b, "]},\n");
    append_fmt(b, "  \"segment_misses\": {\"total\": %" PRIu64 ", \"unique\": %u, \"top\": [", psx_segment_miss_total(),
               psx_segment_miss_unique());
    const std::vector<SegmentMissSummary> top = psx_segment_miss_summary(50);
    for (size_t i = 0; i < top.size(); i++)
        append_fmt(b, "%s{\"pc\": \"0x%08X\", \"home\": \"0x%08X\", \"count\": %" PRIu64 ", \"kind\": \"%s\"}",
                   i ? ", " : "", top[i].pc, top[i].home, top[i].count, psx_segment_miss_kind_name(top[i].kind));
    append_text(b, "]},\n");
    PsxDirtyBlockRun runs[32];
    // The return value is used as the count of all runs, not of those copied, so it is limited to
    // the 32 places of the array before it bounds the loop.
    const uint64_t all = dirty_ram_block_tail(runs, 32);
    const uint32_t shown = all < 32 ? uint32_t(all) : 32;
    append_fmt(b, "  \"dirty_block_tail\": {\"total\": %" PRIu64 ", \"count\": %u, \"entries\": [", all, shown);
    for (uint32_t i = 0; i < shown; i++)
        append_fmt(b, "%s{\"pc\": \"0x%08X\", \"left\": \"0x%08X\", \"last_block\": \"0x%08X\", \"depth\": %u}",
                   i ? ", " : "", runs[i].pc, runs[i].left, runs[i].last_block, runs[i].depth);
    append_text(b, "]},\n");
}

// The render thread: what went through its ring, the presents it replayed,
// and why the emulation thread took it back.
void put_render_thread(ReportBuilder& b) {
    RenderRingStats st{};
    rt_get_stats(&st);
    uint64_t recorded = 0, replayed = 0, stale = 0;
    gr_render_thread_present_counts(&recorded, &replayed, &stale);
    // The idle time is kept in nanoseconds and divided by 1e6 for milliseconds: 2500000 ns prints
    // as 2.5.
    append_fmt(b,
               "  \"render_thread\": {\"records\": %" PRIu64 ", \"frames\": %" PRIu64
               ", \"presents_recorded\": %" PRIu64 ", \"presents_replayed\": %" PRIu64 ", \"presents_stale\": %" PRIu64
               ", \"waits\": %" PRIu64 ", \"idle_ms\": %.1f, \"holds\": %" PRIu64 ", \"hold_reasons\": [",
               st.records, st.frames_produced, recorded, replayed, stale, rt_backpressure_events(),
               double(rt_render_idle_ns()) / 1e6, st.acquires);
    const char* labels[8];
    uint64_t counts[8];
    // The 8 is the size of both arrays, and so is the 4 of ev below. Each must change together
    // with its array.
    const int n = gr_render_thread_hold_reasons(labels, counts, 8);
    for (int i = 0; i < n; i++)
        append_fmt(b, "%s{\"reason\": \"%s\", \"count\": %" PRIu64 "}", i ? ", " : "", labels[i], counts[i]);
    // The last holds with the frame each was taken at, newest first.
    RenderAcquireEvent ev[4];
    const int k = rt_acquire_events(ev, 4);
    append_text(b, "], \"recent_holds\": [");
    for (int i = 0; i < k; i++)
        append_fmt(b, "%s{\"frame\": %" PRIu64 ", \"reason\": \"%s\"}", i ? ", " : "", ev[i].frame, ev[i].label);
    append_text(b, "]},\n");
}

// The host's own rate, what the window showed, and the order of the teardown.
void put_host(ReportBuilder& b) {
    PsxHostFrameRate rate{};
    // Without a host the callback is null and the zeroed rate is printed, so the section keeps its
    // shape with zeros in it.
    if (g_debug_host_face.frame_rate) g_debug_host_face.frame_rate(&rate);
    append_fmt(b,
               "  \"host_frames\": {\"frames\": %llu, \"wall_seconds\": %.3f, \"fps_overall\": %.3f, "
               "\"fps_last_10s\": %.3f, \"load_frames\": %llu, \"load_target_ms\": %.4f, \"plain_target_ms\": %.4f},\n",
               static_cast<unsigned long long>(rate.frames), rate.wall_seconds, rate.fps_overall, rate.fps_last_10s,
               static_cast<unsigned long long>(rate.load_frames), rate.load_target_ms, rate.plain_target_ms);
    PsxVideoTelemetry vt{};
    psx_video_telemetry_snapshot(&vt);
    JsonWriter cadence;
    // The cadence is written by a JsonWriter into its own string and then placed in the section as
    // a finished object.
    psx_video_telemetry_cadence_json(0, 0, cadence.begin_object());
    cadence.end_object();
    append_fmt(
        b,
        "  \"present_telemetry\": {\"presents\": %llu, \"errors\": %llu, \"composition_valid\": %d, \"path\": %d, "
        "\"scale\": %d, \"source\": [%d, %d], \"output\": [%d, %d], \"view\": [%d, %d], \"cadence\": %s},\n",
        static_cast<unsigned long long>(vt.presents), static_cast<unsigned long long>(vt.errors), vt.composition_valid,
        vt.path, vt.scale, vt.source_w, vt.source_h, vt.output_w, vt.output_h, vt.view_w, vt.view_h,
        cadence.text().c_str());
    put_render_thread(b);
    static char teardown[4096];
    psx_run_report_teardown_json(teardown, sizeof teardown);
    append_text(b, teardown);
    // Closes the root object that put_head opened. The teardown text before it is the last member
    // and gets no comma after it, so a new section has to go before it, not behind.
    append_text(b, "\n}\n");
}

}  // namespace

// Builds the report in two stages in the one buffer. The sections up to put_recent are written out
// with a short ending, then the stack scan and the remaining sections follow and the finished text
// goes to the same path.
extern "C" void psx_crash_trace_dump(const char* reason, const void* exception_record) {
    (void)exception_record;  // no structured exceptions here: no seh section
    ReportBuilder b;
    s_buf[0] = '\0';
    // Filled once and before any section is written, so that the loader and interpreter sections
    // describe the same moment.
    InterpReportInput in{};
    psx_interp_report_fill(&in);
    put_head(b, reason);
    put_overlay_compile(b);
    put_guest_events(b);
    put_start_texts(b);
    put_kbless(b);
    put_cpu_and_peeks(b);
    put_overlay_loader(b, in);
    put_interp_detail(b, in);
    put_recent(b);
    // A whole report before the stack scan: the tail is placed, not kept.
    static const char kNullTail[] = "  \"native_stack\": null\n}\n";
    const char* path = psx_run_report_path();
    // sizeof kNullTail counts its terminator. The copy takes it along, and the write leaves it out
    // with the - 1. If the ending doesn't fit, the early report is skipped and only the final
    // write remains.
    if (b.len + sizeof kNullTail < kReportBytes) {
        std::memcpy(s_buf + b.len, kNullTail, sizeof kNullTail);
        write_file(path, s_buf, b.len + sizeof kNullTail - 1);
        // b.len was never moved, so this cuts the temporary ending off again and put_native_stack
        // writes the real "native_stack" in its place. Without that the key would appear twice and
        // the root object would close too early.
        s_buf[b.len] = '\0';
    }
    put_native_stack(b);
    put_tails(b);
    put_host(b);
    write_file(path, s_buf, b.len);
}
