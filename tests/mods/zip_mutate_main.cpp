// Mutation run over the archive reader: every seed archive truncated at many
// lengths, with bytes flipped and with header fields set to huge values. Each
// variant must be read or refused with a message; the sanitizers catch the rest.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "mods/package/mod_zip.h"

using namespace PSXVantroV4;

namespace {

int g_refused = 0, g_read = 0, g_silent = 0;

void try_archive(const std::vector<uint8_t>& a) {
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_read_directory(a, entries, &error)) {
        (error.empty() ? g_silent : g_refused)++;
        return;
    }
    for (const auto& e : entries) {
        if (e.directory) continue;
        std::vector<uint8_t> out;
        std::string why;
        if (zip_entry_bytes(a, e, out, &why)) g_read++;
        else (why.empty() ? g_silent : g_refused)++;
    }
}

void put32(std::vector<uint8_t>& a, size_t at, uint32_t v) {
    if (at + 4 <= a.size()) ::put32(&a[at], v);
}

void mutate(const std::vector<uint8_t>& seed) {
    uint32_t rng = 0x12345678u;
    auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
    for (size_t n = 0; n <= seed.size(); n += 1 + seed.size() / 512)
        try_archive(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)));
    for (int i = 0; i < 6000; ++i) {
        std::vector<uint8_t> a = seed;
        int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; ++f) a[next() % a.size()] ^= uint8_t(1u << (next() % 8));
        try_archive(a);
    }
    // Huge sizes and offsets in every header field that holds one.
    const uint32_t huge[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000001u, uint32_t(seed.size()), 0};
    for (size_t at = 0; at + 4 <= seed.size(); ++at) {
        uint32_t sig = uint32_t(seed[at]) | uint32_t(seed[at + 1]) << 8 | uint32_t(seed[at + 2]) << 16 |
            uint32_t(seed[at + 3]) << 24;
        std::vector<size_t> fields;
        if (sig == 0x02014B50u) fields = {at + 20, at + 24, at + 42, at + 28};
        if (sig == 0x04034B50u) fields = {at + 26, at + 18};
        if (sig == 0x06054B50u) fields = {at + 10, at + 12, at + 16};
        for (size_t f : fields)
            for (uint32_t v : huge) {
                std::vector<uint8_t> a = seed;
                put32(a, f, v);
                try_archive(a);
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (seed.empty()) {
            std::fprintf(stderr, "%s: empty seed\n", argv[i]);
            return 1;
        }
        mutate(seed);
    }
    std::printf("mutations: %d entries read, %d refused with a message, %d refused silently\n", g_read, g_refused,
                g_silent);
    return g_silent == 0 && g_refused > 0 ? 0 : 1;
}
