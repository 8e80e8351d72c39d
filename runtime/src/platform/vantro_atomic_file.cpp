#include "vantro_atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "platform/plat_file.h"
#include "platform/plat_path.h"
#include "platform/plat_proc.h"
#include "common/log.h"

namespace {

enum AtomicMode : int { kModeReplace = 0, kModeCreate = 1, kModeExclusive = 2 };

// Sixteen names per process and handle: a crash can leave stale temporary
// files behind, and a few of them must not block the next save.
constexpr unsigned kTempAttempts = 16;
// Room beyond the target's length for ".tmp-<pid>-<address>-<counter>".
constexpr size_t kTempExtra = 64;

}  // namespace

struct vantro_atomic_file {
    FILE* stream;           // modes 0 and 1: buffered writer over fd
    int fd;                 // -1 once closed
    std::string full_path;  // the target, absolute
    std::string temp_name;  // mode 2: the target itself
    uint64_t max_bytes;
    uint64_t written;
    int failed;
    int error;       // errno of the first failure, handed to the caller in errno
    int temp_owned;  // the temporary file exists and must go unless published
    int mode;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
static bool atomic_utf8_valid(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned c = *p;
        int extra;
        unsigned min;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            c &= 0x07;
        } else return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    return true;
}

static void atomic_close_files(vantro_atomic_file* f) {
    if (f->stream) {
        std::fclose(f->stream);  // also closes fd
        f->stream = nullptr;
        f->fd = -1;
    } else if (f->fd >= 0) {
        plat_file_close(f->fd);
        f->fd = -1;
    }
}

// Marks the handle failed, keeping the first cause.
static void atomic_fail(vantro_atomic_file* f, int err) {
    if (!f->error) f->error = err ? err : EIO;
    f->failed = 1;
}

extern "C" void vantro_atomic_file_abort(vantro_atomic_file* f) {
    if (!f) return;
    const int err = f->error ? f->error : errno;  // the cleanup must not hide why the write failed
    atomic_close_files(f);
    if (f->temp_owned) plat_file_remove(f->temp_name.c_str());
    delete f;
    errno = err;
}

// Creates temp_name exclusively and wraps it in a stream for modes 0 and 1.
static bool atomic_open_exclusive(vantro_atomic_file* f) {
    int fd = -1;
    int err = plat_file_create_new(f->temp_name.c_str(), &fd);
    if (err != 0) {
        errno = err;  // the caller retries only on EEXIST; others say why the save failed
        return false;
    }
    f->fd = fd;
    if (f->mode == kModeExclusive) return true;
    f->temp_owned = 1;
    f->stream = fdopen(fd, "wb");
    if (!f->stream) {
        errno = EIO;
        return false;
    }
    return true;
}

static vantro_atomic_file* atomic_begin(const char* path, uint64_t max_bytes, int mode) {
    if (!path || !*path) return nullptr;
    size_t len = std::strlen(path);
    if (len > std::numeric_limits<size_t>::max() - kTempExtra) return nullptr;
    if (!atomic_utf8_valid(path)) return nullptr;

    vantro_atomic_file* f = new (std::nothrow) vantro_atomic_file{};
    if (!f) return nullptr;
    f->fd = -1;
    f->max_bytes = max_bytes;
    f->mode = mode;
    try {
        if (!plat_path_absolute(path, &f->full_path) || f->full_path.empty()) {
            vantro_atomic_file_abort(f);
            return nullptr;
        }
        if (mode == kModeExclusive) {
            f->temp_name = f->full_path;
            if (atomic_open_exclusive(f)) return f;
            vantro_atomic_file_abort(f);
            return nullptr;
        }
        // The pid keeps processes apart, the handle address keeps handles of
        // one process apart, and O_EXCL makes any remaining clash a retry.
        std::string buf(f->full_path.size() + kTempExtra, '\0');
        for (unsigned i = 0; i < kTempAttempts; ++i) {
            int n = std::snprintf(buf.data(), buf.size(), "%s.tmp-%lu-%p-%u", f->full_path.c_str(), plat_proc_id(),
                                  static_cast<void*>(f), i);
            if (n < 0) break;
            f->temp_name.assign(buf.c_str());
            if (atomic_open_exclusive(f)) return f;
            if (f->temp_owned || errno != EEXIST) break;
        }
    } catch (const std::bad_alloc&) {}
    vantro_atomic_file_abort(f);
    return nullptr;
}

