// The form of the diagnostic switches (PSX_IRQ_TRACE=1).
#pragma once
#include "common/env_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the environment variable is set and its text starts with '1'; 0 otherwise.
static inline int psx_env_flag(const char* name) {
    const char* e = psx_env_get(name);
    return e && e[0] == '1';
}

#ifdef __cplusplus
}
#endif
