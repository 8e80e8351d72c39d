// The right-stick camera and the mouse aim in the product: a program reaches
// the title's camera call and aim store every frame with the records the
// modules read, and each module's reply shows its hook at work while the run
// goes on.
#include <cstring>

#include "../enhance_product_util.h"
#include "tests/xvfb_test_util.h"

using namespace enhance_test;

namespace {

// A number after "key=" in a module's text reply, or -1.
long long field(const std::string& reply, const std::string& key) {
    const size_t at = reply.find(key + "=");
    return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 1);
}

// The bytes of the first saved state of slot `slot` under `dir`, or empty
// while none is written.
std::string find_saved_state(const fs::path& dir, int slot) {
    const std::string tail = "_slot0" + std::to_string(slot) + ".pst";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
            fs::file_size(it->path(), ec) > 0)
            return slurp(it->path());
    }
    return {};
}

// The same once it is written (empty when none came).
std::string saved_state(const fs::path& dir, int slot) {
    std::string bytes;
    wait_for([&] { return !(bytes = find_saved_state(dir, slot)).empty(); }, 30);
    return bytes;
}

constexpr const char* kAimRecord = "kw1.enhancement.mouse-aim";

struct StickAimProduct : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("sa.iso", "gm_stick_aim.exe", "sa"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.right-stick-camera\"\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.mouse-aim\"\n");
        p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) +
                    " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                    "PSX_RENDERER=software KW1_RIGHT_STICK_CAMERA=1 KW1_MOUSE_AIM=1 timeout -k 5 200 ./psxvantro "
                    "--disc sa.iso --headless --debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
        ProductDir::TearDown();  // the scratch folder holds a copy of the program
    }
    // The module's reply once `key` reaches `at_least`, while the run lasts.
    std::string until(const std::string& cmd, const std::string& key, long long at_least) {
        std::string reply;
        wait_for([&] {
            if (!p.running()) return true;
            reply = debug_request(p.port, R"({"cmd":")" + cmd + R"("})");
            return field(reply, key) >= at_least;
        });
        return reply;
    }
};

// The stick held right swings the eye around the pivot: the orbit count
// grows with the frames and the eye the program reads back has left x = 0.
TEST_F(StickAimProduct, TheStickOrbitsTheCameraAtTheTitlesCall) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string first = until("kw1_right_stick_camera", "orbits", 2);
    const std::string later = until("kw1_right_stick_camera", "orbits", field(first, "orbits") + 4);
    const std::string probe = debug_request(p.port, R"({"cmd":"kw1_right_stick_camera","args":"probe"})");
    const std::string eye = debug_request(p.port, R"({"cmd":"mem_words","addr":"0x80100004","count":1})");
    EXPECT_EQ(field(later, "enabled"), 1) << later;
    EXPECT_EQ(field(later, "hook_word_ok"), 1) << later;
    EXPECT_GE(field(later, "orbits"), field(first, "orbits") + 4) << first << "\n" << later;
    // The pivot at the origin, the eye 600 away: the new eye stays on that circle, turned right.
    EXPECT_NE(probe.find("pivot 0 0 0"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("new 0 0 600"), std::string::npos) << probe;
    EXPECT_NE(eye.find("\"words\":[\"0x"), std::string::npos) << eye;
    EXPECT_EQ(eye.find("\"0x00000000\""), std::string::npos) << eye;
}

// With no host mouse motion the aim hook still runs at every pitch store in
// aim mode 0, counting the mode and leaving the title's angles as they are.
TEST_F(StickAimProduct, TheAimHookRunsAtEveryPitchStore) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string first = until("kw1_mouse_aim", "modes", 2);
    const std::string later = until("kw1_mouse_aim", "modes", field(first, "modes") + 4);
    EXPECT_EQ(field(later, "enabled"), 1) << later;
    EXPECT_GE(field(later, "modes"), field(first, "modes") + 4) << first << "\n" << later;
    EXPECT_EQ(field(later, "injected_yaw"), 0) << later;
    EXPECT_EQ(field(later, "dropped"), 0) << later;
    // Idle, the module adds nothing to a saved state.
    const std::string saved = debug_request(p.port, R"({"cmd":"savestate","op":"save","slot":3})");
    ASSERT_NE(saved.find("\"ok\":true"), std::string::npos) << saved;
    const std::string state = saved_state(dir, 3);
    ASSERT_FALSE(state.empty()) << slurp(dir / "run.log");
    EXPECT_EQ(state.find(kAimRecord), std::string::npos);
}

}  // namespace

