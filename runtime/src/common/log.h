// The program's diagnostic lines: one face, four levels, all on stderr. The
// text is written as given (callers keep their "psxvantro: " prefixes), so a
// message moved here reads as before. Reports and command output that users
// or scripts read on stdout do not go through here.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { PSX_LOG_ERROR = 0, PSX_LOG_WARN = 1, PSX_LOG_INFO = 2, PSX_LOG_DEBUG = 3 } PsxLogLevel;

// Lines above this level are dropped; every level is shown by default.
void psx_log_set_level(PsxLogLevel most);
PsxLogLevel psx_log_level(void);

void psx_log(PsxLogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void psx_logv(PsxLogLevel level, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#define PSX_LOG_E(...) psx_log(PSX_LOG_ERROR, __VA_ARGS__)
#define PSX_LOG_W(...) psx_log(PSX_LOG_WARN, __VA_ARGS__)
#define PSX_LOG_I(...) psx_log(PSX_LOG_INFO, __VA_ARGS__)
#define PSX_LOG_D(...) psx_log(PSX_LOG_DEBUG, __VA_ARGS__)
