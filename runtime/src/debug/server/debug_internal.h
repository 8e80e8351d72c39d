// What the command families share: the reply helpers, the argument
// scanners, the one JSON escaper and the diagnostics folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "cpu_state.h"
#include "debug/server/command_reply.h"
#include "debug/traces/host_sampler.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

typedef void (*DebugHandler)(uint32_t id, const char* line);
struct DebugCommand {
    const char* name;
    DebugHandler handler;
};
// The table rows in their fixed order, then a row of nulls.
extern const DebugCommand s_commands[];
// A family of the layers above (the host's commands): its rows, ended by a
// row of nulls, are answered after the table's. Called before main.
void debug_commands_add(const DebugCommand* rows);
// Every row: the table's, then each added family's in the order they came.
int debug_command_count();
// Row i of that order; null past the last.
const DebugCommand* debug_command_at(int i);
DebugHandler debug_command_find(const char* name);

extern "C" {
char* json_get_str(const char* text, const char* key, char* buf, uint32_t size);
// The guest's pc as a reader outside the CPU loop sees it: the block the
// interpreter runs, else the context's resume pc (0 while translated code runs:
// it keeps no pc, and a function's entry is not where the guest is).
inline uint32_t debug_live_pc(const CPUState* c) {
    if (g_exec_phase == 1 && g_psx_last_block) return g_psx_last_block;
    return c ? c->pc : 0;
}
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);
}

// The field readers of every request. A field that is present but not of its
// type (or range) reads as absent and is noted: the request is then refused
// with that field's reason, whatever its command replied.
// Integer argument: a number in automatic base, bare or quoted; def when absent.
int32_t dbg_int_arg(const char* line, const char* key, int32_t def);
bool dbg_has_int_arg(const char* line, const char* key, int32_t* out);
// An integer from lo to hi (def when absent); false for a value outside them.
bool dbg_int_in(const char* line, const char* key, int32_t def, int32_t lo, int32_t hi, int32_t* out);
// Address argument: a bare decimal number or "0x" and hex digits; false when absent.
bool dbg_hex_arg(const char* line, const char* key, uint32_t* out);
// Unsigned 64-bit argument, bare or quoted, automatic base; false when absent.
bool dbg_u64_arg(const char* line, const char* key, uint64_t* out);
// The first bad field's reason in the running request (null when none).
const char* dbg_field_error();
void dbg_field_error_clear();
// Text argument; empty string when absent.
std::string dbg_str_arg(const char* line, const char* key, uint32_t size);
// One memory-card transaction as the card transaction dump lists it.
struct SioCardTxn;
std::string card_txn_json(const SioCardTxn& t, int live);
void card_txn_into(JsonWriter& w, const SioCardTxn& t, int live);
bool dbg_has_key(const char* line, const char* key);
// One guest byte of RAM, scratchpad or ROM without bus side effects; false
// for I/O and unmapped space.
bool dbg_peek_byte(uint32_t addr, uint8_t* out);

// The one escaper for text from a disc, a request or the guest: quotes,
// backslashes and control characters become JSON escapes; bytes that are
// not valid UTF-8 become \u00XX of the byte.
std::string json_escape(const char* s, size_t n);
inline std::string json_escape(const std::string& s) { return json_escape(s.data(), s.size()); }
// "text" with the escapes.
inline std::string json_str(const std::string& s) { return "\"" + json_escape(s) + "\""; }
// A JSON array of "0x%08X" words.
void dbg_word_array(JsonWriter& w, const uint32_t* words, uint32_t count);
// A reply object opened with its id and ok members.
inline JsonWriter dbg_reply(uint32_t id) {
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", true);
    return w;
}
// "total", "capacity", "oldest_seq" and "newest_seq" of a ring of capacity
// records that has taken total.
void dbg_ring_members(JsonWriter& w, uint64_t total, uint32_t capacity);
// Text a module prints into the buffer it is given, returning the length it
// needs (as snprintf does): asked once for that length, then printed whole.
template <typename Print>
std::string dbg_printed_whole(Print print) {
    char probe[1];
    const auto n = print(probe, 0);
    if (n < 1) return {};
    std::string text(size_t(n) + 1, '\0');
    print(text.data(), text.size());
    text.resize(size_t(n));
    return text;
}
// One reply line from a finished JSON text.
inline int dbg_send_line(const std::string& json) { return debug_server_send_line(json.c_str()); }

