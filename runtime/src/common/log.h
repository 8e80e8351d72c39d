// The program's diagnostic lines: one face, by area and level, all on stderr.
// An area names who speaks and gives the line its prefix ("psxvantro: ",
// "[launcher] ", ...) from the table in log.cpp, so a message moved here
// reads byte for byte as before. PSX_AREA_NONE writes the text as given.
// Reports and command output that users or scripts read on stdout do not go
// through here.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { PSX_LOG_ERROR = 0, PSX_LOG_WARN = 1, PSX_LOG_INFO = 2, PSX_LOG_DEBUG = 3 } PsxLogLevel;

typedef enum {
    PSX_AREA_NONE = 0,    // the text carries its own prefix, or none
    PSX_AREA_MAIN,        // "psxvantro: "
    PSX_AREA_CAPTURE,     // "psxvantro capture: "
    PSX_AREA_RUNTIME,     // "psxvantro runtime: "
    PSX_AREA_RUMBLE,      // "psxvantro rumble: "
    PSX_AREA_FFB,         // "psxvantro ffb: "
    PSX_AREA_KW1,         // "kw1: "
    PSX_AREA_DBG,         // "[dbg] "
    PSX_AREA_LAUNCHER,    // "[launcher] "
    PSX_AREA_VUI,         // "[vui] "
    PSX_AREA_KEYBINDS,    // "[Keybinds] "
    PSX_AREA_VIDEO,       // "[video] "
    PSX_AREA_WIDESCREEN,  // "[widescreen] "
    PSX_AREA_XLATE,       // "[xlate] "
    PSX_AREA_TIMING,      // "[timing] "
    PSX_AREA_REPLAY,      // "replay: "
    PSX_AREA_BOOT_STATE,  // "boot_state: "
    PSX_AREA_SAVESTATE,   // "savestate: "
    PSX_AREA_CODEGEN,     // "psxvantro-codegen: "
    PSX_AREA_COUNT
} PsxLogArea;

// Lines above this level are dropped; every level is shown by default.
void psx_log_set_level(PsxLogLevel most);
PsxLogLevel psx_log_level(void);

// The prefix an area's lines start with ("" for none or an unknown area).
const char* psx_log_area_prefix(PsxLogArea area);

// One call is one write: prefix and text leave together, so lines from
// several threads never mix.
void psx_log_in(PsxLogArea area, PsxLogLevel level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void psx_log_inv(PsxLogArea area, PsxLogLevel level, const char* fmt, va_list ap);

void psx_log(PsxLogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void psx_logv(PsxLogLevel level, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#define PSX_LOG_E(...) psx_log(PSX_LOG_ERROR, __VA_ARGS__)
#define PSX_LOG_W(...) psx_log(PSX_LOG_WARN, __VA_ARGS__)
#define PSX_LOG_I(...) psx_log(PSX_LOG_INFO, __VA_ARGS__)
#define PSX_LOG_D(...) psx_log(PSX_LOG_DEBUG, __VA_ARGS__)

// By area: PSX_W(MAIN, "no such file %s\n", p) writes "psxvantro: no such file ...".
#define PSX_E(area, ...) psx_log_in(PSX_AREA_##area, PSX_LOG_ERROR, __VA_ARGS__)
#define PSX_W(area, ...) psx_log_in(PSX_AREA_##area, PSX_LOG_WARN, __VA_ARGS__)
#define PSX_I(area, ...) psx_log_in(PSX_AREA_##area, PSX_LOG_INFO, __VA_ARGS__)
#define PSX_D(area, ...) psx_log_in(PSX_AREA_##area, PSX_LOG_DEBUG, __VA_ARGS__)
