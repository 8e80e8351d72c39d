// The netplay, rollback, netplay-scheduler and lobby interfaces the runtime
// calls. This build links no netplay engine and no lobby client: every
// operation answers that netplay is off (no session, nothing running, every
// start and request refused), and callers rely on exactly these answers.
// Operations whose arguments are ignored take none here.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_lobby_match.h"

// Declares a full netplay and lobby surface that behaves as if no session ever exists. Most
// operations sit in X-macro lists grouped by the answer they give, and each list is expanded below
// with a macro that turns its names into declarations; expanding the same list with another macro
// can give all of its operations one common body. Operations that need arguments or an answer of
// their own are declared by hand after the lists. Everything has C linkage, so each name can exist
// only once and with one signature.
struct PsxHostCaps;
// Naming the two records is enough for the pointers below and avoids including
// netplay/host_caps.h. In C the tags must be known at file scope, because a struct first named
// inside a parameter list is local to that prototype.
struct PsxHostMatch;

// One port's pad frame, as peers, replays and the self-check exchange it.
struct PsxNetPad {
    // A cleared bit is a held button: nothing pressed is 0xFFFF, and holding only the button of
    // bit 3 gives 0xFFF7. A zero-filled frame therefore reads as everything held, so check
    // connected first.
    uint16_t buttons;  // active low
    // One unsigned byte per axis. PlayStation sticks rest near 0x80, so 0 is a full deflection and
    // not the centre.
    uint8_t lx, ly, rx, ry;
    uint8_t type;       // 0 digital, 1 analog, 2 JogCon, 3 negCon
    uint8_t connected;  // the frame is present
};
#ifdef __cplusplus
// 2 + 4 + 1 + 1 bytes without padding. Reordering or adding fields would change what peers and
// replays exchange. The check is limited to C++ because older C has no static_assert without
// assert.h.
static_assert(sizeof(struct PsxNetPad) == 8, "the pad frame is 8 bytes");
#endif

// Session operations answering 0.
// clang-format off
#define PSX_NETPLAY_ZERO_OPS(X)                                                                                   \
    X(psx_netplay_peer_seats) X(psx_netplay_active) X(psx_netplay_is_resimulating) X(psx_netplay_is_running)      \
    X(psx_netplay_ice_failed) X(psx_netplay_is_spectator) X(psx_netplay_host_spectates)                          \
    X(psx_netplay_input_player) X(psx_netplay_sim_tick) X(psx_netplay_content_note)                              \
    X(psx_netplay_host_profile_failed) X(psx_netplay_host_profile_ready) X(psx_netplay_direct_loopback_scope)    \
    X(psx_netplay_take_deferred_rb_sync) X(psx_netplay_seat_count) X(psx_netplay_sim_pad)                       \
    X(psx_netplay_local_view_shed) X(psx_netplay_local_view) X(psx_netplay_ice_stash_from_lobby)                 \
    X(psx_netplay_ice_stash_held) X(psx_netplay_collective_transfer_active)                                      \
    X(psx_netplay_defer_recovery_for_transfer) X(psx_netplay_requeue_correction) X(psx_netplay_cd_bisect_active) \
    X(psx_netplay_needs_local_sample) X(psx_netplay_is_host) X(psx_netplay_request_save)                         \
    X(psx_netplay_request_load) X(psx_netplay_in_load_barrier) X(psx_netplay_consume_load_apply_failed)          \
    X(psx_netplay_remote_lead) X(psx_netplay_catchup_budget) X(psx_netplay_resolved_through)                     \
    X(psx_netplay_hash_confirm_through) X(psx_netplay_rollback_mode)
// clang-format on

// Session operations with no effect.
// clang-format off
#define PSX_NETPLAY_VOID_OPS(X)                                                                                 \
    X(psx_netplay_diag_tick) X(psx_netplay_present_local_view) X(psx_netplay_local_view_clear)                 \
    X(psx_netplay_ice_stash_discard) X(psx_netplay_shutdown) X(psx_netplay_cold_reset)                         \
    X(psx_netplay_pad_trace_dev) X(psx_netplay_on_rb_snap_loaded) X(psx_netplay_hc_fork_recovery_restart)      \
    X(psx_netplay_hc_fork_recovery_clear) X(psx_netplay_cd_bisect_arm) X(psx_netplay_touch_peer_liveness)      \
    X(psx_netplay_bind_guest_saves) X(psx_netplay_pump) X(psx_netplay_finish_frame)                            \
    X(psx_netplay_catchup_consume_frame) X(psx_netplay_bind_cpu) X(psx_netplay_poll_snap)
