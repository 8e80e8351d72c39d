/*
 * Turns one compressed CHD hunk back into CD frames of 2352 sector bytes followed by 96 subcode
 * bytes. chd_codecs_decode splits the hunk into a sector stream and a subcode stream, unpacks both
 * into the context's scratch buffer, then interleaves them into the destination and regenerates
 * the sync and parity that the hunk marks as dropped. The context keeps its decoders between
 * hunks, so the hunks of one image share state and must be decoded one at a time.
 * chd_cd_decode_hunk does the same work with a context that lives for a single call.
 */
#include "disc/disc_chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

namespace {

// One frame is kSector plus kSubcode bytes, 2352 + 96 = 2448, and hunk sizes are counted in these
// frames.
constexpr uint32_t kFrame = 2448;
constexpr uint32_t kSector = 2352;
constexpr uint32_t kSubcode = 96;
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Reed-Solomon tables over GF(2^8) with the CD's polynomial x^8+x^4+x^3+x^2+1.
struct EccTables {
    // Doubling in the field: 0x80 becomes 0x100, which the polynomial folds back to 0x1D.
    uint8_t f[256];
    // Division by three, the inverse of i ^ 2i. That map is one-to-one, so the constructor's loop
    // fills all 256 slots; for example b[0x9D] is 0x80, because 0x80 ^ 0x1D = 0x9D.
    uint8_t b[256];
    EccTables() {
        for (int i = 0; i < 256; ++i) {
            const int j = ((i << 1) ^ ((i & 0x80) ? 0x11D : 0)) & 0xFF;
            f[i] = static_cast<uint8_t>(j);
            b[i ^ j] = static_cast<uint8_t>(i);
        }
    }
};
const EccTables s_ecc;

// One parity block of the product code: major_count columns (or diagonals)
// of minor_count bytes each, written as two parity bytes per column.
void ecc_block(const uint8_t* src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult, uint32_t minor_inc,
               uint8_t* dest) {
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        // Even and odd majors start on neighbouring bytes of the same 16-bit word, so the two byte
        // planes are coded separately. With major_mult 86, major 51 starts at 25 * 86 + 1 = 2151.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            const uint8_t t = src[index];
            index += minor_inc;
            // Q diagonals run off the end of the block and continue at its start: 2151 + 88 = 2239
            // wraps to 3 in a block of 2236. One subtraction is enough because minor_inc is
            // smaller than size.
            if (index >= size) index -= size;
            a ^= t;
            b ^= t;
            // a gathers the bytes weighted by powers of two, while b is their plain XOR.
            a = s_ecc.f[a];
        }
        // Solves the two parity equations for the first byte; the second follows, since both
        // parity bytes together must XOR to b.
        a = s_ecc.b[s_ecc.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = static_cast<uint8_t>(a ^ b);
    }
}

struct Crc16Table {
    uint16_t t[256];
    // Each entry is the CRC of one byte shifted in from the top with polynomial 0x1021, so t[1] is
    // 0x1021.
    Crc16Table() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
            t[i] = c;
        }
    }
};
const Crc16Table s_crc16;

}  // namespace

// Rewrites bytes 2076 to 2351 of a 2352-byte sector in place. The mode byte at offset 15 must
// already be valid, as it decides how the header is treated; the sync bytes lie outside the
// parity.
void chd_cd_ecc_generate(uint8_t* sector) {
    // Mode 2 Form 1 parity is computed as if the header were zero.
    uint8_t header[4] = {};
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    // P covers 86 * 24 = 2064 bytes from offset 12 and writes 172 bytes up to offset 2247. Q reads
    // those bytes as part of its 52 * 43 = 2236, so P has to be written first.
    ecc_block(sector + 12, 86, 24, 2, 86, sector + 2076);   // P parity
    ecc_block(sector + 12, 52, 43, 86, 88, sector + 2248);  // Q parity (covers P)
    if (mode2) std::memcpy(sector + 12, header, 4);
}

