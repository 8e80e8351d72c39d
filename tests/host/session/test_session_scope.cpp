// Whose save states a session's are: the mod plan of the session names them,
// from the running program through its debug server.
#include <algorithm>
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

// Asks for argv[3] ("save" or "load") of slot 1, waits for its outcome, asks
// for the drive's roster, then quits.
const std::string kSlotScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
print(ask('{"cmd":"savestate","slot":1,"op":"%s"}' % sys.argv[3]).strip())
end = time.time() + 20
while time.time() < end and not any(w in open(log, errors="replace").read() for w in ("SAVED slot 1", "LOADED slot 1", "LOAD FAILED slot 1")):
    time.sleep(0.1)
print(ask('{"cmd":"disc_select"}').strip())
print(ask('{"cmd":"quit"}').strip())
)PY";

// A set's discs keep their own slots; a slot saved on one disc is found from
// its sister disc, which its load puts in the drive, unless a diagnostic
// replay keeps every disc to its own slots.
TEST_F(SessionScope, ASetsDiscsFindEachOthersSlots) {
    fs::copy_file(dir / "x.iso", dir / "y.iso");
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n[[game.discs]]\npath = \"x.iso\"\n"
          "[[game.discs]]\npath = \"y.iso\"\n");
    ProgramRun r = run_with_script(*this, kSlotScript, "", "", " save");
    std::string log = read_file(dir / "run.log");
    ASSERT_TRUE(has(log, "SAVED slot 1")) << r.out << log;
    EXPECT_TRUE(has(r.out, "\"selected\":1,")) << r.out;
    const std::vector<std::string> saved = files("sessionrombin");
    EXPECT_NE(std::find(saved.begin(), saved.end(), "state_00000000_SLUS-123-45_disc1_slot01.pst"), saved.end())
        << ::testing::PrintToString(saved);

    struct Case {
        const char* env;
        const char* line;
        const char* disc;  // in the drive after the load
    } cases[] = {
        {"", "savestate: LOADED slot 1", "\"count\":2,\"selected\":1,"},
        {"PSX_DIAGNOSTIC_REPLAY=1", "savestate: LOAD FAILED slot 1", "\"count\":2,\"selected\":2,"},
    };
    for (const Case& c : cases) {
        r = run_with_script(*this, kSlotScript, c.env, "--disc y.iso", " load");
        log = read_file(dir / "run.log");
        EXPECT_TRUE(has(log, c.line)) << c.env << "\n" << r.out << log;
        EXPECT_TRUE(has(r.out, c.disc)) << c.env << "\n" << r.out;
    }
}

}  // namespace
