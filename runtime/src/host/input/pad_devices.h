// The local player's pad as port 1 presents it: whether its mode follows the
// guest's own switching, the profile asserted into SIO, and the motors' way
// back to the player's gamepad.
#pragma once
#include <cstdint>

#include "host/input/input_config.h"

// A physical controller of the desktop controller layer (its virtual pads carry the other product).
constexpr uint32_t VALVE_VENDOR = 0x28DE, VALVE_VIRTUAL_PRODUCT = 0x11FF;

// The title locks the pad's mode: the host keeps it and the guest's own switching is not followed.
extern bool g_controller_mode_locked;
bool live_pad_mode(int port);
int assert_sio_pad_profile(int port, bool force_connected);
// The SIO pad type a non-live player starts with: JogCon for a wheel, else by the mode.
int initial_pad_type(const PlayerInput& p, int mode);
// Two identical pads share one GUID: a device text "guid#n" names the n-th connected one.
// Cuts "#n" off guid (in place) and returns n (1 without it).
int pad_device_split_ordinal(char* guid);
// The SDL device index of the n-th connected controller with this GUID, or -1.
int pad_device_index_of(const char* guid, int ordinal);
// Which of the controllers with this GUID the one of this instance is (1 the first), 0 when not connected.
int pad_device_ordinal_of(const char* guid, int32_t instance);
// The instance of the n-th connected controller with this GUID, or -1.
int32_t pad_device_instance_of(const char* guid, int ordinal);
struct ViHaptics;
ViHaptics* pad_input_haptics();
void emit_controller_rumble(void* ctx, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms);