namespace {

// The mouse aim in a window under Xvfb: the window is focused and clicked,
// which captures the mouse, then moved right and down with xdotool. The
// host's relative motion reaches the module once a frame, and at the
// title's pitch store the whole steps go into the yaw and pitch the program
// takes.
struct MouseAimWindow : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
        if (!set_up_disc("ma.iso", "gm_stick_aim.exe", "ma"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.mouse-aim\"\n");
        // Focus, a click inside the window to capture, then motion every tenth of a second.
        const std::string script =
            "./psxvantro --disc ma.iso --window-title psxv-aim --debug-port $PORT > run.log 2>&1 & p=$!; "
            "for i in $(seq 300); do id=$(xdotool search --name psxv-aim 2>/dev/null | head -n 1); "
            "[ -n \"$id\" ] && break; sleep 0.1; done; sleep 2; "
            "xdotool windowfocus --sync $id; xdotool mousemove --window $id 200 200; sleep 0.5; xdotool click 1; "
            "sleep 0.5; for i in $(seq 600); do xdotool mousemove_relative -- 7 3; sleep 0.1; done; wait $p";
        p = start_with_debug_server(
            [&](int port) {
                std::string s = script;
                s.replace(s.find("$PORT"), 5, std::to_string(port));
                return "cd " + quote(dir) + " && exec " + xvfb_test::xvfb_run(xvfb_test::Displays::Gl) +
                    "env PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=software KW1_MOUSE_AIM=1 "
                    "timeout -k 5 200 sh -c " +
                    quote(s);
            },
            dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
        ProductDir::TearDown();  // the scratch folder holds a copy of the program
    }
    std::string aim() { return debug_request(p.port, R"({"cmd":"kw1_mouse_aim"})"); }
};

TEST_F(MouseAimWindow, CapturedMotionTurnsAndTiltsTheAimTheTitleStores) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    std::string reply;
    wait_for([&] {
        if (!p.running()) return true;
        reply = aim();
        return field(reply, "injected_yaw") >= 60 && field(reply, "injected_pitch") >= 20;
    });
    const std::string words = debug_request(p.port, R"({"cmd":"mem_words","addr":"0x80100008","count":2})");
    const std::string after = aim();
    RecordProperty("reply", reply), RecordProperty("words", words), RecordProperty("after", after);
    EXPECT_EQ(field(reply, "enabled"), 1) << reply;
    // Right and down: the received motion and the injected steps both grow.
    EXPECT_GT(field(reply, "received_dx"), 0) << reply;
    EXPECT_GT(field(reply, "received_dy"), 0) << reply;
    EXPECT_GE(field(reply, "injected_yaw"), 60) << reply << "\n" << slurp(dir / "run.log");
    EXPECT_GE(field(reply, "injected_pitch"), 20) << reply;
    EXPECT_GT(field(reply, "aim_updates"), 0) << reply;
    // About 7 : 3, as the motion was (both at the same gain).
    const double ratio = double(field(reply, "injected_yaw")) / double(std::max(1ll, field(reply, "injected_pitch")));
    EXPECT_GT(ratio, 1.5) << reply;
    EXPECT_LT(ratio, 3.5) << reply;
    // What the program took, summed, lies between the module's sums before and after the read.
    const size_t w0 = words.find("\"0x", words.find("words"));
    ASSERT_NE(w0, std::string::npos) << words;
    const long long yaw = std::strtoll(words.c_str() + w0 + 1, nullptr, 16);
    const long long pitch = std::strtoll(words.c_str() + words.find("\"0x", w0 + 3) + 1, nullptr, 16);
    EXPECT_GE(yaw, field(reply, "injected_yaw")) << words << "\n" << reply;
    EXPECT_LE(yaw, field(after, "injected_yaw")) << words << "\n" << after;
    EXPECT_GE(pitch, field(reply, "injected_pitch")) << words << "\n" << reply;
    EXPECT_LE(pitch, field(after, "injected_pitch")) << words << "\n" << after;
}

}  // namespace

namespace {

// The 28 bytes of the mouse-aim record in a saved state, or empty.
std::string aim_payload(const std::string& state) {
    const size_t at = state.find(kAimRecord);
    if (at == std::string::npos || at + std::strlen(kAimRecord) + 28 > state.size()) return {};
    return state.substr(at + std::strlen(kAimRecord), 28);
}

uint32_t word_at(const std::string& payload, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(payload[offset + i])) << (8 * i);
    return v;
}

