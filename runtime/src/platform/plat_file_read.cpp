#include "platform/plat_file_read.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_file.h"
#include "common/log.h"

namespace {

template <typename Bytes>
PlatFileRead read_all(const char* path, Bytes* out, const PlatReadOptions& opt) {
    PlatFileRead r;
    out->clear();
    if (!path || !*path) return r.status = PlatFileRead::cannot_open, r.err = ENOENT, r;
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!opt.follow_links) flags |= O_NOFOLLOW;
    int fd;
    // Non-blocking so a FIFO with no writer cannot hold the open; the type is
    // checked on what was opened, not on a name that could change meanwhile.
    while ((fd = ::openat(opt.dir, path, flags)) < 0)
        if (errno != EINTR) return r.status = PlatFileRead::cannot_open, r.err = errno, r;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.status = PlatFileRead::cannot_open, r.err = errno;
        ::close(fd);
        return r;
    }
    r.mode = st.st_mode;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (opt.report_refusal) PSX_I(MAIN, "%s\n", plat_file_refusal_line(path, plat_file_kind_text(r.mode)).c_str());
        return r.status = PlatFileRead::not_regular, r.err = EINVAL, r;
    }
    r.size = uint64_t(st.st_size);
    if (r.size > opt.max_bytes) {
        ::close(fd);
        return r.status = PlatFileRead::too_large, r.err = EFBIG, r;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    try {
        out->resize(size_t(r.size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return r.status = PlatFileRead::read_failed, r.err = ENOMEM, r;
    }
    // The size is fstat's; a file that grows meanwhile is read to its end, up
    // to the cap.
    size_t done = 0;
    for (;;) {
        if (done == out->size()) {
            if (done >= opt.max_bytes) break;
            // One byte past the cap is enough to see it passed.
            const uint64_t room = opt.max_bytes - done;
            const size_t more = room >= 65536 ? 65536 : size_t(room) + 1;
            try {
                out->resize(done + more);
            } catch (const std::bad_alloc&) {
                r.status = PlatFileRead::read_failed, r.err = ENOMEM;
                break;
            }
        }
        size_t got = 0;
        const int err = plat_file_read_some(fd, out->data() + done, out->size() - done, &got);
        if (err) {
            r.status = PlatFileRead::read_failed, r.err = err;
            break;
        }
        done += got;
        if (got == 0 || done < out->size()) break;
    }
    ::close(fd);
    out->resize(done);
    if (r && done > opt.max_bytes) r.status = PlatFileRead::too_large, r.err = EFBIG, r.size = done;
    if (!r) out->clear();
    return r;
}

}  // namespace

PlatFileRead plat_file_read_all(const char* path, std::string* out, const PlatReadOptions& opt) {
    return read_all(path, out, opt);
}

PlatFileRead plat_file_read_all(const char* path, std::vector<uint8_t>* out, const PlatReadOptions& opt) {
    return read_all(path, out, opt);
}
