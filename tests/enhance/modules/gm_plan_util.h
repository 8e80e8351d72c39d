// Fixture of the game-module tests that activate a module through a committed
// mod plan: one package "kw1" whose feature "main" names the plugin and
// declares its options as choices, so the module reads them as a session would.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "tests/mods/mods_runtime_util.h"

namespace gm_test {

using namespace mods_test;

struct PlanOption {
    std::string id;
    std::vector<std::string> values;  // the first is the default
};

struct ModulePlan : RuntimeDir {
    fs::path iso;
    // Writes the package, then starts a runtime over it.
    void declare(const std::string& plugin, const std::vector<PlanOption>& options) {
        std::string m =
            "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
            "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
        for (const PlanOption& o : options) {
            m += "[[option]]\nfeature = \"main\"\nid = \"" + o.id +
                "\"\nlabel = \"L\"\ntype = \"choice\"\ndefault = \"" + o.values[0] + "\"\n";
            for (const std::string& v : o.values)
                m += "[[option.choice]]\nvalue = \"" + v + "\"\nlabel = \"" + v + "\"\n";
        }
        m += "[[plugin]]\nfeature = \"main\"\nid = \"" + plugin + "\"\n";
        package("kw1", m);
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(PSXVantroV4::mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    }
    // Sets the options, commits the plan and activates its plugins (a new session).
    void activate(const std::vector<std::pair<std::string, std::string>>& values = {}) {
        for (const auto& [option, value] : values)
            ASSERT_EQ(psx_mod_feature_set_option("kw1", "main", option.c_str(), value.c_str()), 1)
                << option << "=" << value;
        std::string error;
        ASSERT_TRUE(PSXVantroV4::mod_runtime_commit(iso.string(), &error, true)) << error;
        PSXVantroV4::mod_runtime_activate_plugins();
    }
    // An option changed while the game runs.
    static int change(const char* option, const char* value) {
        return psx_mod_set_option_live("kw1", "main", option, value);
    }
};

}  // namespace gm_test
