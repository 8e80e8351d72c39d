// The card service the Memory Card Manager talks to: two card drafts edited
// in memory, numbered requests, and a snapshot of each slot after every one.
// Disk files change only when a draft is saved, after it was checked and the
// file it replaces was backed up into two folders.
#pragma once
#include <stdint.h>

extern "C" {

enum VantroCardOp {
    CARD_OP_OPEN = 0,
    CARD_OP_DISCARD = 1,
    CARD_OP_COPY = 2,
    CARD_OP_DELETE = 3,
    CARD_OP_IMPORT = 4,
    CARD_OP_EXPORT = 5,
    CARD_OP_SAVE = 6,
    CARD_OP_SAVE_AS = 7,
    CARD_OP_BACKUP_PRIMARY = 8,
    CARD_OP_BACKUP_SECONDARY = 9,
};

struct CardRequest {
    int32_t op;
    int32_t slot;
    int32_t target;
    int32_t flag;
    uint64_t value;
    uint64_t revision;
    const char* path;
};

struct CardSaveEntry {
    const char* file_name;
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title;
    uint64_t size;
    uint32_t block_count;
    uint32_t icon_frame_count;
    uint32_t icons[3][256];
};

struct CardSnapshot {
    const char* path;
    const char* reason;
    const char* message;
    int32_t loaded, formatted, structure_ok, writable, dirty;
    int32_t free_blocks;
    uint16_t used_mask;
    uint64_t revision;
    uint64_t save_count;
    const CardSaveEntry* saves;
};

struct CardServiceApi {
    int32_t version;  // 1
    void* (*create)(void);
    void (*destroy)(void* service);
    const CardSnapshot* (*snapshot)(void* service, int32_t slot);
    int32_t (*command)(void* service, const CardRequest* request, char* error, int32_t error_size);
    const char* (*backup_folder)(void* service, int32_t index);
};

// The service over the card image files the runtime reads.
const CardServiceApi* vantro_card_service_api(void);

}  // extern "C"