// clang-format on

// Rollback operations answering 0.
// clang-format off
#define PSX_NETPLAY_RB_ZERO_OPS(X)                                                                                   \
    X(psx_netplay_rb_top_level_resume_active) X(psx_netplay_rb_recover_null_pc) X(psx_netplay_rb_begin_rewind)      \
    X(psx_netplay_rb_tip_extend) X(psx_netplay_rb_rewind_suppressed) X(psx_netplay_rb_fmv_defer_rewind)             \
    X(psx_netplay_rb_fmv_media_active) X(psx_netplay_rb_lockstep_no_invent) X(psx_netplay_rb_fmv_settle_active)     \
    X(psx_netplay_rb_fmv_desync_hold) X(psx_netplay_rb_post_fmv_heal_eligible) X(psx_netplay_rb_fmv_episode_unsafe) \
    X(psx_netplay_rb_media_kf_probe_match) X(psx_netplay_rb_media_kf_on_ready) X(psx_netplay_rb_media_kf_busy)      \
    X(psx_netplay_rb_take_promote_sweep) X(psx_netplay_rb_fmv_unlock_grace_active) X(psx_netplay_rb_boot_dig0_gate) \
    X(psx_netplay_rb_boot_dig0_mismatch_since_ms) X(psx_netplay_rb_active) X(psx_netplay_rb_is_resimulating)        \
    X(psx_netplay_rb_tip_holding) X(psx_netplay_rb_episode_target) X(psx_netplay_rb_tip_hold_invent_slack)          \
    X(psx_netplay_rb_tip_hold_rereplay_pending) X(psx_netplay_rb_tip_hold_rereplay_from)                            \
    X(psx_netplay_rb_tip_runway) X(psx_netplay_rb_ignore_peer_frame_commit)                                         \
    X(psx_netplay_rb_abort_resim_core_mismatch) X(psx_netplay_rb_load_pending) X(psx_netplay_rb_baseline_fork_cap)  \
    X(psx_netplay_rb_try_admit) X(psx_netplay_rb_confirmed_frontier) X(psx_netplay_rb_confirmed_remaining)          \
    X(psx_netplay_rb_episode_count) X(psx_netplay_rb_take_replay_ticks) X(psx_netplay_rb_replay_ticks_total)        \
    X(psx_netplay_rb_phase) X(psx_netplay_rb_snap_count) X(psx_netplay_rb_sticky_bb_pc)                             \
    X(psx_netplay_rb_rtt_estimate_ms)
// clang-format on

// Rollback operations with no effect.
// clang-format off
#define PSX_NETPLAY_RB_VOID_OPS(X)                                                                                     \
    X(psx_netplay_rb_bind) X(psx_netplay_rb_start) X(psx_netplay_rb_restart_after_load) X(psx_netplay_rb_shutdown)    \
    X(psx_netplay_rb_cold_reset) X(psx_netplay_rb_poll) X(psx_netplay_rb_flush_resume)                                \
    X(psx_netplay_rb_request_snap) X(psx_netplay_rb_clear_fmv_desync_hold) X(psx_netplay_rb_request_post_fmv_heal_kf) \
    X(psx_netplay_rb_poll_replay_stall) X(psx_netplay_rb_pump) X(psx_netplay_rb_boot_dig0_note_local)                 \
    X(psx_netplay_rb_boot_dig0_note_peer) X(psx_netplay_rb_tip_hold_block_quiet) X(psx_netplay_rb_finish_frame)       \
    X(psx_netplay_rb_ownership_step)
// clang-format on

// Scheduler operations with no effect.
// clang-format off
#define NP_SCHED_VOID_OPS(X)                                                                                       \
    X(np_sched_bind) X(np_sched_reset_session) X(np_sched_sync_delay_from_session) X(np_sched_note_remote_hit)    \
    X(np_sched_post_admit) X(np_sched_set_admit_stall) X(np_sched_clear_admit_stall) X(np_sched_note_mispredict) \
    X(np_sched_note_episode_boundary) X(psx_netplay_timesync_on_episode_boundary)                                \
    X(np_sched_arm_absurd_invent_catchup)
// clang-format on