// Mouse motion from the debug server's input schedule, which starts when the
// program first reaches the aim store: one count right leaves a fraction of a
// step over (remainder 512 + 12 per count), so the module's record goes into
// a state saved then, however long after the motion. A later motion changes
// the fraction; loading the first state brings the first fraction back. The
// run is held and stepped until that first state is written, so the second
// motion cannot come between the look and the save however slow the machine.
struct MouseAimState : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("ms.iso", "gm_stick_aim.exe", "ms"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.mouse-aim\"\n");
        write_file(dir / "motion.txt", "0 ffff 4 mouse 1 0\n1200 ffff 4 mouse 10 0\n");
        p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) +
                    " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                    "PSX_RENDERER=software PSX_X_DEBUG_PAUSE=1 KW1_MOUSE_AIM=1 PSX_INPUT_SCHEDULE=" +
                    quote(dir / "motion.txt") + " timeout -k 5 500 ./psxvantro --disc ms.iso --headless --debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
        ProductDir::TearDown();
    }
    std::string aim() { return debug_request(p.port, R"({"cmd":"kw1_mouse_aim"})"); }
    std::string aim_when(const std::function<bool(const std::string&)>& holds) {
        std::string reply;
        wait_for(
            [&] {
                if (!p.running()) return true;
                reply = aim();
                return holds(reply);
            },
            400);
        return reply;
    }
    std::string save(int slot) {
        const std::string r =
            debug_request(p.port, R"({"cmd":"savestate","op":"save","slot":)" + std::to_string(slot) + "}");
        EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
        return aim_payload(saved_state(dir, slot));
    }
};

TEST_F(MouseAimState, AStateSavedAfterMotionCarriesTheFractionAndALoadRestoresIt) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    long long held = hold_at(p, 0);
    const std::string armed = debug_request(p.port, R"({"cmd":"cyc_watch","pc":"0x80037C10"})");
    ASSERT_NE(armed.find("\"ok\":true"), std::string::npos) << armed;
    std::string first;
    wait_for(
        [&] {
            if (!p.running()) return true;
            first = aim();
            if (field(first, "aim_updates") >= 1) return true;
            held = hold_at(p, held + 10);
            return false;
        },
        400);
    ASSERT_GE(field(first, "aim_updates"), 1) << first << "\n" << slurp(dir / "run.log");
    ASSERT_LT(field(first, "received_dx"), 10) << first;
    EXPECT_EQ(field(first, "injected_yaw"), 0) << first;  // less than a whole step
    // The module takes the count over its next aim stores: a state saved
    // before they ran would change by itself once loaded. Still far from the
    // second motion.
    held = hold_at(p, held + 60);
    // Still held: the save is made at a frame's boundary, so step frame by frame until it is written.
    const std::string asked = debug_request(p.port, R"({"cmd":"savestate","op":"save","slot":3})");
    ASSERT_NE(asked.find("\"ok\":true"), std::string::npos) << asked;
    std::string state3;
    wait_for(
        [&] {
            if (!p.running() || !(state3 = find_saved_state(dir, 3)).empty()) return true;
            held = hold_at(p, held + 1);
            return false;
        },
        120);
    const std::string a = aim_payload(state3);
    debug_request(p.port, R"({"cmd":"continue"})");
    ASSERT_EQ(a.size(), 28u) << "no mouse-aim record in the state saved after motion";
    const uint32_t rem = word_at(a, 16);
    EXPECT_TRUE(rem == 524 || rem == 536) << rem;
    EXPECT_EQ(word_at(a, 20), 512u);

    const std::string second = aim_when([](const std::string& r) { return field(r, "received_dx") >= 11; });
    ASSERT_GE(field(second, "received_dx"), 11) << second;
    aim_when([&](const std::string& r) { return field(r, "aim_updates") > field(first, "aim_updates"); });
    const std::string b = save(4);
    ASSERT_EQ(b.size(), 28u);
    EXPECT_NE(word_at(b, 16), rem);

    const std::string loaded = debug_request(p.port, R"({"cmd":"savestate","op":"load","slot":3})");
    ASSERT_NE(loaded.find("\"ok\":true"), std::string::npos) << loaded;
    // Once the load is done, the state saved again holds the first fraction.
    ASSERT_TRUE(wait_for([&] { return slurp(dir / "run.log").find("LOADED slot 3") != std::string::npos; }, 30))
        << slurp(dir / "run.log");
    const std::string c = save(5);
    RecordProperty("first", first), RecordProperty("second", second);
    EXPECT_EQ(c, a) << "remainder after the load " << (c.size() == 28 ? word_at(c, 16) : 0u);
}

}  // namespace
