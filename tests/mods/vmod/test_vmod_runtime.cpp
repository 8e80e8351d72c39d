// The generic runtime end to end through its flat interface: initialisation
// and the catalog scan, the selection file, validation findings, selection
// changes, plugin registration, activation, frame hooks and plugin queries.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "../vmod_test_util.h"

using namespace vmod_test;
using mods_test::read_file;
using mods_test::TempDir;
using mods_test::write_file;

namespace {

std::vector<std::string> calls;
void activate_a() {
    calls.push_back("activate a");
    char value[32];
    if (internal_mod_option("speed", value, sizeof value)) calls.push_back(std::string("speed=") + value);
    internal_mod_register_frame_callback([] { calls.push_back("frame a"); });
}
void activate_b() {
    calls.push_back("activate b");
    internal_mod_register_frame_callback([] { calls.push_back("frame b"); });
}
void activate_broken() {
    internal_mod_register_frame_callback([] { calls.push_back("frame broken"); });
    throw std::runtime_error("no device");
}
void reset_hook() { calls.push_back("reset"); }

struct Fixture {
    TempDir t{"vruntime"};
    Stock stock{t.path};
    fs::path root = t / "mods";
    Context c = make_context();

    bool init() { return vmod_initialize(c.get(), root.c_str(), game.c_str(), stock.sha.c_str()) == 1; }
    std::vector<std::string> diagnostics() {
        std::vector<std::string> out;
        vmod_diagnostic d;
        for (uint64_t i = 0; vmod_diagnostic_at(c.get(), i, &d); ++i)
            out.push_back(
                std::string(d.package_id) + "/" + d.feature_id + " " + d.code + " " + d.message +
                (*d.other_package_id ? std::string(" vs ") + d.other_package_id + "/" + d.other_feature_id : ""));
        return out;
    }
};

TEST(VmodRuntime, InitialisationScansTheCatalog) {
    Fixture f;
    EXPECT_EQ(vmod_initialize(f.c.get(), f.root.c_str(), game.c_str(), std::string(63, 'a').c_str()), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Invalid mod target identity");
    EXPECT_FALSE(fs::exists(f.root));
    ASSERT_TRUE(f.init());
    EXPECT_TRUE(fs::is_directory(f.root / "packages"));
    EXPECT_EQ(vmod_feature_count(f.c.get()), 0u);
    vmod_feature feat;
    EXPECT_EQ(vmod_feature_at(f.c.get(), 0, &feat), 0);

    fs::path bad = put_package(f.root, "pkg", "1.0", manifest("pkg", "1.0.0", f.stock.sha, feature("main", true)));
    EXPECT_FALSE(f.init());
    EXPECT_EQ(vmod_error(f.c.get()), "package directory does not match manifest: " + (bad / "manifest.toml").string());
    fs::remove_all(f.root / "packages" / "pkg");
    fs::create_directories(f.root / "packages" / "pkg" / "2.0");  // no manifest: skipped
    put_package(f.root, "pkg", "1.0", manifest("pkg", "1.0", f.stock.sha, feature("main", true)));
    ASSERT_TRUE(f.init()) << vmod_error(f.c.get());
    EXPECT_EQ(vmod_feature_count(f.c.get()), 1u);
    ASSERT_EQ(vmod_feature_at(f.c.get(), 0, &feat), 1);
    EXPECT_STREQ(feat.feature_id, "main");
    EXPECT_EQ(feat.enabled, 1);

    fs::create_directory_symlink(f.root / "packages" / "pkg", f.root / "packages" / "alias");
    EXPECT_FALSE(f.init());
    EXPECT_STREQ(vmod_error(f.c.get()), "package directories cannot be links");
}

TEST(VmodRuntime, SelectionFileRoundTripsAndPinsDefaults) {
    Fixture f;
    const std::string body = feature("main", true) + feature("extra", false) +
        "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
        "default = 1\nmin = 0\nmax = 9\n"
        "[[resource]]\nfeature = \"extra\"\nid = \"tex\"\nlabel = \"T\"\nrequired = false\n";
    put_package(f.root, "pkg", "1.0", manifest("pkg", "1.0", f.stock.sha, body));
    ASSERT_TRUE(f.init());
    EXPECT_EQ(vmod_option_set(f.c.get(), "pkg", "main", "speed", "7"), 1);
    EXPECT_EQ(vmod_option_set(f.c.get(), "pkg", "extra", "speed", "7"), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Unknown feature option.");
    EXPECT_EQ(vmod_option_set(f.c.get(), "pkg", "main", "speed", "10"), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Speed is outside its allowed range");
    EXPECT_EQ(vmod_enable(f.c.get(), "nope", "main", 1), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Unknown package feature.");
    const std::string awkward = (f.t / "a \"b\"\\c").string();
    write_file(awkward, "x");
    EXPECT_EQ(vmod_resource_set(f.c.get(), "pkg", "extra", "tex", awkward.c_str()), 1);
    EXPECT_EQ(vmod_resource_set(f.c.get(), "pkg", "extra", "nope", "x"), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Unknown feature resource");
    ASSERT_EQ(vmod_commit(f.c.get(), f.stock.path.c_str()), 1) << vmod_error(f.c.get());
    EXPECT_FALSE(fs::exists(f.root / "state.toml.tmp"));
    const std::string state = read_file(f.root / "state.toml");
    EXPECT_NE(state.find("[[feature]]\npackage_id = \"pkg\"\nid = \"extra\"\nenabled = false\n"), std::string::npos)
        << state;
    EXPECT_NE(state.find("\n[feature.values]\nspeed = \"7\"\n"), std::string::npos) << state;

    // The defaults are pinned: a manifest that later turns extra on changes nothing.
    put_package(f.root, "pkg", "1.0",
                manifest("pkg", "1.0", f.stock.sha,
                         feature("main", true) + feature("extra", true) +
                             "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                             "default = 1\nmin = 0\nmax = 9\n"
                             "[[resource]]\nfeature = \"extra\"\nid = \"tex\"\nlabel = \"T\"\nrequired = false\n"));
    Context again = make_context();
    ASSERT_EQ(vmod_initialize(again.get(), f.root.c_str(), game.c_str(), f.stock.sha.c_str()), 1);
    vmod_feature feat;
    ASSERT_EQ(vmod_feature_at(again.get(), 1, &feat), 1);
    EXPECT_STREQ(feat.feature_id, "extra");
    EXPECT_EQ(feat.enabled, 0);
    const auto& sel = again->runtime.selection.at("pkg").features;
    EXPECT_EQ(sel.at("main").values.at("speed"), "7");
    EXPECT_EQ(sel.at("extra").resources.at("tex"), awkward);

    // Resource lines without a feature find the feature that owns the resource; bare digits are no boolean.
    write_file(f.root / "state.toml",
               "[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = 0\n"
               "[[resource]]\npackage_id = \"pkg\"\nid = \"tex\"\npath = \"/x\"\n"
               "[[resource]]\npackage_id = \"pkg\"\nid = \"gone\"\npath = \"/y\"\n");
    ASSERT_EQ(vmod_initialize(again.get(), f.root.c_str(), game.c_str(), f.stock.sha.c_str()), 1);
    const auto& loaded = again->runtime.selection.at("pkg").features;
    EXPECT_FALSE(loaded.at("main").user_set);
    EXPECT_EQ(loaded.at("extra").resources.at("tex"), "/x");
    EXPECT_EQ(loaded.size(), 2u);
}

TEST(VmodRuntime, ValidationFindings) {
    Fixture f;
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "shared", "audio", activate_a), 1);
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "also-audio", "audio", activate_b), 1);
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "plain", "", activate_b), 1);
    const std::string other_sha(64, 'e');
    put_package(
        f.root, "a", "1.0",
        manifest("a", "1.0", f.stock.sha,
                 feature("one", true, "requires = \"missing/x\"\n") + plugin("shared", "one") + feature("two", true) +
                     plugin("plain", "two") + plugin("plain", "two") + feature("off", false) +
                     "[[resource]]\nfeature = \"off\"\nid = \"need\"\nlabel = \"N\"\n"
                     "[[resource]]\nfeature = \"one\"\nid = \"opt\"\nlabel = \"O\"\nrequired = false\n"));
    put_package(f.root, "b", "1.0",
                manifest("b", "1.0", f.stock.sha,
                         feature("one", true) + plugin("also-audio", "one") + plugin("unknown", "one")));
    put_package(f.root, "c", "1.0", manifest("c", "1.0", other_sha, feature("x", true) + plugin("unknown", "x")));
    ASSERT_TRUE(f.init());
    vmod_resource_set(f.c.get(), "a", "one", "opt", (f.t / "absent").c_str());
    vmod_enable(f.c.get(), "a", "two", 1);  // revalidates
    EXPECT_EQ(f.diagnostics(),
              (std::vector<std::string>{
                  "a/one requires:missing/x Required feature is not enabled.",
                  "a/one resource:opt File not found",
                  "a/two plugin:plain Two enabled features claim the same plugin or exclusive resource. vs a/two",
                  "a/two plugin:plain Two enabled features claim the same plugin or exclusive resource. vs a/two",
                  "b/one exclusive:audio Two enabled features claim the same plugin or exclusive resource. vs a/one",
                  "a/one exclusive:audio Two enabled features claim the same plugin or exclusive resource. vs b/one",
                  "b/one plugin:unknown The executable does not provide this trusted plugin.",
                  "c/x target:" + game + " This feature does not support the selected stock ROM.",
              }));
    const auto& plugins = f.c->runtime.validation.plugins;
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].plugin_id, "shared");  // exclusive claims sort first; the first package keeps the claim
    EXPECT_EQ(plugins[1].plugin_id, "plain");
    EXPECT_EQ(vmod_commit(f.c.get(), f.stock.path.c_str()), 0);
    EXPECT_STREQ(vmod_error(f.c.get()), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(vmod_diagnostic_count(f.c.get()), 8u);
    EXPECT_FALSE(f.c->runtime.committed);
}

