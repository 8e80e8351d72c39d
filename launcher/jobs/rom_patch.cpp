// ROM patching. IPS records carry 24-bit offsets (IPS32: 32-bit) and a
// 16-bit size, 0 meaning a run of one byte; BPS is a stream of four actions
// over the source, the patch and the output, with CRC-32s of all three.
#include "launcher/jobs/rom_patch.h"
#include "platform/plat_file.h"
#include "platform/plat_file_read.h"
#include "vantro_atomic_file.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "common/bytes.h"

namespace {

// zlib takes the length as a uInt, which a size_t may exceed, so long input goes in steps of at
// most 1 GiB. A length of zero gives 0, and p is not read.
uint32_t crc_of(const uint8_t* p, size_t n) {
    uLong c = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        uInt step = n > (1u << 30) ? (1u << 30) : uInt(n);
        c = crc32(c, p, step);
        p += step;
        n -= step;
    }
    return uint32_t(c);
}

// end is one past the last byte to be written. The limit is tested before the resize, so a refused
// patch takes no memory for it; the image grows with zeros and is not made smaller here.
bool grow(std::vector<uint8_t>& out, uint64_t end, uint64_t limit, std::string& error) {
    if (end > limit) {
        error = "The patch would make the image larger than " + std::to_string(limit >> 20) + " MiB; it was refused.";
        return false;
    }
    if (end > out.size()) out.resize(size_t(end), 0);
    return true;
}

// Starts from a copy of the source and lets the records overwrite it in patch order. The IPS
// record 00 00 10 00 02 AA BB puts AA BB at offset 16; 00 00 10 00 00 00 04 FF is a run, four
// bytes of FF from offset 16.
bool apply_ips(const uint8_t* src, size_t src_len, const uint8_t* p, size_t n, bool wide, std::vector<uint8_t>& out,
               std::string& error) {
    const uint64_t limit = rom_patch_output_limit(src_len);
    const size_t off_len = wide ? 4 : 3;
    const char* eof = wide ? "EEOF" : "EOF";
    const size_t eof_len = wide ? 4 : 3;
    size_t i = 5;
    out.assign(src, src + src_len);
    for (;;) {
        // The marker is tested before the record length: it is shorter than a record's offset and
        // size together, so the other order would call a complete patch cut short.
        if (i + eof_len <= n && !std::memcmp(p + i, eof, eof_len)) {
            i += eof_len;
            break;
        }
        if (i + off_len + 2 > n) {
            error = "The patch ends before its end marker.";
            return false;
        }
        uint64_t off;
        if (wide) off = (uint64_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3];
        else off = (uint64_t(p[i]) << 16) | (p[i + 1] << 8) | p[i + 2];
        i += off_len;
        uint32_t size = (p[i] << 8) | p[i + 1];
        i += 2;
        if (size) {
            if (i + size > n) {
                error = "A patch record runs past the end of the patch.";
                return false;
            }
            if (!grow(out, off + size, limit, error)) return false;
            std::memcpy(out.data() + off, p + i, size);
            i += size;
        } else {
            if (i + 3 > n) {
                error = "A patch record runs past the end of the patch.";
                return false;
            }
            uint32_t count = (p[i] << 8) | p[i + 1];
            uint8_t value = p[i + 2];
            i += 3;
            if (!grow(out, off + count, limit, error)) return false;
            // A run of no bytes may leave the image empty, with no storage to point at.
            if (count) std::memset(out.data() + off, value, count);
        }
    }
    // An optional size after the marker cuts (or extends) the image.
    if (i + off_len == n) {
        uint64_t size = wide ? ((uint64_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3])
                             : ((uint64_t(p[i]) << 16) | (p[i + 1] << 8) | p[i + 2]);
        if (size > limit) {
            error =
                "The patch would make the image larger than " + std::to_string(limit >> 20) + " MiB; it was refused.";
            return false;
        }
        // The cut comes after the records, so bytes they wrote beyond size are dropped; a larger
        // size adds zeros.
        out.resize(size_t(size), 0);
    } else if (i != n) {
        error = "The patch has bytes after its end marker.";
        return false;
    }
    return true;
}

