// The host's monotonic millisecond clock (platform/plat_time.cpp).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t psx_host_mono_ms(void);

#ifdef __cplusplus
}
#endif
