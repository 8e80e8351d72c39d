// The runtime's built-in plugins switched on by packages: the options they
// read into host settings, the debug server a mod's plugin may only ask for, and the
// internal-resolution request.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "psx_debug_server.h"

#include "host/session_mod_setters.h"
#include "mods/runtime/mod_builtin_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"
#include "present/frame/video_resolution.h"
#include "psx_memory.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// The first entry becomes the default, so values must not be empty. Every entry is also declared
// as a choice and pasted in unescaped, so a value must not hold a quote or a backslash.
std::string choice(const std::string& feature, const std::string& id, const std::vector<std::string>& values) {
    std::string s = "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id +
        "\"\nlabel = \"L\"\ntype = \"choice\"\n"
        "default = \"" +
        values[0] + "\"\n";
    for (const auto& v : values) s += "[[option.choice]]\nvalue = \"" + v + "\"\nlabel = \"" + v + "\"\n";
    return s;
}

std::string boolean(const std::string& feature, const std::string& id) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id +
        "\"\nlabel = \"L\"\ntype = \"boolean\"\n"
        "default = \"false\"\n";
}

// Builds a package of one feature and one plugin tied to it. The options text lands between the
// feature and plugin tables, so it has to be whole tables that start with their own header; bare
// keys there would become keys of the feature. With enabled false the plugin stays out of the plan
// until a test switches the feature on.
std::string builtin_manifest(const std::string& id, const std::string& feature, const std::string& plugin,
                             const std::string& options, bool enabled = true) {
    return "format_version = 14\nid = \"" + id +
        "\"\nversion = \"1.0.0\"\nname = \"B\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"" +
        feature + "\"\nname = \"F\"\ndefault_enabled = " + (enabled ? "true" : "false") + "\n" + options +
        "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
}

// "4" comes first and so is the default. "8x", "0" and "-3" are declared as valid choices on
// purpose: setting them then succeeds, and it is the plugin's reading of the number that gets
// tested.
const std::vector<std::string> kNumbers = {"4", "8", "8x", "0", "-3", "12"};

struct Builtins : RuntimeDir {
    fs::path iso;
    void SetUp() override {
        // The base fixture is set up first, since the packages and the disc image are written into
        // its folders.
        RuntimeDir::SetUp();
        package("psx.enhancement.fast-loading",
                builtin_manifest("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
                                 boolean("fast-loading", "uncapped") + choice("fast-loading", "multiplier", kNumbers)));
        package("psx.enhancement.cd-speed",
                builtin_manifest("psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
                                 boolean("cd-speed", "instant") + choice("cd-speed", "multiplier", kNumbers)));
        package("bezel", builtin_manifest("bezel", "frame", "psx.bezel", ""));
        package("debug", builtin_manifest("debug", "server", "psx.debug-server", "", false));
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        // A value inherited from the shell that runs the tests would change what
        // debug_server_requested() answers.
        unsetenv("PSX_DEBUG_SERVER");
    }
    // Options set, the plan committed again and its plugins activated.
    void activate(const std::vector<std::array<std::string, 3>>& options) {
        // The first string of each entry serves twice: "cd-speed" is the feature id and, behind
        // the prefix, the package id "psx.enhancement.cd-speed". An empty list changes no option
        // and only commits and activates again.
        for (const auto& [feature_package, option, value] : options) {
            const std::string package = "psx.enhancement." + feature_package;
            ASSERT_EQ(
                psx_mod_feature_set_option(package.c_str(), feature_package.c_str(), option.c_str(), value.c_str()), 1)
                << option << "=" << value;
        }
        std::string error;
        // The order matters: the commit installs the plan, the reset drops what an earlier
        // activation requested, and only then do the plugins set their values. Without the reset,
        // a setting from the previous call could pass for a result of this one.
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        psx_mod_host_setters_reset();
        mod_runtime_activate_plugins();
    }
};

TEST_F(Builtins, LoadAndDiscSpeedOptionsBecomeHostSettings) {
    struct Case {
        const char* uncapped;
        const char* multiplier;
        int32_t load;
    } load_cases[] = {
        {"true", "8", 0},  // uncapped wins over any multiplier
        {"false", "8", 8}, {"false", "8x", 4}, {"false", "0", 4}, {"false", "-3", 4}, {"false", "12", 12},
    };
    // Both options are set for every row because selections carry over from one activation to the
    // next. "8x" has to give 4 and not 8: a number with trailing text is rejected whole, not read
    // up to the letter.
    for (const Case& c : load_cases) {
        activate({{"fast-loading", "uncapped", c.uncapped}, {"fast-loading", "multiplier", c.multiplier}});
        EXPECT_EQ(g_mod_load_wall_multiplier, c.load) << c.uncapped << " " << c.multiplier;
        EXPECT_EQ(g_mod_load_release_frames, 0);
    }

    // Instant reading without a budget option: the default budget.
    activate({{"cd-speed", "instant", "true"}, {"cd-speed", "multiplier", "8"}});
    // Instant wins over the multiplier of 8 here, leaving the divisor at 0. With instant off
    // below, the rate goes to -1 and the unreadable "8x" gives a divisor of 4.
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 32);
    activate({{"cd-speed", "instant", "false"}, {"cd-speed", "multiplier", "8x"}});
    EXPECT_EQ(g_mod_disc_speed_divisor, 4);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
}

