// Whose save states a session's are: the mod plan of the session names them,
// from the running program through its debug server.
#include <regex>

#include "session_test_util.h"

using namespace session_test;

namespace {

using SessionScope = SessionDir;

// Saves slot 1 and waits for its file before quitting.
const std::string kSaveScript = std::string(kDebugAskPrelude) + R"PY(
import glob
wait_listening(45)
print(ask('{"cmd":"savestate","slot":1,"op":"save"}').strip())
end = time.time() + 20
while not glob.glob("**/*_slot01.pst", recursive=True) and time.time() < end:
    time.sleep(0.1)
print(ask('{"cmd":"quit"}').strip())
)PY";

// A plan whose package keeps its states to itself names them by the plan's
// digest; a package that shares them, or no mod at all, leaves the names as
// a stock run's; a catalog that cannot be read leaves the run without mods,
// and its states stock ones.
TEST_F(SessionScope, TheModPlanNamesTheSessionsSaveStates) {
    struct Case {
        const char* name;
        const char* save_compatibility;  // the package's, "" for no package
        bool broken_catalog;
        bool scoped;
    } cases[] = {
        {"isolated package", "isolated", false, true},
        {"shared package", "shared", false, false},
        {"no mods", "", false, false},
        {"unreadable catalog", "isolated", true, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "mods");
        fs::remove_all(dir / "sessionrombin");
        if (*c.save_compatibility)
            write("mods/installed/keep/1.0.0/manifest.toml",
                  std::string("format_version = 14\nid = \"keep\"\nversion = \"1.0.0\"\nname = \"Keep\"\n"
                              "save_compatibility = \"") +
                      c.save_compatibility +
                      "\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                      "default_enabled = true\n");
        if (c.broken_catalog) fs::create_directories(dir / "mods" / "state.toml");
        ProgramRun r = run_with_script(*this, kSaveScript, "", "", "");
        const std::string log = read_file(dir / "run.log");
        EXPECT_TRUE(has(r.out, "\"ok\":true,\"op\":\"save\",\"slot\":1")) << c.name << r.out << log;
        std::vector<std::string> states;
        for (const std::string& n : files("sessionrombin"))
            if (n.size() > 11 && n.compare(n.size() - 11, 11, "_slot01.pst") == 0) states.push_back(n);
        ASSERT_EQ(states.size(), 1u) << c.name << log;
        EXPECT_EQ(std::regex_search(states[0], std::regex("_mods_[0-9a-f]{64}_slot01\\.pst$")), c.scoped)
            << c.name << " " << states[0];
        EXPECT_FALSE(has(log, "cannot establish save-state scope")) << c.name << log;
    }
}

}  // namespace
