#include "netplay/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "psx_sio.h"
#include "mods/runtime/netplay_profile.h"
#include "common/log.h"

namespace {

// Built-in lobby endpoint; only an encrypted link carries the lobby's accounts.
constexpr const char* kLobbyUrl = "wss://lobby.psxvantro.org:8765";

// The variable's text when it is set and not empty.
const char* env_text(const char* name) {
    const char* v = psx_env_get(name);
    return v && *v ? v : nullptr;
}

// Leading spaces and a sign, digits up to the first other character; no number gives 0.
int32_t env_decimal(const char* v) { return static_cast<int32_t>(std::strtol(v, nullptr, 10)); }

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A decimal part of a dotted IPv4 address: 0 to 255, no leading zero.
bool ipv4_part(const char* p, size_t n) {
    if (n == 0 || n > 3 || (n > 1 && p[0] == '0')) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    return v <= 255;
}

// 127.0.0.0/8 in the plain four-part form.
bool ipv4_loopback(const char* p, size_t n) {
    const char* end = p + n;
    int parts = 0;
    bool first_is_127 = false;
    while (p <= end) {
        const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(end - p)));
        const char* part_end = dot ? dot : end;
        if (!ipv4_part(p, size_t(part_end - p))) return false;
        if (parts == 0) first_is_127 = part_end - p == 3 && !std::strncmp(p, "127", 3);
        ++parts;
        if (!dot) break;
        p = dot + 1;
    }
    return parts == 4 && first_is_127;
}

bool equals_nocase(const char* p, size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// The authority of "ws://AUTHORITY[/...]" names this computer: the whole
// authority is read as RFC 3986 reads it (it ends at '/', '?' or '#'), so user
// information ("a@b") is refused rather than taken for the host, and so is a
// backslash in it, which a browser-style parser takes for the end of the
// authority: under either reading the host must be this computer. A port,
// when given, is 1 to 65535 in plain digits.
bool loopback_authority(const char* p) {
    for (const char* c = p; *c; ++c)
        if (static_cast<unsigned char>(*c) <= 0x20 || static_cast<unsigned char>(*c) >= 0x7F) return false;
    const size_t n = std::strcspn(p, "/?#");
    const char* end = p + n;
    if (std::memchr(p, '@', n) || std::memchr(p, '%', n) || std::memchr(p, '\\', n)) return false;
    const char* host_end;
    bool loop = false;
    if (*p == '[') {
        host_end = static_cast<const char*>(std::memchr(p, ']', n));
        if (!host_end) return false;
        ++host_end;
        loop = host_end - p == 5 && !std::strncmp(p, "[::1]", 5);
    } else {
        host_end = static_cast<const char*>(std::memchr(p, ':', n));
        if (!host_end) host_end = end;
        const size_t hn = size_t(host_end - p);
        loop = equals_nocase(p, hn, "localhost") || ipv4_loopback(p, hn);
    }
    if (!loop) return false;
    if (host_end == end) return true;
    if (*host_end != ':') return false;
    const char* port = host_end + 1;
    const size_t pn = size_t(end - port);
    if (pn == 0 || pn > 5 || port[0] == '0') return false;
    long v = 0;
    for (size_t i = 0; i < pn; ++i) {
        if (port[i] < '0' || port[i] > '9') return false;
        v = v * 10 + (port[i] - '0');
    }
    return v >= 1 && v <= 65535;
}

}  // namespace

bool psx_lobby_url_acceptable(const char* url) {
    if (!url) return false;
    if (starts_with(url, "wss://")) return url[6] != '\0';
    if (starts_with(url, "ws://")) return loopback_authority(url + 5);
    return false;
}

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->seat_mask = 0;
    cfg->input_player = -1;  // automatic
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    psx_netplay_copy_address(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    if (const char* v = env_text("PSX_NETPLAY"); v && v[0] != '0') cfg->enabled = 1;
    if (const char* v = env_text("PSX_NET_SLOT")) cfg->slot = env_decimal(v);
    if (const char* v = env_text("PSX_NET_SLOTS")) cfg->slots = env_decimal(v);
    if (const char* v = env_text("PSX_NET_INPUT_PLAYER")) cfg->input_player = env_decimal(v);
    if (const char* v = env_text("PSX_NET_DELAY")) cfg->delay = env_decimal(v);
    if (const char* v = env_text("PSX_NET_PREDICTION")) cfg->prediction = env_decimal(v);
    if (const char* v = env_text("PSX_NET_SESSION_ID"))
        cfg->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (const char* v = env_text("PSX_NET_BIND")) psx_netplay_copy_address(cfg->bind, v);
    if (const char* v = env_text("PSX_NET_PEER")) psx_netplay_copy_address(cfg->peer, v);
    if (const char* v = env_text("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if (const char* v = env_text("PSX_NET_FORCE_TURN"); v && v[0] != '0') cfg->force_turn = 1;
    if (const char* v = env_text("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->mode = 0;
    }
    if (const char* v = env_text("PSX_NET_GUEST_MEMCARD")) cfg->guest_memcard = v[0] == '0' ? 0 : 1;
    if (const char* v = env_text("PSX_NET_HOST_SPECTATES")) cfg->host_spectates = v[0] == '0' ? 0 : 1;
    if (!psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

uint8_t psx_netplay_release_pads(void) { return sio_netplay_canonicalize_session_pads(); }

const char* psx_lobby_default_url(void) {
    const char* v = env_text("PSX_NET_LOBBY_URL");
    if (!v) return kLobbyUrl;
    if (psx_lobby_url_acceptable(v)) return v;
    static bool told = false;
    if (!told) {
        told = true;
        PSX_W(MAIN,
              "PSX_NET_LOBBY_URL ignored: the lobby is reached over wss://; "
              "a plain ws:// endpoint is used only on this computer (loopback)\n");
    }
    return kLobbyUrl;
}

}  // extern "C"