TEST_F(Builtins, BezelWithoutArtworkSaysSoAndSetsNothing) {
    testing::internal::CaptureStderr();
    // The bezel feature is enabled by its manifest, so activating with no options is enough to run
    // the plugin. The capture starts before this call because the message is printed during it.
    activate({});
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("psxvantro: bezel artwork enabled with no image selected\n"), std::string::npos) << out;
    EXPECT_STREQ(psx_mod_bezel_artwork(), "");
}

TEST_F(Builtins, OnlyTheUserOpensTheDebugServerAModsPluginOnlyAsks) {
    // A loopback port nothing holds at this moment.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // reads it back. The socket is closed before use so that the server can bind the same port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    ::close(probe);
    // Gives the bound port, or 0 when the server is off, so one comparison checks both the state
    // and the port.
    const auto listening = [] {
        int on = 0, err = 0;
        unsigned bound = 0;
        debug_server_get_status(&on, &bound, &err);
        return on ? int(bound) : 0;
    };

    EXPECT_EQ(debug_server_requested(), 0);
    EXPECT_EQ(debug_server_apply_request(port), 0) << "no plan asks: nothing starts";
    EXPECT_EQ(listening(), 0);
    // Enabling changes only the selection; the request appears once activate() has committed it
    // and run the plugin.
    ASSERT_EQ(psx_mod_feature_enable("debug", "server", 1), 1);
    activate({});
    EXPECT_EQ(debug_server_requested(), 1);
    // A mod's wish alone opens no port: it is refused in one line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(debug_server_apply_request(port), 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("psxvantro: a mod's psx.debug-server plugin asks for the debug server; it stays off"),
              std::string::npos)
        << out;
    EXPECT_EQ(listening(), 0);
    // The user's switch opens it, on the loopback address as always.
    setenv("PSX_DEBUG_SERVER", "1", 1);
    // Two streams are captured because the listening line goes to stdout, while the refusal, which
    // must be absent this time, would go to stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(debug_server_apply_request(port), 1);
    out = testing::internal::GetCapturedStderr();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("psx.debug-server plugin"), std::string::npos) << out;
    EXPECT_NE(said.find("debug server LISTENING on 127.0.0.1:" + std::to_string(port)), std::string::npos) << said;
    EXPECT_EQ(listening(), port);

    // The user's switch off wins over the plan, and stops a server that runs.
    setenv("PSX_DEBUG_SERVER", "0", 1);
    EXPECT_EQ(debug_server_requested(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(debug_server_apply_request(port), 0);
    // The text is not checked, but the capture has to be ended before the next one can begin.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listening(), 0);
    setenv("PSX_DEBUG_SERVER", "yes", 1);  // not the user's switch: the mod's wish stays a wish
    EXPECT_EQ(debug_server_requested(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(debug_server_apply_request(port), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listening(), 0);
    unsetenv("PSX_DEBUG_SERVER");

    // The next session's plan without the plugin asks for nothing.
    ASSERT_EQ(psx_mod_feature_enable("debug", "server", 0), 1);
    activate({});
    EXPECT_EQ(debug_server_requested(), 0);
    // With no plugin in the plan, the variable alone is enough for a request. Nothing is applied
    // here, so no server is left running.
    setenv("PSX_DEBUG_SERVER", "1", 1);
    EXPECT_EQ(debug_server_requested(), 1);
    unsetenv("PSX_DEBUG_SERVER");
}

TEST_F(Builtins, TheInternalResolutionRequestTakesOnlyUsableLineCounts) {
    struct Case {
        uint32_t lines;
        int ok;
        uint32_t after;
    } cases[] = {{720, 1, 720}, {119, 0, 720}, {8193, 0, 720}, {120, 1, 120}, {8192, 1, 8192}, {0, 1, 0}};
    // The rows share one stored request, so their order counts: 119 and 8193 are refused and leave
    // 720 in place, the limits 120 and 8192 are accepted, and 0 is accepted and clears the
    // request.
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.ok) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.after) << c.lines;
    }
    // The video layer takes the request over the user's setting, the environment's over both.
    g_video_internal_res = -103;
    psx_mod_set_internal_resolution(1080);
    EXPECT_EQ(psx_video_internal_res_in_force(), 1080);
    g_video_internal_res_env = 480;
    EXPECT_EQ(psx_video_internal_res_in_force(), 480);
    // The environment's value has to go first, as it would hide whether the mod's request was
    // dropped.
    g_video_internal_res_env = 0;
    activate({});  // a new session starts without the request
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
    EXPECT_EQ(psx_video_internal_res_in_force(), -103);
    // These settings are globals of the process and would otherwise reach later tests.
    g_video_internal_res = 0;
}

}  // namespace
