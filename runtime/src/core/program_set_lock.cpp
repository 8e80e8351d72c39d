// Program-set lock: held until the process ends, so a crash frees it too.
#include "psx_program_set_lock.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_lock.h"

namespace {

constexpr const char* LOCK_NAME = ".program-set.lock";

struct HeldLock {
    std::string path;
    int handle;
};

// Each entry stays here until release_all, which keeps its handle for the later release and lets a
// repeated acquire be recognised.
std::vector<HeldLock> s_locks;

}  // namespace

extern "C" {

// Gives 1 when the lock is held, 0 when the platform reports it busy, and -1 for a null, empty or
// overlong folder or another platform failure.
int psx_program_set_lock_acquire(const char* folder) {
    if (!folder || !*folder) return -1;
    const size_t len = std::strlen(folder);
    if (len > PSX_PROGRAM_SET_FOLDER_MAX) return -1;
    std::string path(folder, len);
    if (path.back() != '/') path += '/';
    path += LOCK_NAME;
    // The match is on text: "a" and "a/" both become "a/.program-set.lock", but "./a" counts as a
    // different path.
    for (const HeldLock& h : s_locks)
        if (h.path == path) return 1;
    const int handle = plat_lock_try_exclusive(path.c_str());
    if (handle == PLAT_LOCK_BUSY) return 0;
    if (handle < 0) return -1;
    s_locks.push_back({path, handle});
    return 1;
}

void psx_program_set_lock_release_all(void) {
    for (const HeldLock& h : s_locks) plat_lock_release(h.handle);
    s_locks.clear();
}

}  // extern "C"
