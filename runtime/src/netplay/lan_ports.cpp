#include "netplay/lan_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

int launcher_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
    if (tries <= 0) tries = 32;
    if (start < 1 || start > 65535) start = kLanDefaultPort;
    for (int i = 0; i < tries && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i)) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0 || !buf || size < 16) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* text) {
    if (!text || !*text) return kLanDefaultPort;
    const char* colon = std::strrchr(text, ':');
    if (!colon || !colon[1]) return kLanDefaultPort;
    const long v = std::strtol(colon + 1, nullptr, 10);
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : kLanDefaultPort;
}

int launcher_endpoint_set_port(char* text, size_t size, int port) {
    if (size < 4 || !text || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(text, ':');
    std::string host = colon ? std::string(text, static_cast<size_t>(colon - text)) : std::string(text);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    char out[80];
    const int n = std::snprintf(out, sizeof out, "%s:%d", host.c_str(), port);
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    std::memcpy(text, out, static_cast<size_t>(n) + 1);
    return 0;
}

}  // extern "C"