TEST(VmodRuntime, RegistrationRules) {
    Fixture f;
    EXPECT_EQ(vmod_register_plugin(f.c.get(), "Bad", nullptr, activate_a), 0);
    EXPECT_EQ(vmod_register_plugin(f.c.get(), "p", nullptr, activate_a), 1);
    EXPECT_EQ(vmod_register_plugin(f.c.get(), "p", nullptr, activate_b), 0);
    EXPECT_EQ(f.c->runtime.registered_plugins.at("p").activate, activate_a);
    EXPECT_EQ(vmod_register_plugin(f.c.get(), "p", "audio", activate_a), 1);
    EXPECT_EQ(vmod_register_plugin(f.c.get(), "p", "video", activate_a), 0);
    EXPECT_EQ(f.c->runtime.registered_plugins.at("p").exclusive, "audio");
    EXPECT_EQ(vmod_activate(f.c.get()), 0);  // nothing committed
    {
        VantroMod::ActiveScope scope(&f.c->runtime);
        calls.clear();
        EXPECT_EQ(internal_mod_register_frame_callback(reset_hook), 1);
        EXPECT_EQ(internal_mod_register_frame_callback(reset_hook), 1);
        internal_mod_runtime_frame_tick_c();
        EXPECT_EQ(calls, std::vector<std::string>{"reset"});
        EXPECT_EQ(internal_mod_register_frame_callback(nullptr), 0);
    }
    EXPECT_THROW(internal_mod_runtime_frame_tick_c(), std::logic_error);
    uint8_t id[32];
    vmod_identity(f.c.get(), id);
    EXPECT_EQ(std::vector<uint8_t>(id, id + 32), std::vector<uint8_t>(32, 0));
    uint8_t empty[32], expect[32];
    EXPECT_EQ(vmod_sha256_bytes(nullptr, 0, empty), 1);
    vmod_sha256_compute("", 0, expect);
    EXPECT_EQ(std::vector<uint8_t>(empty, empty + 32), std::vector<uint8_t>(expect, expect + 32));
    EXPECT_EQ(vmod_sha256_bytes(nullptr, 1, empty), 0);
}

