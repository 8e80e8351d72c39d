// The "pfx 1" preset parser. A line is cut into words at blanks, CR and LF;
// '#' ends the word it touches and the rest of the line. Errors name the
// line they were found on, and a failed parse leaves no shader text behind.
#include "present/postfx/postfx_preset.h"
#include "platform/plat_file_read.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// These limits equal the array sizes of PfxChain and PfxPass in the header (passes[16], inputs[4],
// uniforms[8]), and the cleanup loops below count to a literal 16. Change them all together, or
// the parser writes past an array or leaves shader texts unfreed.
constexpr int kMaxPasses = 16, kMaxInputs = 4, kMaxUniforms = 8;
constexpr long kMaxFile = 1048576;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One word of the line [*cur, end): at most size - 1 characters kept, the
// rest skipped. A '#' ends the word and the line.
bool pfx_word(const char** cur, const char* end, char* buf, int size) {
    const char* s = *cur;
    while (s < end && blank(*s)) s++;
    int n = 0;
    while (s < end && !blank(*s) && *s != '#') {
        // A word too long for the buffer is still consumed to its end, so the next call starts at
        // the next word and not in the middle of this one.
        if (n < size - 1) buf[n++] = *s;
        s++;
    }
    // Jumping to end makes further calls on this line find nothing: "scale 0.5#half" yields
    // "scale", then "0.5", then no word.
    if (s < end && *s == '#') s = end;
    // The buffer is terminated even when no word was found. The format, filter, blend and
    // generated directives ignore the result and rely on the empty string matching neither choice.
    buf[n] = 0;
    *cur = s;
    return n > 0;
}

