// Pad input services for modules: a controller source that supplies port 1,
// a presentation policy (analog or digital), a pad transform that rewrites
// the finished frame, readers of the local sticks and of the digital pad.
// Every record starts with its own size, which is checked. Player 0 only.
#pragma once
#include <cstdint>

#include "host/input/input_config.h"
#include "psx_netplay.h"  // PsxNetPad
#include "psx_sio.h"

extern "C" {

// Declares the C records and calls through which a module supplies, judges or rewrites the pad on
// port 1, plus the host-side functions that apply them. Controller state comes in from a source
// callback, the policy settles the mode, and a transform receives the built frame together with
// the current output. PadExtOps joins these steps into one table of callbacks, which
// pad_ext_resolve takes to fill a single PsxNetPad. Button words are active low except in the
// digital reader's last_word.
typedef struct DEREviControllerState {
    uint32_t struct_size;  // 28
    uint32_t buttons;      // active low
    uint32_t lx, ly, rx, ry;
    uint32_t analog;
} DEREviControllerState;

typedef struct DEREviControllerPolicyRequest {
    uint32_t struct_size;  // 48
    uint32_t player, port, requested_mode, current_mode, stick_active, dpad_active, buttons;
    uint32_t lx, ly, rx, ry;
} DEREviControllerPolicyRequest;

typedef struct DEREviPadFrame {
    uint32_t struct_size;  // 44
    uint32_t port, buttons, lx, ly, rx, ry, type, host_flags, left_trigger, right_trigger;
} DEREviPadFrame;

typedef struct DEREviPadOutput {
    uint32_t struct_size;  // 40
    uint32_t buttons, type, lx, ly, rx, ry, negcon_i, negcon_ii, negcon_l;
} DEREviPadOutput;

typedef int (*DEREviPadTransformFn)(const DEREviPadFrame* frame, DEREviPadOutput* candidate,
                                    const DEREviPadOutput* current, DEREviPadOutput* out);

typedef struct DEREviPadTransform {
    uint32_t struct_size;  // 24
    uint32_t allowed_types;
    uint32_t initial_type;
    uint32_t reserved;
    // The pointer follows four 32-bit words, so the stated 24 bytes hold where pointers are 8
    // bytes wide.
    DEREviPadTransformFn transform;
} DEREviPadTransform;

typedef struct DEREviDigitalPadReader {
    // Four words (16 bytes), the 8-byte frame number and two arrays of 64 bytes make 152. The
    // frame number lands on offset 16, so no padding is added.
    uint32_t struct_size;  // 152
    uint32_t generation;
    uint32_t last_word;  // bit set = pressed
    uint32_t valid;
    uint64_t last_frame;
    uint32_t seen_counts[16];
    uint32_t pending[16];
} DEREviDigitalPadReader;

typedef int (*DEREviControllerSourceFn)(DEREviControllerState* state);

int psx_mod_set_controller_source(uint32_t player, DEREviControllerSourceFn source);
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);
int psx_mod_set_pad_transform(uint32_t player, const DEREviPadTransform* registration);
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);
int psx_mod_read_digital_pad(uint32_t player, DEREviDigitalPadReader* reader, uint16_t start_word, uint32_t* out);

}  // extern "C"

struct PadSources {
    bool device, keyboard, any_device;
};

// The pad-extension table that builds one port's frame; null slots are skipped.
struct PadExtOps {
    // pad_ext_default_ops fills this struct by position, so a slot moved or inserted here must
    // move there too. Its callbacks ignore user, which it sets to null.
    void* user;
    int (*guard_active)(void*);
    int (*capture_local)(void*, int port, PsxNetPad* out, int guard);
    int (*source_sample)(void*, int port, DEREviControllerState* out, int* released);
    void (*source_release)(void*, int port, PsxNetPad* out);
    // io is read as well as written: for a connected source the default callback keeps the buttons
    // already in it and takes only the sticks from the state.
    void (*source_resolve)(void*, int port, const DEREviControllerState*, int guard, PsxNetPad* io);
    void (*mouse_reset)(void*);
    void (*mouse_fold)(void*, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry);
    // The default callback sets flag 1 for an open gamepad, 2 for a left trigger axis and 4 for a
    // right one, with triggers scaled to 0..255.
    void (*host_extras)(void*, int port, uint32_t* flags, uint32_t* left_trigger, uint32_t* right_trigger);
    int (*pad_transform)(void*, int port, const DEREviPadFrame*, const DEREviPadOutput* current, DEREviPadOutput* out);
    int (*host_pad)(void*, int port, uint16_t* buttons, uint8_t sticks[4]);
};

int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out);

bool mod_controller_source_present(int player);
bool mod_controller_source_connected(int player);
void mod_controller_source_begin_frame();
void mod_controller_source_reset();
int mod_controller_source_sample(int player, DEREviControllerState* state, int* released);
// A negative result means that no transform fixes the type; live_pad_mode and initial_pad_type
// both test for that.
int mod_pad_transform_initial_type(int player);
bool mod_pad_transform_reset();
int mod_pad_transform_run(int player, const DEREviPadFrame* frame, const DEREviPadOutput* current,
                          DEREviPadOutput* out);
int controller_policy_resolve_mode(int port, int player, int requested, const PadSources& sources,
                                   const PlayerInput& record, uint16_t buttons, const uint8_t sticks[4]);
bool mod_controller_policy_installed(int port);
int32_t mod_controller_mode_override(int player);  // 1 or 2, -1 none
uint32_t mod_controller_policy_initial_mode(int port);
bool mod_controller_policy_config_capable(int port);
int digital_pad_reader_read(DEREviDigitalPadReader* reader, const PSXResolvedDigitalPad& pad, uint64_t frame,
                            uint16_t start_word, uint32_t* out);
