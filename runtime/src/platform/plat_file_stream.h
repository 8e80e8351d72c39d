// An input stream over a regular file only: a FIFO, device or folder where a
// file is expected is refused (a line on stderr names it) and the stream
// comes back failed, so the caller's own "cannot open" path takes over and
// the start never blocks on it.
#pragma once
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/plat_file.h"

inline std::ifstream plat_file_ifstream(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in) {
    std::ifstream in;
    int fd = -1;
    const int err = plat_file_open_read(path.c_str(), &fd);
    if (err == 0) {
        plat_file_close(fd);
        in.open(path, mode | std::ios::in);
    } else if (err != EINVAL) {
        in.open(path, mode | std::ios::in);  // the stream's own failure, as before
    }
    if (!in.is_open()) in.setstate(std::ios::failbit);
    return in;
}
