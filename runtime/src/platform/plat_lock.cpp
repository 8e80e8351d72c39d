/*
 * Takes a whole-file flock without waiting; the open descriptor is itself the handle, so the lock
 * lasts until that descriptor closes.
 */
#include "platform/plat_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int plat_lock_try_exclusive(const char* path) {
    if (!path || !*path) return PLAT_LOCK_ERROR;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return PLAT_LOCK_ERROR;
    int rc;
    do { rc = ::flock(fd, LOCK_EX | LOCK_NB); } while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;
    // close may overwrite errno, so flock's reason is kept first.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? PLAT_LOCK_BUSY : PLAT_LOCK_ERROR;
}

void plat_lock_release(int handle) {
    if (handle >= 0) ::close(handle);  // closing drops the lock
}
