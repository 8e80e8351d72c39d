// The haptics router (rumble from emulated ports combined per host device,
// sent once per frame, with a stop when motors fall silent or a device goes)
// and the binding source test of the input core.
#pragma once
#include <cstdint>

extern "C" {

constexpr uint32_t VI_MAX_PORTS = 8;

// A host device's state as the binding test reads it.
#pragma pack(push, 1)
typedef struct ViDeviceState {
    int32_t id;        // 0 is reserved for none
    uint32_t buttons;  // bit n = button n + 1 of a binding code
    char name[64];
    char identity[40];
    char path[128];
    int16_t axes[6];
    uint8_t reserved[8];
} ViDeviceState;
#pragma pack(pop)

typedef void (*ViRumbleFn)(void* user, uint32_t device, uint16_t low, uint16_t high, uint32_t duration);
typedef struct ViHaptics ViHaptics;

// Duration in the low half, refresh interval in the high half.
ViHaptics* vi_haptics_create(uint32_t ports, uint64_t duration_and_refresh);
void vi_haptics_destroy(ViHaptics* h);
void vi_haptics_set(ViHaptics* h, uint32_t port, uint32_t source, uint16_t low, uint16_t high, uint32_t mode,
                    uint64_t start, uint64_t duration);
void vi_haptics_route(ViHaptics* h, uint32_t port, uint32_t device);
void vi_haptics_values(const ViHaptics* h, uint32_t port, uint32_t frame, uint64_t time, uint16_t* low, uint16_t* high);
void vi_haptics_release_device(ViHaptics* h, uint32_t device, ViRumbleFn fn, void* user);
uint32_t vi_haptics_tick(ViHaptics* h, uint32_t frame, uint64_t time, ViRumbleFn fn, void* user);

int vi_binding_held(const ViDeviceState* state, uint32_t code, int32_t threshold);

}  // extern "C"

// --- the device registry: players with keyboard and gamepad bindings, the
// connected devices, assignment and reconnection by identity, sampling,
// rest tests and rebinding capture. ---
extern "C" {

constexpr uint32_t VI_MAX_PLAYERS = 8, VI_MAX_BUTTONS = 24, VI_MAX_DEVICES = 8;

#pragma pack(push, 1)
typedef struct vi_player_config {
    uint32_t kind;       // bit 0 keyboard, bit 1 gamepad
    uint32_t dead_zone;  // percent, 0..100
    uint32_t pad_codes[VI_MAX_BUTTONS];
    uint16_t key_codes[VI_MAX_BUTTONS];
    char identity[40];
    char path[128];
    char label[64];
    uint32_t custom_label;
} vi_player_config;
#pragma pack(pop)

typedef int (*ViCommitCheck)(void* user, const vi_player_config* proposed, uint32_t players);
typedef struct vi_registry vi_registry;

vi_registry* vi_create(uint32_t players, uint32_t buttons, ViCommitCheck check, void* user);
void vi_destroy(vi_registry* r);
void vi_update(vi_registry* r, const ViDeviceState* devices, uint32_t count, const uint8_t* keys, uint32_t keys_len);
uint32_t vi_devices(const vi_registry* r, ViDeviceState* out, uint32_t capacity);
int vi_device_label(const vi_registry* r, int32_t device, char* buf, uint32_t size);
int vi_assign(vi_registry* r, uint32_t player, uint32_t kind, int32_t device);
int vi_configure(vi_registry* r, uint32_t player, const vi_player_config* cfg);
int vi_get_player(const vi_registry* r, uint32_t player, vi_player_config* out);
int vi_restore(vi_registry* r, const vi_player_config* cfgs, uint32_t count);
int vi_connected(const vi_registry* r, uint32_t player);
const char* vi_player_label(const vi_registry* r, uint32_t player);
uint32_t vi_sample(const vi_registry* r, uint32_t player);
void vi_gameplay_blocked(vi_registry* r, int flag);
int vi_at_rest(const vi_registry* r, uint32_t player);
int vi_capture_begin(vi_registry* r, uint32_t player);
uint32_t vi_capture_poll(vi_registry* r, uint32_t player);
uint8_t vi_axis_u8(int32_t value, uint32_t dead_zone, int mode);
uint32_t vi_axis_half(int32_t value, uint32_t dead_zone);

}  // extern "C"
