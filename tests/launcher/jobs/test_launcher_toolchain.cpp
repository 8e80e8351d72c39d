// The set-up host's steps in the launcher window, driven by its automation
// script in a project folder with a stand-in generator: the build tools from
// a pinned zip, the generate job on the chosen disc, the rebuild that ends
// the launcher and starts the helper, and the next starts that find the
// sources incomplete (the loop-breaker note) or complete (the stamp removed).
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

// Writes what it was asked into calls.log; generate writes the game's
// dispatch source (named by its marker), rebuild a product that notes its own start.
const char* const kGenerator = R"PY(import os, sys
root = os.environ["KESTRELWATCHVANTRO_PROJECT_ROOT"]
with open(os.path.join(root, "calls.log"), "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\n")
cmd = sys.argv[1]
if cmd == "generate":
    print('{"event":"phase","phase":"translate","message":"Translating the boot program","pct":0.5}', flush=True)
    os.makedirs(os.path.join(root, "generated"), exist_ok=True)
    name = sys.argv[sys.argv.index("--gen-marker") + 1] if "--gen-marker" in sys.argv else "SLUS_000.01_dispatch.c"
    open(os.path.join(root, "generated", name), "w").write("int x;\n")
elif cmd == "rebuild":
    exe = os.path.join(root, "build-release", "kestrelwatch_vantro")
    open(exe, "w").write("#!/bin/sh\necho \"product started $*\" > '%s/product.log'\n" % root)
    os.chmod(exe, 0o755)
sys.exit(0)
)PY";

struct LauncherToolchain : LauncherWindow {
    fs::path root;  // the project folder, beside the program's own
    // The line the helper's product writes once it has started: the file exists before its
    // line is in it, so the wait is for the whole line (at most a minute).
    std::string product_line() {
        std::string text;
        for (int i = 0; i < 600; ++i) {
            text = slurp(root / "product.log");
            if (!text.empty() && text.back() == '\n') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return text;
    }
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        root = dir / "proj";
        write("proj/game.toml", slurp(dir / "game.toml"));
        write("proj/psxvantro/psxvantro_cli.py", kGenerator);
        // A build-tools pack whose tools hand over to the system's, zipped and pinned by the project.
        for (const char* t : {"cmake:/usr/bin/cmake", "clang:/usr/bin/gcc", "ld:/usr/bin/ld"}) {
            const std::string s = t;
            const std::string name = s.substr(0, s.find(':')), real = s.substr(s.find(':') + 1);
            write("pack/cmake-clang-v1/bin/" + name, "#!/bin/sh\nexec " + real + " \"$@\"\n");
            ::chmod((dir / "pack/cmake-clang-v1/bin" / name).c_str(), 0755);
        }
        write("pack/cmake-clang-v1/morvane-toolchain.json",
              "{\"name\": \"cmake-clang-v1\", \"version\": \"1.0.20\"}\n");
        const std::string zip = "cd '" + (dir / "pack").string() +
            "' && zip -qr ../tools.zip . && cd .. && sha256sum tools.zip > proj/toolchain-pack.sha256";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        for (const auto& [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"KESTRELWATCHVANTRO_PROJECT_ROOT", root.string()},
                 {"HOME", dir.string()},
                 {"TMPDIR", (dir / "tmp").string()}})
            setenv(k, v.c_str(), 1);
        fs::create_directories(dir / "tmp");
        for (const char* v :
             {"MORVANE_TOOLCHAIN_DIR", "PSXVANTRO_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "MORVANE_PYTHON", "XDG_DATA_HOME",
              "MORVANE_DATA_HOME", "MORVANE_TOOLCHAIN_CACHE", "PSXVANTRO_TOOLCHAIN_READONLY", "PSXVANTRO_NO_FORWARD"})
            unsetenv(v);
    }
    // The next test of the same process makes its folder under the real temporary folder.
    void TearDown() override {
        for (const auto& [k, v] : saved)
            if (v.empty()) unsetenv(k);
            else setenv(k, v.c_str(), 1);
        LauncherWindow::TearDown();
    }
    const std::vector<std::pair<const char*, std::string>> saved =
        keep({"HOME", "TMPDIR", "KESTRELWATCHVANTRO_PROJECT_ROOT"});
    static std::vector<std::pair<const char*, std::string>> keep(std::initializer_list<const char*> names) {
        std::vector<std::pair<const char*, std::string>> out;
        for (const char* n : names) out.emplace_back(n, std::getenv(n) ? std::getenv(n) : "");
        return out;
    }
};

