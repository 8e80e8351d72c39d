// The game modules' commands through the debug server: once a session has
// activated them, every "kw1_*" command answers valid JSON, with the reply as
// JSON when the module replies in JSON and as a string otherwise.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "debug/server/debug_internal.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/runtime/mod_plugins.h"
#include "psx_memory.h"

// Registers five game modules, activates them as a session would, and sends each module's command
// through the debug server as a JSON line. Every answer must parse and report success, even for
// odd arguments. Whether the reply is a JSON value or a plain string is checked per command.
extern "C" void psx_machine_power_on(void);

using nlohmann::json;

namespace {

TEST(GameModuleCommands, EveryReplyThroughTheServerIsValidJson) {
    psx_machine_power_on();
    kw1_register_camera_collision();
    kw1_register_right_stick_camera();
    kw1_register_character_geometry();
    kw1_register_distant_characters();
    kw1_register_mouse_aim();
    // Sessions are cleared after registration and before the activations, so each module starts
    // from a fresh session.
    PSXVantroV4::mod_reset_plugin_sessions();
    for (const char* id : {"kw1.camera-collision", "kw1.right-stick-camera", "kw1.character-geometry",
                           "kw1.distant-characters", "kw1.mouse-aim"})
        PSXVantroV4::mod_invoke_activation_plugin(id);
    // A command, the arguments to try with it, and whether its reply is expected as structured
    // JSON.
    struct Case {
        const char* cmd;
        std::vector<std::string> args;
        bool structured;
    } cases[] = {
        {"kw1_camera", {"", "l", "v", "m"}, true},
        {"kw1_right_stick_camera", {"", "probe"}, false},
        {"kw1_char", {"", "d0", "d1", "o0", "3", "2 0.75", "2 nan", "2 \"}", "zzz"}, true},
        {"kw1_dc", {"", "reset", "full0", "full1", "margin 0x4000", "margin -1", "what\"ever"}, true},
        {"kw1_mouse_aim", {"", "anything"}, false},
    };
    for (const Case& c : cases)
        for (const std::string& a : c.args) {
            // Building the request with the JSON library escapes quotes in arguments such as 2 "},
            // so they reach the module intact.
            const std::string line = json({{"cmd", c.cmd}, {"args", a}}).dump();
            json r;
            ASSERT_NO_THROW(r = json::parse(debug_server_run_line(line.c_str()))) << c.cmd << " " << a;
            EXPECT_EQ(r["ok"], true) << c.cmd << " " << a << ": " << r.dump();
            EXPECT_EQ(!r["reply"].is_string(), c.structured) << c.cmd << " " << a << ": " << r.dump();
        }
    const auto reply = [](const char* cmd, const char* args) {
        return json::parse(debug_server_run_line(json({{"cmd", cmd}, {"args", args}}).dump().c_str()))["reply"];
    };
    EXPECT_EQ(reply("kw1_char", "1")["name"], "original");
    EXPECT_EQ(reply("kw1_dc", "margin 0x4000")["margin"], 0x4000);
    // A search limited to position 0 is a prefix test.
    EXPECT_EQ(reply("kw1_mouse_aim", "").get<std::string>().rfind("enabled=", 0), 0u);
}

}  // namespace
