// Post-processing presets: the line-oriented "pfx 1" text format, its
// parser, the built-in presets and the loading of preset files and of the
// shader files they name. No GL here: the chain is data the present's
// post-processing run builds and draws.
#pragma once
#include <cstdint>

extern "C" {

enum : int32_t {
    kPfxSource = -1,
    kPfxMask = -2,
    kPfxSourceDown = -3,
    kPfxDepth = -4,
    kPfxHistory = -5,
    kPfxSmaaArea = -6,
    kPfxSmaaSearch = -7,
    kPfxMask3d = -8,
};

struct PfxInput {
    char sampler[32];
    int32_t source;  // one of the codes above, or the index of an earlier pass
};

struct PfxUniform {
    char name[32];
    int32_t count;  // 1..4
    float v[4];
};

struct PfxPass {
    char name[32];
    char* shader;  // owned by the chain
    float scale;
    int32_t format;     // 0 rgba8, 1 rgba16f
    int32_t filter;     // 0 linear, 1 nearest
    int32_t generated;  // 1 reuse, 0 run
    int32_t blend;      // 0 replace, 1 screen
    int32_t clear;
    int32_t ninputs, nuniforms;
    PfxInput inputs[4];
    PfxUniform uniforms[8];
};

struct PfxChain {
    char name[32];
    int32_t npasses;
    int32_t uses_mask, uses_mask3d, uses_depth;
    PfxPass passes[16];
};

// Turns a shader reference into heap text (freed with free), or null with a message.
typedef char* (*PfxResolver)(const char* ref, const char* context, char* err, int err_size);

// 1 on success; 0 with "line N: ..." (or a whole-chain message) in err. A
// failed chain holds no shader texts. A null resolver takes built-ins only.
int pfx_chain_parse(const char* text, const char* name, PfxResolver resolver, const char* context, PfxChain* chain,
                    char* err, int err_size);
int pfx_chain_builtin(const char* preset, PfxChain* chain, char* err, int err_size);
// Reads a preset file; its shader references resolve inside its own folder.
int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, int err_size);
void pfx_chain_free(PfxChain* chain);
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values);

char* pfx_builtin_only(const char* ref, const char* context, char* err, int err_size);
// "builtin:" references, or a file inside the preset's folder: absolute
// references and ".." components are refused.
char* pfx_file_loader(const char* ref, const char* folder, char* err, int err_size);
// The whole file with a terminating NUL (at most 1 MiB), or null with a message.
char* pfx_read_file(const char* path, char* err, int err_size);
// A fresh copy of a built-in shader's fragment text, or null.
char* pfx_builtin_shader(const char* name);
// The built-in preset's text, or null.
const char* pfx_builtin_preset_text(const char* name);
// The SMAA lookup tables: area 160 x 560 x 2 bytes (RG), search 64 x 16 bytes.
void pfx_smaa_area_table(uint8_t* out);
void pfx_smaa_search_table(uint8_t* out);
}

// The SMAA pass texts (edges, weights, blend), or null.
const char* pfx_smaa_shader_text(const char* name);

extern "C" {}
