// Patches applied from file to file in pieces: only the patch is held whole,
// so a disc image of any size patches in a few megabytes. IPS copies the
// source and then writes its records over the copy; BPS builds the output in
// order, reading back what it wrote for its target copies.
#include "launcher/jobs/rom_patch.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "psx_digest.h"
#include "platform/plat_file.h"

namespace {

// Applies a patch to a source file and builds the result in a temporary file that takes the
// output's name only after everything has succeeded. rom_patch_stream opens the files, picks
// stream_ips or stream_bps by the patch's detected format, then digests the result and renames it.
// Both routines take a Job, whose fail sets the caller's error text and whose tick can stop the
// work. File data is read and written at explicit offsets, so no step depends on the descriptor's
// current position. The BPS path writes through Writer, which must be flushed before its output is
// read back.
constexpr size_t kPiece = 1u << 20;
// A patch is read whole; nothing a disc needs comes near this.
constexpr uint64_t kPatchMaxBytes = 256ull << 20;

// Closes its descriptor on scope exit, so early returns need no cleanup. A negative value means
// nothing is held, and code that closes the descriptor by hand must set it back to -1.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Succeeds only when all n bytes arrive: a short read is resumed at the advanced offset, while end
// of file (0) and an error (-1) both give false. The buffer may then be partly filled. With n of 0
// it succeeds without touching the file.
bool read_at(int fd, uint64_t at, uint8_t* p, size_t n) {
    while (n) {
        const ssize_t got = ::pread(fd, p, n, off_t(at));
        if (got <= 0) return false;
        p += got, at += uint64_t(got), n -= size_t(got);
    }
    return true;
}

bool write_at(int fd, uint64_t at, const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t put = ::pwrite(fd, p, n, off_t(at));
        if (put <= 0) return false;
        p += put, at += uint64_t(put), n -= size_t(put);
    }
    return true;
}

// The output in order, through one buffer; what is read back is flushed first.
struct Writer {
    int fd;
    uint64_t flushed = 0;
    std::vector<uint8_t> buf;
    bool ok = true;
    explicit Writer(int f) : fd(f) { buf.reserve(kPiece); }
    // The logical length of the output, including bytes still in the buffer. stream_bps uses it as
    // the current output position.
    uint64_t size() const { return flushed + buf.size(); }
    void flush() {
        if (ok && !buf.empty()) ok = write_at(fd, flushed, buf.data(), buf.size());
        // Advances even when the write failed, so size() stays consistent with what was put. The
        // failure remains in ok, later flushes write nothing, and callers must test ok before
        // relying on the file.
        flushed += buf.size();
        buf.clear();
    }
    void put(const uint8_t* p, size_t n) {
        while (n) {
            // The buffer is emptied as soon as it reaches kPiece, so there is room here and take
            // is at least 1. With 1,048,570 bytes held and 10 to add, 6 go in, the buffer is
            // flushed, and the remaining 4 start the next piece.
            const size_t take = std::min(n, kPiece - buf.size());
            buf.insert(buf.end(), p, p + take);
            p += take, n -= take;
            if (buf.size() == kPiece) flush();
        }
    }
};

// Holds references to the patch, the callback and the error string, so it must not outlive them.
// It does not own src.
struct Job {
    int src;
    uint64_t src_len;
    const std::vector<uint8_t>& patch;
    const RomPatchProgress& progress;
    std::string& error;
    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const std::string& why) {
        error = why;
        return false;
    }
    bool tick(double done) {
        // An empty callback means nobody is listening and the work goes on. A callback that
        // returns false becomes an ordinary failure, which leads to the same removal of the
        // temporary file as an I/O error.
        if (progress && !progress(float(std::clamp(done, 0.0, 1.0)))) return fail("The patching was stopped.");
        return true;
    }
};

std::string too_large(uint64_t limit) {
    return "The patch would make the image larger than " + std::to_string(limit >> 20) + " MiB; it was refused.";
}

