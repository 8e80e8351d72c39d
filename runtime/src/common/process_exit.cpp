#include "common/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {
PsxExitHook s_hook = nullptr;
}

void psx_exit_hook_set(PsxExitHook hook) { s_hook = hook; }

void psx_exit(int status) {
    std::fflush(stdout);
    if (PsxExitHook hook = s_hook) {
        s_hook = nullptr;  // a stop inside the teardown itself ends plainly
        hook(status);
    }
    std::exit(status);
}
