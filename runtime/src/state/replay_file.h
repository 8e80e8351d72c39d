// Input replay files ("PSXVTI3"/"PSXVTI4"): header, extension entries and one
// record per guest frame. Format code only; it keeps no state between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t REPLAY_MAX_FRAMES = 1000000u;
constexpr uint32_t REPLAY_MAX_EXTENSION = 16777216u;
constexpr uint32_t REPLAY_MAX_STEPS = 65536u;
constexpr uint32_t REPLAY_CARD_BYTES = 131072u;
constexpr uint32_t REPLAY_CHECKPOINT_BYTES = 4144u;
constexpr uint32_t REPLAY_CHECKPOINT_PAGES = 512u;
constexpr uint32_t REPLAY_CHECKPOINT_RAM = REPLAY_CHECKPOINT_PAGES * 4096u;
constexpr uint32_t REPLAY_MAX_CODE_LOG = 4194304u;

struct ReplayIdentity {
    char build[128];
    char serial[128];
    char bios[128];
    char boot_mode[128];
    uint8_t digest_kind;  // 1 cue sheet with its tracks, 2 one image file
    uint8_t digest[32];
};

// One recorded frame as the session keeps it (sticks pairwise swapped).
struct ReplayFrameEntry {
    uint16_t buttons;
    uint8_t sticks[4];
    uint16_t zero;
    int32_t mouse_x, mouse_y;
};

// Run of identical consecutive frames.
struct ReplayStep {
    uint32_t count;
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t flag;
    int32_t mouse_x, mouse_y;
};

struct ReplayCheckpoint {
    uint32_t frame;
    uint64_t cycle;
    uint8_t ram_sha256[32];
    uint64_t page_hash[REPLAY_CHECKPOINT_PAGES];
};

struct ReplayDigestRecord {
    uint32_t frame, core, av, aux, ext;
};

struct ReplayParts {
    const ReplayIdentity* identity = nullptr;
    const ReplayFrameEntry* frames = nullptr;
    uint32_t frame_count = 0;
    const ReplayCheckpoint* end = nullptr;
    const uint8_t* anchor = nullptr;
    size_t anchor_size = 0;
    bool power_on = false;
    const uint8_t* cards = nullptr;  // present cards back to back, card 1 first
    uint32_t card_mask = 0;
    const char* settings = nullptr;
    const char* product = nullptr;
    const char* code_set = nullptr;
    const char* code_log = nullptr;
    size_t code_log_len = 0;
    const char* name = nullptr;
    const ReplayDigestRecord* digests = nullptr;
    uint32_t digest_count = 0;
    const uint32_t* thumbnail = nullptr;
    uint16_t thumb_w = 0, thumb_h = 0;
};

struct ReplayContents {
    uint32_t version;
    uint32_t frame_count;
    uint32_t step_count;
    ReplayIdentity identity;
    ReplayCheckpoint end;
    bool anchor_present;
    uint64_t anchor_offset, anchor_len;
    char settings[4097];
    uint32_t digest_count;
    uint64_t digest_offset;
    uint16_t thumb_w, thumb_h;
    uint64_t thumb_offset;
    char name[97];
    bool power_on;
    bool cards_present;
    uint32_t card_mask;
    uint64_t cards_offset;
    char product[1025];
    char code_set[4097];
    uint64_t code_log_offset, code_log_len;
};

// Null on success, else the reason. The stream stays open.
const char* replay_file_write(std::FILE* f, const ReplayParts* parts);
// Null on success, else the reason; contents are filled only on success.
const char* replay_file_read(std::FILE* f, ReplayContents* contents, ReplayStep* steps, size_t capacity);
// Checkpoint of the first 2 MiB of main RAM and the cycle counter.
void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out);
int replay_file_name_ok(const char* name, size_t len);
uint32_t replay_file_le32(const uint8_t* p);