// The last 12 bytes hold the CRC-32s of source, target and patch, in that order. The smallest
// patch is the 4-byte mark, three numbers of one byte and those 12, 19 in all. The patch's own
// checksum is tested first, so a damaged patch is not reported as one for a different image.
bool apply_bps(const uint8_t* src, size_t src_len, const uint8_t* p, size_t n, std::vector<uint8_t>& out,
               std::string& error) {
    if (n < 4 + 3 + 12) {
        error = "The patch is too short to be a BPS patch.";
        return false;
    }
    if (crc_of(p, n - 4) != le32(p + n - 4)) {
        error = "The patch file is damaged (its checksum does not match).";
        return false;
    }
    const size_t end = n - 12;
    size_t i = 4;
    uint64_t source_size, target_size, meta_size;
    if (!rom_patch_bps_number(p, end, i, source_size) || !rom_patch_bps_number(p, end, i, target_size) ||
        !rom_patch_bps_number(p, end, i, meta_size) || meta_size > end - i) {
        error = "The patch header is damaged.";
        return false;
    }
    i += size_t(meta_size);
    if (source_size != src_len || crc_of(src, src_len) != le32(p + n - 12)) {
        error = "This patch is for a different image (the image's CRC-32 does not match).";
        return false;
    }
    // target_size comes from the patch, so it is held to the limit before memory is taken for it.
    if (target_size > rom_patch_output_limit(src_len)) {
        error = "The patch would make the image larger than " + std::to_string(rom_patch_output_limit(src_len) >> 20) +
            " MiB; it was refused.";
        return false;
    }
    out.assign(size_t(target_size), 0);
    // o is how much of the output is written. src_rel and tgt_rel are the read places of the two
    // copy actions; they keep their value from one action to the next, and the patch moves them by
    // signed steps.
    uint64_t o = 0, src_rel = 0, tgt_rel = 0;
    while (i < end) {
        uint64_t data;
        if (!rom_patch_bps_number(p, end, i, data)) {
            error = "A patch action is damaged.";
            return false;
        }
        // The low two bits choose the action and the rest is the length less one: 13 is action 1
        // with (13 >> 2) + 1 = 4 bytes.
        const uint64_t len = (data >> 2) + 1;
        // o stays at or below target_size, so the subtraction cannot wrap, and o + len in the
        // actions below stays within the output.
        if (len > target_size - o) {
            error = "A patch action writes past the end of the image.";
            return false;
        }
        switch (data & 3) {
        case 0:  // source read
            if (o + len > src_len) {
                error = "A patch action reads past the end of the image.";
                return false;
            }
            std::memcpy(out.data() + o, src + o, size_t(len));
            break;
        case 1:  // target read
            if (len > end - i) {
                error = "A patch action runs past the end of the patch.";
                return false;
            }
            std::memcpy(out.data() + o, p + i, size_t(len));
            i += size_t(len);
            break;
        default: {
            uint64_t d;
            if (!rom_patch_bps_number(p, end, i, d)) {
                error = "A patch action is damaged.";
                return false;
            }
            // The low bit is the sign and the rest the distance: 4 moves forward 2, 5 moves back
            // 2.
            const bool neg = d & 1;
            const uint64_t mag = d >> 1;
            uint64_t& rel = (data & 3) == 2 ? src_rel : tgt_rel;
            if (neg ? mag > rel : mag > UINT64_MAX - rel) {
                error = "A patch action points before the start of the image.";
                return false;
            }
            rel = neg ? rel - mag : rel + mag;
            if ((data & 3) == 2) {
                if (rel > src_len || len > src_len - rel) {
                    error = "A patch action reads past the end of the image.";
                    return false;
                }
                std::memcpy(out.data() + o, src + rel, size_t(len));
            } else {
                // Copies from output already written, byte by byte: runs may overlap.
                if (rel >= o) {
                    error = "A patch action reads output not yet written.";
                    return false;
                }
                // With rel one below o and len 5, the byte before o is repeated five times; memcpy
                // does not allow such overlapping ranges.
                for (uint64_t k = 0; k < len; ++k) out[size_t(o + k)] = out[size_t(rel + k)];
            }
            rel += len;
            break;
        }
        }
        o += len;
    }
    if (o != target_size) {
        error = "The patch ends before the image is complete.";
        return false;
    }
    if (crc_of(out.data(), out.size()) != le32(p + n - 8)) {
        error = "The patched image does not match the patch's checksum.";
        return false;
    }
    return true;
}

}  // namespace