TEST_F(LauncherToolchain, ToolsFromAZipThenGenerateAndRebuildRelaunchThroughTheHelper) {
    const std::string iso = (dir / "x.iso").string(), zip = (dir / "tools.zip").string();
    int status = -1;
    std::string log = run("wait:2;codegen;toolchain-next;codegen;toolchain-zip:" + zip +
                              ";toolchain-next;wait-ready;codegen;generate:" + iso + ";wait-ready;codegen;wait:100",
                          "", &status);
    ASSERT_EQ(status, 0) << log;
    // A project without sources: the wizard opens on the build-tools page, which wants a zip first.
    EXPECT_TRUE(has(log, "[dbg] codegen host=1 required=1 page=0 wizard=1 tools_offered=1 tools=0 job=0")) << log;
    EXPECT_TRUE(has(log, "[dbg] codegen error: Select a cmake-clang-v1 toolchain zip, or enable automatic download.\n"))
        << log;
    // The pinned zip: installed into the shared cache, "latest" pointing at it, the project stamped.
    EXPECT_TRUE(has(log, "[dbg] codegen status: Build tools ready \xE2\x80\x94 continue with BIOS and disc.\n")) << log;
    const fs::path cache = dir / ".local/share/morvane/toolchains/cmake-clang-v1";
    EXPECT_TRUE(fs::is_regular_file(cache / "1.0.20/bin/cmake")) << log;
    EXPECT_TRUE(fs::is_symlink(cache / "latest"));
    EXPECT_EQ(slurp(root / "toolchain/.psxvantro-bin"), (cache / "1.0.20/bin").string() + "\n");
    // Generate on the chosen disc, then the rebuild: the helper is written and the launcher ends for it.
    const std::string calls = slurp(root / "calls.log");
    EXPECT_TRUE(has(calls,
                    "generate --project-root " + root.string() + " --config " + (root / "game.toml").string() +
                        " --disc " + iso + " --gen-marker SLUS_123.45_dispatch.c --json-progress\n"))
        << calls;
    EXPECT_TRUE(fs::exists(root / ".psxvantro_last_generate"));
    EXPECT_TRUE(fs::exists(root / "build-release/vantro_deferred_rebuild.sh"));
    EXPECT_TRUE(has(log, "psxvantro: relaunch after generate/rebuild")) << log;
    EXPECT_TRUE(has(log, "psxvantro-codegen: starting deferred rebuild helper")) << log;
    EXPECT_EQ(slurp(root / "disc.cfg"), iso + "\n");
    // The helper waits for the launcher's process, rebuilds and starts the product.
    EXPECT_EQ(product_line(), "product started --launcher\n") << slurp(root / "calls.log");
    EXPECT_TRUE(has(slurp(root / "calls.log"), "\nrebuild --project-root " + root.string()));

    // The next start: the game's code is there, its BIOS backends are not, after a
    // recent generate; the step says so instead of offering the same loop again.
    setenv("PSXVANTRO_NO_FORWARD", "1", 1);
    log = run("wait:2;codegen", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] codegen host=1 required=1 page=1")) << log;
    EXPECT_TRUE(has(log,
                    "| A Generate completed here recently, yet the launcher still cannot find the BIOS backends under "
                    "psxvantro/generated/. generated/ contains: SLUS_123.45_dispatch.c."))
        << log;
    EXPECT_TRUE(fs::exists(root / ".psxvantro_last_generate"));

    // With the backends in place the sources are complete: no set-up, and the stamp has done its work.
    write("proj/psxvantro/generated/SCPH1001_full.c", "int y;\n");
    write("proj/psxvantro/generated/SCPH1001_dispatch.c", "const void* SCPH1001_psx_bios_backend;\n");
    log = run("wait:2;codegen", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] codegen host=1 required=0 page=1 wizard=0")) << log;
    EXPECT_FALSE(fs::exists(root / ".psxvantro_last_generate"));
    unsetenv("PSXVANTRO_NO_FORWARD");
}

