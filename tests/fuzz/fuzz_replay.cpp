// The replay file reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "state/replay_file.h"

// Feeds the bytes to the parser as an in-memory stream, with a fresh contents record per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    // Allocated once and not cleared, so steps from an earlier input can remain.
    static std::vector<ReplayStep> steps(4096);
    ReplayContents* contents = new ReplayContents{};
    replay_file_read(f, contents, steps.data(), steps.size());
    delete contents;
    std::fclose(f);
    return 0;
}