// Seven bits a byte, lowest first; a set top bit marks the last byte. Going on to another byte
// also adds one at the next place, so the longer spellings start where the shorter ones stop: in
// hex, 80 is 0, FF is 127 and 00 80 is 128. It gives up at end or after ten bytes; value is then
// untouched, though i may have moved.
bool rom_patch_bps_number(const uint8_t* p, size_t end, size_t& i, uint64_t& value) {
    uint64_t data = 0, shift = 1;
    for (int k = 0; k < 10; ++k) {
        if (i >= end) return false;
        uint8_t x = p[i++];
        data += (x & 0x7f) * shift;
        if (x & 0x80) {
            value = data;
            return true;
        }
        shift <<= 7;
        data += shift;
    }
    return false;
}

RomPatchFormat rom_patch_detect(const uint8_t* p, size_t n) {
    if (n >= 5 && !std::memcmp(p, "IPS32", 5)) return ROM_PATCH_IPS32;
    if (n >= 5 && !std::memcmp(p, "PATCH", 5)) return ROM_PATCH_IPS;
    if (n >= 4 && !std::memcmp(p, "BPS1", 4)) return ROM_PATCH_BPS;
    return ROM_PATCH_UNKNOWN;
}

// The larger of twice the source and the source plus 64 MiB, capped at kRomPatchMaxBytes. Before
// the cap, 10 MiB gives 74 MiB and 600 MiB gives 1200 MiB; the two rules meet at 64 MiB.
uint64_t rom_patch_output_limit(uint64_t source_len) {
    uint64_t lim = source_len * 2 > source_len + (64ull << 20) ? source_len * 2 : source_len + (64ull << 20);
    return lim < kRomPatchMaxBytes ? lim : kRomPatchMaxBytes;
}

// src must not point into out, which is cleared before src is read. On failure out is empty, so no
// half-patched image is left to use.
bool rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len,
                     std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    bool ok = false;
    switch (rom_patch_detect(patch, patch_len)) {
    case ROM_PATCH_IPS: ok = apply_ips(src, src_len, patch, patch_len, false, out, error); break;
    case ROM_PATCH_IPS32: ok = apply_ips(src, src_len, patch, patch_len, true, out, error); break;
    case ROM_PATCH_BPS: ok = apply_bps(src, src_len, patch, patch_len, out, error); break;
    default: error = "This is not an IPS or BPS patch."; break;
    }
    if (!ok) out.clear();
    return ok;
}

bool rom_patch_read_file(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    if (!path || !*path) {
        error = "Cannot open (none).";
        return false;
    }
    const PlatFileRead r = plat_file_read_all(path, &out, {.max_bytes = limit});
    switch (r.status) {
    case PlatFileRead::ok: return true;
    case PlatFileRead::cannot_open: error = std::string("Cannot open ") + path + "."; break;
    case PlatFileRead::not_regular: error = std::string(path) + " cannot be measured."; break;
    case PlatFileRead::too_large: error = std::string(path) + " is too large."; break;
    case PlatFileRead::read_failed: error = std::string(path) + " could not be read whole."; break;
    }
    out.clear();
    return false;
}

// Source, patch and result are held in memory together here, where launcher_patch_disc goes
// through rom_patch_stream. The store comes after the patch has applied in full, so a refused
// patch leaves out_path as it was.
bool rom_patch_apply_files(const char* rom, const char* patch, const char* out_path, std::string& error) {
    std::vector<uint8_t> src, pat, out;
    if (!rom_patch_read_file(rom, kRomPatchMaxBytes, src, error)) return false;
    if (!rom_patch_read_file(patch, kRomPatchMaxBytes, pat, error)) return false;
    if (!rom_patch_apply(src.data(), src.size(), pat.data(), pat.size(), out, error)) return false;
    if (!vantro_atomic_file_store(out_path, out.data(), out.size())) {
        error = std::string("Cannot write ") + out_path + ".";
        return false;
    }
    return true;
}
