// Files on POSIX: exclusive creation, durable flushes and the renames that
// publish a finished file. Every call retries EINTR and answers 0 on success
// or the errno value of the failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); EEXIST when the name is taken
// (a link there included: nothing is written through it).
int plat_file_create_new(const char* path, int* fd_out);
// Opens an existing regular file for reading. A FIFO, device, socket or folder
// (also behind a link) is refused without blocking: EINVAL, and *refusal (when
// given) names what it is ("a FIFO"); otherwise *refusal is null. Without
// refusal, stderr gets the line of plat_file_refusal_line.
int plat_file_open_read(const char* path, int* fd_out, const char** refusal = nullptr);
// The same as a buffered "rb" stream; null with errno set on failure.
std::FILE* plat_file_fopen_read(const char* path, const char** refusal = nullptr);
// A log or trace file the program keeps open and writes as it goes: a new
// file in place of whatever had the name (never through a link), or with
// append an existing regular file with one name only, opened no-follow.
std::FILE* plat_file_fopen_log(const char* path, bool append);
// "a FIFO", "a folder", ... for a st_mode value.
const char* plat_file_kind_text(unsigned mode);
// "<path> not read: it is a FIFO, not a regular file" for a reader's message.
std::string plat_file_refusal_line(const char* path, const char* refusal);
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