// Replies "{"id":N,"ok":false,"error":"text"}".
void dbg_error(uint32_t id, const char* text);
void dbg_ok(uint32_t id);
// Replies {"id":N,"ok":true,<members>} around JSON members another module
// wrote (none when empty); with_newline ends the text with its own line feed.
void dbg_ok_with_members(uint32_t id, const char* members, bool with_newline = false);
// A switch key: applied (through set) only when its value is 0 or 1.
void dbg_switch_arg(const char* line, const char* key, void (*set)(int));
// The common "not implemented" answer of families without their device.
void dbg_not_implemented(uint32_t id, const char* line);

// The folder that every file a client names goes to: "diagnostics" beside
// the executable (PSX_DIAG_DIR overrides, for tests). Created on first use.
std::string dbg_diag_dir();
// Opens a new file in the diagnostics folder for binary writing. A name
// that is absolute, holds "..", a control character or a backslash, or that
// already exists is refused: null and the reason in *why.
std::FILE* dbg_open_output(const std::string& name, std::string* full, const char** why);

// The displayed picture with its widescreen margins at the renderer's scale,
// into a new file of the diagnostics folder: null when written (its size and
// path through the out-pointers), else the reason.
const char* write_wide_png(const std::string& name, int* width, int* height, std::string* full);
// Commands the screenshot command forwards to.
void handle_screenshot_file(uint32_t id, const char* line);
void handle_wide_shot(uint32_t id, const char* line);

// Frame counter shared by every recorder.
extern "C" uint64_t s_frame_count;

// Run control state read by the freeze watchdog and freeze_check.
int32_t debug_run_paused();
int32_t debug_run_step_count();
// Runs one request line on the calling thread as the emulation thread would
// and returns the reply text (for tools and tests).
std::string debug_server_run_line(const char* line, bool* overflow = nullptr);
// The reply limit of the next server start (0: the standard 64 MiB less one byte).
extern "C" void debug_server_set_reply_limit(uint64_t bytes);
// True while the server listens (its mailbox exists).
bool debug_server_serving();
// The display ring records: with the trace recorders (from the first request
// on), or armed by the freeze watchdog.
bool debug_server_display_ring_armed();
// One display frame into the display ring (the host frame, once per vertical blank).
void debug_display_ring_record();
// True when a quit was asked for by the running command.
bool debug_quit_pending();

extern "C" int png_write_rgb(std::FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height);
extern "C" void png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t len);
uint32_t png_crc32(const uint8_t* data, size_t n, uint32_t crc = 0);
uint32_t png_adler32(const uint8_t* data, size_t n);

// The pages of [p, p + n) made present from a background thread, their
// contents kept: the game thread's first store to each does not fault.
void debug_prefault(void* p, size_t n);

// Write digests (nine words), reset to their seeds.
struct WriteDigest {
    uint64_t ram_hash, ram_pc_hash, ram_writes, ram_mix_sum, mmio_hash, mmio_writes, scratch_hash, scratch_writes,
        quiet_writes;
};
extern WriteDigest s_fp;
void debug_write_digest_reset();
// The digest brought up to the ring's newest write, before it is read.
void debug_write_digest_sync();
// The digest at the frame's end into its nine words; the RAM and scratchpad
// words may land later, but before the next debug_write_digest_sync returns.
void debug_write_digest_frame(uint64_t* digest);
// The bus's stores keep to the hook while a recorder that wants every one is armed.
void debug_write_log_refresh();
extern bool s_fp_reset_on_load;
void debug_fp_ring_reset();

