// Every environment variable the programs read is named once, in the table of
// env_registry.cpp, with its kind, its default and what it does; docs/environment.md
// lists the same rows. Reading goes through psx_env_get, which refuses a name
// that is not in the table, so a new switch cannot stay hidden.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PSX_ENV_FLAG,    // on or off; each reader says which texts mean on
    PSX_ENV_INT,     // a whole number
    PSX_ENV_FLOAT,   // a number with a fraction
    PSX_ENV_STRING,  // a word or list
    PSX_ENV_PATH,    // a file or folder
} PsxEnvKind;

typedef struct {
    const char* name;
    PsxEnvKind kind;
    const char* fallback;  // what an unset variable means
    const char* what;      // one line for the documentation
    int outside;           // 1: belongs to the system or other software, read as it is
} PsxEnvEntry;

// The table, sorted by name.
const PsxEnvEntry* psx_env_table(size_t* count);
// The row for name, or null.
const PsxEnvEntry* psx_env_find(const char* name);
// The kind's word in the documentation ("flag", "int", ...).
const char* psx_env_kind_name(PsxEnvKind kind);

// getenv for a name in the table. A name missing from it is refused: an error
// line once per name and null (debug builds stop there).
const char* psx_env_get(const char* name);
// The common rule for a switch that is on: set, not empty, and not starting
// with '0' (PSX_X=1, =yes, =on; unset, empty, 0 or 0x1 are off).
int psx_env_on(const char* name);

#ifdef __cplusplus
}
#endif
