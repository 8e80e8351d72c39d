// What a module hands the states to keep its own data in a state image: the
// module fills the record, the states register it (psx_state.h) and write and
// read it as section 22.
#pragma once
#include <cstdint>

extern "C" {

struct DEREviSnapshotProvider {
    uint32_t version;
    uint32_t (*size)(void);
    int (*write)(uint8_t* dst, uint32_t size);
    int (*validate)(const uint8_t* data, uint32_t len);
    void (*read)(const uint8_t* data, uint32_t len);
    int (*ready)(void);
};

}  // extern "C"