// Frame recorder (one frame of accesses).
struct RecordedAccess {
    uint8_t kind;
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};
extern int64_t s_rec_frame;
extern uint32_t s_rec_count;
extern uint64_t s_rec_overflow;
extern RecordedAccess* s_rec_buf;
constexpr uint32_t DBG_REC_CAP = 400000;
void debug_rec_append(uint8_t kind, uint32_t addr, uint32_t value, uint32_t pc, uint32_t ra);
// Arms the frame recorder for one frame (negative disarms) and starts it empty.
void debug_frame_recorder_arm(int64_t frame);
// The I/O hook word while the recorders run: 1, and 2 besides while the frame
// recorder needs every read (the bus then runs every poll turn).
int32_t debug_io_trace_word();

// Frame history (kept empty in this system: nothing calls its writer).
void debug_history_alloc();
void debug_history_clear_snapshots();
extern "C" void debug_server_record_frame(void);
extern "C" void debug_server_freeze_dump_frame_history_json(std::FILE* f, uint32_t max);
extern "C" void debug_server_freeze_dump_wtrace_all_json(std::FILE* f, uint32_t limit);
extern "C" void debug_server_freeze_dump_wtrace_json(std::FILE* f, uint32_t limit);

// Input state read by the cold-boot pad type.
void debug_input_cold_boot_pad_type(int type);
// The scheduled input starts after the first hit of the cycle watch.
uint64_t debug_cyc_watch_hits();

extern uint32_t g_capture_freeze_frame;

// Write trace start-up (default ranges) and the watch slots.
void debug_wtrace_init();
// The boot-range text "lo-hi,lo-hi" (hexadecimal, up to 8); null and the
// ranges on success, else the reason and nothing stored in *count.
const char* debug_parse_boot_ranges(const char* text, TraceRange* out, int* count);
void debug_watch_clear();
// The I/O part of the write digest (three steps: address, value, store pc).
void debug_write_digest_mmio(uint32_t addr, uint32_t value);
// I/O trace rings start-up (default read ranges) and PSX_READ_WATCH.
void debug_mmio_init();
void debug_read_watch_from_env();
void debug_cyc_watch_from_env();
// The phase sampler's thread, started with the server.
int phase_sampler_start();
// The server's function entry and exit rings and PSX_FN_FILTER.
void debug_fn_rings_init();
// PSX_QN_INTRO_PROBE and PSX_PC_PROBE: probes armed at server start.
void debug_pc_probe_from_env();
void cyc_watch_observe(uint32_t phys);
extern "C" void debug_server_cyc_watch_dispatch(uint32_t addr);

// The event ring and the memory-card read summary.
extern "C" void event_ring_record_aux(int kind, int detail, uint32_t aux);
extern "C" void event_ring_record(int kind, int detail);
extern "C" void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum,
                                         int32_t data_index, const uint8_t* data);
// The card data-write watch: armed by a card data byte the guest reads,
// checked by the write hook on the next store.
extern "C" void card_data_writes_arm(uint8_t byte, uint32_t card_state, int32_t data_index, int slot);
extern "C" int g_card_data_write_armed;
extern "C" int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width);
// The card-variable write trace (stores the write hook sees in the card driver's variables).
extern "C" void card_trace_record(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width);

// The parity trace's write notes (from the write hook) and start-up arming.
extern "C" int g_parity_trace_armed;
extern "C" void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t pc);
void debug_parity_from_env();

// The levels of a dynamic-resolution check: comma-separated numbers in any base.
std::vector<int> dynres_levels(const char* seq);

// The gpu_opcodes reply: every opcode that count gives a number other than 0.
std::string gpu_opcodes_json(uint32_t id, uint32_t (*count)(uint32_t));

// Freeze dump pieces.
size_t hb_format_cpu_scratchpad(char* buf, size_t size);