// Lobby operations answering -1.
// clang-format off
#define PSX_LOBBY_REFUSE_OPS(X)                                                                                       \
    X(psx_lobby_connect) X(psx_lobby_create) X(psx_lobby_join) X(psx_lobby_leave) X(psx_lobby_ice_take_hub)           \
    X(psx_lobby_kick) X(psx_lobby_spectator_slot) X(psx_lobby_local_wire_slot) X(psx_lobby_move_member)               \
    X(psx_lobby_mod_xfer_start) X(psx_lobby_mod_xfer_progress) X(psx_lobby_set_match_caps)                            \
    X(psx_lobby_member_latency_ms) X(psx_lobby_send_server_chat) X(psx_lobby_send_signal)                             \
    X(psx_lobby_request_turn_credentials) X(psx_lobby_set_ready) X(psx_lobby_send_chat) X(psx_lobby_report_chat)      \
    X(psx_lobby_set_blocks) X(psx_lobby_automatch_request_rulesets) X(psx_lobby_automatch_queue)                      \
    X(psx_lobby_automatch_cancel) X(psx_lobby_automatch_accept) X(psx_lobby_seat_move_self)                           \
    X(psx_lobby_seat_swap_request) X(psx_lobby_seat_swap_respond) X(psx_lobby_request_start)                          \
    X(psx_lobby_ready_message) X(psx_lobby_start_message)
// clang-format on

// Lobby operations answering 0.
// clang-format off
#define PSX_LOBBY_ZERO_OPS(X)                                                                                          \
    X(psx_lobby_connected) X(psx_lobby_connecting) X(psx_lobby_list_count) X(psx_lobby_list_get)                       \
    X(psx_lobby_online_count) X(psx_lobby_online_get) X(psx_lobby_relay_host_pref) X(psx_lobby_host_relay_status)      \
    X(psx_lobby_relay_via_ice_pref) X(psx_lobby_ice_available) X(psx_lobby_host_ice_status)                            \
    X(psx_lobby_ice_take_guest_agent) X(psx_lobby_allow_spectators_pref) X(psx_lobby_allow_spectators)                 \
    X(psx_lobby_max_spectators) X(psx_lobby_spectator_count) X(psx_lobby_local_is_spectator) X(psx_lobby_in_lobby)     \
    X(psx_lobby_is_host) X(psx_lobby_need_mods_count) X(psx_lobby_need_mods_get) X(psx_lobby_need_mods_can_transfer)   \
    X(psx_lobby_encode_match_caps) X(psx_lobby_decode_match_caps) X(psx_lobby_member_count) X(psx_lobby_member_get)    \
    X(psx_lobby_server_chat_count) X(psx_lobby_server_chat_get) X(psx_lobby_member_is_host) X(psx_lobby_poll_signal)   \
    X(psx_lobby_local_ready) X(psx_lobby_all_ready) X(psx_lobby_automatch_available)                                   \
    X(psx_lobby_automatch_ruleset_count) X(psx_lobby_automatch_ruleset_get) X(psx_lobby_automatch_state)               \
    X(psx_lobby_automatch_queued_secs) X(psx_lobby_automatch_pool) X(psx_lobby_automatch_found_get)                    \
    X(psx_lobby_automatch_room) X(psx_lobby_seat_swap_incoming) X(psx_lobby_seat_swap_outgoing)                        \
    X(psx_lobby_chat_count) X(psx_lobby_chat_get) X(psx_lobby_handoff_active) X(psx_lobby_launch_pending)
// clang-format on

// Lobby operations answering an empty text.
// clang-format off
#define PSX_LOBBY_EMPTY_TEXT_OPS(X)                                                                            \
    X(psx_lobby_display_name) X(psx_lobby_player_id) X(psx_lobby_disc_fp) X(psx_lobby_ice_launch_error)       \
    X(psx_lobby_host_player_id) X(psx_lobby_automatch_error)
// clang-format on

// Lobby operations answering a zero-filled record.
// clang-format off
#define PSX_LOBBY_RECORD_OPS(X)                                                                                 \
    X(psx_lobby_join_info, PsxLobbyJoinInfo) X(psx_lobby_mod_offer, PsxLobbyOffer)                             \
    X(psx_lobby_turn_credentials, PsxLobbyTurnCredentials) X(psx_lobby_bios_offer, PsxLobbyOffer)              \
    X(psx_lobby_memcard_offer, PsxLobbyOffer)
// clang-format on

