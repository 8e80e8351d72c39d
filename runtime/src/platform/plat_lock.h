// Exclusive advisory locks on files, held for the life of the process or
// until released. The file itself is left in place: deleting a lock file on
// release would let a third process lock a new file while a second still
// waits on the old one.
#pragma once

enum : int {
    PLAT_LOCK_ERROR = -1,
    PLAT_LOCK_BUSY = -2,  // another process holds it
};

// A handle >= 0 on success (the file is created if missing, never inherited
// by child processes), PLAT_LOCK_BUSY or PLAT_LOCK_ERROR.
int plat_lock_try_exclusive(const char* path);
void plat_lock_release(int handle);
