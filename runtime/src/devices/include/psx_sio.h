// SIO0: the serial port with the one emulated controller and the two memory
// cards behind it, the card image files, the port's state section and its
// diagnostics. Built in runtime/src/devices/sio_*.cpp, pad_*.cpp and
// memcard_*.cpp. The register faces (sio_init, sio_read, sio_write, sio_tick,
// sio_advance, sio_cycles_to_irq) are declared in psx_devices.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

extern "C" {

constexpr uint32_t SIO_BYTE_CYCLES = 1088u;     // one byte clocked out, whatever the baud register
constexpr uint32_t SIO_ACK_DELAY = 170u;        // acknowledge pulse after the byte completes
// Equals SIO_BYTE_CYCLES + SIO_ACK_DELAY, 1088 + 170 = 1258: the byte's own time plus the pulse
// delay. It is a separate literal, so a change to either of those must be carried over here by
// hand.
constexpr uint32_t SIO_SYNC_ACK_DELAY = 1258u;  // acknowledge of an immediately answered pad byte
// The product of the two constants below, 1024 * 128 = 131072, also written out as a literal; the
// three must change together.
constexpr uint32_t MEMCARD_BYTES = 131072u;     // 1024 sectors of 128 bytes
constexpr uint32_t MEMCARD_SECTOR_BYTES = 128u;
constexpr uint32_t MEMCARD_SECTORS = 1024u;
constexpr uint32_t MEMCARD_PATH_MAX = 511u;  // longest bound path; longer ones are refused
constexpr uint32_t SIO_SNAPSHOT_BYTES = 610u;

// --- port -----------------------------------------------------------------
void sio_tick_quantum(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);

// --- controller (port index 0 only; other indexes are ignored / neutral) --
typedef struct PSXResolvedDigitalPad {
    // On the console's pad wire a held button reads 0, so a word in that form has to be inverted
    // before it is compared with this one: 0xFFFE there is 0x0001 here.
    uint32_t pressed;  // active high
    uint32_t generation;
    uint32_t counters[16];  // presses per button bit
} PSXResolvedDigitalPad;

void sio_set_port_device(int port, int kind);  // 1 mouse, 3 light gun, else controller
void sio_set_pad_type(int port, int mode, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int mode);
int sio_toggle_pad_mode(int port);
void sio_reset_dualshock(int port);
void sio_set_pad_config_capable(int port, int flag);
void sio_set_pad_connected(int port, int flag);
void sio_connect_pad(int port);
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l);
void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y);
void sio_mouse_add_motion(int port, int dx, int dy);
void sio_set_mouse_buttons(int port, int left, int right);
void sio_mouse_latch_press(int port, int left, int right);
void sio_mouse_clear_motion(int port);
void sio_mouse_clear_input(int port);
void sio_set_pads_swapped(int flag);
int sio_get_pads_swapped(void);
void sio_set_multitap_analog(int flag);
int sio_get_multitap_analog(void);
void sio_set_legacy_cfg(int flag);
int sio_get_legacy_cfg(void);
// No multitap exists here: these answer 0 and change nothing.
int sio_get_multitap(void);
int sio_pad_on_multitap(int port);
int sio_get_multitap_port(void);
void sio_set_multitap(int flag);
void sio_set_multitap_port(int port);
uint8_t sio_netplay_canonicalize_session_pads(void);
uint8_t sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large);
uint8_t sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
void sio_get_pad_negcon(int port, uint8_t out[3]);
int sio_get_pad_analog(int port);
int sio_get_pad_config_mode(int port);
int sio_get_pad_mode_locked(int port);
int sio_get_pad_config_capable(int port);
int sio_get_port_device(int port);
int sio_get_pad_connected(int port);
int sio_get_resolved_digital_pad(int port, PSXResolvedDigitalPad* out);
uint64_t sio_pad_host_type_generation(void);

// --- memory-card protocol ---------------------------------------------------
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
void sio_cards_replaced(void);

// --- memory-card image files (status 0 success, negative failure) ---------
typedef struct MemcardBinding {
    // The binding holds bare pointers and owns neither string, so both paths must stay alive at
    // least until memcard_init_slots returns.
    const char* path1;
    int enabled1;
    const char* path2;
    int enabled2;
} MemcardBinding;

typedef struct MemcardSummary {
    int32_t exists;
    int32_t valid;
    int32_t used_blocks;
    int32_t total_blocks;
    // A card has 131072 / 8192 = 16 blocks, and the first holds the directory, which leaves 15 for
    // saves. Entry 0 therefore stands for the first save block, not for the directory.
    uint8_t in_use[15];
    int64_t modified_time;
    int64_t size;
} MemcardSummary;

// Only the tail comes with a length. The image has none, so a hook has to rely on the fixed card
// size, MEMCARD_BYTES, and must not write through either pointer.
typedef int (*MemcardLoadHook)(int card, const uint8_t* image, const uint8_t* tail, uint32_t tail_len);
// Here the image is input and out is the destination; capacity is the limit on what the hook may
// write there.
typedef int (*MemcardSaveHook)(int card, const uint8_t* image, uint8_t* out, uint32_t capacity);