bool copy_source(Job& j, int out, double share) {
    std::vector<uint8_t> piece(kPiece);
    for (uint64_t at = 0; at < j.src_len;) {
        const size_t n = size_t(std::min<uint64_t>(kPiece, j.src_len - at));
        if (!read_at(j.src, at, piece.data(), n)) return j.fail("The disc image could not be read.");
        if (!write_at(out, at, piece.data(), n)) return j.fail("The patched image could not be written.");
        at += n;
        if (!j.tick(share * double(at) / double(j.src_len))) return false;
    }
    return true;
}

bool stream_ips(Job& j, int out, bool wide) {
    const std::vector<uint8_t>& p = j.patch;
    const size_t n = p.size(), off_len = wide ? 4 : 3;
    const char* eof = wide ? "EEOF" : "EOF";
    const uint64_t limit = rom_patch_output_limit(j.src_len);
    if (!copy_source(j, out, 0.5)) return false;
    uint64_t length = j.src_len;
    // Skips the five-byte signature; both IPS variants have one of that length, and detection has
    // already matched it.
    size_t i = 5;
    for (;;) {
        // The marker is tested before the bytes are taken as an offset. In the three-byte form 45
        // 4F 46 therefore ends the records and is never read as offset 4,542,278.
        if (i + off_len <= n && !std::memcmp(p.data() + i, eof, off_len)) {
            i += off_len;
            break;
        }
        if (i + off_len + 2 > n) return j.fail("The patch ends before its end marker.");
        uint64_t off = 0;
        // Offsets are big-endian: 01 02 03 becomes 0x010203, or 66,051.
        for (size_t k = 0; k < off_len; ++k) off = (off << 8) | p[i + k];
        i += off_len;
        const uint32_t size = (p[i] << 8) | p[i + 1];
        i += 2;
        if (size) {
            if (i + size > n) return j.fail("A patch record runs past the end of the patch.");
            // The sum is done in 64 bits, so a 32-bit offset plus a 16-bit size cannot wrap past
            // the limit test. The test comes before the write, so a tiny patch cannot make the
            // file grow beyond the limit.
            if (off + size > limit) return j.fail(too_large(limit));
            if (!write_at(out, off, p.data() + i, size)) return j.fail("The patched image could not be written.");
            i += size;
            length = std::max(length, off + size);
        } else {
            // A size of zero marks a run: two bytes of count and one byte of value. For example 00
            // 05 FF writes five FF bytes at the record's offset.
            if (i + 3 > n) return j.fail("A patch record runs past the end of the patch.");
            const uint32_t count = (p[i] << 8) | p[i + 1];
            const uint8_t value = p[i + 2];
            i += 3;
            if (off + count > limit) return j.fail(too_large(limit));
            const std::vector<uint8_t> run(count, value);
            if (count && !write_at(out, off, run.data(), count))
                return j.fail("The patched image could not be written.");
            length = std::max(length, off + count);
        }
    }
    // An optional size after the marker cuts (or extends) the image.
    if (i + off_len == n) {
        uint64_t size = 0;
        for (size_t k = 0; k < off_len; ++k) size = (size << 8) | p[i + k];
        if (size > limit) return j.fail(too_large(limit));
        length = size;
    } else if (i != n) {
        return j.fail("The patch has bytes after its end marker.");
    }
    // Records past the end leave a hole, which reads as the zeros the format asks for.
    if (::ftruncate(out, off_t(length)) != 0) return j.fail("The patched image could not be written.");
    return true;
}

