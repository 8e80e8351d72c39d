// The texture bank the next textured primitives sample. Chosen by
// gl_banks.cpp; the other files read it through banks().
#pragma once
#include "gl/gl_api.h"

namespace gl {

struct BankChoice {
    GLuint sel_bank_tex = 0;  // selected texture bank; 0: the raw VRAM texture
    bool sel_live_clut = false;
};

extern BankChoice bank_state;
inline const BankChoice& banks() { return bank_state; }

}  // namespace gl