TEST(VmodRuntime, FrameHooksRunOncePerFrameInActivationOrder) {
    Fixture f;
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "alpha", nullptr, activate_a), 1);
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "broken", nullptr, activate_broken), 1);
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "zeta", nullptr, activate_b), 1);
    {
        VantroMod::ActiveScope scope(&f.c->runtime);
        internal_mod_register_reset_callback(reset_hook);
    }
    put_package(
        f.root, "a", "1.0",
        manifest("a", "1.0", f.stock.sha,
                 feature("main", true) + plugin("zeta", "main") + plugin("broken", "main") + plugin("alpha", "main") +
                     "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\ndefault = "
                     "3\nmax = 5\n"));
    ASSERT_TRUE(f.init());
    calls.clear();
    EXPECT_EQ(vmod_activate(f.c.get()), 0);  // initialised, not committed: nothing runs
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(vmod_commit(f.c.get(), f.stock.path.c_str()), 1) << vmod_error(f.c.get());
    {
        VantroMod::ActiveScope scope(&f.c->runtime);
        internal_mod_register_frame_callback([] { calls.push_back("stale"); });
    }
    char out[16];
    EXPECT_EQ(vmod_option_get(f.c.get(), "speed", out, sizeof out), 0);  // outside activation
    EXPECT_EQ(vmod_activate(f.c.get()), 0);
    EXPECT_EQ(std::string(vmod_error(f.c.get())), "plugin activation failed: broken: no device");
    for (int frame = 0; frame < 2; ++frame) {
        VantroMod::ActiveScope scope(&f.c->runtime);
        internal_mod_runtime_frame_tick_c();
    }
    // Activation order is claim-key order: alpha, broken, zeta.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"reset", "activate a", "speed=3", "activate b", "frame a", "frame b", "frame a",
                                        "frame b"}));
}

