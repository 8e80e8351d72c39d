/*
 * Wraps POSIX file calls for two paths, reading an existing regular file and publishing a new one.
 * A writer creates a file, fills it with the write loop, syncs and closes it, renames it into
 * place and then syncs the parent folder. The data sync has to come before the rename, or a power
 * cut could leave the final name on incomplete content. Readers pass through one open routine that
 * checks the file type, and the stream form wraps its descriptor. No state is kept between calls,
 * and a descriptor handed out is the caller's to close.
 */
#include "platform/plat_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "common/log.h"

// The descriptor is stored only on success, so a caller's initial value survives a failure.
int plat_file_create_new(const char* path, int* fd_out) {
    for (;;) {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *fd_out = fd;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

const char* plat_file_kind_text(unsigned mode) {
    // The mask drops the permission bits: mode 0100644 becomes 0100000, which is S_IFREG.
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "a special file";
    }
}

int plat_file_open_read(const char* path, int* fd_out, const char** refusal) {
    // Cleared before any return, so a non-null refusal tells a refused file type from an EINVAL of
    // the open itself.
    if (refusal) *refusal = nullptr;
    if (!path || !*path) return ENOENT;
    int fd;
    // Non-blocking so a FIFO with no writer cannot hold the open; the type is
    // checked on what was opened, not on a name that could change meanwhile.
    for (;;) {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EINTR) return errno;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (refusal) *refusal = plat_file_kind_text(st.st_mode);
        else PSX_I(MAIN, "%s\n", plat_file_refusal_line(path, plat_file_kind_text(st.st_mode)).c_str());
        return EINVAL;
    }
    // The flag was needed only for the open; later reads get an ordinary blocking descriptor.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *fd_out = fd;
    return 0;
}

std::FILE* plat_file_fopen_read(const char* path, const char** refusal) {
    int fd = -1;
    const int err = plat_file_open_read(path, &fd, refusal);
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    // A successful fdopen makes the stream own the descriptor, so fclose closes it. After a
    // failure it is still ours to close here.
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

std::FILE* plat_file_fopen_log(const char* path, bool append) {
    if (!path || !*path) return nullptr;
    int fd;
    if (append) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat st;
        // A link count above one means the file has another name, through which appended lines
        // would also show up elsewhere.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1)) {
            ::close(fd);
            errno = EINVAL;
            return nullptr;
        }
    } else {
        // Whatever has the name (a link included) is replaced by a new file.
        ::unlink(path);
        // The unlink result is not checked: if the old name is still there, O_EXCL makes this open
        // fail instead of reusing it.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f) ::close(fd);
    return f;
}

std::string plat_file_refusal_line(const char* path, const char* refusal) {
    // The settings file's form: what is there is named, then why it was not read.
    return std::string(path ? path : "") + " not read: it is " + (refusal ? refusal : "a special file") +
        ", not a regular file";
}

int plat_file_write_all(int fd, const void* data, size_t len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this exit a write that makes no progress would loop forever.
        if (n == 0) return EIO;
        // After a short write of 4 out of 10 bytes, p moves on by 4 and the next pass asks for the
        // remaining 6.
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int plat_file_read_some(int fd, void* data, size_t len, size_t* got) {
    unsigned char* p = static_cast<unsigned char*>(data);
    size_t total = 0;
    while (total < len) {
        ssize_t n = ::read(fd, p + total, len - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            *got = total;
            return errno;
        }
        // Zero is the end of the file, so success with *got below len means nothing more was
        // there.
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *got = total;
    return 0;
}

int plat_file_sync(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int plat_file_close(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

int plat_file_copy_mode(int fd, const char* other_path) {
    struct stat st;
    // With no earlier file to copy from, the new file keeps the mode it was created with.
    if (::stat(other_path, &st) != 0) return errno == ENOENT ? 0 : errno;
    // Permission bits only: a set-id bit is never carried onto a new file.
    if (::fchmod(fd, st.st_mode & 0777) != 0) return errno;
    return 0;
}

int plat_file_rename_replace(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

int plat_file_rename_noreplace(const char* from, const char* to, bool* from_left) {
    *from_left = false;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors suggest the flag or the call is unsupported; others, EEXIST included,
    // are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link() refuses an existing target just as atomically.
    if (::link(from, to) != 0) return errno;
    // The target is already in place, so this still counts as success; both names then refer to
    // the same file.
    if (::unlink(from) != 0) *from_left = true;
    return 0;
}

int plat_file_sync_parent_dir(const char* path) {
    // The folder is cut from the text of the path: "a/b.txt" gives "a", "/b.txt" gives "/" and
    // "b.txt" gives ".".
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) dir = ".";
    else if (slash == 0) dir = "/";
    else dir.resize(slash);
    int fd;
    for (;;) {
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EINTR) return errno;
    }
    int rc = plat_file_sync(fd);
    ::close(fd);
    return rc == EINVAL ? 0 : rc;
}

// Removes the name itself: a symbolic link goes while its target stays.
int plat_file_remove(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

bool plat_file_is_regular(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
