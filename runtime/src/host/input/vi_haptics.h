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
    int32_t id;             // 0 is reserved for none
    uint32_t buttons;       // bit n = button n + 1 of a binding code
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
