// The sampler audit against real textures: each broken pairing of a sampler
// and what its unit holds is found under its own reason, a sound one is not.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "gl/gl_internal.h"
#include "gl_test_context.h"

namespace {

using Audit = GlContextTest<1>;

// Runs one audit command and returns its output as JSON. The command writes bare members without
// outer braces, so they are added here before parsing. A result of zero or less gives a null
// value, which lets callers ignore the return of "on", "off" and "reset".
nlohmann::json audit(const char* op) {
    static char buf[16384];
    if (gl_sampler_audit_json(op, buf, sizeof buf) <= 0) return {};
    return nlohmann::json::parse(std::string("{") + buf + "}");
}

// A program sampling a float texture on one unit and an unsigned one on another.
GLuint two_samplers(void) {
    // Kept across calls, so the program is built once; while the build yields 0, the next call
    // tries again.
    static GLuint prog = 0;
    if (!prog)
        prog = gl::build_full_program(R"(#version 330 core
uniform sampler2D u_float;
uniform usampler2D u_uint;
out vec4 o;
void main() { o = texture(u_float, vec2(0.5)) + vec4(texture(u_uint, vec2(0.5))); }
)");
    return prog;
}

// Leaves the new texture bound on whichever unit is active. With image set to false the name
// exists as a 2D texture, but its level 0 was never specified.
GLuint texture_of(GLint ifmt, GLenum fmt, GLenum type, GLint min_filter, GLint mag_filter, bool image = true) {
    GLuint t = 0;
    p_glGenTextures(1, &t);
    p_glBindTexture(GL_TEXTURE_2D, t);
    // Only level 0 is given, so a mipmap minification filter makes the texture incomplete.
    if (image) p_glTexImage2D(GL_TEXTURE_2D, 0, ifmt, 4, 4, 0, fmt, type, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    return t;
}

TEST_F(Audit, EachBrokenPairingHasItsReason) {
    const GLuint prog = two_samplers();
    ASSERT_NE(prog, 0u);
    const GLint kLinear = 0x2601, kLinearMipLinear = 0x2703;
    const GLuint rgba = texture_of(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, GL_NEAREST);
    const GLuint r16 = texture_of(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, GL_NEAREST, GL_NEAREST);
    // Minification stays nearest here: a linear magnification filter alone is enough to make an
    // integer texture incomplete.
    const GLuint r16_linear = texture_of(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, GL_NEAREST, kLinear);
    const GLuint rgba_mips = texture_of(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kLinearMipLinear, GL_NEAREST);
    const GLuint empty = texture_of(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, GL_NEAREST, false);
    struct Case {
        int float_unit, uint_unit;
        GLuint on0, on1;     // textures on units 0 and 1
        const char* reason;  // the one finding, or nullptr for none
    } cases[] = {
        {0, 1, rgba, r16, nullptr},
        {0, 1, 0, r16, "no texture bound (name 0)"},
        {0, 1, empty, r16, "level 0 has no image"},
        {0, 1, r16, r16, "integer texture on a float sampler"},
        {0, 1, rgba, rgba, "texture format does not match the integer sampler"},
        {0, 1, rgba, r16_linear, "integer texture with a linear filter (incomplete)"},
        {0, 1, rgba_mips, r16, "mipmap minification filter without mip levels (incomplete)"},
        {1, 1, rgba, r16, "samplers of different types share this unit"},
    };
    audit("on");
    for (const Case& c : cases) {
        // Clears the previous case's counts, so the draw total below is exactly 2 and the first
        // record belongs to this case.
        audit("reset");
        // glUniform1i writes to the program in use, so this must come before the sampler units are
        // set.
        p_glUseProgram(prog);
        p_glUniform1i(p_glGetUniformLocation(prog, "u_float"), c.float_unit);
        p_glUniform1i(p_glGetUniformLocation(prog, "u_uint"), c.uint_unit);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, c.on0);
        p_glActiveTexture(GL_TEXTURE0 + 1);
        p_glBindTexture(GL_TEXTURE_2D, c.on1);
        p_glActiveTexture(GL_TEXTURE0);
        // Both draws come from one source line, so they share a record whose count reaches 2.
        for (int i = 0; i < 2; i++) GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        p_glUseProgram(0);
        const auto r = audit("report");
        ASSERT_EQ(r["draws_audited"], 2) << r.dump();
        if (!c.reason) {
            EXPECT_EQ(r["violations"], 0) << r.dump();
            continue;
        }
        ASSERT_GE(r["records"].size(), 1u) << c.reason;
        // The order of records matters for the {1, 1} case: unit 1 holds r16, which also
        // mismatches the float sampler, yet the shared unit must be reported first.
        EXPECT_EQ(r["records"][0]["reason"], c.reason) << r.dump();
        EXPECT_EQ(r["records"][0]["count"], 2) << "a repeat at the same line counts, it adds no record";
        EXPECT_NE(r["records"][0]["site"].get<std::string>().find("test_gl_sampler_audit.cpp:"), std::string::npos);
    }
    // Off: draws pass unchecked.
    audit("off");
    // Zeroes the counters left by the last case, so a draw counted while off would show in the
    // report.
    audit("reset");
    p_glUseProgram(prog);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
    p_glUseProgram(0);
    EXPECT_EQ(audit("report")["draws_audited"], 0);
    const GLuint all[] = {rgba, r16, r16_linear, rgba_mips, empty};
    p_glDeleteTextures(5, all);
}

}  // namespace
