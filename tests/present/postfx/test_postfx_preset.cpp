// The "pfx 1" preset parser: a table of bad presets and the line-numbered
// message each gets, the rules a good preset is held to (last pass forced,
// uniform and scale words, replaced shaders), the built-in presets, and
// preset files whose shader references must stay inside their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "present/postfx/postfx_preset.h"

namespace fs = std::filesystem;

namespace {

// Feeds preset text and preset files to the parser and checks either the exact error message or
// the fields of the resulting chain. This helper serves the table of bad presets: it insists that
// the parse fails and leaves no passes, then hands back the message. Chains that parse are
// released with pfx_chain_free once their fields have been read. The file tests build a small
// folder tree in the temporary directory for each test and remove it afterwards.
std::string parse_error(const std::string& text) {
    PfxChain c;
    char err[256] = "";
    EXPECT_EQ(pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, &c, err, sizeof err), 0) << text;
    EXPECT_EQ(c.npasses, 0);  // nothing left to free
    return err;
}

const std::string kPass = "pass a\nshader builtin:blur\n";

TEST(PfxParse, BadPresetsGetTheirLineNumberedMessages) {
    std::string many;
    for (int i = 0; i < 17; i++) many += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
    // Faults seen only at the end of the text, such as a preset without passes, name the last
    // line. The final two rows have no line number, because they concern a pass as a whole and not
    // one directive.
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "line 0: empty preset"},
        {"# only\n\n   # comments\n", "line 3: empty preset"},
        {"pfx 1\n", "line 1: no passes"},
        {"pfx 2\n" + kPass, "line 1: expected 'pfx 1' first"},
        {"pass a\n", "line 1: expected 'pfx 1' first"},
        {"\n\npfx 1\nshader builtin:blur\n", "line 4: 'shader' outside a pass"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\n" + kPass + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\n" + many, "line 34: more than 16 passes"},
        {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'builtin:nope'"},
        {"pfx 1\npass a\nshader x.glsl\n", "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
        {"pfx 1\n" + kPass + "input u_tex\n", "line 4: input <sampler> <source>"},
        {"pfx 1\n" + kPass + "input u previous\n", "line 4: the first pass has no previous"},
        {"pfx 1\n" + kPass + "input u a\n",
         "line 4: unknown input 'a' (source, mask, mask3d, depth, history, smaa_area, smaa_search, previous or an "
         "earlier pass)"},
        {"pfx 1\n" + kPass + "input a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 8: more than 4 inputs"},
        {"pfx 1\n" + kPass + "scale 4.01\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale -1\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "scale big\n", "line 4: scale must be in (0, 4]"},
        {"pfx 1\n" + kPass + "format rgb\n", "line 4: format must be rgba8 or rgba16f"},
        {"pfx 1\n" + kPass + "filter cubic\n", "line 4: filter must be linear or nearest"},
        {"pfx 1\n" + kPass + "blend add\n", "line 4: blend must be replace or screen"},
        {"pfx 1\n" + kPass + "generated always\n", "line 4: generated must be reuse or run"},
        {"pfx 1\n" + kPass + "uniform\n", "line 4: uniform needs a name"},
        {"pfx 1\n" + kPass + "uniform u_x\n", "line 4: uniform 'u_x' needs 1..4 values"},
        {"pfx 1\n" + kPass + "uniform u_x 1.5px\n", "line 4: bad number '1.5px'"},
        {"pfx 1\n" + kPass +
             "uniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\nuniform e 1\nuniform f 1\n"
             "uniform g 1\nuniform h 1\nuniform i 1\n",
         "line 12: more than 8 uniforms"},
        {"pfx 1\n" + kPass + "colour red\n", "line 4: unknown directive 'colour'"},
        {"pfx 1\npass a\npass b\nshader builtin:blur\n", "pass 'a' has no shader"},
        {"pfx 1\n" + kPass + "blend screen\npass b\nshader builtin:blur\ninput u a\n",
         "pass 'a': only the last pass may blend"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(PfxParse, AGoodPresetKeepsWhatTheLinesSayAndForcesTheLastPass) {
    // The mixed line endings matter: a carriage return left on the name of the first pass would
    // keep the later input line from finding it.
    const std::string text =
        "  # header after a comment\r\n"
        "pfx 1 # a comment after it\r\n"
        "pass first\r\n"
        "  shader builtin:fxaa\n"
        "  shader builtin:blur\n"  // replaces the first without leaking it
        "  input u_tex source_down\n"
        "  input u_m mask\n"
        "  scale 0.5x\n"  // the number at the start of the word
        "  format rgba16f\n"
        "  filter nearest\n"
        "  generated reuse\n"
        "  uniform u_dir 1 2 3 4 5\n"
        "pass last\n"
        "  shader builtin:bloom_composite\n"
        "  input u_bloom previous\n"
        "  input u_d depth\n"
        "  input u_h history\n"
        "  input u_f first\n"
        "  scale 0.5\n"
        "  generated reuse\n"
        "  clear\n"
        "  blend screen\n";
    PfxChain c;
    char err[256] = "";
    ASSERT_EQ(pfx_chain_parse(text.c_str(), "mine", nullptr, nullptr, &c, err, sizeof err), 1) << err;
    EXPECT_STREQ(c.name, "mine");
    ASSERT_EQ(c.npasses, 2);
    EXPECT_TRUE(c.uses_mask);
    EXPECT_TRUE(c.uses_depth);
    EXPECT_FALSE(c.uses_mask3d);
    const PfxPass& a = c.passes[0];
    // The pass holds the shader's source text, not its reference; u_dir is looked for as the mark
    // of the blur shader that replaced fxaa.
    EXPECT_NE(std::string(a.shader).find("u_dir"), std::string::npos);
    EXPECT_EQ(a.inputs[0].source, kPfxSourceDown);
    EXPECT_EQ(a.inputs[1].source, kPfxMask);
    // A scale may carry trailing letters, so 0.5x reads as 0.5, while a uniform value such as
    // 1.5px is an error in the table above.
    EXPECT_FLOAT_EQ(a.scale, 0.5f);
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    ASSERT_EQ(a.nuniforms, 1);
    // The line gives five values; the first four are kept and the fifth is dropped without an
    // error.
    EXPECT_EQ(a.uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(a.uniforms[0].v[3], 4.0f);
    const PfxPass& b = c.passes[1];
    // An input from another pass is stored as that pass's index. Here both previous and the name
    // first mean pass 0, so inputs 0 and 3 agree.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, kPfxDepth);
    EXPECT_EQ(b.inputs[2].source, kPfxHistory);
    EXPECT_EQ(b.inputs[3].source, 0);
    EXPECT_FLOAT_EQ(b.scale, 1.0f);  // the last pass is forced
    EXPECT_EQ(b.generated, 0);
    EXPECT_EQ(b.clear, 0);
    // Blend is not among the forced settings, as the last pass is the one place where screen is
    // allowed.
    EXPECT_EQ(b.blend, 1);
    const float v[2] = {7, 8};
    // Setting a uniform by name replaces its count as well as its values: the four parsed from the
    // text become two.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_dir", 2, v), 1);
    EXPECT_EQ(c.passes[0].uniforms[0].count, 2);
    pfx_chain_free(&c);
    // Freeing also resets the pass count, so the chain reads as empty afterwards.
    EXPECT_EQ(c.npasses, 0);
}

TEST(PfxParse, BuiltInPresetsParse) {
    for (const char* name : {"bloom", "fxaa", "fxaa_hq"}) {
        PfxChain c;
        char err[256] = "";
        ASSERT_EQ(pfx_chain_builtin(name, &c, err, sizeof err), 1) << name << ": " << err;
        EXPECT_GE(c.npasses, 1);
        pfx_chain_free(&c);
    }
    PfxChain c;
    // Left unset on purpose of the check below: the failing call itself has to write the message.
    char err[256];
    EXPECT_EQ(pfx_chain_builtin("sepia", &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
}

// Gives each test a presets folder with a shader in a subfolder, and a second shader one level
// above it. That outer file really exists, so a refusal cannot be mistaken for a file that was not
// found.
class PfxFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("psxv_pfx_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "presets" / "sub");
        std::ofstream(dir_ / "presets" / "sub" / "tint.glsl") << "void main() { o = vec4(1.0); }\n";
        std::ofstream(dir_ / "secret.glsl") << "void main() { o = vec4(0.0); }\n";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string load(const std::string& shader_ref, int* ok) {
        const fs::path p = dir_ / "presets" / "p.pfx";
        std::ofstream(p) << "pfx 1\npass a\nshader " << shader_ref << "\n";
        PfxChain c;
        char err[256] = "";
        *ok = pfx_chain_load_file(p.c_str(), &c, err, sizeof err);
        // Copied before the free below, which releases the chain that holds the text.
        std::string text = *ok ? c.passes[0].shader : "";
        pfx_chain_free(&c);
        return *ok ? text : std::string(err);
    }
    fs::path dir_;
};

TEST_F(PfxFiles, ShaderReferencesResolveInsideThePresetsFolderOnly) {
    int ok = 0;
    EXPECT_NE(load("sub/tint.glsl", &ok).find("vec4(1.0)"), std::string::npos);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(load("builtin:blur", &ok).find("u_dir"), std::string::npos);
    EXPECT_EQ(ok, 1);
    // The list covers absolute paths, plain climbs and a drive letter. The reference through sub
    // goes down one level and up two, so it ends at the real secret.glsl even though it starts
    // inside the folder.
    for (const std::string& bad :
         std::vector<std::string>{"/etc/passwd", "../x", "../secret.glsl", "sub/../../secret.glsl", "C:/x.glsl",
                                  (dir_ / "secret.glsl").string()}) {
        const std::string msg = load(bad, &ok);
        EXPECT_EQ(ok, 0) << bad;
        EXPECT_EQ(msg, "line 3: shader '" + bad + "' is outside the preset's folder");
    }
}

TEST_F(PfxFiles, FilesOverOneMebibyteAreRefused) {
    const fs::path big = dir_ / "big.pfx";
    {
        // Binary mode keeps the byte count exact, and the inner block closes the stream so that
        // all bytes are on disk before the load.
        std::ofstream f(big, std::ios::binary);
        f << "pfx 1\n" << std::string(1048576 - 6, '#');
    }
    PfxChain c;
    char err[256] = "";
    EXPECT_EQ(pfx_chain_load_file(big.c_str(), &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "line 2: no passes");  // exactly 1 MiB is read
    {
        // One more byte makes 1048577, and the error changes from a parse message to one that
        // names the file.
        std::ofstream f(big, std::ios::binary | std::ios::app);
        f << "#";
    }
    EXPECT_EQ(pfx_chain_load_file(big.c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "'" + big.string() + "' too large");
    EXPECT_EQ(pfx_chain_load_file((dir_ / "none.pfx").c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir_ / "none.pfx").string() + "'");
}

}  // namespace
