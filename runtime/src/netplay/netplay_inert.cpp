// The inert netplay, rollback, scheduler and lobby interfaces: this build has
// no engine behind them, so every answer is a constant and nothing keeps state.
#include <cstdio>
#include <cstring>

#include "psx_netplay.h"

namespace {

// Writes text cut to size - 1 characters, when there is a buffer to write.
void put_text(char* buf, size_t size, const char* text) {
    if (buf && size) std::snprintf(buf, size, "%s", text);
}

// Stores just the terminator, and a null or zero-sized buffer is left alone.
void empty_text(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
}

constexpr const char* kNoLobby = "this build has no lobby client";

}  // namespace

extern "C" {

const char g_np_diag_arch[] = "off";

// The operation lists take one of these macros and apply it to their names, so the list a function
// stands in decides its constant answer.
#define NP_DEF_ZERO(name) \
    int name(void) { return 0; }
#define NP_DEF_REFUSE(name) \
    int name(void) { return -1; }
#define NP_DEF_VOID(name) \
    void name(void) {}
#define NP_DEF_EMPTY_TEXT(name) \
    const char* name(void) { return ""; }
// Each function owns one zeroed constant record, so callers get a non-null pointer that stays
// valid for the whole run.
#define NP_DEF_RECORD(name, type)      \
    const type* name(void) {           \
        static const type s_zero = {}; \
        return &s_zero;                \
    }

// A function named in one of these lists must not be defined again below.
PSX_NETPLAY_ZERO_OPS(NP_DEF_ZERO)
PSX_NETPLAY_VOID_OPS(NP_DEF_VOID)
PSX_NETPLAY_RB_ZERO_OPS(NP_DEF_ZERO)
PSX_NETPLAY_RB_VOID_OPS(NP_DEF_VOID)
NP_SCHED_VOID_OPS(NP_DEF_VOID)
PSX_LOBBY_REFUSE_OPS(NP_DEF_REFUSE)
PSX_LOBBY_ZERO_OPS(NP_DEF_ZERO)
PSX_LOBBY_EMPTY_TEXT_OPS(NP_DEF_EMPTY_TEXT)
PSX_LOBBY_RECORD_OPS(NP_DEF_RECORD)
PSX_LOBBY_VOID_OPS(NP_DEF_VOID)

int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
// A start always fails, whatever configuration is handed in.
int psx_netplay_start(const void*) { return -1; }
// Admits at once, so a loop that polls this ends on its first poll instead of waiting.
int psx_netplay_poll_admit(void) { return 1; }
int psx_netplay_input_delay(void) { return 2; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char* psx_netplay_transport_name(void) { return "none"; }
const char* psx_netplay_host_profile_status(void) { return "host_profile_netplay_unavailable"; }
// Zero means not registered, so psx_install_required_host_profile ends in a refusal even when its
// earlier checks pass.
int psx_netplay_host_profile_register(const PsxHostCaps*) { return 0; }
// With no selection, psx_log_required_host_profile_settled reports that the agreement did not
// settle.
const PsxHostMatch* psx_netplay_host_profile_selection(void) { return nullptr; }
int psx_netplay_host_profile_initial_settlement(uint64_t*, uint32_t*) { return 0; }
int psx_netplay_peer_disconnected(uint32_t) { return 0; }
int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_wait_recv(int) {}

// Each output is optional and may be null.
int psx_netplay_diag_snapshot(char* text, size_t size, int* a, int* b) {
    put_text(text, size, g_np_diag_arch);
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

void psx_netplay_link_diag(char* text, size_t size) { put_text(text, size, "off"); }

void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* sim, int* lead) {
    empty_text(text, size);
    // A one-byte buffer stays empty, two bytes hold "o", and four or more hold the whole word.
    if (text && size >= 2) put_text(text, size, "off");
    if (sim) *sim = 0;
    if (lead) *lead = 0;
}

int psx_netplay_live_pad_buttons(uint16_t* buttons) {
    if (buttons) *buttons = 0xFFFF;  // every button released (active low)
    return 0;
}

void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (!dst || !src) return;
    std::memcpy(dst, src, sizeof *dst);
    // The program counter is cleared in the copy only, so states that differ just there give equal
    // copies and src stays intact.
    dst->pc = 0;
}

int np_sched_pre_admit(void) { return 0; }
int np_sched_real_delay_enabled(void) { return 1; }
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }
int np_sched_on_remote_miss(int, int, int, int, int, const char** why) {
    // Points at a literal, which the caller must not free.
    if (why) *why = "stub";
    return 1;
}
const char* np_sched_admit_stall_tag(void) { return ""; }

// Lies outside the seats 0 to 7 that psx_lobby_seat_valid accepts.
int psx_lobby_spectator_slot_base(void) { return 64; }
// The cast folds both bounds into one test: -1 becomes 4294967295 and fails, 7 passes, 8 fails.
int psx_lobby_seat_valid(int seat) { return static_cast<unsigned>(seat) < 8u ? 1 : 0; }
const char* psx_lobby_game_version(void) { return "0.1.0"; }
namespace {
// No lobby client fills it: zeroed, unless a test hands in a match.
PsxLobbyMatchCaps s_match = {};
}  // namespace
// Hands out the address of the one shared record, so a pointer taken earlier shows later changes
// too.
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &s_match; }
void psx_lobby_set_match_caps_for_test(const PsxLobbyMatchCaps* match) {
    // Copied by value, so the caller's record may go away afterwards. Null restores the zeroed
    // state.
    s_match = match ? *match : PsxLobbyMatchCaps{};
}

int psx_lobby_settle_session_bios(char* token, size_t token_size, int* crc, char* text, size_t text_size) {
    // The token is eight characters and a NUL. A smaller buffer is refused before any output is
    // written.
    if (!token || token_size < 9) return -1;
    put_text(token, token_size, "diraruvo");
    if (crc) *crc = 0;
    empty_text(text, text_size);
    return 0;
}

int psx_lobby_replay_room(const void*, char* text, size_t size, void*) {
    put_text(text, size, kNoLobby);
    return -1;
}

int psx_lobby_ingest_record(const void*, char* text, size_t size, void*) {
    put_text(text, size, kNoLobby);
    return -1;
}

int psx_lobby_json_str(const char*, const char*, char* out, size_t size) {
    empty_text(out, size);
    return 0;
}

int psx_lobby_mod_xfer_failed(char* text, size_t size) {
    empty_text(text, size);
    return 0;
}

}  // extern "C"
