// Decoders of the CHD CD codecs, one context per open image so that a hunk
// decode reuses its decoder state and scratch buffer.
#pragma once
#include <cstdint>

#include "disc/disc_chd.h"

struct ChdCdCodecs;

ChdCdCodecs* chd_codecs_create(uint32_t hunkbytes);
void chd_codecs_destroy(ChdCdCodecs* codecs);
// Decodes one hunk; on failure *why names the stage ("LZMA stream", ...).
chd_error chd_codecs_decode(ChdCdCodecs* codecs, uint32_t codec, const uint8_t* src, uint32_t srclen, uint8_t* dest,
                            const char** why);
bool chd_codec_known(uint32_t codec);
uint16_t chd_crc16(const uint8_t* data, uint64_t length);
