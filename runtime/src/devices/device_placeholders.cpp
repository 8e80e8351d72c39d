// Register-level placeholders for the devices whose emulation has not been
// built yet: every register reads 0, writes are dropped, and each access is
// counted so diagnostics can tell a guest that talks to them.
#include "psx_devices.h"

namespace {
struct PlaceholderState {
    uint64_t accesses[PSX_PH_COUNT];
};
PlaceholderState s_ph;

inline void count(int d) { ++s_ph.accesses[d]; }
}  // namespace

extern "C" {


uint64_t psx_placeholder_access_count(int device) {
    return (device >= 0 && device < PSX_PH_COUNT) ? s_ph.accesses[device] : 0;
}

}  // extern "C"
