// Save-state slots 0..11 and the quick slot 12, per game, disc, BIOS and mod
// plan. Requests only record what is wanted; savestate_poll serves them at a
// safe resume PC between guest instructions. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

struct CPUState;

extern "C" {

constexpr int SAVESTATE_QUICK_SLOT = 12;

struct SavestateStatus {
    uint32_t generation;
    int32_t pending, last_ok, last_op, last_slot;
};

void savestate_bios_token_for_image(const char* image_name, int builtin, char* buf, size_t size);
void savestate_set_disc_scope(int disc);
int savestate_disc_scope(void);
void savestate_set_disc_roster(const int* discs, int count);
void savestate_set_cross_disc(int flag);
int savestate_set_content_scope(const char* text);
// The disc's identity (its serial, else its digest) in every slot's name, so
// discs whose programs start at one address keep their own slots; 0 for none.
int savestate_set_disc_identity(const char* text);
void savestate_set_title_blocked(int flag);
int savestate_title_blocked(void);
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t diraruvo_wordsum);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_diraruvo_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

int savestate_slot_path(int slot, char* buf, size_t size);
int savestate_slot_disc(int slot);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t* out);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
int savestate_slot_compatible(int slot, char* reason, size_t size);
int savestate_read_slot(int slot, uint8_t** out, size_t* out_len);
int savestate_write_slot(int slot, const uint8_t* data, size_t size);

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* image, size_t size);
int savestate_request_load_blob_quiet(const uint8_t* image, size_t size);
int savestate_request_load_file_quiet(const char* path);
// Replay anchors: a slot-0 save request whose image is kept and loaded back
// at once. take: 0 not ready, -1 once after a failure, 1 with the image
// (the caller's, free()) and the two 128 KiB card images with their mask.
int savestate_request_anchor(void);
int savestate_take_anchor(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask);
int savestate_pending(void);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
void savestate_get_status(SavestateStatus* out);
// Serves the queue at a safe point. A successful load resumes the guest
// through the scheduler's top level when one is running (it does not return
// then); otherwise it returns with the context loaded.
void savestate_poll(CPUState* ctx, uint32_t hint_pc);
uint32_t savestate_resolve_resume_pc(const CPUState* ctx, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);
extern int32_t g_psx_savestate_pending;

// Host hooks (all optional): outcome notices and the load of a new machine.
struct SavestateFrontend {
    void (*notify)(int op, int slot, int ok);
    void (*refused)(int op, int slot, const char* text);
    void (*loaded)(void);
    // 1 when the scheduler's top level may be resumed after a load.
    int (*can_resume)(void);
};
void savestate_set_frontend(const SavestateFrontend* fe);
// Tests only: back to the unconfigured start.
void savestate_reset_for_tests(void);

}  // extern "C"

class JsonWriter;
// The slots' state as members of w's open object.
void savestate_status_json(JsonWriter& w);