// Returns 0, the parser's failure value, so a caller can report and leave in one statement. A null
// err or a size of 0 drops the message but not the failure.
int pfx_fail(char* err, int size, int line, const char* fmt, ...) {
    char msg[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (err && size > 0) std::snprintf(err, size_t(size), "line %d: %s", line, msg);
    return 0;
}

// The variant without a line number, for errors that belong to a file or a whole chain. The format
// must take exactly one string argument.
int plain_fail(char* err, int size, const char* fmt, const char* arg) {
    if (err && size > 0) std::snprintf(err, size_t(size), fmt, arg);
    return 0;
}

// Cuts names to 31 characters plus the NUL. The array reference keeps the size known here, so a
// plain pointer does not compile as the destination.
void copy_name(char (&dst)[32], const char* src) { std::snprintf(dst, sizeof dst, "%s", src); }

bool whole_number(const char* w, float* out) {
    char* end = nullptr;
    const float v = std::strtof(w, &end);
    // The number must fill the whole word: "1.5x" stops at the x and is refused. On failure *out
    // keeps its old value.
    if (end == w || *end) return false;
    *out = v;
    return true;
}

struct Fixed {
    const char* name;
    int32_t code;
};
const Fixed kFixed[] = {{"source", kPfxSource},      {"source_down", kPfxSourceDown},
                        {"mask", kPfxMask},          {"mask3d", kPfxMask3d},
                        {"depth", kPfxDepth},        {"history", kPfxHistory},
                        {"smaa_area", kPfxSmaaArea}, {"smaa_search", kPfxSmaaSearch}};

// Two-valued settings: the first value stores 0, the second 1.
bool choice(const char* w, const char* a, const char* b, int32_t* out) {
    // The comma expression stores the value first and then yields true as the result.
    if (!std::strcmp(w, a)) return *out = 0, true;
    if (!std::strcmp(w, b)) return *out = 1, true;
    return false;
}

// Expects a zeroed chain, since it counts up from c->npasses and leaves the flags it does not set
// alone. On failure it returns at once with the shader texts loaded so far still in the chain;
// pfx_chain_parse frees them.
int parse(const char* text, PfxResolver resolver, const char* context, PfxChain* c, char* err, int es) {
    if (!text || !*text) return pfx_fail(err, es, 0, "empty preset");
    const char* s = text;
    int line = 0;
    bool header = false;
    char word[32], arg[512], small[16];
    while (*s) {
        const char* eol = std::strchr(s, '\n');
        const char* end = eol ? eol + 1 : s + std::strlen(s);
        const char* cur = s;
        // Moving on before the line is examined lets every continue below reach the next line. cur
        // and end keep the bounds of the current one, and a last line without a newline ends at
        // the NUL.
        s = end;
        line++;
        // Blank and comment-only lines are skipped after being counted, so reported line numbers
        // match the text. They may also come before the header.
        if (!pfx_word(&cur, end, word, sizeof word)) continue;
        if (!header) {
            char ver[16];
            if (std::strcmp(word, "pfx") || !pfx_word(&cur, end, ver, sizeof ver) || std::strcmp(ver, "1"))
                return pfx_fail(err, es, line, "expected 'pfx 1' first");
            header = true;
            continue;
        }
        if (!std::strcmp(word, "pass")) {
            if (c->npasses >= kMaxPasses) return pfx_fail(err, es, line, "more than %d passes", kMaxPasses);
            char name[32];
            if (!pfx_word(&cur, end, name, sizeof name)) return pfx_fail(err, es, line, "pass needs a name");
            for (int i = 0; i < c->npasses; i++)
                if (!std::strcmp(c->passes[i].name, name)) return pfx_fail(err, es, line, "duplicate pass '%s'", name);
            PfxPass& p = c->passes[c->npasses++];
            // Zero already means rgba8, linear, replace, run and no shader, so scale is the one
            // default that has to be set by hand.
            std::memset(&p, 0, sizeof p);
            copy_name(p.name, name);
            p.scale = 1.0f;
            continue;
        }
        if (c->npasses == 0) return pfx_fail(err, es, line, "'%s' outside a pass", word);
        // Directives apply to the pass opened last; there is no closing word.
        PfxPass& p = c->passes[c->npasses - 1];
        const int index = c->npasses - 1;
        if (!std::strcmp(word, "shader")) {
            if (!pfx_word(&cur, end, arg, sizeof arg)) return pfx_fail(err, es, line, "shader needs an argument");
            // A repeated shader line replaces the earlier text, which the chain owns and must
            // release first.
            std::free(p.shader);
            p.shader = nullptr;
            char msg[160] = "";
            p.shader = resolver(arg, context, msg, sizeof msg);
            if (!p.shader) return pfx_fail(err, es, line, "%s", msg);
        } else if (!std::strcmp(word, "input")) {
            char sampler[32], src[32];
            if (!pfx_word(&cur, end, sampler, sizeof sampler) || !pfx_word(&cur, end, src, sizeof src))
                return pfx_fail(err, es, line, "input <sampler> <source>");
            if (p.ninputs >= kMaxInputs) return pfx_fail(err, es, line, "more than %d inputs", kMaxInputs);
            // -100 marks "not resolved yet". It lies outside both the fixed codes (-1 to -8) and
            // the pass indices (0 and up).
            int32_t code = -100;
            for (const Fixed& f : kFixed)
                if (!std::strcmp(src, f.name)) code = f.code;
            if (code == kPfxMask) c->uses_mask = 1;
            if (code == kPfxMask3d) c->uses_mask3d = 1;
            if (code == kPfxDepth) c->uses_depth = 1;
            // Fixed names are matched first, then "previous", then pass names, so a pass that
            // shares a fixed name cannot be reached by that name. In the bloom preset, h1 has
            // index 1 and its "previous" becomes 0.
            if (code == -100 && !std::strcmp(src, "previous")) {
                if (index == 0) return pfx_fail(err, es, line, "the first pass has no previous");
                code = index - 1;
            }
            // Searching only below index keeps a pass from reading itself or a later one, so
            // drawing in list order has each input ready. Pass names are unique, so at most one
            // matches.
            for (int i = 0; code == -100 && i < index; i++)
                if (!std::strcmp(c->passes[i].name, src)) code = i;
            if (code == -100)
                return pfx_fail(err, es, line,
                                "unknown input '%s' (source, mask, mask3d, depth, history, smaa_area, smaa_search, "
                                "previous or an earlier pass)",
                                src);
            PfxInput& in = p.inputs[p.ninputs++];
            copy_name(in.sampler, sampler);
            in.source = code;
        } else if (!std::strcmp(word, "scale")) {
            char num[32];
            const bool have = pfx_word(&cur, end, num, sizeof num);
            const float v = have ? std::strtof(num, nullptr) : 0.0f;
            // Written as !(v > 0) so that NaN is refused too. A word that is no number reads as 0
            // and fails the same test.
            if (!have || !(v > 0.0f) || v > 4.0f) return pfx_fail(err, es, line, "scale must be in (0, 4]");
            p.scale = v;
        } else if (!std::strcmp(word, "format")) {
            pfx_word(&cur, end, small, sizeof small);
            if (!choice(small, "rgba8", "rgba16f", &p.format))
                return pfx_fail(err, es, line, "format must be rgba8 or rgba16f");
        } else if (!std::strcmp(word, "filter")) {
            pfx_word(&cur, end, small, sizeof small);
            if (!choice(small, "linear", "nearest", &p.filter))
                return pfx_fail(err, es, line, "filter must be linear or nearest");
        } else if (!std::strcmp(word, "blend")) {
            pfx_word(&cur, end, small, sizeof small);
            if (!choice(small, "replace", "screen", &p.blend))
                return pfx_fail(err, es, line, "blend must be replace or screen");
        } else if (!std::strcmp(word, "generated")) {
            pfx_word(&cur, end, small, sizeof small);
            int32_t run = 0;
            if (!choice(small, "reuse", "run", &run)) return pfx_fail(err, es, line, "generated must be reuse or run");
            // The field is stored the other way round from choice: "reuse" gives run = 0 and is
            // kept as 1, "run" is kept as 0.
            p.generated = run ? 0 : 1;
        } else if (!std::strcmp(word, "clear")) {
            p.clear = 1;
        } else if (!std::strcmp(word, "uniform")) {
            if (p.nuniforms >= kMaxUniforms) return pfx_fail(err, es, line, "more than %d uniforms", kMaxUniforms);
            char name[32], num[32];
            if (!pfx_word(&cur, end, name, sizeof name)) return pfx_fail(err, es, line, "uniform needs a name");
            // Filled in a local and appended only once complete. Values not given stay 0: "uniform
            // u_thr 0.55" gives count 1 and v = {0.55, 0, 0, 0}.
            PfxUniform u{};
            copy_name(u.name, name);
            while (u.count < 4 && pfx_word(&cur, end, num, sizeof num)) {
                if (!whole_number(num, &u.v[u.count])) return pfx_fail(err, es, line, "bad number '%s'", num);
                u.count++;
            }
            if (u.count == 0) return pfx_fail(err, es, line, "uniform '%s' needs 1..4 values", name);
            p.uniforms[p.nuniforms++] = u;
        } else {
            return pfx_fail(err, es, line, "unknown directive '%s'", word);
        }
    }
    if (!header) return pfx_fail(err, es, line, "empty preset");
    if (c->npasses == 0) return pfx_fail(err, es, line, "no passes");
    for (int i = 0; i < c->npasses; i++)
        if (!c->passes[i].shader) return plain_fail(err, es, "pass '%s' has no shader", c->passes[i].name);
    // The last pass has these three settings overridden without an error, whatever the preset
    // wrote. Its format, filter and blend are kept.
    PfxPass& last = c->passes[c->npasses - 1];
    last.scale = 1.0f;
    last.generated = 0;
    last.clear = 0;
    for (int i = 0; i + 1 < c->npasses; i++)
        if (c->passes[i].blend == 1)
            return plain_fail(err, es, "pass '%s': only the last pass may blend", c->passes[i].name);
    return 1;
}

// Shader files of a preset stay inside its folder: a reference is a
// relative path without "..", so a preset cannot read other files.
bool reference_inside(const char* ref) {
    // The colon test refuses drive-letter forms such as "C:x", which do not start with a
    // separator.
    if (!*ref || ref[0] == '/' || ref[0] == '\\' || std::strchr(ref, ':')) return false;
    const char* s = ref;
    while (*s) {
        const char* e = s;
        while (*e && *e != '/' && *e != '\\') e++;
        // Only a component that is exactly ".." is refused: "a/../b" fails at its second
        // component, while "a..b" passes.
        if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
        s = *e ? e + 1 : e;
    }
    return true;
}

}  // namespace

