// CHD version 5 reader behind the five calls the disc reader uses, with the
// usual names and result codes (0 success, 19 no such metadata). Hunks of CD
// images are decoded with the cdlz, cdzl, cdfl and cdzs codecs.
#pragma once
#include <cstdint>
#include <string>

struct chd_file;

enum chd_error : int {
    CHDERR_NONE = 0,
    CHDERR_NO_INTERFACE = 1,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_FILE_NOT_WRITEABLE = 8,
    CHDERR_READ_ERROR = 9,
    CHDERR_WRITE_ERROR = 10,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_INVALID_PARENT = 12,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_COMPRESSION_ERROR = 15,
    CHDERR_CANT_CREATE_FILE = 16,
    CHDERR_CANT_VERIFY = 17,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_INVALID_METADATA_SIZE = 20,
    CHDERR_UNSUPPORTED_VERSION = 21,
};

constexpr int CHD_OPEN_READ = 1;
constexpr uint32_t CDROM_TRACK_METADATA_TAG = 0x43485452;   // "CHTR"
constexpr uint32_t CDROM_TRACK_METADATA2_TAG = 0x43485432;  // "CHT2"

constexpr uint32_t chd_fourcc(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
        uint32_t(uint8_t(d));
}
constexpr uint32_t CHD_CODEC_CD_LZMA = chd_fourcc('c', 'd', 'l', 'z');
constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_fourcc('c', 'd', 'z', 'l');
constexpr uint32_t CHD_CODEC_CD_FLAC = chd_fourcc('c', 'd', 'f', 'l');
constexpr uint32_t CHD_CODEC_CD_ZSTD = chd_fourcc('c', 'd', 'z', 's');

struct chd_header {
    uint32_t length = 0;
    uint32_t version = 0;
    uint32_t compression[4] = {};
    uint32_t hunkbytes = 0;
    uint32_t totalhunks = 0;
    uint64_t logicalbytes = 0;
    uint64_t metaoffset = 0;
    uint64_t mapoffset = 0;
    uint32_t unitbytes = 0;
    uint64_t unitcount = 0;
    uint8_t rawsha1[20] = {};
    uint8_t sha1[20] = {};
    uint8_t parentsha1[20] = {};
};

chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd);
void chd_close(chd_file* chd);
const chd_header* chd_get_header(chd_file* chd);
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);

// Text of the last failure on this handle (naming the image and the hunk),
// or of this thread's last chd_open failure when chd is null.
const char* chd_last_error(chd_file* chd);
const char* chd_error_string(chd_error err);

// One compressed CD hunk decoded by codec (for tests of codecs chdman cannot
// write): 0 with dest filled, else the error.
chd_error chd_cd_decode_hunk(uint32_t codec, const uint8_t* src, uint32_t srclen, uint8_t* dest, uint32_t hunkbytes);

// The P and Q parity of a 2352-byte Mode 1 or Mode 2 Form 1 sector over
// bytes 12 to 2075 (the header counts as zero in Mode 2).
void chd_cd_ecc_generate(uint8_t* sector);