void memcard_init_slots(const char* folder, const MemcardBinding* binding);
void memcard_init(const char* folder);
// Neither this nor the write takes a buffer size: one call moves one sector of
// MEMCARD_SECTOR_BYTES. Sector numbers run from 0 to 1023; the last one starts at 1023 * 128 =
// 130944 and ends exactly at the end of the card.
int memcard_read_sector(int card, uint32_t sector, uint8_t* out);
int memcard_write_sector(int card, uint32_t sector, const uint8_t* data);
void memcard_flush(int card);
void memcard_flush_all(void);
// The flush calls return nothing, so this is where a caller learns whether a card's last flush
// succeeded.
int memcard_last_flush_result(int card);
int memcard_is_present(int card);
// Works on an image in memory and gets no size, so the buffer must hold a whole card of
// MEMCARD_BYTES; the call below takes a file's path instead.
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int vantroui_memcard_format_file(const char* path);
int memcard_summary_path(const char* path, MemcardSummary* summary);
int memcard_export_raw(int card, uint8_t* out);
int memcard_import_raw(int card, const uint8_t* image);
int memcard_debug_info(int card, const char** path, uint8_t first_two[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t length, uint8_t* out);
int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int card, const char* path);
int memcard_reload_bound(void);
void memcard_set_extension_codec(MemcardLoadHook load, MemcardSaveHook save);
int memcard_extension_codec_active(void);
int memcard_replay_supported(void);
int memcard_replay_begin(const uint8_t* images, uint32_t mask);
void memcard_replay_end(void);

// --- state section 13 -----------------------------------------------------
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* buffer);
int sio_snapshot_validate(const uint8_t* buffer, uint32_t size);
int sio_snapshot_read(const uint8_t* buffer, uint32_t size);
void sio_snapshot_section_ends(uint32_t out[5]);

// --- diagnostics ----------------------------------------------------------
#pragma pack(push, 1)
typedef struct SioTraceRecord {
    // Packing to single bytes makes this record 26 bytes instead of 28. In an array the second
    // record starts at offset 26, so its words are not aligned: read them through the struct, not
    // through a uint32_t pointer.
    uint32_t seq;
    uint8_t tx, rx, mc_before, mc_after, dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort, countdown, in_exception, game_byte;
    uint32_t sr;
    uint8_t parked1, parked2;
} SioTraceRecord;

typedef struct SioIrqRecord {
    // Nine words and three bytes make 39 bytes when packed, so the same rule on unaligned words
    // holds in this ring.
    uint32_t seq, byte_seq, istat_before, istat_after, mc_state, active_device, ctrl, func, game_byte;
    uint8_t source, slot, delay;
} SioIrqRecord;

typedef struct SioCardTxn {
    uint32_t seq, byte_seq_open, byte_seq_last, func_open, func_close;
    uint8_t port, cmd;
    // Signed, yet wide enough for the highest sector number, 1023.
    int16_t sector;
    uint16_t acked;
    uint8_t end_state, outcome;
    // A 16-bit count can exceed the 256 entries of the two arrays below, so a reader must limit
    // its index by the array size as well as by this value.
    uint16_t bytes;
    uint8_t sent[256];
    uint8_t answered[256];
} SioCardTxn;

typedef struct SioCardHandoff {
    uint8_t kind, byte;
    uint16_t imask;
    uint32_t store_pc, func, ctrl, stat, mc_state;
    // The fields before it take 4 + 20 = 24 bytes, so the cycle falls on a multiple of 8 within
    // the 32-byte record even though packing is on.
    uint64_t cycle;
} SioCardHandoff;
#pragma pack(pop)

typedef struct SioArmAudit {
    // This record lies outside the packed region: the three halfwords below are followed by two
    // bytes of padding before countdown, for 28 bytes in all.
    uint32_t decisions, armed, no_device_ack, no_irq_enable;
    uint16_t last_ctrl, last_stat_before, last_stat_after;
    int32_t countdown;
} SioArmAudit;

// A power of two divides the 32-bit sequence range evenly, so a slot taken as the sequence modulo
// the capacity stays continuous when the counter wraps. A full ring of this size takes 1048576 *
// 26 bytes, about 27 MB.
constexpr uint32_t SIO_TRACE_CAP = 1u << 20;
constexpr uint32_t SIO_IRQ_CAP = 1u << 20;
// Far fewer entries than the byte ring, but each is 542 bytes, so 65536 of them still take about
// 35.5 MB.
constexpr uint32_t SIO_TXN_CAP = 1u << 16;
constexpr uint32_t SIO_HANDOFF_CAP = 256u;

// The byte ring records only while something may read it: the debug server
// listening, or PSX_SIO_TRACE=1 at start. Its sequence counts every byte.
void sio_byte_trace_set(int on);
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index);
// The sequence advances even while the byte ring is not recording, so a higher value here does not
// prove that the ring has new records.
uint32_t sio_get_seq(void);
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
// Both masks are passed so that a change can be told from a rewrite of the same value: 0x0001 to
// 0x0081 differs in bit 7, the serial port's interrupt, while equal masks change nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
const SioArmAudit* sio_card_arm_audit_record(int owner, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                                             int armed, int32_t countdown);
// The caller supplies all 21 words; the bound in the brackets is not enforced.
void sio_get_card_arm_audit(uint32_t out[21]);
int32_t sio_get_card_arm_countdown_after(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
uint32_t sio_get_access_count(void);  // register reads and writes together
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_pace_state(int64_t out[16]);
// The destination is untyped, so the compiler checks neither its layout nor its size; only the
// parameter's name gives the 80 bytes.
void sio_get_burst_stats(void* out80);
void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* status, uint16_t* control, int* card_busy);

}  // extern "C"