// The register starts at 0xFFFF and takes the most significant bit first, with no final inversion,
// so a length of zero returns 0xFFFF.
uint16_t chd_crc16(const uint8_t* data, uint64_t length) {
    uint16_t crc = 0xFFFF;
    for (uint64_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ s_crc16.t[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

bool chd_codec_known(uint32_t codec) {
    return codec == CHD_CODEC_CD_LZMA || codec == CHD_CODEC_CD_ZLIB || codec == CHD_CODEC_CD_FLAC ||
        codec == CHD_CODEC_CD_ZSTD;
}

// Owns its decoder handles and releases them in the destructor, so it is passed by pointer and
// must not be copied. The decoders are set up on first use, and the flags and null pointers tell
// the destructor which ones exist.
struct ChdCdCodecs {
    uint32_t hunkbytes = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> scratch;  // frames x 2352 sector bytes, then frames x 96 subcode bytes

    bool zlib_ready = false;
    z_stream zs{};
    lzma_stream lz = LZMA_STREAM_INIT;
    bool lzma_used = false;
    ZSTD_DCtx* zstd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;

    // FLAC feeding state: a synthetic stream header, then the hunk's frames.
    uint8_t flac_header[42] = {};
    const uint8_t* flac_src = nullptr;
    uint32_t flac_srclen = 0;
    // Counts bytes handed to libFLAC, which may be ahead of what it has decoded.
    uint64_t flac_pos = 0;  // position in header + source
    uint8_t* flac_out = nullptr;
    // Counted in stereo samples of four bytes, as is flac_samples_done.
    uint32_t flac_samples_wanted = 0;
    uint32_t flac_samples_done = 0;
    bool flac_error = false;

    ~ChdCdCodecs() {
        if (zlib_ready) inflateEnd(&zs);
        if (lzma_used) lzma_end(&lz);
        if (zstd) ZSTD_freeDCtx(zstd);
        if (flac) FLAC__stream_decoder_delete(flac);
    }
};

// Rounds down to whole frames: 19584 bytes give 8 frames, and scratch then holds 18816 sector
// bytes followed by 768 subcode bytes. The caller releases the result with chd_codecs_destroy.
ChdCdCodecs* chd_codecs_create(uint32_t hunkbytes) {
    auto* c = new ChdCdCodecs;
    c->hunkbytes = hunkbytes;
    c->frames = hunkbytes / kFrame;
    c->scratch.assign(static_cast<size_t>(c->frames) * kFrame, 0);
    return c;
}

void chd_codecs_destroy(ChdCdCodecs* codecs) { delete codecs; }

namespace {

bool codec_inflate(ChdCdCodecs* c, const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t want) {
    if (!c->zlib_ready) {
        std::memset(&c->zs, 0, sizeof(c->zs));
        // Negative window bits select raw deflate, which has no zlib header or checksum. Later
        // calls just reset the stream and keep this setting.
        if (inflateInit2(&c->zs, -MAX_WBITS) != Z_OK) return false;
        c->zlib_ready = true;
    } else if (inflateReset(&c->zs) != Z_OK) {
        return false;
    }
    c->zs.next_in = const_cast<Bytef*>(src);
    c->zs.avail_in = len;
    c->zs.next_out = dst;
    c->zs.avail_out = want;
    const int r = inflate(&c->zs, Z_FINISH);
    // The return code alone does not decide success: a stream may fill the output before its end
    // marker is read. The byte count below does, so short output fails.
    if (r != Z_STREAM_END && r != Z_OK && r != Z_BUF_ERROR) return false;
    return c->zs.total_out == want;
}

// The encoder sizes its dictionary from the hunk size; any window at least as
// large as the output decodes the stream.
uint32_t lzma_dict_for(uint32_t hunkbytes) {
    for (unsigned i = 11; i <= 30; ++i) {
        // Sizes are tried in the order 4096, 6144, 8192, 12288 and so on, and the first that fits
        // wins. A hunk of 19584 bytes gets 24576.
        if (hunkbytes <= (2u << i)) return 2u << i;
        if (hunkbytes <= (3u << i)) return 3u << i;
    }
    return 1u << 26;
}

bool codec_lzma(ChdCdCodecs* c, const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t want) {
    lzma_options_lzma opt{};
    opt.dict_size = lzma_dict_for(c->hunkbytes);
    // A raw LZMA stream carries no properties, so these values and the dictionary size must agree
    // with the encoder's.
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Run for each hunk, which restarts the decoder on the same lzma_stream.
    if (lzma_raw_decoder(&c->lz, filters) != LZMA_OK) return false;
    c->lzma_used = true;
    c->lz.next_in = src;
    c->lz.avail_in = len;
    c->lz.next_out = dst;
    c->lz.avail_out = want;
    const lzma_ret r = lzma_code(&c->lz, LZMA_RUN);
    if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
    // The decoder is not told the unpacked size and may report LZMA_OK without seeing an end, so a
    // full output buffer is the test.
    return c->lz.avail_out == 0;
}

bool codec_zstd(ChdCdCodecs* c, const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t want) {
    if (!c->zstd) c->zstd = ZSTD_createDCtx();
    if (!c->zstd) return false;
    // Needs no reset between hunks, as each call starts a new decompression. The result must be
    // exactly want bytes.
    const size_t r = ZSTD_decompressDCtx(c->zstd, dst, want, src, len);
    return !ZSTD_isError(r) && r == want;
}

// Presents flac_header and the hunk as one continuous stream. On entry *bytes is the room in the
// buffer, on return the amount delivered; zero ends the stream.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user) {
    auto* c = static_cast<ChdCdCodecs*>(user);
    const uint64_t total = sizeof(c->flac_header) + uint64_t(c->flac_srclen);
    size_t n = 0;
    while (n < *bytes && c->flac_pos < total) {
        buffer[n++] = c->flac_pos < sizeof(c->flac_header) ? c->flac_header[c->flac_pos]
                                                           : c->flac_src[c->flac_pos - sizeof(c->flac_header)];
        ++c->flac_pos;
    }
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// libFLAC needs this callback to report a decode position, from which codec_flac learns where the
// frames end.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<ChdCdCodecs*>(user)->flac_pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
    auto* c = static_cast<ChdCdCodecs*>(user);
    const uint32_t n = frame->header.blocksize;
    // Checked before anything is written, so a block larger than the remaining room cannot overrun
    // flac_out. The subtraction cannot wrap, because done never passes wanted.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        n > c->flac_samples_wanted - c->flac_samples_done) {
        c->flac_error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = c->flac_out + size_t(c->flac_samples_done) * 4;
    for (uint32_t i = 0; i < n; ++i) {
        // Samples are kept big-endian, as the CHD stores CD audio.
        const uint16_t l = static_cast<uint16_t>(buffer[0][i]);
        const uint16_t r = static_cast<uint16_t>(buffer[1][i]);
        out[0] = uint8_t(l >> 8);
        out[1] = uint8_t(l);
        out[2] = uint8_t(r >> 8);
        out[3] = uint8_t(r);
        out += 4;
    }
    c->flac_samples_done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_errcb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
    // libFLAC could resynchronise after an error and go on, leaving a gap in the samples, so one
    // error fails the whole hunk.
    static_cast<ChdCdCodecs*>(user)->flac_error = true;
}

// "fLaC" and a STREAMINFO block the frames themselves do not carry.
void flac_build_header(uint8_t* h, uint32_t blocksize) {
    // 42 bytes are the 4-byte marker, a 4-byte block header and 34 bytes of STREAMINFO. Fields
    // left at zero, such as frame sizes and MD5, mean unknown.
    std::memset(h, 0, 42);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // last metadata block, type STREAMINFO
    h[7] = 34;
    h[8] = uint8_t(blocksize >> 8);
    h[9] = uint8_t(blocksize);
    h[10] = uint8_t(blocksize >> 8);
    h[11] = uint8_t(blocksize);
    // 20-bit rate 44100, 3-bit channels-1 = 1, 5-bit bps-1 = 15, 36-bit total 0.
    const uint32_t rate = 44100;
    // 44100 is 0xAC44, so the four bytes from here come out as 0A C4 42 F0.
    h[18] = uint8_t(rate >> 12);
    h[19] = uint8_t(rate >> 4);
    h[20] = uint8_t(((rate & 0xF) << 4) | (1 << 1) | (15 >> 4));
    h[21] = uint8_t((15 & 0xF) << 4);
}

// Returns the bytes of src the FLAC frames used, or 0 on failure.
uint32_t codec_flac(ChdCdCodecs* c, const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t want_bytes) {
    if (!c->flac) c->flac = FLAC__stream_decoder_new();
    if (!c->flac) return 0;
    // Halved until it is at most 2048: 18816 bytes are 4704 samples, giving 2352 and then 1176.
    uint32_t blocksize = want_bytes / 4;
    while (blocksize > 2048) blocksize /= 2;
    flac_build_header(c->flac_header, blocksize);
    c->flac_src = src;
    c->flac_srclen = len;
    c->flac_pos = 0;
    c->flac_out = dst;
    c->flac_samples_wanted = want_bytes / 4;
    c->flac_samples_done = 0;
    c->flac_error = false;
    if (FLAC__stream_decoder_init_stream(c->flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr,
                                         flac_errcb, c) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;
    // Stops at the wanted sample count and not at the end of input, because the subcode stream
    // follows the last frame. The first step may consume just the metadata.
    while (c->flac_samples_done < c->flac_samples_wanted && !c->flac_error) {
        if (!FLAC__stream_decoder_process_single(c->flac)) break;
        const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(c->flac);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 pos = 0;
    // The position leaves out bytes that libFLAC has buffered but not decoded. It must be read
    // before finish, which discards that buffer and readies the decoder for another init.
    const bool have_pos = FLAC__stream_decoder_get_decode_position(c->flac, &pos);
    FLAC__stream_decoder_finish(c->flac);
    if (c->flac_error || c->flac_samples_done != c->flac_samples_wanted || !have_pos) return 0;
    if (pos < sizeof(c->flac_header) || pos - sizeof(c->flac_header) > len) return 0;
    const uint64_t used = pos - sizeof(c->flac_header);
    return used ? static_cast<uint32_t>(used) : 0;
}

}  // namespace

// dest must hold frames * 2448 bytes and is written only after both streams have unpacked, so a
// failure leaves it untouched. why must not be null and is set on failure alone.
chd_error chd_codecs_decode(ChdCdCodecs* c, uint32_t codec, const uint8_t* src, uint32_t srclen, uint8_t* dest,
                            const char** why) {
    const uint32_t frames = c->frames;
    uint8_t* base = c->scratch.data();
    uint8_t* sub = base + size_t(frames) * kSector;
    const uint32_t base_bytes = frames * kSector;
    const uint32_t sub_bytes = frames * kSubcode;
    const uint8_t* ecc_bits = nullptr;

    if (codec == CHD_CODEC_CD_FLAC) {
        const uint32_t used = codec_flac(c, src, srclen, base, base_bytes);
        if (!used) {
            *why = "FLAC stream";
            return CHDERR_DECOMPRESSION_ERROR;
        }
        // A FLAC hunk has no parity bitmap and no length field; the subcode starts where the last
        // frame ended.
        if (!codec_inflate(c, src + used, srclen - used, sub, sub_bytes)) {
            *why = "subcode deflate stream";
            return CHDERR_DECOMPRESSION_ERROR;
        }
    } else {
        // The other codecs begin with one bit per frame, then the big-endian length of the sector
        // stream. Eight frames need 1 + 2 bytes; 27 frames make 66096 bytes, so they need 4 + 3.
        const uint32_t ecc_bytes = (frames + 7) / 8;
        const uint32_t len_bytes = c->hunkbytes < 65536 ? 2 : 3;
        const uint64_t header = uint64_t(ecc_bytes) + len_bytes;
        if (srclen < header) {
            *why = "hunk header";
            return CHDERR_DECOMPRESSION_ERROR;
        }
        uint32_t base_len = (uint32_t(src[ecc_bytes]) << 8) | src[ecc_bytes + 1];
        if (len_bytes == 3) base_len = (base_len << 8) | src[ecc_bytes + 2];
        // Summed in 64 bits so a large length cannot wrap. Passing this check also keeps slen from
        // going below zero.
        if (header + base_len > srclen) {
            *why = "sector stream length";
            return CHDERR_DECOMPRESSION_ERROR;
        }
        const uint8_t* bsrc = src + header;
        const uint8_t* ssrc = bsrc + base_len;
        const uint32_t slen = srclen - static_cast<uint32_t>(header) - base_len;
        bool ok_base = false, ok_sub = false;
        if (codec == CHD_CODEC_CD_LZMA) {
            ok_base = codec_lzma(c, bsrc, base_len, base, base_bytes);
            // The LZMA and zlib codecs both store subcode as deflate, while zstd uses its own
            // format for both streams.
            ok_sub = ok_base && codec_inflate(c, ssrc, slen, sub, sub_bytes);
        } else if (codec == CHD_CODEC_CD_ZLIB) {
            ok_base = codec_inflate(c, bsrc, base_len, base, base_bytes);
            ok_sub = ok_base && codec_inflate(c, ssrc, slen, sub, sub_bytes);
        } else if (codec == CHD_CODEC_CD_ZSTD) {
            ok_base = codec_zstd(c, bsrc, base_len, base, base_bytes);
            ok_sub = ok_base && codec_zstd(c, ssrc, slen, sub, sub_bytes);
        } else {
            *why = "unknown codec";
            return CHDERR_CODEC_ERROR;
        }
        if (!ok_base || !ok_sub) {
            *why = !ok_base ? "sector stream" : "subcode stream";
            return CHDERR_DECOMPRESSION_ERROR;
        }
        // Points into src, which therefore has to stay valid through the loop below.
        ecc_bits = src;
    }

    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dest + size_t(f) * kFrame;
        std::memcpy(frame, base + size_t(f) * kSector, kSector);
        std::memcpy(frame + kSector, sub + size_t(f) * kSubcode, kSubcode);
        // The encoder drops sync and parity of Mode 1 sectors whose ECC was
        // intact; they are rebuilt exactly from the rest of the sector.
        if (ecc_bits && (ecc_bits[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, kSync, sizeof(kSync));
            chd_cd_ecc_generate(frame);
        }
    }
    return CHDERR_NONE;
}

// Builds and frees a context for each call and drops the failure text; a run of hunks is cheaper
// through a shared context.
chd_error chd_cd_decode_hunk(uint32_t codec, const uint8_t* src, uint32_t srclen, uint8_t* dest, uint32_t hunkbytes) {
    // Requiring whole frames here means the division in chd_codecs_create loses nothing.
    if (!src || !dest || hunkbytes == 0 || hunkbytes % kFrame != 0 || !chd_codec_known(codec))
        return CHDERR_INVALID_PARAMETER;
    ChdCdCodecs* c = chd_codecs_create(hunkbytes);
    const char* why = nullptr;
    const chd_error e = chd_codecs_decode(c, codec, src, srclen, dest, &why);
    chd_codecs_destroy(c);
    return e;
}
