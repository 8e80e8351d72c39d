// HD textures in the product: a mod package switches the built-in plugin on
// for a disc whose program draws a 4-bit textured quad every frame. The first
// run dumps the texture into the generated pack folder; a replacement painted
// from the dump makes the second run's capture green inside the quad, and the
// debug server's reply counts the matched and applied draws.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "enhance_product_util.h"

using namespace enhance_test;

namespace {

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// One request line to the debug server; the reply, or empty when nobody answered.
std::string debug_request(int port, const std::string& line) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string l = line + "\n";
        if (::send(s, l.data(), l.size(), MSG_NOSIGNAL) == ssize_t(l.size())) {
            char buf[4096];
            for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
        }
    }
    ::close(s);
    return reply;
}

struct HdProduct : ProductDir {
    fs::path pack;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_quad.exe", "quad")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        pack = mods / "texture-packs" / "SLUS_000_01";
    }
    // The package with the plugin; its two switches are the options' defaults.
    void hd_package(bool replacements, bool dump) {
        auto option = [](const char* id, bool on) {
            return std::string("[[option]]\nfeature = \"main\"\nid = \"") + id +
                   "\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = \"" + (on ? "true" : "false") + "\"\n";
        };
        package("hd", "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
                      "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" +
                          option("replacements", replacements) + option("dump", dump) +
                          "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                          "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    }
    std::string command(const std::string& out, const std::string& extra) const {
        // Scale 2: the presented picture is read from the scaled surface the replacement is drawn on.
        return "cd " + quote(dir) +
               " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=480 "
               "timeout -k 5 200 ./psxvantro --disc quad.iso --headless --capture-out " +
               out + " --capture-from 500 --capture-to 500 " + extra + " > " + out + ".log 2>&1";
    }
};

TEST_F(HdProduct, DumpThenReplaceThroughTheBuiltInPlugin) {
    hd_package(false, true);
    ASSERT_EQ(std::system(command("dump", "").c_str()), 0) << slurp(dir / "dump.log");
    const std::string log1 = slurp(dir / "dump.log");
    EXPECT_NE(log1.find("psxvantro: HD textures: " + pack.string() + " (replacements off, dumping on)"),
              std::string::npos)
        << log1;
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(pack / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << log1;
    const std::string name = dumps[0].filename().string();
    EXPECT_EQ(name.rfind("texupload-P4-", 0), 0u) << name;
    EXPECT_NE(name.find("-4x16-0-0-16x16-P1-15.png"), std::string::npos) << name;
    const auto guest = load_png(dir / "dump" / "frame_000500.png");
    ASSERT_EQ(guest.w, 640) << log1;

    const RunResult painted = run("convert " + quote(dumps[0]) + " -scale 400% -fill '#00ff00' -colorize 100% " +
                                  quote(pack / "replacements" / name));
    ASSERT_EQ(painted.status, 0) << painted.out;
    hd_package(true, false);
    const int port = free_port();
    ASSERT_GT(port, 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string cmd = command("replace", "--debug-port " + std::to_string(port));
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The counters are read while the program runs; the capture's end ends the run.
    auto count = [](const std::string& reply, const std::string& key) {
        const size_t at = reply.find("\"" + key + "\":");
        return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 3);
    };
    std::string reply;
    for (int i = 0; i < 1200 && count(reply, "applied_draws") < 100; i++) {
        reply = debug_request(port, R"({"cmd":"hd_textures","id":3})");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::string log2 = slurp(dir / "replace.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log2;
    ASSERT_FALSE(reply.empty()) << log2;
    EXPECT_NE(log2.find("(replacements on, dumping off)"), std::string::npos) << log2;
    EXPECT_NE(reply.find("\"replacements\":true,\"dump\":false"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"replacement_count\":1,"), std::string::npos) << reply;
    // Every drawn quad was matched and drawn with the replacement.
    EXPECT_GE(count(reply, "draw_queries"), 100) << reply;
    EXPECT_EQ(count(reply, "matched_draws"), count(reply, "draw_queries")) << reply;
    EXPECT_EQ(count(reply, "applied_draws"), count(reply, "draw_queries")) << reply;
    EXPECT_EQ(count(reply, "gl_uploads"), 1) << reply;

    const auto replaced = load_png(dir / "replace" / "frame_000500.png");
    ASSERT_EQ(replaced.w, guest.w);
    ASSERT_EQ(replaced.h, guest.h);
    // Inside the quad (native 32..95) green; outside it the two runs agree.
    int inside_green = 0, outside_differ = 0;
    for (int y = 0; y < replaced.h; y++)
        for (int x = 0; x < replaced.w; x++) {
            const bool in = x >= 64 && x < 192 && y >= 64 && y < 192;
            if (in) inside_green += replaced.at(x, y) == 0x00FF00u && guest.at(x, y) != 0x00FF00u;
            else outside_differ += replaced.at(x, y) != guest.at(x, y);
        }
    EXPECT_EQ(inside_green, 128 * 128);
    EXPECT_EQ(outside_differ, 0);
}

}  // namespace
