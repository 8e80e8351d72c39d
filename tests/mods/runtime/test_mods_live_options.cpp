// Live options: a change the plugin's callback takes or refuses, what a
// plugin reads during and after it, and edits of the stored selection.
#include <gtest/gtest.h>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// The vector is global because a plugin callback is a plain function that cannot reach the
// fixture. Entries are appended, so its contents also show the order in which the callbacks ran.
std::vector<std::string> g_seen;  // what the callbacks read back during the change
// The answer first_changed gives to the next live change. The refusal test sets it to false, and
// SetUp puts it back.
bool g_take = true;

void noop() {}
int32_t first_changed(const char* option, const char*) {
    char buf[16];
    // The new value is read back from the runtime by option name, because the callback's own value
    // argument is left unnamed. The call works here since a change is in progress.
    psx_mod_current_option_value(option, buf, sizeof buf);
    g_seen.push_back(std::string("first:") + buf);
    return g_take;
}
// Returns 0 every time, so a live change succeeds on the answer of first_changed alone. That shows
// one acceptance is enough, and that a 0 from another callback does not undo it.
int32_t second_changed(const char*, const char*) {
    g_seen.push_back("second");
    return 0;
}

bool register_plugins() {
    // Registrations outlast a single test, so the second SetUp in the same process finds live.one
    // and must not register the names again.
    if (mod_plugin_registered("live.one")) return true;
    // live.none gets an activation callback but no option callback. It is the one plugin of the
    // feature quiet, which is what makes that feature incapable of live changes.
    return mod_register_activation_plugin("live.one", noop) && mod_register_activation_plugin("live.two", noop) &&
        mod_register_activation_plugin("live.none", noop) &&
        psx_mod_register_option_changed_plugin("live.one", first_changed) &&
        psx_mod_register_option_changed_plugin("live.two", second_changed);
}

struct LiveOptions : RuntimeDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        ASSERT_TRUE(register_plugins());
        package(
            "live",
            "format_version = 14\nid = \"live\"\nversion = \"1.0.0\"\nname = \"Live\"\n[[target]]\ngame_id = \"*\"\n"
            "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
            "[[feature]]\nid = \"quiet\"\nname = \"Quiet\"\ndefault_enabled = true\n"
            "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\n"
            "max = 99\ndefault = 7\n"
            "[[option]]\nfeature = \"quiet\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\n"
            "max = 99\ndefault = 1\n"
            "[[plugin]]\nfeature = \"main\"\nid = \"live.one\"\n[[plugin]]\nfeature = \"main\"\nid = \"live.two\"\n"
            "[[plugin]]\nfeature = \"quiet\"\nid = \"live.none\"\n");
        const fs::path iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        // The recorder and the answer are process-wide, so what an earlier test left in them must
        // go before the body runs.
        g_seen.clear();
        g_take = true;
    }
    std::string value(const char* feature) {
        char buf[16];
        return psx_mod_option_value("live", feature, "level", buf, sizeof buf) ? buf : "<none>";
    }
};

TEST_F(LiveOptions, ACallbackTakesOrRefusesTheChangeAndEveryCallbackIsAsked) {
    EXPECT_EQ(value("main"), "7");
    EXPECT_EQ(psx_mod_set_option_live("live", "main", "level", "12"), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"first:12", "second"}));  // the new value is visible during the call
    EXPECT_EQ(value("main"), "12");

    g_take = false;
    EXPECT_EQ(psx_mod_set_option_live("live", "main", "level", "30"), 0);
    EXPECT_EQ(value("main"), "12");  // the refused value leaves the earlier live one

    // A feature whose plugin takes no option changes stores nothing.
    EXPECT_EQ(psx_mod_option_live_capable("live", "quiet"), 0);
    EXPECT_EQ(psx_mod_set_option_live("live", "quiet", "level", "5"), 0);
    EXPECT_EQ(value("quiet"), "1");

    // A buffer that cannot hold the value with its NUL gets nothing.
    char one[2] = {'x', 'x'};
    // The value "1" needs two bytes with its NUL. With size 1 the call reports 0 and stores just
    // the terminator, so one[0] changes from 'x' to 0; with size 2 it fits.
    EXPECT_EQ(psx_mod_option_value("live", "quiet", "level", one, 1), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(psx_mod_option_value("live", "quiet", "level", one, 2), 1);
    EXPECT_STREQ(one, "1");
    EXPECT_EQ(psx_mod_current_option_value("level", one, 2), 0);  // outside a callback
}

TEST_F(LiveOptions, EditsAreSavedForTheNextCommitOnly) {
    EXPECT_EQ(psx_mod_feature_active("live", "quiet"), 1);
    ASSERT_EQ(psx_mod_feature_enable("live", "quiet", 0), 1) << mod_runtime_error();
    EXPECT_EQ(psx_mod_feature_selected("live", "quiet"), 0);
    EXPECT_EQ(psx_mod_feature_active("live", "quiet"), 1);  // the running plan is unchanged
    ASSERT_EQ(psx_mod_feature_set_option("live", "main", "level", "44"), 1) << mod_runtime_error();
    EXPECT_EQ(value("main"), "7");
    // The edit reaches state.toml at once, while the live value above is still the default 7 that
    // was committed.
    const std::string saved = slurp(mods / "state.toml");
    EXPECT_NE(saved.find("\"44\""), std::string::npos) << saved;
    // The manifest allows 0 to 99, so 100 is the first value above the range. The refusal leaves a
    // message in mod_runtime_error.
    EXPECT_EQ(psx_mod_feature_set_option("live", "main", "level", "100"), 0);
    EXPECT_FALSE(mod_runtime_error().empty());
}

}  // namespace
