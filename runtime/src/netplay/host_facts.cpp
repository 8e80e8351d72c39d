// What netplay's host profile asks of this computer: the processor and its
// features, the floating-point environment, the one simulation backend, the
// running executable's digest, and the simulation-testing overrides that
// keep a host out of a profile.
#include <cfenv>
#include <cstring>
#include <mutex>
#include <xmmintrin.h>

#include <SDL.h>

#include "common/env_registry.h"
#include "platform/plat_path.h"
#include "psx_digest.h"
#include "psx_host_facts.h"

namespace {

// MXCSR: all exceptions masked, round to nearest, FTZ and DAZ off.
constexpr unsigned kMxcsrDefault = 0x1F80;
// Everything but the six sticky exception flags.
constexpr unsigned kMxcsrControlMask = 0xFFC0;

// These two values must stay equal to PSX_HOST_ARCH_X86_64 and PSX_HOST_BACKEND_B in
// netplay/host_caps.h, which profile targets are written against.
constexpr uint32_t kCpuArchX86_64 = 2;
constexpr int kBackendNative = 2;
constexpr int kFpContractX86_64 = 2;

// Holds the outcome of one hashing attempt; valid stays false when the file could not be hashed.
struct HostExeDigest {
    std::once_flag once;
    bool valid = false;
    uint8_t digest[32] = {};
};
HostExeDigest s_exe_digest;

// Order matters when several are set, since only the earliest one in this list is reported.
constexpr const char* kSimulationOverrides[] = {
    "PSX_FORCE_INTERP",
    "PSX_LOAD_DELAY",
    "PSX_MMIO_WAIT",
    "PSX_POLL_PROOF",
    "PSX_IDLE_SKIP",
    "PSX_SHELLWIN_INTERP",
    "PSX_KERNEL_BLESS",
    "PSX_KERNEL_PATCH_RANGES",
    "PSX_VORB_CARD_EVCB_PROTECT",
    "PSX_EVENT_STEP_CONSERVATIVE",
    "PSX_RB_CD_BISECT",
    "PSX_QN_SIB_OT_BATCH",
    "PSX_QN_SIB_OT_AVSZ",
    "PSX_QN_SIB_OT_BIAS",
    "PSX_QN_SIB_OT_IDX",
    "PSX_FIBER_STACK_KB",
    "PSX_FAIL_FAST_UNKNOWN_DISPATCH",
};

}  // namespace

// Leaves features_known at 0, which tells "not detected" apart from "detected, and none present".
extern "C" void psx_host_cpu_unknown(PsxHostCpu* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->cpu_arch = kCpuArchX86_64;
}

extern "C" void psx_host_cpu_detect_sdl3(PsxHostCpu* out) {
    if (!out) return;
    psx_host_cpu_unknown(out);
    out->features_known = 1;
    const struct {
        SDL_bool (*query)(void);
        uint64_t bit;
    } kQueries[] = {
        {SDL_HasSSE2, PSX_CPU_SSE2},       {SDL_HasSSE3, PSX_CPU_SSE3}, {SDL_HasSSE41, PSX_CPU_SSE41},
        {SDL_HasSSE42, PSX_CPU_SSE42},     {SDL_HasAVX, PSX_CPU_AVX},   {SDL_HasAVX2, PSX_CPU_AVX2},
        {SDL_HasAVX512F, PSX_CPU_AVX512F}, {SDL_HasNEON, PSX_CPU_NEON}, {SDL_HasAltiVec, PSX_CPU_ALTIVEC},
        {SDL_HasLSX, PSX_CPU_LSX},         {SDL_HasLASX, PSX_CPU_LASX},
    };
    // The record was cleared above, so a feature the processor lacks simply leaves its bit at 0.
    for (const auto& q : kQueries)
        if (q.query()) out->features |= q.bit;
}

extern "C" int psx_host_compiled_backend(void) { return kBackendNative; }

extern "C" bool psx_host_fp_environment_is_default(void) {
    // Masking drops the sticky flags: 0x1FA0 still counts as default, while 0x9F80, with
    // flush-to-zero on, does not.
    return std::fegetround() == FE_TONEAREST && (_mm_getcsr() & kMxcsrControlMask) == kMxcsrDefault;
}

extern "C" bool psx_host_fp_environment_set_default(void) {
    if (std::fesetenv(FE_DFL_ENV) != 0) return false;
    // Replaces the control bits and keeps the others, so 0x9FA0 becomes 0x1FA0. The register
    // belongs to the calling thread, so other threads are unaffected.
    _mm_setcsr((_mm_getcsr() & ~kMxcsrControlMask) | kMxcsrDefault);
    return psx_host_fp_environment_is_default();
}

extern "C" int psx_host_fp_environment_contract(void) {
    return psx_host_fp_environment_is_default() ? kFpContractX86_64 : 0;
}

extern "C" int psx_running_executable_sha256(uint8_t out[32]) {
    if (!out) return 0;
    try {
        // A hash that returns failure is remembered and not tried again, but an exception leaves
        // the once flag unset, so the next call retries. The catch keeps exceptions from crossing
        // the C interface.
        std::call_once(s_exe_digest.once, [] {
            s_exe_digest.valid = psx_sha256_file(plat_path_running_image(), s_exe_digest.digest) == 0;
        });
    } catch (...) { return 0; }
    if (!s_exe_digest.valid) return 0;
    std::memcpy(out, s_exe_digest.digest, 32);
    return 1;
}

namespace psx_simulation_testing {

const char* first_configured_override() {
    // Returns the table's own string, which lives as long as the program and must not be freed.
    for (const char* var : kSimulationOverrides)
        if (psx_env_get(var)) return var;
    return nullptr;
}

}  // namespace psx_simulation_testing