// Lobby operations with no effect.
// clang-format off
#define PSX_LOBBY_VOID_OPS(X)                                                                                          \
    X(psx_lobby_disconnect) X(psx_lobby_set_display_name) X(psx_lobby_pump) X(psx_lobby_request_list)                  \
    X(psx_lobby_set_game_identity) X(psx_lobby_set_disc_fp) X(psx_lobby_set_max_slots) X(psx_lobby_set_relay_host_pref) \
    X(psx_lobby_host_relay_release_port) X(psx_lobby_set_relay_via_ice_pref) X(psx_lobby_ice_discard)                  \
    X(psx_lobby_ice_destroy_agent) X(psx_lobby_set_allow_spectators) X(psx_lobby_set_mod_offer)                        \
    X(psx_lobby_mod_xfer_cancel) X(psx_lobby_set_local_match_caps) X(psx_lobby_resume_waiting_room_rtt)                \
    X(psx_lobby_clear_signals) X(psx_lobby_set_ice_signal_accept) X(psx_lobby_set_bios_offer)                          \
    X(psx_lobby_set_memcard_offer) X(psx_lobby_automatch_refuse_local) X(psx_lobby_seat_swap_clear)                    \
    X(psx_lobby_chat_clear) X(psx_lobby_set_last_error) X(psx_lobby_clear_launch_pending)
// clang-format on

#ifdef __cplusplus
extern "C" {
#endif

// The other lobby records: every text empty, every number 0.
typedef struct PsxLobbyJoinInfo {
    // The texts in these records are fixed arrays that include the terminator, so 63 characters
    // fit here. A record can be copied by plain assignment and owns no memory.
    char host[64];
    char room[64];
    uint32_t session_id;
    // 0 in an empty record, which psx_lobby_seat_valid would accept as a seat. The slot alone
    // therefore cannot show whether a lobby was joined.
    int32_t slot;
} PsxLobbyJoinInfo;
// Shared by the mod, BIOS and memory card offers. In an empty record the name is an empty text and
// the size is 0, so test the contents and not the pointer.
typedef struct PsxLobbyOffer {
    char name[64];
    // 64 characters and the terminator, the room a 32-byte digest needs in hexadecimal.
    char digest[65];
    uint64_t size;
} PsxLobbyOffer;
typedef struct PsxLobbyTurnCredentials {
    // Empty when there are no credentials, so check for text here before using the user and
    // secret.
    char url[128];
    char user[64];
    char secret[64];
} PsxLobbyTurnCredentials;

// The semicolon is part of each declaration macro because the lists put nothing between their
// items. X(psx_netplay_active) becomes "int psx_netplay_active(void);". Spelling out void makes a
// C compiler reject a call that passes arguments, where empty parentheses could let it through.
#define PSX_NETPLAY_DECL_INT(name) int name(void);
#define PSX_NETPLAY_DECL_VOID(name) void name(void);
// These answer with an empty text and not with null, so a caller can pass the result straight to
// string functions.
#define PSX_NETPLAY_DECL_TEXT(name) const char* name(void);
// Takes the record type as a second argument because each operation returns its own:
// psx_lobby_bios_offer becomes a function returning const PsxLobbyOffer*. The const pointer gives
// callers a view to read, not a record to fill in.
#define PSX_NETPLAY_DECL_RECORD(name, type) const type* name(void);
// The expansions come after the record types because PSX_LOBBY_RECORD_OPS names them. Keep each
// operation in one list only: a name in both the zero and the refuse list still compiles here,
// since both declare int, but it would then be defined twice wherever the lists are expanded into
// bodies.
PSX_NETPLAY_ZERO_OPS(PSX_NETPLAY_DECL_INT)
PSX_NETPLAY_VOID_OPS(PSX_NETPLAY_DECL_VOID)
PSX_NETPLAY_RB_ZERO_OPS(PSX_NETPLAY_DECL_INT)
PSX_NETPLAY_RB_VOID_OPS(PSX_NETPLAY_DECL_VOID)
NP_SCHED_VOID_OPS(PSX_NETPLAY_DECL_VOID)
PSX_LOBBY_REFUSE_OPS(PSX_NETPLAY_DECL_INT)
PSX_LOBBY_ZERO_OPS(PSX_NETPLAY_DECL_INT)
PSX_LOBBY_EMPTY_TEXT_OPS(PSX_NETPLAY_DECL_TEXT)
PSX_LOBBY_RECORD_OPS(PSX_NETPLAY_DECL_RECORD)
PSX_LOBBY_VOID_OPS(PSX_NETPLAY_DECL_VOID)

// Session operations with their own answers or arguments.
int psx_netplay_local_slot(void);                                       // -1
// Slot and port use -1 because 0 is a real position; test for a negative value before using either
// as an index.
int psx_netplay_local_port(void);                                       // -1
// Refusal is negative here, while psx_netplay_host_profile_register refuses with 0, so the two
// results cannot be tested in the same way.
int psx_netplay_start(const void* config);                              // -1: no engine
// One of the few answers that is not 0: admission is permission to run the next frame, and without
// a session there is no peer to wait for.
int psx_netplay_poll_admit(void);                                       // 1: always admitted
// Nonzero even though no session exists, so it says nothing about whether netplay is on;
// psx_netplay_active answers that.
int psx_netplay_input_delay(void);                                      // 2
// In milliseconds, the same unit psx_netplay_peer_disconnected takes. That function answers 0
// whatever timeout it is given.
int psx_netplay_running_liveness_timeout_ms(void);                      // 1500
// A real word and not an empty text, so it can be shown or logged as it is.
const char* psx_netplay_transport_name(void);                           // "none"
const char* psx_netplay_host_profile_status(void);                      // "host_profile_netplay_unavailable"
// Since the capabilities are refused, no selection ever follows from registering them.
int psx_netplay_host_profile_register(const struct PsxHostCaps* caps);  // 0: refused
// Having no selection is the regular case in this build, so check the pointer before reading any
// field.
const struct PsxHostMatch* psx_netplay_host_profile_selection(void);    // none
// The answer 0 means that nothing was settled; use cycles and sim_tick only after a nonzero
// return.
int psx_netplay_host_profile_initial_settlement(uint64_t* cycles, uint32_t* sim_tick);  // 0
int psx_netplay_peer_disconnected(uint32_t timeout_ms);                                 // 0
// As above, tick, local and remote carry a meaning only when the return value reports a desync.
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);        // 0
// Takes the same 8-byte frame that peers exchange, with its active-low buttons.
void psx_netplay_stage_local(const struct PsxNetPad* pad);
void psx_netplay_wait_recv(int wait);
int psx_netplay_diag_snapshot(char* text, size_t size, int* a, int* b);
void psx_netplay_link_diag(char* text, size_t size);
void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* sim, int* lead);
int psx_netplay_live_pad_buttons(uint16_t* buttons);
// Declared without a length, so sizeof cannot be applied to it here; use it as a terminated
// string. The extern matters in C++, where a const array would otherwise be private to each source
// file.
extern const char g_np_diag_arch[];  // "off"

