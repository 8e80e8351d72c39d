// Dirty-RAM dispatch diagnostics: the dispatcher's counters and page
// bitmaps, its last unsupported instruction, its last-event slots (which no
// recorder fills here, so they answer empty), an instruction gate, and a dump
// of every run of dirty pages into the diagnostics folder.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

// Answers debug requests: each handler parses optional arguments from the request line, builds a
// single JSON reply and sends it with an extra line feed. The dirty bitmap is read as 32-bit
// words, where bit n of word w stands for the 4 KiB page w * 32 + n. The statistics print those
// words as they are, while the overlay dump turns runs of set bits into byte ranges of guest RAM
// and writes them out. The gate handler is the one that changes state here, namely the two globals
// below.
uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;

namespace {

// The bitmap's words, while the reply is under 65472 bytes.
void words(JsonWriter& w, const char* key, uint32_t (*word)(uint32_t)) {
    // The word count comes from the dirty bitmap whichever function is passed, so the text bitmaps
    // are read over the same index range.
    w.key(key).begin_array();
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    // The limit is tested against the whole reply, not this array, so earlier arrays use up the
    // room of later ones. The test runs before each word, so the text can pass the limit by one
    // value.
    for (uint32_t i = 0; i < n && w.text().size() < 65472; i++) w.hex(word(i));
    w.end_array();
}

// v has no value until dbg_hex_arg reports success, so it is read only on that branch.
uint32_t hex_or(const char* line, const char* key, uint32_t def) {
    uint32_t v;
    return dbg_hex_arg(line, key, &v) ? v : def;
}

// The three last-event slots: nothing writes them in this system.
// changed_only is left out when negative.
void empty_log(uint32_t id, const char* lo_key, const char* hi_key, uint32_t lo, uint32_t hi, int changed_only) {
    JsonWriter w = dbg_reply(id);
    w.member("total", 0).member("available", 0).key(lo_key).hex(lo).key(hi_key).hex(hi);
    // Three states share one int: -1 omits the member for the block and flow logs, while 0 and 1
    // are echoed for the instruction log.
    if (changed_only >= 0) w.member("changed_only", changed_only);
    w.key("entries").begin_array().end_array().member("emitted", 0);
    dbg_send_line(w.end_object().text() + "\n");
}

// Creates a file holding an empty JSON array, so a reader of the dump still gets something that
// parses. The reply echoes the path as requested or defaulted, not the full one filled in by
// dbg_open_output.
void empty_file(uint32_t id, const char* line, const char* def) {
    std::string path = dbg_str_arg(line, "path", 512);
    if (path.empty()) path = def;
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path, &full, &why);
    if (!f) {
        JsonWriter w;
        w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", "open failed");
        dbg_send_line(w.end_object().text() + "\n");
        return;
    }
    std::fputs("[]\n", f);
    std::fclose(f);
    dbg_send_line(dbg_reply(id).member("file", path).member("entries", 0).end_object().text() + "\n");
}

}  // namespace

