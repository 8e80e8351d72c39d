// Camera collision activated through a committed mod plan, its variables and
// its "camera" option, driving a synthetic guest program whose five hooked
// sites sit at the module's own addresses and run through the interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "mods/builtin/modules/gm_camera.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_memory.h"
#include "gm_plan_util.h"
#include "tests/gte/pgxp_guest_util.h"

using namespace PSXVantroV4;

namespace {

constexpr const char* kId = "kw1.camera-collision";
const char* const kVars[] = {"KW1_CAMERA_COLLISION", "KW1_CAMERA_SMOOTHING", "KW1_CAMERA_MIN", "KW1_CAMERA_PACE",
                             "KW1_STEADY_CAMERA"};

nlohmann::json status() {
    char out[1024];
    kw1_camera_command("", out, sizeof out);
    return nlohmann::json::parse(out, nullptr, false);
}

struct CameraPlan : gm_test::ModulePlan {
    void SetUp() override {
        ModulePlan::SetUp();
        for (const char* v : kVars) unsetenv(v);
        kw1_register_camera_collision();
        declare(kId, {{"camera", {"normal", "steady"}}});
    }
    void TearDown() override {
        for (const char* v : kVars) unsetenv(v);
        ModulePlan::TearDown();
    }
    // A fresh module state, then the plan's session.
    void start(const char* camera, std::vector<std::pair<const char*, const char*>> vars = {}) {
        for (const char* v : kVars) unsetenv(v);
        for (const auto& [k, v] : vars) setenv(k, v, 1);
        gm::cam().c = gm::Camera{};
        gm::cam().g.world_faces = gm::cam().g.object_faces = 0;
        activate({{"camera", camera}});
    }
};

TEST_F(CameraPlan, TheHookedSitesRunThroughTheInterpreterAtTheirAddresses) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> vars;
        std::vector<int32_t> eyes;
        uint32_t runs;
    } cases[] = {
        // The first frame teaches the camera box; the wall is learned from the second on,
        // and the boom stops 40 units short of it at once.
        {"defaults", {}, {200, 110, 110, 110, 110, 110, 110, 110}, 8},
        {"without smoothing", {{"KW1_CAMERA_SMOOTHING", "0"}}, {200, 110, 110, 110, 110, 110, 110, 110}, 8},
        // Clear only nearer than the floor: the boom eases down to the floor instead.
        {"a floor of 120", {{"KW1_CAMERA_MIN", "120"}}, {200, 160, 120, 120, 120, 120, 120, 120}, 8},
        {"a floor of 120 without smoothing",
         {{"KW1_CAMERA_MIN", "120"}, {"KW1_CAMERA_SMOOTHING", "0"}},
         {200, 170, 140, 120, 120, 120, 120, 120},
         8},
        {"switched off", {{"KW1_CAMERA_COLLISION", "0"}}, {200, 200, 200, 200, 200, 200, 200, 200}, 0},
    };
    for (const Case& c : cases) {
        start("normal", c.vars);
        ASSERT_GT(g_psx_mod_instruction_hooks, 0) << c.what;
        const GuestRunResult g = run_guest_in_process("gm_camera_sites", 40'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du) << c.what;
        std::vector<int32_t> eyes;
        for (uint32_t i = 0; i < 8; ++i) eyes.push_back(int32_t(psx_read_word(0x80100000u + 4 * i)));
        EXPECT_EQ(eyes, c.eyes) << c.what;
        const nlohmann::json j = status();
        EXPECT_EQ(j["runs"], c.runs) << c.what;
        EXPECT_EQ(j["world"], c.runs ? 7 : 0) << c.what;
        EXPECT_EQ(j["objects"], c.runs ? 7 : 0) << c.what;
        EXPECT_EQ(j["hits"], c.runs ? 7 : 0) << c.what;
        EXPECT_EQ(j["enabled"], c.runs ? 1 : 0) << c.what;
    }
}

TEST_F(CameraPlan, SteadyFromTheOptionOrTheVariable) {
    struct Case {
        const char* camera;
        const char* var;
        int steady;
    } cases[] = {
        {"normal", nullptr, 0}, {"steady", nullptr, 1}, {"steady", "0", 0}, {"normal", "1", 1}, {"steady", "", 1}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        if (c.var) start(c.camera, {{"KW1_STEADY_CAMERA", c.var}});
        else start(c.camera);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status()["steady"], c.steady) << c.camera << " " << (c.var ? c.var : "-");
        EXPECT_NE(log.find(c.steady ? "kw1: camera collision on, steady\n" : "kw1: camera collision on\n"),
                  std::string::npos)
            << log;
    }
    start("normal");
    EXPECT_EQ(change("camera", "steady"), 1);
    EXPECT_EQ(status()["steady"], 1);
    EXPECT_EQ(change("camera", "normal"), 1);
    EXPECT_EQ(status()["steady"], 0);
}

}  // namespace
