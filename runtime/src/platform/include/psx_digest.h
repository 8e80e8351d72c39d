// Digest functions: CRC-32 (IEEE 802.3 / zlib), SHA-256 and SHA-1 (FIPS 180-4).
// Every copy gives the standard value; none fails on valid arguments and none logs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raw-register CRC-32, slicing-by-8: no preset, no final complement, so calls
// chain (start with 0xFFFFFFFF, complement the last result).
uint32_t crc32_update(uint32_t crc, const void* data, size_t len);
// Complement of crc32_update(0xFFFFFFFF, data, len); 0 for no bytes.
uint32_t crc32_compute(const void* data, size_t len);
// Byte-wise forms of the launcher and the mod library: same values.
uint32_t vantroui_crc32_compute(const void* data, size_t len);
uint32_t vmod_crc32_compute(const void* data, size_t len);

// Software SHA-256 streaming context, allocated by the caller.
typedef struct VmodSha256Ctx {
    uint32_t state[8];
    uint64_t total;     // bytes fed so far
    uint64_t buffered;  // bytes waiting in block (0..63)
    uint8_t block[64];
} VmodSha256Ctx;

void vmod_sha256_init(VmodSha256Ctx* ctx);
void vmod_sha256_update(VmodSha256Ctx* ctx, const void* data, uint64_t len);
void vmod_sha256_final(VmodSha256Ctx* ctx, uint8_t out[32]);
void vmod_sha256_compute(const void* data, uint64_t len, uint8_t out[32]);

// The runtime's names for the same four operations.
void psx_sha256_init(VmodSha256Ctx* ctx);
void psx_sha256_update(VmodSha256Ctx* ctx, const void* data, uint64_t len);
void psx_sha256_final(VmodSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]);

// File digest: 0 written; 1 not a regular file or cannot be opened; 2 reading failed.
// out is written only on 0.
int psx_sha256_file(const char* path, uint8_t out[32]);
// File digest as 64 lowercase hex digits and a NUL into out[65]; 1/0.
// out is the empty text on every failure.
int source_stateio_file_sha256(const char* path, char out[65]);

// Launcher SHA-1 and its 40-digit lowercase hex form (out[41], NUL-terminated).
void vantroui_sha1_compute(const void* data, size_t len, uint8_t out[20]);
// The same digest over pieces, for files too big to hold.
typedef struct VantroSha1Ctx {
    uint32_t state[5];
    uint64_t bytes;
    uint8_t block[64];
    uint32_t fill;
} VantroSha1Ctx;
void vantroui_sha1_init(VantroSha1Ctx* ctx);
void vantroui_sha1_update(VantroSha1Ctx* ctx, const void* data, size_t len);
void vantroui_sha1_final(VantroSha1Ctx* ctx, uint8_t out[20]);
void vantroui_sha1_hex(const uint8_t digest[20], char out[41]);

#ifdef __cplusplus
}

namespace PSXVantroV4 {

// Which code hashes SHA-256 blocks: best is the CPU's SHA instructions where
// cpuid shows them, else the portable code; tests and benchmarks ask for
// either. False, and nothing changed, when the CPU lacks the instructions.
enum class Sha256Road { best, portable, instructions };
bool sha256_set_road(Sha256Road road);

// SHA-256 through the platform's cryptography service. This build has none:
// the table stays empty, every hash handle is null and callers fall back to
// psx_sha256_compute.
class HostSha256 {
  public:
    struct Api {
        void* library = nullptr;
        void* algorithm = nullptr;  // null: unavailable
        void* open_algorithm_provider = nullptr;
        void* close_algorithm_provider = nullptr;
        void* create_hash = nullptr;
        void* hash_data = nullptr;
        void* finish_hash = nullptr;
        void* destroy_hash = nullptr;
    };
    static const Api& api();

    HostSha256();
    ~HostSha256();
    HostSha256(const HostSha256&) = delete;
    HostSha256& operator=(const HostSha256&) = delete;
    bool available() const { return hash_ != nullptr; }

  private:
    void* hash_ = nullptr;
};

// False when the service is unavailable (always, here) or any call fails.
bool host_sha256_bytes(const void* data, size_t len, uint8_t out[32]);

}  // namespace PSXVantroV4
#endif
