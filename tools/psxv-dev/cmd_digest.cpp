// psxv-dev digest crc32|sha256|sha1 FILE: prints the file's digest in lowercase hex.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "psx_digest.h"
#include "psxv_dev.h"
#include "platform/plat_file_read.h"
#include "platform/plat_file_stream.h"

namespace {

// Computes one digest of a file and prints it as a line of hex. The three algorithms read
// differently: SHA-256 hands the path to a helper, CRC-32 feeds the file through in pieces, and
// SHA-1 loads it whole. Success returns 0, and a file that cannot be read returns 1 with a message
// on standard error.
bool digest_read_all(const std::string& path, std::vector<unsigned char>* out) {
    return bool(plat_file_read_all(path.c_str(), out));
}

// Returns the exit code, so a caller can report and leave in one statement.
int digest_cannot_read(const std::string& path) {
    std::fprintf(stderr, "psxv-dev: %s: cannot read\n", path.c_str());
    return 1;
}

void digest_print_hex(const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) std::printf("%02x", d[i]);
    std::printf("\n");
}

int digest_cmd(const std::vector<std::string>& args) {
    if (args.size() != 2) return psxv_dev_usage_error("digest needs an algorithm and a file");
    const std::string& algo = args[0];
    const std::string& path = args[1];
    if (algo == "sha256") {
        uint8_t d[32];
        int rc = psx_sha256_file(path.c_str(), d);
        if (rc != 0) {
            std::fprintf(stderr, "psxv-dev: %s: %s\n", path.c_str(),
                         rc == 1 ? "not a readable regular file" : "read failed");
            return 1;
        }
        digest_print_hex(d, 32);
        return 0;
    }
    if (algo == "crc32") {
        std::ifstream in = plat_file_ifstream(path, std::ios::binary);
        if (!in) return digest_cannot_read(path);
        // The raw register chains across pieces, so any file size streams.
        std::vector<char> piece(1 << 20);
        // The register starts at all ones and is inverted only when printed; inverting between
        // pieces would break the chain. An empty file prints 00000000.
        uint32_t crc = 0xFFFFFFFFu;
        // The last read usually comes up short and fails, so gcount is checked as well or the tail
        // would be lost. A file of 1048581 bytes gives pieces of 1048576 and 5.
        while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
            crc = crc32_update(crc, piece.data(), size_t(in.gcount()));
        // Reaching the end also stops the loop; only bad() marks a real read error.
        if (in.bad()) return digest_cannot_read(path);
        std::printf("%08x\n", ~crc);
        return 0;
    }
    if (algo != "sha1") return psxv_dev_usage_error("unknown digest '" + algo + "' (crc32, sha256 or sha1)");
    // SHA-1 has a one-call form only.
    std::vector<unsigned char> bytes;
    if (!digest_read_all(path, &bytes)) return digest_cannot_read(path);
    uint8_t d[20];
    // Forty hex digits and the terminator.
    char hex[41];
    vantroui_sha1_compute(bytes.data(), bytes.size(), d);
    vantroui_sha1_hex(d, hex);
    std::printf("%s\n", hex);
    return 0;
}

PsxvDevCommand reg("digest", "digest crc32|sha256|sha1 FILE", digest_cmd);

}  // namespace
