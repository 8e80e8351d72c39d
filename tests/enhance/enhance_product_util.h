// Fixture of the enhancement tests that run the product: a scratch folder
// with the program, its built-in BIOS, a disc booting one guest program and
// a mods root; and captured frames read back as RGB.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/mods/mods_runtime_util.h"

namespace enhance_test {

using namespace mods_test;

// A captured PNG as RGB, with a pixel reader (0xRRGGBB); empty when unreadable.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    uint32_t at(int x, int y) const {
        const unsigned char* p = px.data() + (size_t(y) * w + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline Image load_png(const fs::path& p) {
    Image im;
    int n = 0;
    unsigned char* d = stbi_load(p.string().c_str(), &im.w, &im.h, &n, 3);
    if (!d) return Image{};
    im.px.assign(d, d + size_t(im.w) * im.h * 3);
    stbi_image_free(d);
    return im;
}

struct ProductDir : RuntimeDir {
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";
    // The disc boots the guest program as SLUS_000.01; false when the build has no built-in BIOS.
    bool set_up_disc(const std::string& disc, const std::string& exe, const std::string& name) {
        if (!fs::exists(builtin)) return false;
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        make_iso(disc,
                 {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / exe)},
                  {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"" + name + "\"\nserial = \"SLUS_000.01\"\n");
        return true;
    }
};

// The product with its debug server, from outside.
inline int free_port() {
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
inline std::string debug_request(int port, const std::string& line) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // A stalled server fails the request instead of hanging the test.
    const timeval wait{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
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

// A numeric member of a reply ("key":n), or -1.
inline long long count(const std::string& reply, const std::string& key) {
    const size_t at = reply.find("\"" + key + "\":");
    return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 3);
}

// Checks the condition until it holds or the time is up; whether it held.
template <class F>
inline bool wait_for(F&& holds, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The product run from a shell line, in a process group of its own so that
// ending it ends the product too, not only the shell's `timeout`.
struct Product {
    pid_t pid = -1;
    int port = 0;
    // Still running (not reaped: the exit status stays for finish()).
    bool running() const {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // The exit status; `timeout` ends the run after its limit, and a run still
    // going a little later is killed.
    int finish() {
        int status = 0;
        if (!wait_for([&] { return !running(); }, 220)) ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::kill(-pid, SIGKILL);  // anything the run left behind
        return status;
    }
};

inline Product start_shell(const std::string& cmd) {
    Product p;
    p.pid = ::fork();
    if (p.pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (p.pid > 0) ::setpgid(p.pid, p.pid);
    return p;
}

// A run whose debug server listens on a port it holds: a free port can be
// taken by another process before the product binds it, so the log must say
// the product itself listens there, and a port found taken is tried again with
// another. Only then do requests to the port reach this run. The run's status
// is in `pid`; a port of 0 means no run got a server.
inline Product start_with_debug_server(const std::function<std::string(int)>& command, const fs::path& log) {
    for (int attempt = 0; attempt < 8; attempt++) {
        const int port = free_port();
        if (port <= 0) continue;
        std::error_code ec;
        fs::remove(log, ec);
        Product p = start_shell(command(port));
        if (p.pid < 0) return p;
        const std::string listening = "debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n";
        const std::string taken = "debug server bind(" + std::to_string(port) + ") FAILED";
        std::string text;
        wait_for([&] {
            const bool ended = !p.running();
            text = slurp(log);
            return ended || text.find(listening) != std::string::npos || text.find(taken) != std::string::npos;
        });
        if (text.find(listening) != std::string::npos) {
            p.port = port;
            return p;
        }
        const bool retry = text.find(taken) != std::string::npos;
        ::kill(-p.pid, SIGKILL);
        p.finish();
        if (!retry) return Product{};
    }
    return Product{};
}

// Asks until the reply's member reaches the value, while the run lasts; the last reply.
inline std::string poll_until(const Product& p, const std::string& line, const std::string& key, long long at_least) {
    std::string reply;
    wait_for([&] {
        if (!p.running()) return true;  // its port may be another process's now
        reply = debug_request(p.port, line);
        return count(reply, key) >= at_least;
    });
    return reply;
}

// Holds the run at a frame at or past at_least (the run needs
// PSX_X_DEBUG_PAUSE=1): paused at once and stepped on to it, so that a short
// program is still there for the requests that follow. Returns the frame.
inline long long hold_at(const Product& p, long long at_least) {
    debug_request(p.port, R"({"cmd":"pause"})");
    // Held at a frame's gate once the count stands still between two looks.
    long long now = -2, was = -1;
    wait_for([&] {
        was = now;
        now = count(debug_request(p.port, R"({"cmd":"frame"})"), "frame");
        return !p.running() || now == was;
    });
    if (now >= 0 && now < at_least)
        debug_request(p.port, "{\"cmd\":\"step\",\"frames\":" + std::to_string(at_least - now) + "}");
    poll_until(p, R"({"cmd":"frame"})", "frame", at_least);
    return count(debug_request(p.port, R"({"cmd":"frame"})"), "frame");
}

}  // namespace enhance_test
