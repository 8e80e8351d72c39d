// The host's processor, floating-point and executable identity, which
// netplay's host profile asks for (netplay/host_facts.cpp).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHostCpu {
    uint32_t cpu_arch;        // 2 = x86-64
    uint32_t features_known;  // 1 when the bits below were detected
    uint64_t features;        // PsxHostCpuFeature bits
} PsxHostCpu;

enum PsxHostCpuFeature {
    PSX_CPU_SSE2 = 1u << 0,
    PSX_CPU_SSE3 = 1u << 1,
    PSX_CPU_SSE41 = 1u << 2,
    PSX_CPU_SSE42 = 1u << 3,
    PSX_CPU_AVX = 1u << 4,
    PSX_CPU_AVX2 = 1u << 5,
    PSX_CPU_AVX512F = 1u << 6,
    PSX_CPU_NEON = 1u << 7,
    PSX_CPU_ALTIVEC = 1u << 8,
    PSX_CPU_LSX = 1u << 9,
    PSX_CPU_LASX = 1u << 10,
};

void psx_host_cpu_unknown(PsxHostCpu* out);
void psx_host_cpu_detect_sdl3(PsxHostCpu* out);
// 2: the one simulation backend this build is compiled with.
int psx_host_compiled_backend(void);

// Round to nearest and MXCSR 0x1F80 (exception flags ignored).
bool psx_host_fp_environment_is_default(void);
// Installs the default environment, then reports psx_host_fp_environment_is_default.
bool psx_host_fp_environment_set_default(void);

// 2 when the floating-point environment is canonical, else 0.
int psx_host_fp_environment_contract(void);

// SHA-256 of the running executable's file, computed once; 1/0.
int psx_running_executable_sha256(uint8_t out[32]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace psx_simulation_testing {
// Name of the first simulation-testing override variable that is set (any
// value, "0" included), or null.
const char* first_configured_override();
}  // namespace psx_simulation_testing
#endif
