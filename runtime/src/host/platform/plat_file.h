// Files on POSIX: exclusive creation, durable flushes and the renames that
// publish a finished file. Every call retries EINTR and answers 0 on success
// or the errno value of the failure.
#pragma once
#include <cstddef>
#include <cstdint>

// open(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); EEXIST when the name is taken.
int plat_file_create_new(const char* path, int* fd_out);
// Opens an existing file for reading (O_RDONLY | O_CLOEXEC).
int plat_file_open_read(const char* path, int* fd_out);
// Writes all len bytes, looping over short writes.
int plat_file_write_all(int fd, const void* data, size_t len);
// Reads up to len bytes (fewer only at the end of the file); *got receives the count.
int plat_file_read_some(int fd, void* data, size_t len, size_t* got);
int plat_file_sync(int fd);
int plat_file_close(int fd);
// Gives the file behind fd the permission bits of an existing file at
// other_path; an absent other_path is not an error.
int plat_file_copy_mode(int fd, const char* other_path);
// rename() over an existing target.
int plat_file_rename_replace(const char* from, const char* to);
// Rename that refuses an existing target (EEXIST). Falls back to link and
// unlink where the file system does not know the no-replace flag; *from_left
// is set when the old name could not be removed after a successful link.
int plat_file_rename_noreplace(const char* from, const char* to, bool* from_left);
// fsync of the folder that holds path, so a rename in it survives a power cut.
// File systems that cannot sync folders (EINVAL) count as success.
int plat_file_sync_parent_dir(const char* path);
int plat_file_remove(const char* path);
// True when path names a regular file (following links).
bool plat_file_is_regular(const char* path);