extern "C" vantro_atomic_file* vantro_atomic_file_begin(const char* path, uint64_t max_bytes) {
    return atomic_begin(path, max_bytes, kModeReplace);
}

extern "C" vantro_atomic_file* vantro_atomic_file_begin_create(const char* path, uint64_t max_bytes) {
    return atomic_begin(path, max_bytes, kModeCreate);
}

extern "C" int vantro_atomic_file_write(vantro_atomic_file* f, const void* data, size_t len) {
    if (!f || f->failed) return 0;
    if ((!data && len != 0) || len > f->max_bytes - f->written) {
        atomic_fail(f, EFBIG);
        return 0;
    }
    if (len == 0) return 1;
    bool ok;
    errno = 0;
    if (f->mode == kModeExclusive) ok = f->fd >= 0 && plat_file_write_all(f->fd, data, len) == 0;
    else ok = f->stream && std::fwrite(data, 1, len, f->stream) == len;
    if (!ok) {
        atomic_fail(f, errno);
        return 0;
    }
    f->written += len;
    return 1;
}

extern "C" int vantro_atomic_file_flush(vantro_atomic_file* f) {
    if (!f || f->failed) return 0;
    errno = 0;
    if (f->stream && (std::fflush(f->stream) != 0 || std::ferror(f->stream))) {
        atomic_fail(f, errno);
        return 0;
    }
    return 1;
}

extern "C" FILE* vantro_atomic_file_stream(vantro_atomic_file* f) { return f ? f->stream : nullptr; }

extern "C" int vantro_atomic_file_commit(vantro_atomic_file* f) {
    if (!f) return 0;
    const auto failed = [f](int err) {
        atomic_fail(f, err);
        return false;
    };
    bool ok = !f->failed;
    errno = 0;
    if (ok && f->stream && (std::fflush(f->stream) != 0 || std::ferror(f->stream))) ok = failed(errno);
    // Data durable before the rename, or a power cut could publish a hole.
    int err = 0;
    if (ok && (f->fd < 0 || (err = plat_file_sync(f->fd)) != 0)) ok = failed(err);
    // Replacing keeps the old file's permission bits: a 0600 save stays 0600.
    if (ok && f->mode == kModeReplace && (err = plat_file_copy_mode(f->fd, f->full_path.c_str())) != 0)
        ok = failed(err);
    if (f->stream) {
        errno = 0;
        if (std::fclose(f->stream) != 0 && ok) ok = failed(errno);
        f->stream = nullptr;
        f->fd = -1;
    } else if (f->fd >= 0) {
        if ((err = plat_file_close(f->fd)) != 0 && ok) ok = failed(err);
        f->fd = -1;
    }
    if (ok && f->mode != kModeExclusive) {
        if (f->mode == kModeReplace) {
            err = plat_file_rename_replace(f->temp_name.c_str(), f->full_path.c_str());
            if (err == 0) f->temp_owned = 0;
        } else {
            bool temp_left = false;
            err = plat_file_rename_noreplace(f->temp_name.c_str(), f->full_path.c_str(), &temp_left);
            if (err == 0 && !temp_left) f->temp_owned = 0;
        }
        if (err != 0) ok = failed(err);
    }
    // The new name should survive a power cut too; when the folder cannot be
    // synced the new file is in place all the same, so that is said, not failed.
    if (ok && (err = plat_file_sync_parent_dir(f->full_path.c_str())) != 0)
        PSX_E(MAIN, "%s is written, but its folder could not be synced (%s): a power cut now could lose it\n",
              f->full_path.c_str(), std::strerror(err));
    vantro_atomic_file_abort(f);
    if (ok) errno = 0;
    return ok ? 1 : 0;
}

