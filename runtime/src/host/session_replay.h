// The product session's side of replays and the determinism self-check: the
// replay host glue (replay_host_*), the frame hooks the host frame calls once
// its pads are sampled, and the top-level service of self-check snapshots.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct ReplayIdentity;

extern "C" {

// Fast-forward latched on by a replay (the host frame adds it to the player's).
extern int32_t g_manual_turbo_latched;

// At session start: the replay front end is reset and bound to this session,
// the self-check reads its settings.
void session_replay_begin(CPUState* cpu, const char* serial, const char* disc, const char* bios, const char* saves_root,
                          void (*exit_fn)(int status));
// The launcher's start-from choice of a save state: PSX_LOAD_SLOT (0..11) is
// queued as a slot load, served at the first frame. 1 when one was queued.
int session_load_slot_from_env(void);
// Once per host frame after the pads were sampled into SIO0.
void session_replay_frame(void);
// A save state (or anchor) replaced the machine.
void session_replay_note_state_loaded(void);
// The session loop stopped the scheduler: serve a waiting self-check; true when it should run on.
bool session_selfcheck_serve(CPUState* cpu);
void session_replay_shutdown(void);

void replay_host_osd(const char* text, int ms);
int replay_host_at_power_on(void);
int replay_host_request_anchor(void);
int replay_host_take_anchor(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask);
int replay_host_load_anchor(const uint8_t* image, size_t size);
int replay_host_take_load_result(void);
void replay_host_settings_capture(char* out, size_t size);
void replay_host_settings_apply(const char* text, char* names, size_t names_size);
void replay_host_settings_restore(void);
int replay_host_cards_capture(uint8_t* images, uint32_t* mask);
int replay_host_cards_install(const uint8_t* images, uint32_t mask);
void replay_host_cards_restore(void);
const uint8_t* replay_host_ram(void);
uint64_t replay_host_cycle(void);
int replay_host_state_digest(uint32_t out[4]);
const char* replay_host_can_record(void);
int replay_host_recording_input_contract(uint64_t* profile, char* msg, size_t msg_size);
void replay_host_boot_path(char* out, size_t size);
int replay_host_fast_forward(void);
void replay_host_set_fast_forward(int on);
[[noreturn]] void replay_host_exit(int code, const char* origin);
int replay_host_identity(ReplayIdentity* out, char* msg, size_t msg_size);
void replay_host_product(char* out, size_t size);

}  // extern "C"
