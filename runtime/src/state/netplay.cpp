/*
 * Fills a netplay configuration in two steps, fixed defaults first and then the environment
 * variables that are set, and picks the lobby endpoint. The defaults clear the whole structure, so
 * the environment has to be applied after them or its values are lost. A lobby address from the
 * environment is handed out only when the URL rule accepts it; otherwise the built-in one is used.
 * The only state kept between calls is a flag that limits the refusal message to one printing.
 */
#include "state/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_sio.h"
#include "state/netplay_profile.h"

namespace {

// Built-in lobby endpoint; only an encrypted link carries the lobby's accounts.
constexpr const char* kLobbyUrl = "wss://lobby.psxvantro.org:8765";

// The variable's text when it is set and not empty.
const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Leading spaces and a sign, digits up to the first other character; no number gives 0.
int32_t env_decimal(const char* v) { return static_cast<int32_t>(std::strtol(v, nullptr, 10)); }

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The host of "ws://HOST[:PORT][/...]": a bracketed IPv6 literal or text up to ':' or '/'.
bool loopback_host(const char* p) {
    const char* end;
    if (*p == '[') {
        end = std::strchr(p, ']');
        if (!end) return false;
        // The bracket must close at index 4, so "[::1]" passes while a longer spelling of the same
        // address, such as "[0::1]", does not.
        return end - p == 4 && !std::strncmp(p, "[::1]", 5);
    }
    end = p + std::strcspn(p, ":/?#");
    const size_t n = static_cast<size_t>(end - p);
    if (n == 9 && !std::strncmp(p, "localhost", 9)) return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (n < 9 || std::strncmp(p, "127.", 4)) return false;
    int parts = 2, digits = 0;  // "127" and the part being read
    for (const char* c = p + 4; c < end; ++c) {
        if (*c == '.') {
            if (!digits) return false;
            ++parts, digits = 0;
        } else if (*c >= '0' && *c <= '9') {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return parts == 4 && digits;
}

}  // namespace

bool psx_lobby_url_acceptable(const char* url) {
    if (!url) return false;
    if (starts_with(url, "wss://")) return url[6] != '\0';
    if (starts_with(url, "ws://")) return loopback_host(url + 5);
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

// A variable that is unset or empty leaves its field as it was. PSX_NETPLAY and PSX_NET_FORCE_TURN
// can only switch on, since a value starting with "0" changes nothing, while the guest card and
// host spectator variables can also switch off. An unknown transport or mode word is ignored.
void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    if (const char* v = env_text("PSX_NETPLAY"); v && v[0] != '0') cfg->enabled = 1;
    if (const char* v = env_text("PSX_NET_SLOT")) cfg->slot = env_decimal(v);
    if (const char* v = env_text("PSX_NET_SLOTS")) cfg->slots = env_decimal(v);
    if (const char* v = env_text("PSX_NET_INPUT_PLAYER")) cfg->input_player = env_decimal(v);
    if (const char* v = env_text("PSX_NET_DELAY")) cfg->delay = env_decimal(v);
    if (const char* v = env_text("PSX_NET_PREDICTION")) cfg->prediction = env_decimal(v);
    if (const char* v = env_text("PSX_NET_SESSION_ID")) cfg->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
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
    // Stays last, so that it overrides a rollback mode from the caller as well as one from the
    // environment.
    if (!psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

uint8_t psx_netplay_release_pads(void) { return sio_netplay_canonicalize_session_pads(); }

const char* psx_lobby_default_url(void) {
    // An accepted value is returned as the environment's own string, not a copy, so it is good
    // only until that variable changes.
    const char* v = env_text("PSX_NET_LOBBY_URL");
    if (!v) return kLobbyUrl;
    if (psx_lobby_url_acceptable(v)) return v;
    static bool told = false;
    if (!told) {
        told = true;
        std::fputs("psxvantro: PSX_NET_LOBBY_URL ignored: the lobby is reached over wss://; "
                   "a plain ws:// endpoint is used only on this computer (loopback)\n",
                   stderr);
    }
    return kLobbyUrl;
}

}  // extern "C"