TEST(VmodRuntime, PluginQueriesAnswerOnlyDuringActivation) {
    Fixture f;
    static std::vector<std::string> answers;
    static auto ask = [] {
        char buf[256];
        answers.push_back(internal_mod_asset("data/file.bin", buf, sizeof buf) ? buf : "-");
        answers.push_back(internal_mod_asset("data", buf, sizeof buf) ? buf : "-");
        answers.push_back(internal_mod_asset("missing.bin", buf, sizeof buf) ? buf : "-");
        answers.push_back(internal_mod_asset("escape/outside.bin", buf, sizeof buf) ? buf : "-");
        answers.push_back(internal_mod_asset("../a/1.0/manifest.toml", buf, sizeof buf) ? buf : "-");
        answers.push_back(internal_mod_option("name", buf, 10) ? buf : "-");
        answers.push_back(internal_mod_option("name", buf, 11) ? buf : "-");
        answers.push_back(internal_mod_resource("file", buf, sizeof buf) ? buf : "-");
    };
    ASSERT_EQ(vmod_register_plugin(f.c.get(), "q", nullptr, [] { ask(); }), 1);
    fs::path dir =
        put_package(f.root, "a", "1.0",
                    manifest("a", "1.0", f.stock.sha,
                             feature("main", true) + plugin("q", "main") +
                                 "[[option]]\nfeature = \"main\"\nid = \"name\"\nlabel = \"N\"\ntype = "
                                 "\"choice\"\ndefault = \"tencharsxx\"\n"
                                 "[[option.choice]]\nvalue = \"tencharsxx\"\nlabel = \"T\"\n"
                                 "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"F\"\nrequired = false\n"));
    write_file(dir / "data" / "file.bin", "d");
    write_file(f.t / "outside" / "outside.bin", "o");
    fs::create_directory_symlink(f.t / "outside", dir / "escape");
    ASSERT_TRUE(f.init());
    ASSERT_EQ(vmod_commit(f.c.get(), f.stock.path.c_str()), 0);  // a link inside the package refuses the commit
    EXPECT_STREQ(vmod_error(f.c.get()),
                 "Active mod contents are linked, unsupported, unreadable or exceed package limits");
    fs::remove(dir / "escape");
    ASSERT_EQ(vmod_commit(f.c.get(), f.stock.path.c_str()), 1) << vmod_error(f.c.get());
    fs::create_directory_symlink(f.t / "outside", dir / "escape");  // appears after the commit
    ASSERT_EQ(vmod_activate(f.c.get()), 1);
    EXPECT_EQ(answers,
              (std::vector<std::string>{fs::canonical(dir / "data" / "file.bin").string(), "-", "-", "-", "-", "-",
                                        "tencharsxx", "-"}));
}

}  // namespace