// Copies the whole CPU context and clears the copy's pc, so a presentation
// digest never depends on a pending resume point.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

int np_sched_pre_admit(void);                                                      // 0
// Answers 1 although nothing is running, so it must not be taken as a sign of a live session.
int np_sched_real_delay_enabled(void);                                             // 1
// Returns its argument, so tick 120 stays 120; the delay of 2 reported by psx_netplay_input_delay
// is not added.
uint32_t np_sched_wire_for_sim(uint32_t tick);                                     // tick
// The reason comes back as a pointer to constant text, not as a copy into a buffer of the
// caller's, so there is no size to pass and nothing to free.
int np_sched_on_remote_miss(int a, int b, int c, int d, int e, const char** why);  // 1, why "stub"
const char* np_sched_admit_stall_tag(void);                                        // ""

// Lies well above the player seats, so psx_lobby_seat_valid rejects spectator slots, which count
// from 64.
int psx_lobby_spectator_slot_base(void);   // 64
// One unsigned comparison covers both ends: -1 turns into 4294967295 and is refused, 7 passes and
// 8 does not. The host gate numbers its seats 0 to 8, so the two limits are not interchangeable.
int psx_lobby_seat_valid(int seat);        // seat < 8, taken as unsigned
const char* psx_lobby_game_version(void);  // "0.1.0"
// Can be null, so callers must check before reading. Tests choose the answer through the setter
// that follows.
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// Tests only: the match record the lobby hands out (null: none).
void psx_lobby_set_match_caps_for_test(const PsxLobbyMatchCaps* match);
// Every session settles on the built-in DiraRUVO.
int psx_lobby_settle_session_bios(char* token, size_t token_size, int* crc, char* text, size_t text_size);
// This and psx_lobby_ingest_record take their input and output records as untyped pointers, so the
// compiler cannot tell when a caller passes the wrong record type.
int psx_lobby_replay_room(const void* record, char* text, size_t size, void* out);
int psx_lobby_ingest_record(const void* record, char* text, size_t size, void* out);
// size is the capacity of out, counted in bytes, not the length of the JSON text, which is passed
// without one and so must be terminated.
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t size);
int psx_lobby_mod_xfer_failed(char* text, size_t size);

#ifdef __cplusplus
}
#endif