// The dispatcher keeps no per-PC table readable from here: per_pc is empty.
void handle_dirty_ram_stats(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("blocks_run", uint64_t(g_dirty_ram_blocks_run)).member("insns_run", uint64_t(g_dirty_ram_insns_run));
    w.member("aborts", uint64_t(g_dirty_ram_aborts)).member("guard_yields", uint64_t(g_dirty_ram_guard_yields));
    w.member("native_handoffs", uint64_t(g_dirty_ram_native_handoffs)).key("dirty_bitmap").hex(dirty_ram_get_bitmap());
    w.key("per_pc").begin_array().end_array().member("per_pc_matching", 0).member("per_pc_skipped", 0);
    w.member("per_pc_emitted", 0);
    // Of the three arrays this one is written first, so when the reply nears its limit the text
    // bitmaps below are cut short before it.
    words(w, "dirty_bitmap_words", dirty_ram_get_bitmap_word);
    uint64_t mism = 0;
    // Zeroed first, so the members below read 0 for whatever the call leaves unset.
    PsxTextMismatchInfo info{};
    dirty_ram_text_exact_mismatch_stats(&mism, &info);
    w.member("text_native_blocked", uint64_t(dirty_ram_text_native_blocked()));
    w.member("text_diverged_pages", uint32_t(dirty_ram_text_diverged_pages())).member("text_exact_mismatches", mism);
    w.key("text_exact_last_range").hex(info.range_start).member("text_exact_last_len", uint32_t(info.length));
    w.key("text_exact_last_mismatch").hex(info.address).key("text_exact_last_live").hex(info.live_word);
    w.key("text_exact_last_ref").hex(info.reference_word);
    words(w, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    words(w, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_dirty_ram_unsupported(uint32_t id, const char*) {
    // The reason pointer can be null, which is sent as an empty string so that the member is
    // present either way.
    const char* why = g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "";
    JsonWriter w = dbg_reply(id);
    w.member("aborts", uint64_t(g_dirty_ram_aborts)).member("midblock", uint64_t(g_dirty_ram_unsupported_midblock));
    w.key("entry").hex(g_dirty_ram_last_unsupported_entry).key("entry_ra").hex(g_dirty_ram_last_unsupported_entry_ra);
    w.key("entry_sp").hex(g_dirty_ram_last_unsupported_entry_sp);
    w.member("entry_insns", uint32_t(g_dirty_ram_last_unsupported_insns))
        .key("last_pc")
        .hex(g_dirty_ram_last_unsupported_pc);
    w.key("last_insn").hex(g_dirty_ram_last_unsupported_insn).member("reason", why);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_dirty_block_log(uint32_t id, const char* line) {
    // Without arguments the echoed range is the full 32-bit space, 0 to FFFFFFFF.
    empty_log(id, "target_lo", "target_hi", hex_or(line, "target_lo", 0), hex_or(line, "target_hi", 0xFFFFFFFFu), -1);
}

void handle_dirty_flow_log(uint32_t id, const char* line) {
    empty_log(id, "target_lo", "target_hi", hex_or(line, "target_lo", 0), hex_or(line, "target_hi", 0xFFFFFFFFu), -1);
}

void handle_dirty_insn_log(uint32_t id, const char* line) {
    // Any nonzero value counts as set and is echoed as 1.
    const bool changed = dbg_int_arg(line, "changed_only", 0) != 0;
    empty_log(id, "pc_lo", "pc_hi", hex_or(line, "pc_lo", 0), hex_or(line, "pc_hi", 0xFFFFFFFFu), changed ? 1 : 0);
}

void handle_dirty_insn_dump_file(uint32_t id, const char* line) { empty_file(id, line, "dirty_insn_log.json"); }
void handle_dirty_block_dump_file(uint32_t id, const char* line) { empty_file(id, line, "dirty_block_log.json"); }

void handle_dirty_insn_gate(uint32_t id, const char* line) {
    uint32_t v;
    // Each bound is replaced only when its own argument parses, so a request may move one end
    // alone, and one with neither just reads the gate back.
    if (dbg_hex_arg(line, "lo", &v)) g_insn_gate_lo = v;
    if (dbg_hex_arg(line, "hi", &v)) g_insn_gate_hi = v;
    JsonWriter w = dbg_reply(id);
    w.key("gate_lo").hex(g_insn_gate_lo).key("gate_hi").hex(g_insn_gate_hi);
    dbg_send_line(w.end_object().text() + "\n");
}

void handle_overlay_dump(uint32_t id, const char* line) {
    // The default start is page 0x98, since 0x98000 >> 12 = 0x98. A start inside a page is rounded
    // down: 0x98FFF also begins at page 0x98.
    uint64_t lo = 0x98000;
    dbg_u64_arg(line, "lo", &lo);
    std::string dir = dbg_str_arg(line, "dir", 512);
    if (dir.empty()) dir = "overlays";
    const uint8_t* ram = memory_get_ram_ptr();
    // This count bounds both the scan and the end of a run, so a start beyond the last page gives
    // an empty region list.
    const uint64_t pages = uint64_t(dirty_ram_get_bitmap_word_count()) * 32;
    JsonWriter w = dbg_reply(id);
    w.key("regions").begin_array();
    // Page 152 (0x98) is bit 24 of word 4, as 152 = 4 * 32 + 24.
    auto dirty = [](uint64_t p) { return (dirty_ram_get_bitmap_word(uint32_t(p / 32)) >> (p % 32)) & 1u; };
    // There is no step in the loop header because the body moves p, by one page when clean or past
    // the whole run when dirty. A null RAM pointer gives an empty list. Once the reply reaches
    // 65000 bytes the scan stops, so later runs get neither an entry nor a file.
    for (uint64_t p = lo >> 12; p < pages && ram && w.text().size() < 65000;) {
        if (!dirty(p)) {
            p++;
            continue;
        }
        // q ends on the first page after the run. With pages 152 to 154 dirty, q is 155, the
        // address 0x98000 and the length 3 * 4096 = 12288 bytes.
        uint64_t q = p;
        while (q < pages && dirty(q)) q++;
        const uint8_t* bytes = ram + p * 4096;
        const size_t len = size_t(q - p) * 4096;
        const uint32_t crc = crc32_compute(bytes, len);
        char name[16];
        // Eight hex digits, ".bin" and the terminator take 13 of the 16 bytes.
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::string full;
        const char* why = nullptr;
        // The same bytes have the same name: an existing file already holds them.
        if (std::FILE* f = dbg_open_output(dir + "/" + name, &full, &why)) {
            std::fwrite(bytes, 1, len, f);
            std::fclose(f);
        }
        // The region is listed whether or not the open above succeeded, so a repeated dump of
        // unchanged bytes still reports the file name.
        w.begin_object().key("addr").hex(uint32_t(p * 4096)).member("size", uint64_t(len)).key("crc32").hex(crc);
        w.member("file", name).end_object();
        p = q;
    }
    dbg_send_line(w.end_array().end_object().text() + "\n");
}