// A project whose sources are complete: the System card offers the profile-guided FMV
// rebuild, its dialog confirms it, and the job hands over to the helper like a rebuild.
TEST_F(LauncherToolchain, OptimizeFmvPlaybackRunsTheTrainingRebuildThroughTheHelper) {
    write("proj/generated/SLUS_123.45_dispatch.c", "int x;\n");
    write("proj/psxvantro/generated/SCPH1001_full.c", "int y;\n");
    write("proj/psxvantro/generated/SCPH1001_dispatch.c", "const void* SCPH1001_psx_bios_backend;\n");
    const std::string iso = (dir / "x.iso").string();
    int status = -1;
    const std::string zip = (dir / "tools.zip").string();
    const std::string log =
        run("wait:2;toolchain-zip:" + zip + ";toolchain-next;wait-ready;close-dialogs;rom:" + iso +
                ";view:settings;settings-tab:0;wait:3;shot:system.png;click:120,444;wait:3;shot:ask.png;"
                "click:312,494;wait-ready;wait:100",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    // The dialog over the page: the page dimmed around a centred window.
    const Picture system(dir / "system.png"), ask(dir / "ask.png");
    ASSERT_NE(ask.px, nullptr) << log;
    EXPECT_GT(std::abs(ask.brightness(30, 640, 170, 700) - system.brightness(30, 640, 170, 700)), 10)
        << "the page dimmed";
    EXPECT_GT(ask.count_near(232, 360, 640, 392, 0xF5B23C, 40), 200) << "the dialog's warning line";
    // Start training: the helper is written for the training rebuild and the launcher ends for it.
    EXPECT_TRUE(has(log, "psxvantro: relaunch after generate/rebuild")) << log;
    const std::string helper = slurp(root / "build-release/vantro_deferred_rebuild.sh");
    EXPECT_TRUE(has(helper, "--force-pgo --pgo-video")) << helper;
    EXPECT_EQ(product_line(), "product started --launcher\n");
    EXPECT_TRUE(has(slurp(root / "calls.log"), " --force-pgo --pgo-video")) << slurp(root / "calls.log");
}

// A retail BIOS this build lacks, in a project that can rebuild the game: picked on the System
// card it is asked about ("Switch BIOS?") and Cancel keeps the built-in one; chosen all the
// same, Play asks again ("BIOS not ready to Play"), and Generate & rebuild runs the generate
// job on the disc and the rebuild, which keeps the new BIOS for the rebuilt game.
TEST_F(LauncherToolchain, ABiosTheBuildLacksIsAskedAboutThenBuiltIn) {
    write("proj/generated/SLUS_123.45_dispatch.c", "int x;\n");
    write("proj/psxvantro/generated/SCPH1001_full.c", "int y;\n");
    write("proj/psxvantro/generated/SCPH1001_dispatch.c", "const void* SCPH1001_psx_bios_backend;\n");
    const std::string retail = (dir / "retail.bin").string(), iso = (dir / "x.iso").string();
    write("retail.bin", std::string(512 * 1024, '\x5a'));
    // The desktop's picker answers with the retail image.
    write("bin/zenity", "#!/bin/sh\necho '" + retail + "'\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    int status = -1;
    const std::string log = run(
        "wait:2;toolchain-zip:" + (dir / "tools.zip").string() + ";toolchain-next;wait-ready;close-dialogs;rom:" + iso +
            ";view:settings;settings-tab:0;wait:3;pick-bios;wait:4;bios-dump;shot:switch.png;bios-answer:cancel;wait:2;"
            "bios-dump;bios:" +
            retail +
            ";view:dashboard;wait:2;bios-dump;play;wait:3;bios-dump;shot:notready.png;"
            "bios-answer:build;wait:2;bios-dump;wait-ready;wait:100",
        "", &status);
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(status, 0) << log;
    const std::string need =
        "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use DiraRUVO).";
    // The pick waits for an answer; the built-in BIOS stays until then, and after Cancel.
    EXPECT_TRUE(has(log,
                    "[dbg] bios path= ok=1 needs_build=0 rejected=0 confirm=1 play_prompt=0 uncommitted=0 pending=" +
                        retail + " previous=\n[dbg] bios message: " + need + "\n"))
        << log;
    EXPECT_TRUE(has(log,
                    "[dbg] bios path= ok=1 needs_build=0 rejected=0 confirm=0 play_prompt=0 uncommitted=0 pending= "
                    "previous=\n"))
        << log;
    // Chosen as it stands, Play stays on and asks first.
    EXPECT_TRUE(has(log, "[dbg] bios path=" + retail + " ok=0 needs_build=1 rejected=0 confirm=0 play_prompt=0"))
        << log;
    EXPECT_TRUE(has(log, "[dbg] bios path=" + retail + " ok=0 needs_build=1 rejected=0 confirm=0 play_prompt=1"))
        << log;
    // Generate & rebuild: the generate job on the chosen disc, then the rebuild through the helper.
    EXPECT_TRUE(has(
        slurp(root / "calls.log"),
        "generate --project-root " + root.string() + " --config " + (root / "game.toml").string() + " --disc " + iso))
        << slurp(root / "calls.log");
    EXPECT_TRUE(has(log, "psxvantro: relaunch after generate/rebuild")) << log;
    EXPECT_EQ(slurp(root / "bios.cfg"), retail + "\n") << "the rebuilt game's BIOS";
    EXPECT_EQ(product_line(), "product started --launcher\n");
    // Both questions on the screen, over the page they were asked on.
    const Picture switching(dir / "switch.png"), not_ready(dir / "notready.png");
    ASSERT_NE(switching.px, nullptr) << log;
    ASSERT_NE(not_ready.px, nullptr) << log;
    EXPECT_GT(switching.count_near(300, 250, 980, 550, 0xF5B23C, 40), 200) << "the BIOS message in the warning colour";
    EXPECT_GT(not_ready.count_near(300, 250, 980, 550, 0xF5B23C, 40), 200);
}

// The same road with the generator the build ships: the project laid out by its
// new-project command, the demo disc's program generated, the product built from the
// project by the helper's rebuild and started by it. Run on the demo, the product
// executes the game's code as linked native code and draws the interpreted run's frames.
TEST_F(LauncherToolchain, TheShippedGeneratorBuildsTheProductThatPlaysTheDemoNatively) {
    const fs::path tc = fs::path(PSXV_MAIN_BIN).parent_path() / "overlay_toolchain";
    const std::string pin = slurp(root / "toolchain-pack.sha256");
    fs::remove_all(root);
    write("demo.toml", "[game]\nname = \"psxvantro demo\"\nserial = \"SLUS_000.01\"\n");
    make_iso("demo.iso", "SLUS_000.01", fs::path(PSXV_GUEST_DIR) / "demo.exe");
    const std::string make = "python3 '" + (tc / "psxvantro_cli.py").string() + "' new-project --project-root '" +
        root.string() + "' --config '" + (dir / "demo.toml").string() + "' > new.log 2>&1";
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && " + make).c_str()), 0) << slurp(dir / "new.log");
    write("proj/toolchain-pack.sha256", pin);
    ASSERT_TRUE(fs::is_regular_file(root / "psxvantro/psxvantro_cli.py"));

    const std::string iso = (dir / "demo.iso").string(), zip = (dir / "tools.zip").string();
    int status = -1;
    std::string log =
        run("wait:2;toolchain-zip:" + zip + ";toolchain-next;wait-ready;generate:" + iso + ";wait-ready;wait:100", "",
            &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "psxvantro-codegen: starting deferred rebuild helper")) << log;
    // The helper outlives the launcher: its rebuild ends with the product's start.
    const fs::path product = root / "build-release/kestrelwatch_vantro";
    for (int i = 0; i < 900 && !has(slurp(dir / "run.log"), "Starting "); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = slurp(dir / "run.log");
    ASSERT_TRUE(has(log, "The game is built. It is in:\n  " + product.string() + "\n")) << log;
    EXPECT_TRUE(has(log, "Starting Kestrelwatch...")) << log;
    EXPECT_EQ(slurp(root / "build-release/psxvantro_exe_name-psx-runtime.txt"), "kestrelwatch_vantro\n");
    const std::string module = slurp(root / "generated/SLUS_000.01_dispatch.c");
    EXPECT_TRUE(has(module, "psx_overlay_link_module")) << module.substr(0, 400);

    // The units that fill the lower layers' slots are kept only by name: each the runtime names
    // is in the product too, or its feature would be silently off there.
    const std::string sdk = slurp(tc / "product/psxvantro-sdk.cmake");
    const std::regex kept("--undefined=(\\w+)");
    size_t named = 0;
    for (auto it = std::sregex_iterator(sdk.begin(), sdk.end(), kept); it != std::sregex_iterator(); ++it, ++named) {
        const std::string name = (*it)[1].str();
        const std::string cmd = "nm --defined-only '" + product.string() + "' | grep -qw '" + name + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << name << " is not in the product";
    }
    EXPECT_GE(named, 10u) << sdk;

    // The product alone, its unit cache gone: the game's code is the module it links. The
    // product the helper started writes that cache until it ends (its last line).
    const auto ended = [&] {
        const std::string text = slurp(dir / "run.log");
        return text.find("bios phase: end=", text.find("Starting Kestrelwatch...")) != std::string::npos;
    };
    for (int i = 0; i < 600 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::remove_all(root / "build-release/cache");
    auto play = [&](const std::string& program, const std::string& frames) {
        const std::string cmd = "cd '" + root.string() +
            "' && env -u DISPLAY -u KESTRELWATCHVANTRO_PROJECT_ROOT SDL_AUDIODRIVER=dummy "
            "timeout -k 5 60 '" +
            program + "' --game '" + (dir / "demo.toml").string() + "' --disc '" + iso + "' --memcard-dir '" +
            (dir / "cards").string() + "' --headless --capture-out '" + (dir / frames).string() +
            "' --capture-every 30 --exit-at-frame 3000 > '" + (dir / (frames + ".log")).string() + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / (frames + ".log"));
        return slurp(dir / (frames + ".log"));
    };
    setenv("PSXVANTRO_NO_FORWARD", "1", 1);
    const std::string interp = play((dir / "psxvantro").string(), "interp");
    unsetenv("PSXVANTRO_NO_FORWARD");
    const std::string native = play(product.string(), "native");
    EXPECT_FALSE(has(interp, "overlay loader:")) << interp;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(native, m, std::regex("overlay loader: 1 libraries, \\d+ candidates, (\\d+) native calls")))
        << native;
    EXPECT_GT(std::atoll(m[1].str().c_str()), 100) << native;
    EXPECT_TRUE(has(native, "interpreted dispatches: 0 above the kernel")) << native;
    size_t frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "interp")) {
        EXPECT_EQ(slurp(e.path()), slurp(dir / "native" / e.path().filename())) << e.path().filename();
        frames++;
    }
    EXPECT_GT(frames, 5u);
}

}  // namespace
