// The picker layer against a fake zenity: its answers, cancels and failures.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/plat_picker.h"

namespace fs = std::filesystem;

namespace {

struct FakePicker : ::testing::Test {
    fs::path dir;
    std::string old_path, old_display;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-fake-picker-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        old_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        // Only the fake is on PATH; the display name is never connected to.
        setenv("PATH", dir.c_str(), 1);
        setenv("DISPLAY", ":97", 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        if (old_display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", old_display.c_str(), 1);
        fs::remove_all(dir);
    }
    // The fake writes its arguments, one a line, then answers with the given shell body.
    void fake(const std::string& body) {
        fs::path z = dir / "zenity";
        std::ofstream(z) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string()
                         << "'\n"
                         << body << "\n";
        fs::permissions(z, fs::perms::owner_all);
    }
    std::string args() {
        std::ifstream in(dir / "args");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(FakePicker, AnswersCancelsAndRefusals) {
    fake("exit 1");
    // Resolved once per process: the fake must exist before the first look.
    ASSERT_EQ(plat_picker_program(), (dir / "zenity").string());
    const PlatPickerFilters filters = {{"PS1 Disc Images", "*.cue;*.bin"}, {"All Files", "*"}};
    struct Case {
        const char* body;
        PlatPickerResult result;
        std::string path;
    } cases[] = {
        {"printf '%s\\n' '/discs/My \"Game\" (USA).cue'; exit 0", PLAT_PICK_CHOSEN, "/discs/My \"Game\" (USA).cue"},
        {"exit 1", PLAT_PICK_CANCELLED, ""},
        {"exit 255", PLAT_PICK_NONE, ""},
        {"printf '/a/one\\n/b/two\\n'; exit 0", PLAT_PICK_NONE, ""},
        {"printf '/%0200d\\n' 0; exit 0", PLAT_PICK_NONE, ""},
        {"kill -9 $$", PLAT_PICK_NONE, ""},
    };
    for (const auto& c : cases) {
        fake(c.body);
        std::string out;
        EXPECT_EQ(plat_picker_open_file("Select disc", filters, "/start", 100, &out), c.result) << c.body;
        EXPECT_EQ(out, c.path) << c.body;
    }
    // Title, start folder and filters in both letter cases, one argument each.
    EXPECT_EQ(args(),
              "--file-selection\n--title=Select disc\n--filename=/start/\n"
              "--file-filter=PS1 Disc Images | *.cue *.CUE *.bin *.BIN\n--file-filter=All Files | *\n");
}

}  // namespace