extern "C" {

int pfx_chain_parse(const char* text, const char* name, PfxResolver resolver, const char* context, PfxChain* chain,
                    char* err, int err_size) {
    if (!chain) return 0;
    // Old contents are overwritten, not freed, so a chain that still holds shader texts must go
    // through pfx_chain_free first.
    std::memset(chain, 0, sizeof *chain);
    copy_name(chain->name, name ? name : "");
    if (err && err_size > 0) err[0] = 0;
    const int ok = parse(text, resolver ? resolver : pfx_builtin_only, context, chain, err, err_size);
    if (!ok) {
        // All 16 slots can be walked whatever npasses says, because the memset left unused ones
        // null and free accepts null.
        for (int i = 0; i < 16; i++) {
            std::free(chain->passes[i].shader);
            chain->passes[i].shader = nullptr;
        }
        chain->npasses = 0;
    }
    return ok;
}

int pfx_chain_builtin(const char* preset, PfxChain* chain, char* err, int err_size) {
    const char* text = pfx_builtin_preset_text(preset ? preset : "");
    if (!text) {
        if (chain) std::memset(chain, 0, sizeof *chain);
        return plain_fail(err, err_size, "unknown preset '%s'", preset ? preset : "");
    }
    return pfx_chain_parse(text, preset, pfx_builtin_only, "", chain, err, err_size);
}

int pfx_chain_load_file(const char* path, PfxChain* chain, char* err, int err_size) {
    if (!chain) return 0;
    // Cleared before the read, so a file that cannot be read still leaves an empty chain.
    std::memset(chain, 0, sizeof *chain);
    char* text = pfx_read_file(path, err, err_size);
    if (!text) return 0;
    std::string folder = path;
    // "fx/glow.pfx" gives the folder "fx". A bare "glow.pfx" gives an empty folder, and the loader
    // then uses references as they stand.
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, folder.c_str(), chain, err, err_size);
    std::free(text);
    return ok;
}