static int atomic_store(int mode, const char* path, const void* data, size_t len) {
    if (!data && len != 0) return 0;
    vantro_atomic_file* f = atomic_begin(path, len, mode);
    if (!f) return 0;
    if (!vantro_atomic_file_write(f, data, len)) {
        vantro_atomic_file_abort(f);
        return 0;
    }
    return vantro_atomic_file_commit(f);
}

extern "C" int vantro_atomic_file_store(const char* path, const void* data, size_t len) {
    return atomic_store(kModeReplace, path, data, len);
}

extern "C" int vantro_atomic_file_create(const char* path, const void* data, size_t len) {
    return atomic_store(kModeCreate, path, data, len);
}

extern "C" int vantro_file_create_exclusive(const char* path, const void* data, size_t len) {
    return atomic_store(kModeExclusive, path, data, len);
}

// The pid of a name this writer gives its temporaries, or 0 for any other name.
static unsigned long atomic_temp_pid(const char* name) {
    const char* t = std::strstr(name, ".tmp-");
    if (!t || t == name) return 0;
    for (const char* n; (n = std::strstr(t + 1, ".tmp-"));) t = n;
    const char* p = t + 5;
    unsigned long pid = 0;
    const char* d = p;
    while (*d >= '0' && *d <= '9' && d - p < 10) pid = pid * 10 + unsigned(*d++ - '0');
    if (d == p || *d != '-') return 0;
    const char* handle = d + 1;
    const char* dash = std::strchr(handle, '-');
    if (!dash || dash == handle || std::strchr(dash + 1, '-')) return 0;
    for (const char* h = handle; h < dash; ++h)
        if (!std::isalnum(static_cast<unsigned char>(*h))) return 0;
    const char* c = dash + 1;
    if (!*c) return 0;
    for (; *c; ++c)
        if (*c < '0' || *c > '9') return 0;
    return pid;
}

// The sweep; of one target's temporaries only when base is given.
static int atomic_sweep(const char* folder, const std::string* base, void (*on_removed)(const char*, void*),
                        void* user) {
    if (!folder || !*folder) return 0;
    const int dfd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return 0;
    }
    int removed = 0;
    const unsigned long self = plat_proc_id();
    while (const dirent* e = ::readdir(d)) {
        if (base && std::strncmp(e->d_name, (*base + ".tmp-").c_str(), base->size() + 5) != 0) continue;
        const unsigned long pid = atomic_temp_pid(e->d_name);
        if (pid == 0 || pid == self || plat_proc_alive(pid)) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dfd, e->d_name, 0) != 0) continue;
        ++removed;
        if (on_removed) {
            const std::string path = std::string(folder) + "/" + e->d_name;
            on_removed(path.c_str(), user);
        }
    }
    ::closedir(d);
    return removed;
}

extern "C" int vantro_atomic_file_sweep_stale(const char* folder, void (*on_removed)(const char*, void*), void* user) {
    return atomic_sweep(folder, nullptr, on_removed, user);
}

extern "C" int vantro_atomic_file_sweep_stale_of(const char* path, void (*on_removed)(const char*, void*), void* user) {
    std::string full;
    if (!path || !*path || !plat_path_absolute(path, &full)) return 0;
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= full.size()) return 0;
    const std::string base = full.substr(slash + 1);
    return atomic_sweep(slash ? full.substr(0, slash).c_str() : "/", &base, on_removed, user);
}

namespace psx {

bool atomic_write_file(const std::string& path, std::string_view bytes, std::string* err) {
    if (path.empty() || std::filesystem::path(path).filename().empty()) {
        if (err) *err = "destination has no filename";
        return false;
    }
    if (!vantro_atomic_file_store(path.c_str(), bytes.data(), bytes.size())) {
        if (err) *err = "atomic file publication failed";
        return false;
    }
    return true;
}

}  // namespace psx
