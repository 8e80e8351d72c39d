// The generic runtime's manifest reader: its TOML subset, the package checks
// and the option value rule.
#include <gtest/gtest.h>

#include "../vmod_test_util.h"

using namespace VantroMod;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string sha(64, 'c');
const std::string head =
    "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"Pkg\"\n[[target]]\ngame_id = \"G\"\n"
    "rom_sha256 = \"" +
    sha + "\"\n";
const std::string main_feature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

bool read_text(const std::string& text, Package& p, std::string& error) {
    TempDir t("vmanifest");
    mods_test::write_file(t / "manifest.toml", text);
    return read_manifest(t / "manifest.toml", p, error);
}

std::string read_error(const std::string& text) {
    Package p;
    std::string error;
    return read_text(text, p, error) ? std::string() : error;
}

TEST(VmodManifest, RefusalsCarryTheirMessages) {
    const std::string int_option =
        "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"Count\"\ntype = \"integer\"\n";
    struct Case {
        std::string text, error;
    } cases[] = {
        {head + main_feature, ""},
        {head + "[feature]\n" + main_feature, "invalid manifest line 8"},
        {"# note\n\nformat_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 3"},
        {"resolver = \"other\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {"resolver = declarative\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {head + main_feature + int_option, "Count is outside its allowed range"},
        {head + main_feature + "[[option]]\nfeature = \"main\"\nid = \"c\"\nlabel = \"Mode\"\ntype = \"choice\"\n",
         "Mode has an unknown choice"},
        {head + main_feature + "requires = \"a/b,\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
        {head + main_feature + "requires = \"ab\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
        {head + main_feature + "requires = \"a/b/c\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
        {head + "[[plugin]]\nid = \"p\"\nfeature = \"main\"\n" + main_feature, "plugin has an invalid feature or id"},
        {head + "[[option.choice]]\n", "option.choice appears before option"},
        {head + "[[table]]\n", "unsupported manifest section [[table]]"},
        {head + main_feature + main_feature, "manifest has an invalid or duplicate feature"},
        {head, "manifest is missing required package fields"},
        {"format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"P\"\n[[target]]\ngame_id = \"G\"\n"
         "rom_sha256 = \"" +
             std::string(64, 'C') + "\"\n" + main_feature,
         "manifest has an invalid target"},
        {head + main_feature +
             "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n"
             "sha256 = \"" +
             sha + "\"\n",
         "directory resources cannot declare a file hash"},
        {head + main_feature + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\"\n",
         "resource format must be file or directory"},
        {head + main_feature + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nsize = 0\n",
         "invalid or unsupported manifest field 'size' on line 15"},
        {head + main_feature + "name = \"a\\q\"\n", "invalid or unsupported manifest field 'name' on line 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(VmodManifest, SubsetReadsWhatTheRecordsHold) {
    const std::string text = head +
        "[[ feature ]]\nid = \"main\"\nname = \"Main # not a comment\" # a comment\n"
        "requires = \"other/x, more/y\"\n"
        "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
        "default = \"b\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
        "[[feature]]\nid = \"late\"\nname = \"Late\"\n"
        "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
        "[[external_rom]]\nfeature = \"late\"\nid = \"donor\"\nlabel = \"Donor\"\n"
        "[[resource]]\nfeature = \"late\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
        "[[plugin]]\nid = \"late-plugin\"\nfeature = \"late\"\n";
    Package p;
    std::string error;
    ASSERT_TRUE(read_text(text, p, error)) << error;
    EXPECT_EQ(p.features[0].name, "Main # not a comment");
    EXPECT_EQ(p.features[0].requires_, (std::vector<std::string>{"other/x", "more/y"}));
    // The choice after a later feature header still belongs to the newest option.
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].choices.size(), 2u);
    EXPECT_EQ(p.features[1].plugins, std::vector<std::string>{"late-plugin"});
    ASSERT_EQ(p.resources.size(), 2u);
    EXPECT_EQ(p.resources[0].file_patterns, "*");
    EXPECT_EQ(p.resources[0].file_description, "Owner resource");
    EXPECT_TRUE(p.resources[0].required);
    EXPECT_EQ(p.resources[1].file_patterns, "");
    EXPECT_EQ(p.resources[1].file_description, "");
}

TEST(VmodManifest, OptionValueRule) {
    Option n;
    n.label = "Count";
    n.type = OptionType::integer;
    n.min = 0;
    n.max = 10;
    n.step = 5;
    std::string error;
    for (const char* ok : {"0", "5", "10"}) EXPECT_TRUE(validate_option_value(n, ok, &error)) << ok;
    for (const char* bad : {"3", "11", "-5", "7.5", "0x5", ""}) {
        EXPECT_FALSE(validate_option_value(n, bad, &error)) << bad;
        EXPECT_EQ(error, "Count is outside its allowed range");
    }
    n.step = 0;
    EXPECT_FALSE(validate_option_value(n, "0", nullptr));
    Option b;
    b.label = "Flag";
    for (const char* bad : {"True", "1"}) {
        EXPECT_FALSE(validate_option_value(b, bad, &error));
        EXPECT_EQ(error, "Flag must be true or false");
    }
    EXPECT_TRUE(validate_option_value(b, "false", &error));
    int64_t v = 0;
    EXPECT_TRUE(parse_int("-9223372036854775808", v));
    EXPECT_FALSE(parse_int("9223372036854775808", v));
    EXPECT_FALSE(parse_int("1_000", v));
}

}  // namespace
