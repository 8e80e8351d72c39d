// UDP port probes and endpoint texts ("host:port") for the launcher's LAN
// play and its settings page.
#pragma once
#include <cstddef>

extern "C" {

constexpr int kLanDefaultPort = 7777;

// 1 when a UDP socket can be bound to 0.0.0.0 at the port right now.
int launcher_udp_port_available(int port);
// The first available port of start, start + 1, ... (at most tries, never past 65535); -1 when none.
int launcher_udp_find_free_port(int start, int tries);
// "0.0.0.0:PORT" with the first free port of 7778..7809; -1 when none or it does not fit.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
int launcher_endpoint_port(const char* text);
int launcher_endpoint_set_port(char* text, size_t size, int port);

}  // extern "C"
