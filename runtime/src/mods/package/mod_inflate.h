// Deflate decoding (RFC 1951) for ZIP package entries: canonical code tables
// and a bit-at-a-time decoder bounded by the size the archive declares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PSXVantroV4 {

struct DeflateHuffman {
    uint16_t count[16] = {};       // codes of each length; [0] counts symbols without a code
    std::vector<uint16_t> symbol;  // by code length, then by symbol value
};

// False for an empty, all-zero or over-subscribed length list or a length
// above 15; an incomplete code is accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& out);

// One deflate stream whose output must come out exactly expected_size bytes;
// false on any malformed input, never reading or writing out of bounds.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

}  // namespace PSXVantroV4