// Feeds the source through CRC-32 piece by piece and fills the first quarter of the progress
// range. The checksum means something only when ok comes back true; otherwise j.error already
// holds the reason. An empty source gives 0.
uint32_t source_crc(Job& j, bool* ok) {
    std::vector<uint8_t> piece(kPiece);
    uLong c = crc32(0L, Z_NULL, 0);
    *ok = true;
    for (uint64_t at = 0; at < j.src_len && *ok;) {
        const size_t n = size_t(std::min<uint64_t>(kPiece, j.src_len - at));
        if (!read_at(j.src, at, piece.data(), n)) {
            *ok = j.fail("The disc image could not be read.");
            break;
        }
        c = crc32(c, piece.data(), uInt(n));
        at += n;
        *ok = j.tick(0.25 * double(at) / double(j.src_len));
    }
    return uint32_t(c);
}

bool stream_bps(Job& j, int out) {
    const std::vector<uint8_t>& p = j.patch;
    const size_t n = p.size();
    // The smallest possible patch is 19 bytes: a 4-byte signature, three numbers of at least one
    // byte each, and 12 bytes of checksums. This test also keeps the subtractions from n below
    // from wrapping.
    if (n < 4 + 3 + 12) return j.fail("The patch is too short to be a BPS patch.");
    if (uint32_t(crc32(crc32(0L, Z_NULL, 0), p.data(), uInt(n - 4))) != le32(p.data() + n - 4))
        return j.fail("The patch file is damaged (its checksum does not match).");
    // The last 12 bytes are three little-endian CRC-32 values: source at n - 12, target at n - 8
    // and the patch itself at n - 4. Actions must stop before them.
    const size_t end = n - 12;
    size_t i = 4;
    uint64_t source_size, target_size, meta_size;
    if (!rom_patch_bps_number(p.data(), end, i, source_size) || !rom_patch_bps_number(p.data(), end, i, target_size) ||
        !rom_patch_bps_number(p.data(), end, i, meta_size) || meta_size > end - i)
        return j.fail("The patch header is damaged.");
    i += size_t(meta_size);
    bool read_ok = true;
    if (source_size != j.src_len) return j.fail("This patch is for a different image (its size does not match).");
    if (source_crc(j, &read_ok) != le32(p.data() + n - 12))
        return read_ok ? j.fail("This patch is for a different image (the image's CRC-32 does not match).") : false;
    if (target_size > rom_patch_output_limit(j.src_len)) return j.fail(too_large(rom_patch_output_limit(j.src_len)));
    Writer w(out);
    std::vector<uint8_t> piece(kPiece);
    uint64_t src_rel = 0, tgt_rel = 0, last_tick = 0;
    while (i < end) {
        uint64_t data;
        if (!rom_patch_bps_number(p.data(), end, i, data)) return j.fail("A patch action is damaged.");
        // The low two bits choose the action and the rest is the length minus one. A value of 41
        // gives kind 1 and length 41 / 4 + 1 = 11, so 11 literal bytes follow in the patch.
        const uint64_t o = w.size(), len = (data >> 2) + 1;
        // o never exceeds target_size, because each earlier action passed this same test, so the
        // subtraction cannot wrap.
        if (len > target_size - o) return j.fail("A patch action writes past the end of the image.");
        const int kind = int(data & 3);
        if (kind == 1) {
            if (len > end - i) return j.fail("A patch action runs past the end of the patch.");
            w.put(p.data() + i, size_t(len));
            i += size_t(len);
        } else if (kind == 0 || kind == 2) {
            // Kind 0 copies from the source at the output's own position. Kind 2 uses src_rel, a
            // cursor kept from one such action to the next.
            uint64_t from = o;
            if (kind == 2) {
                uint64_t d;
                if (!rom_patch_bps_number(p.data(), end, i, d)) return j.fail("A patch action is damaged.");
                // The low bit of d is the sign and the rest the distance. With src_rel at 100, d =
                // 5 moves it back 2 to 98, and a copy of 10 bytes then leaves it at 108. Both
                // directions are checked first, since the unsigned cursor would otherwise wrap.
                const uint64_t mag = d >> 1;
                if ((d & 1) ? mag > src_rel : mag > UINT64_MAX - src_rel)
                    return j.fail("A patch action points before the start of the image.");
                src_rel = (d & 1) ? src_rel - mag : src_rel + mag;
                from = src_rel;
            }
            // Compared by subtraction, because from + len could overflow for a large cursor.
            if (from > j.src_len || len > j.src_len - from)
                return j.fail("A patch action reads past the end of the image.");
            for (uint64_t k = 0; k < len;) {
                const size_t take = size_t(std::min<uint64_t>(kPiece, len - k));
                if (!read_at(j.src, from + k, piece.data(), take)) return j.fail("The disc image could not be read.");
                w.put(piece.data(), take);
                k += take;
            }
            if (kind == 2) src_rel += len;
        } else {
            uint64_t d;
            if (!rom_patch_bps_number(p.data(), end, i, d)) return j.fail("A patch action is damaged.");
            const uint64_t mag = d >> 1;
            if ((d & 1) ? mag > tgt_rel : mag > UINT64_MAX - tgt_rel)
                return j.fail("A patch action points before the start of the image.");
            tgt_rel = (d & 1) ? tgt_rel - mag : tgt_rel + mag;
            // The start must lie in output already produced, which makes gap at least 1 and the
            // division by it below valid. The run itself may still reach beyond o.
            if (tgt_rel >= o) return j.fail("A patch action reads output not yet written.");
            // Behind the output by a gap: with a short gap the run repeats those bytes, so they
            // are read once and laid down as often as the run asks; else it is copied in pieces
            // that lie wholly in what is already written.
            const uint64_t gap = o - tgt_rel;
            if (gap < len && gap <= kPiece) {
                w.flush();
                if (!w.ok || !read_at(out, tgt_rel, piece.data(), size_t(gap)))
                    return j.fail("The patched image could not be read back.");
                // Cut to a multiple of gap so each new piece starts at the beginning of the
                // pattern. For a gap of 3 holding ABC, whole is 1,048,575, and a run of 10 comes
                // out as ABCABCABCA.
                const size_t whole = size_t(kPiece / gap * gap);
                for (size_t k = size_t(gap); k < whole; k += size_t(gap))
                    std::memcpy(piece.data() + k, piece.data(), size_t(gap));
                for (uint64_t k = 0; k < len;) {
                    const size_t take = size_t(std::min<uint64_t>(whole, len - k));
                    w.put(piece.data(), take);
                    k += take;
                }
            } else {
                for (uint64_t k = 0; k < len;) {
                    // Limiting take to gap keeps the read inside existing output: it ends at most
                    // at tgt_rel + k + gap, which is o + k, the size reached so far. The flush is
                    // inside the loop because the previous put may still be in the buffer.
                    const size_t take = size_t(std::min<uint64_t>({kPiece, len - k, gap}));
                    w.flush();
                    if (!w.ok || !read_at(out, tgt_rel + k, piece.data(), take))
                        return j.fail("The patched image could not be read back.");
                    w.put(piece.data(), take);
                    k += take;
                }
            }
            tgt_rel += len;
        }
        // Reports about every 8 MiB of output rather than on each action, of which there may be
        // very many. Building covers progress from 0.25 to 0.75, and the digest pass takes the
        // rest.
        if (w.size() - last_tick >= 8 * kPiece) {
            last_tick = w.size();
            if (!j.tick(0.25 + 0.5 * double(last_tick) / double(target_size ? target_size : 1))) return false;
        }
    }
    w.flush();
    if (!w.ok) return j.fail("The patched image could not be written.");
    // Too much output was refused action by action, so a difference here means the actions ran out
    // early.
    if (w.size() != target_size) return j.fail("The patch ends before the image is complete.");
    return true;
}

}  // namespace

