// run-exe --wav: records everything the SPU mixes during a run. The mixer is
// drained at every vertical blank (its ring holds only 16,384 frames; run-exe's
// vertical-blank callback calls run_exe_wav_vblank) and once more after the
// guest stopped.
#include "run_exe_wav.h"

#include <cstdio>
#include <vector>

#include "psx_spu.h"
#include "vantro_atomic_file.h"

namespace {

std::vector<uint32_t> s_frames;
bool s_recording = false;

void drain() {
    spu_catch_up();
    uint32_t buf[SPU_BATCH_FRAMES];
    while (const int32_t n = spu_output_pop(buf, SPU_BATCH_FRAMES)) s_frames.insert(s_frames.end(), buf, buf + n);
}

}  // namespace

void run_exe_wav_begin() {
    s_frames.clear();
    spu_output_flush();
    s_recording = true;
}

void run_exe_wav_vblank() {
    if (s_recording) drain();
}

bool run_exe_wav_finish(const std::string& path) {
    drain();
    s_recording = false;
    psx::AtomicFileStream out(path.c_str());
    std::FILE* f = out.get();
    if (!f) return false;
    uint8_t hdr[44];
    spu_wav_header(hdr, SPU_SAMPLE_RATE, uint32_t(s_frames.size()));
    bool ok = std::fwrite(hdr, 1, sizeof hdr, f) == sizeof hdr &&
        std::fwrite(s_frames.data(), 4, s_frames.size(), f) == s_frames.size();
    return ok && out.commit();
}