void pfx_chain_free(PfxChain* chain) {
    if (!chain) return;
    for (int i = 0; i < 16; i++) {
        std::free(chain->passes[i].shader);
        chain->passes[i].shader = nullptr;
    }
    chain->npasses = 0;
}

// Sets the uniform in every pass that declares it and returns how many were set, 0 if none:
// "u_dir" in the bloom preset matches six passes. Counts above 4 are cut to 4.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values) {
    if (!chain || !name) return 0;
    int changed = 0;
    const int n = count < 4 ? count : 4;
    for (int i = 0; i < chain->npasses; i++)
        for (int j = 0; j < chain->passes[i].nuniforms; j++) {
            PfxUniform& u = chain->passes[i].uniforms[j];
            if (std::strcmp(u.name, name)) continue;
            u.count = n;
            for (int k = 0; k < n && values; k++) u.v[k] = values[k];
            changed++;
        }
    return changed;
}

// The context goes unused; it is there so the function fits PfxResolver. The 8 is the length of
// "builtin:".
char* pfx_builtin_only(const char* ref, const char*, char* err, int err_size) {
    if (std::strncmp(ref, "builtin:", 8) != 0) {
        plain_fail(err, err_size, "built-in presets take built-in shaders only: '%s'", ref);
        return nullptr;
    }
    char* text = pfx_builtin_shader(ref + 8);
    if (!text) plain_fail(err, err_size, "unknown built-in shader '%s'", ref);
    return text;
}

char* pfx_file_loader(const char* ref, const char* folder, char* err, int err_size) {
    // Must come before the folder check, which would refuse the colon in "builtin:".
    if (!std::strncmp(ref, "builtin:", 8)) return pfx_builtin_only(ref, folder, err, err_size);
    if (!reference_inside(ref)) {
        plain_fail(err, err_size, "shader '%s' is outside the preset's folder", ref);
        return nullptr;
    }
    std::string path = folder && *folder ? std::string(folder) + "/" + ref : std::string(ref);
    if (path.size() > 1023) path.resize(1023);
    return pfx_read_file(path.c_str(), err, err_size);
}

char* pfx_read_file(const char* path, char* err, int err_size) {
    std::string text;
    const PlatFileRead r = plat_file_read_all(path, &text, {.max_bytes = uint64_t(kMaxFile), .report_refusal = true});
    // Tested ahead of the general failure so that an oversized file gets its own message.
    if (r.status == PlatFileRead::too_large) {
        plain_fail(err, err_size, "'%s' too large", path);
        return nullptr;
    }
    if (!r) {
        plain_fail(err, err_size, "cannot open '%s'", path);
        return nullptr;
    }
    // Allocated with malloc because callers, and the chain that takes over shader texts, release
    // it with free. The extra byte holds the NUL.
    char* buf = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buf) {
        plain_fail(err, err_size, "%sout of memory", "");
        return nullptr;
    }
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    return buf;
}

}  // extern "C"