// Loads the patch and opens the source before touching the output side, so a bad input path leaves
// the disk as it was. Once the temporary file exists, failures only clear ok and run on to the
// shared close and removal at the end.
bool rom_patch_stream(const char* source, const char* patch_path, const char* out_path,
                      const RomPatchProgress& progress, RomPatchStreamResult* result, std::string& error) {
    std::vector<uint8_t> patch;
    if (!rom_patch_read_file(patch_path, kPatchMaxBytes, patch, error)) return false;
    Fd src, out;
    const char* refusal = nullptr;
    if (plat_file_open_read(source, &src.fd, &refusal) != 0) {
        // Keeps the destructor from closing a descriptor that was never successfully opened.
        src.fd = -1;
        error = refusal ? plat_file_refusal_line(source, refusal) + "." : std::string("Cannot open ") + source + ".";
        return false;
    }
    const off_t src_len = ::lseek(src.fd, 0, SEEK_END);
    if (src_len < 0) {
        error = std::string(source) + " cannot be measured.";
        return false;
    }
    const std::string tmp = std::string(out_path) + ".tmp";
    // A fixed name beside the output: a link planted there is replaced, never written through.
    ::unlink(tmp.c_str());
    // Opened for reading as well, because BPS target copies and the digest pass read the output
    // back. O_EXCL makes the open fail if something takes the name again after the unlink.
    out.fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        error = std::string("Cannot write ") + tmp + ".";
        return false;
    }
    Job j{src.fd, uint64_t(src_len), patch, progress, error};
    bool ok = false;
    switch (rom_patch_detect(patch.data(), patch.size())) {
    case ROM_PATCH_IPS: ok = stream_ips(j, out.fd, false); break;
    case ROM_PATCH_IPS32: ok = stream_ips(j, out.fd, true); break;
    case ROM_PATCH_BPS: ok = stream_bps(j, out.fd); break;
    default: error = "This is not an IPS or BPS patch."; break;
    }
    // The digests are taken from what was written, so they are what the game will read.
    RomPatchStreamResult r{};
    if (ok) {
        VantroSha1Ctx sha;
        vantroui_sha1_init(&sha);
        uLong crc = crc32(0L, Z_NULL, 0);
        std::vector<uint8_t> piece(kPiece);
        const off_t size = ::lseek(out.fd, 0, SEEK_END);
        for (uint64_t at = 0; ok && at < uint64_t(size);) {
            const size_t n = size_t(std::min<uint64_t>(kPiece, uint64_t(size) - at));
            if (!read_at(out.fd, at, piece.data(), n)) ok = j.fail("The patched image could not be read back.");
            else {
                vantroui_sha1_update(&sha, piece.data(), n);
                crc = crc32(crc, piece.data(), uInt(n));
                at += n;
                // Progress can reach 1.0 here, before the sync and the rename, so it does not yet
                // mean that the output exists. A stop at this point still discards the file.
                ok = j.tick(0.75 + 0.25 * double(at) / double(size));
            }
        }
        vantroui_sha1_final(&sha, r.sha1);
        r.crc = uint32_t(crc);
        r.size = uint64_t(size);
        // BPS stores the expected CRC-32 of the target 8 bytes before its end. IPS has no such
        // field, so its result is accepted without a comparison.
        if (ok && rom_patch_detect(patch.data(), patch.size()) == ROM_PATCH_BPS &&
            r.crc != le32(patch.data() + patch.size() - 8))
            ok = j.fail("The patched image does not match the patch's checksum.");
    }
    // Synced before the rename, so that the final name is not given to data that has yet to reach
    // storage.
    if (ok && ::fsync(out.fd) != 0) ok = j.fail("The patched image could not be written.");
    ::close(out.fd);
    // The descriptor was just closed by hand; without this the destructor would close that number
    // a second time.
    out.fd = -1;
    if (ok && std::rename(tmp.c_str(), out_path) != 0) ok = j.fail(std::string("Cannot write ") + out_path + ".");
    if (!ok) std::remove(tmp.c_str());
    // The caller's result is written only on success and may be null when the digests are not
    // wanted.
    if (ok && result) *result = r;
    return ok;
}
