// Crash-safe file writer: the bytes go to a temporary file beside the target,
// are flushed to the disk and then renamed over the target in one step, so a
// reader sees either the old file whole or the new file whole.
// Paths are UTF-8; results are 1 for success and 0 for failure.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <string>
#include <string_view>
extern "C" {
#endif

typedef struct vantro_atomic_file vantro_atomic_file;

// Replace mode: publishing renames over an existing target.
vantro_atomic_file* vantro_atomic_file_begin(const char* path, uint64_t max_bytes);
// Create mode: publishing fails when the target exists by then.
vantro_atomic_file* vantro_atomic_file_begin_create(const char* path, uint64_t max_bytes);
// Appends len bytes; more than max_bytes in total sets the sticky error flag.
int vantro_atomic_file_write(vantro_atomic_file* file, const void* data, size_t len);
int vantro_atomic_file_flush(vantro_atomic_file* file);
// The buffered stream behind a replace or create handle, for writers that
// format as they go (fprintf); null in exclusive mode. Bytes written through
// it are not counted against max_bytes; a stream error fails the commit.
FILE* vantro_atomic_file_stream(vantro_atomic_file* file);
// Makes the data durable and publishes it. Always frees the handle; on
// failure the target is as it was, the temporary file is gone and errno holds
// the cause (ENOSPC, EIO, ...). A folder that cannot be synced after the new
// file is in place is said on standard error, not failed.
int vantro_atomic_file_commit(vantro_atomic_file* file);
// Gives up, removes the temporary file and frees the handle; null is ignored.
void vantro_atomic_file_abort(vantro_atomic_file* file);

// One-call forms: replace, create, and exclusive creation of the target
// itself (written in place, refused when the target exists).
int vantro_atomic_file_store(const char* path, const void* data, size_t len);
int vantro_atomic_file_create(const char* path, const void* data, size_t len);
int vantro_file_create_exclusive(const char* path, const void* data, size_t len);

// Removes from folder the temporary files this writer names
// ("<name>.tmp-<pid>-<handle>-<n>") whose process has ended: what a run
// killed mid-write left. Links, folders and other names are left alone; the
// count removed is returned and each name is handed to on_removed when given.
int vantro_atomic_file_sweep_stale(const char* folder, void (*on_removed)(const char* path, void* user), void* user);
// The same for the temporaries of the one target path.
int vantro_atomic_file_sweep_stale_of(const char* path, void (*on_removed)(const char* path, void* user), void* user);

#ifdef __cplusplus
}

namespace psx {
// Replaces the file at path with bytes. On failure returns false and sets
// *err (when given) to "destination has no filename" or
// "atomic file publication failed".
bool atomic_write_file(const std::string& path, std::string_view bytes, std::string* err);

// A crash-safe replacement written through a stream as it is formatted;
// nothing is published unless commit() succeeds.
class AtomicFileStream {
  public:
    explicit AtomicFileStream(const char* path) : f_(path ? vantro_atomic_file_begin(path, UINT64_MAX) : nullptr) {}
    ~AtomicFileStream() { vantro_atomic_file_abort(f_); }
    AtomicFileStream(const AtomicFileStream&) = delete;
    AtomicFileStream& operator=(const AtomicFileStream&) = delete;
    FILE* get() const { return vantro_atomic_file_stream(f_); }
    bool commit() {
        vantro_atomic_file* f = f_;
        f_ = nullptr;
        return vantro_atomic_file_commit(f) == 1;
    }

  private:
    vantro_atomic_file* f_;
};
}  // namespace psx
#endif
