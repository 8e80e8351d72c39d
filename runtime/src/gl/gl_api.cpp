// The entry-point table: one pointer per GL function, loaded in list order.
#include "gl/gl_api.h"

// Defines the shared pointer table, fills it through a caller-supplied resolver and resets it to
// null; the three lists in the header drive every step, so an entry added there needs no edit
// here.
#define PSXV_GL_DEFINE(ret, name, args) ret(GLAPIENTRY* p_##name) args = nullptr;
PSXV_GL_BASE(PSXV_GL_DEFINE)
PSXV_GL_REQUIRED(PSXV_GL_DEFINE)
PSXV_GL_OPTIONAL(PSXV_GL_DEFINE)
#undef PSXV_GL_DEFINE

int gl_api_load(void* (*resolve)(const char* name), const char** first_missing) {
    int missing = 0;
    if (first_missing) *first_missing = nullptr;
// A missing entry does not stop the loading: with two absent, the result is 2 and *first_missing
// keeps the earlier name.
#define PSXV_GL_LOAD_REQ(ret, name, args)                               \
    p_##name = reinterpret_cast<ret(GLAPIENTRY*) args>(resolve(#name)); \
    if (!p_##name) {                                                    \
        if (missing++ == 0 && first_missing) *first_missing = #name;    \
    }
#define PSXV_GL_LOAD_OPT(ret, name, args) p_##name = reinterpret_cast<ret(GLAPIENTRY*) args>(resolve(#name));
    PSXV_GL_BASE(PSXV_GL_LOAD_REQ)
    PSXV_GL_REQUIRED(PSXV_GL_LOAD_REQ)
    PSXV_GL_OPTIONAL(PSXV_GL_LOAD_OPT)
#undef PSXV_GL_LOAD_REQ
#undef PSXV_GL_LOAD_OPT
    return missing;
}

void gl_api_clear(void) {
#define PSXV_GL_CLEAR(ret, name, args) p_##name = nullptr;
    PSXV_GL_BASE(PSXV_GL_CLEAR)
    PSXV_GL_REQUIRED(PSXV_GL_CLEAR)
    PSXV_GL_OPTIONAL(PSXV_GL_CLEAR)
#undef PSXV_GL_CLEAR
}
