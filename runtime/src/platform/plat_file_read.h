// The one whole-file reader: a regular file's bytes into a string or a byte
// vector, binary-safe, with a size cap checked before a byte is read. A FIFO,
// device or folder is refused without blocking; each caller turns the
// outcome into its own message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>

struct PlatReadOptions {
    // Larger files are refused (too_large, their size in PlatFileRead::size).
    uint64_t max_bytes = UINT64_MAX;
    // Opened relative to this folder descriptor (AT_FDCWD: the working folder).
    int dir = AT_FDCWD;
    // False: a symbolic link at the name is refused as the open fails.
    bool follow_links = true;
    // A refused file type gets plat_file_refusal_line on stderr.
    bool report_refusal = false;
};

struct PlatFileRead {
    enum Status { ok, cannot_open, not_regular, too_large, read_failed };
    Status status = ok;
    int err = 0;        // errno of the failed step
    unsigned mode = 0;  // st_mode once the file was opened
    uint64_t size = 0;  // the size fstat gave, when it got that far
    explicit operator bool() const { return status == ok; }
};

PlatFileRead plat_file_read_all(const char* path, std::string* out, const PlatReadOptions& opt = {});
PlatFileRead plat_file_read_all(const char* path, std::vector<uint8_t>* out, const PlatReadOptions& opt = {});
