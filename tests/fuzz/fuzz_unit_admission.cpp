// A unit library and its range manifest as they lie in the cache: the input is
// a 16-bit little-endian manifest length, the manifest, then the library.
// The manifest and the ELF readers answer without a fault, and a library
// whose manifest does not record it as this user's compile (its digest and
// the record under the user's key) is never mapped, so its code never runs.
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "overlay/unit_elf.h"
#include "overlay/unit_trust.h"
#include "psx_digest.h"
#include "psx_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t mlen = std::min(size - 2, size_t(data[0] | data[1] << 8));
    const uint8_t* man = data + 2;
    const uint8_t* lib = man + mlen;
    const size_t llen = size - 2 - mlen;

    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    uint32_t seg = 0;
    OverlayManifestEntry* e = parse_manifest_text(man, mlen, &count, &pair, &has_pair, &provenance, &seg);
    if (e) {
        for (int i = 0; i < count; i++)
            if (!man_structurally_valid(&e[i])) std::abort();
    } else if (count != 0) {
        std::abort();
    }
    std::free(e);
    uint8_t want[32];
    const bool recorded = overlay_manifest_digest(man, mlen, want) == 1;

    std::vector<ov::UnitExport> exports;
    std::string why;
    if (!ov::elf_read_exports(lib, llen, &exports, &why) && why.empty()) std::abort();

    // The files in a private cache folder, then the admission itself.
    static const std::string root = [] {
        const std::string r = fuzz::scratch_dir() + "/cache";
        ::mkdir(r.c_str(), 0700);
        return r;
    }();
    char canon[PATH_MAX];
    if (!::realpath(root.c_str(), canon)) std::abort();
    const std::string base = root + "/000A0000_00000001";
    const std::string so = fuzz::write_scratch("cache/000A0000_00000001.so", lib, llen);
    fuzz::write_scratch("cache/000A0000_00000001.ranges", man, mlen);
    ::chmod(so.c_str(), 0600);
    uint8_t have[32];
    psx_sha256_compute(lib, llen, have);
    const bool genuine = recorded && std::memcmp(want, have, 32) == 0 &&
        ov::unit_trust_check("000A0000_00000001.so", std::vector<uint8_t>(lib, lib + llen), man, mlen).empty();
    if (genuine) return 0;  // these bytes are "published": mapping them is the loader's business, not this reader's
    ov::UnitLibrary out;
    if (ov::unit_library_open(so.c_str(), canon, &out, &why)) std::abort();
    if (out.handle || why.empty()) std::abort();
    return 0;
}
