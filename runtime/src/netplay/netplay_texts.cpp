/*
 * These functions turn plain values into session decisions and player-readable text; they keep no
 * state beyond constant tables, so a result depends on the arguments alone. The BIOS path runs
 * from offers through netplay_bios_settle to a verdict, which netplay_bios_describe_refusal then
 * words by looking up the same offers again. Start failures become a sentence chosen by code,
 * stage and system error. The hub seat map reports a numeric code that has its own text function.
 */
#include "netplay/netplay_texts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct KnownBios {
    // A dump whose CRC matches is shown to players by this label instead of its hex value.
    const char* label;
    uint32_t crc;
};
constexpr KnownBios kKnownBios[] = {
    {"SCPH-1001", 0x37157331u},
    {"SCPH-5500", 0xFF3EEB8Cu},
    {"SCPH-5501", 0x8D8CB7E4u},
    {"SCPH-5552", 0xD786F0B9u},
};

struct ExitReason {
    // Compared byte for byte with the reason passed in, so a changed spelling here silently loses
    // the text.
    const char* token;
    const char* text;
};
constexpr ExitReason kExitReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// Cuts text that is too long and still terminates it; a null buffer or zero size writes nothing.
void put(char* buf, size_t size, const char* text) {
    if (buf && size) std::snprintf(buf, size, "%s", text);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading spaces and tabs; trailing tabs, line feeds, carriage returns and spaces.
std::string trimmed(const char* s) {
    // Null counts as empty, which lets the LAN checks below take missing fields without a test of
    // their own.
    if (!s) return {};
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = std::strlen(s);
    while (n && (s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ')) --n;
    return std::string(s, n);
}

// The line after the given number of line feeds, with bytes filtered.
void copy_line(const char* text, int line, bool keep_high, char* buf, size_t size) {
    if (!buf || !size) return;
    // Terminated before the text is looked at, so null text or too few lines leave an empty
    // string.
    buf[0] = '\0';
    if (!text) return;
    for (int feeds = 0; feeds < line; ++text) {
        if (!*text) return;
        if (*text == '\n') ++feeds;
    }
    size_t n = 0;
    // Stopping at a carriage return as well handles CRLF text, and n + 1 < size keeps room for the
    // terminator.
    for (; *text && *text != '\n' && *text != '\r' && n + 1 < size; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        const bool printable = c >= 0x20 && c <= 0x7E;
        // Control bytes and 0x7F become '?', one for one. Bytes from 0x80 up survive only with
        // keep_high.
        buf[n++] = printable || (keep_high && c >= 0x80) ? static_cast<char>(c) : '?';
    }
    buf[n] = '\0';
}

}  // namespace

extern "C" {

// Looks for one dump shared by all offers and falls back to DiraRUVO when that fails. Null or
// empty offers give verdict 0. For example, CRCs 37157331 and 8d8cb7e4 give verdict 0 if both
// players have DiraRUVO; if one lacks it, the verdict is 2 with indices 0 and 1.
NetplayBiosVerdict netplay_bios_settle(const NetplayBiosOffer* offers, int32_t count) {
    NetplayBiosVerdict v{0, 0, -1, -1};
    if (!offers || count <= 0) return v;
    // broken means that no common dump exists. all_diraruvo starts true and only present offers
    // can clear it.
    bool all_diraruvo = true, some_prefers = false, some_insists = false, broken = false;
    int32_t ref = -1;
    for (int32_t i = 0; i < count; ++i) {
        const NetplayBiosOffer& o = offers[i];
        if (o.present) {
            all_diraruvo &= o.has_diraruvo != 0;
            some_prefers |= o.prefers_diraruvo != 0;
            // Insisting counts only from a player who has a dump and does not also prefer
            // DiraRUVO.
            some_insists |= o.insists_on_dump && !o.prefers_diraruvo && o.has_dump;
        }
        // An absent player or a zero CRC counts as having no dump. Only the first problem found is
        // recorded, and second_index -1 tells this case from two differing dumps.
        if (!o.present || !o.has_dump || !o.dump_crc) {
            if (!broken) broken = true, v.first_index = i, v.second_index = -1;
            continue;
        }
        if (ref < 0) {
            // Each usable dump is compared with the first usable one, which is enough to prove
            // that all are equal.
            ref = i;
        } else if (o.dump_crc != offers[ref].dump_crc && !broken) {
            broken = true, v.first_index = ref, v.second_index = i;
        }
    }
    if (!broken) {
        v.first_index = v.second_index = -1;
        // With a common dump, DiraRUVO still wins if someone prefers it, every present player has
        // it and nobody insists on the dump.
        if (some_prefers && all_diraruvo && !some_insists) return v;
        v.verdict = 1;
        // ref is valid here: had the first offer lacked a usable dump, broken would be set.
        v.dump_crc = offers[ref].dump_crc;
        return v;
    }
    // A fresh verdict drops the indices recorded above, since nothing is refused.
    if (all_diraruvo) return NetplayBiosVerdict{0, 0, -1, -1};
    v.verdict = 2;
    return v;
}

const char* netplay_bios_token(int32_t verdict) { return verdict == 0 ? "diraruvo" : verdict == 1 ? "scph1001" : ""; }

// Writes eight lowercase digits that netplay_bios_parse_crc reads back. Zero stands for no dump
// and becomes an empty string, which parses to zero again.
void netplay_bios_format_crc(uint32_t crc, char* buf, size_t size) {
    if (!buf || !size) return;
    if (crc) std::snprintf(buf, size, "%08x", crc);
    else buf[0] = '\0';
}

// Accepts exactly eight hex digits with blanks around them; anything else gives 0, the same value
// as no dump.
uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i, ++text) {
        // The terminator is not a hex digit, so a short string ends here before anything past it
        // is read.
        if (!is_hex(*text)) return 0;
        const char c = *text;
        // Setting bit 0x20 folds letters to lower case: 'C' becomes 'c' and gives 12.
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // A ninth digit or other trailing text rejects the whole value rather than being ignored.
    for (; *text; ++text)
        if (*text != '\t' && *text != '\n' && *text != '\r' && *text != ' ') return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size) {
    if (!buf || !size) return;
    for (const auto& k : kKnownBios)
        if (k.crc == crc) return put(buf, size, k.label);
    std::snprintf(buf, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers, int32_t count,
                                   char* buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    // Any verdict other than a refusal leaves the text empty.
    if (!verdict || verdict->verdict != 2) return;
    const int32_t a = verdict->first_index, b = verdict->second_index;
    // Two valid indices mean two differing dumps; a second index of -1 falls through to the text
    // about a missing dump. The indices refer to the array given to netplay_bios_settle, so the
    // same offers must be passed.
    if (offers && a >= 0 && a < count && b >= 0 && b < count) {
        char da[32], db[32];
        netplay_bios_describe_crc(offers[a].dump_crc, da, sizeof da);
        netplay_bios_describe_crc(offers[b].dump_crc, db, sizeof db);
        std::snprintf(buf, size,
                      "Players use different BIOS images (%s and %s), and not everyone has DiraRUVO. Use the same "
                      "BIOS dump.",
                      da, db);
        return;
    }
    put(buf, size,
        "A player has no usable BIOS dump for this game (or an older build), and not everyone has DiraRUVO.");
}

// Overwrites the local flags with the host's and returns 1 if any differed. Null on either side
// changes nothing and returns 0.
int netplay_boot_mode_settle(const NetplayBootMode* host, NetplayBootMode* local) {
    if (!host || !local) return 0;
    int differs = 0;
    for (int i = 0; i < 3; ++i) {
        // Both sides are reduced to 0 or 1 first, so 2 and 1 count as equal.
        const int h = host->flags[i] ? 1 : 0;
        differs |= h != (local->flags[i] ? 1 : 0);
        local->flags[i] = h;
    }
    return differs;
}

// A since_ms of 0 means no mismatch is being timed. The unsigned subtraction holds across a clock
// wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t grace_ms) {
    return since_ms && now_ms - since_ms >= grace_ms;
}

// Returns a constant string the caller must not free, or null for an unknown reason.
const char* netplay_exit_reason_text(const char* reason) {
    if (!reason) return nullptr;
    for (const auto& r : kExitReasons)
        if (!std::strcmp(r.token, reason)) return r.text;
    return nullptr;
}

// Sorts the BSD/macOS, Linux and Winsock numbers of one error together: 1 address in use, 2 access
// denied, 3 address not available.
int bind_error_kind(int e) {
    if (e == 48 || e == 98 || e == 10048) return 1;
    if (e == 13 || e == 10013) return 2;
    if (e == 49 || e == 99 || e == 10049) return 3;
    return 0;
}

void netplay_start_failure_text(int code, int built_with_netplay, const char* bind, const char* peer, int stage,
                                int sys_error, const char* sys_message, char* buf, size_t size) {
    if (!buf || !size) return;
    bind = bind ? bind : "";
    peer = peer ? peer : "";
    std::string host, port;
    if (const char* colon = std::strrchr(bind, ':'); colon && colon - bind <= 63) {
        host.assign(bind, static_cast<size_t>(colon - bind));
        if (host.empty()) host = "0.0.0.0";
        port = colon + 1;
    }
    // A system message goes into the text only when it is short, printable ASCII.
    char detail[128];
    // The 80-character limit keeps the message and its wrapping within detail.
    bool message_ok = sys_message && *sys_message && std::strlen(sys_message) <= 80;
    for (const char* c = sys_message; message_ok && *c; ++c) message_ok = *c >= 0x20 && *c <= 0x7E;
    if (message_ok) std::snprintf(detail, sizeof detail, "(system error %d: %s)", sys_error, sys_message);
    else std::snprintf(detail, sizeof detail, "(system error %d)", sys_error);

    const char* h = host.c_str();
    const char* p = port.c_str();
    // Tested before the code, since without the library no other cause matters.
    if (!built_with_netplay) {
        put(buf, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && stage == 1 && bind_error_kind(sys_error) == 2) {
        // The precisions fit a five-digit port and a dotted IPv4 address; longer input is cut.
        std::snprintf(buf, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does not "
                      "allow this port. Choose another port and start again.",
                      p, h, sys_error);
    } else if (code == -3 && stage == 1 && bind_error_kind(sys_error) == 1) {
        std::snprintf(buf, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                      "operating system holds that port. Choose another port and start again.",
                      p, h, sys_error);
    } else if (code == -3 && stage == 1 && bind_error_kind(sys_error) == 3) {
        std::snprintf(buf, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                      "computer's addresses. Check the listen address and start again.",
                      h, sys_error);
    } else if (code == -3 && stage == 1) {
        // Bind errors of no known kind land here, so the system's own message is added.
        std::snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s %s.", p, h, detail);
    } else if (code == -3 && stage == 2) {
        std::snprintf(buf, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", bind);
    } else if (code == -3 && stage == 3) {
        std::snprintf(buf, size, "Netplay could not open a network socket %s.", detail);
    } else if (code == -3 && stage == 4) {
        std::snprintf(buf, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer);
    } else if (code == -3) {
        std::snprintf(buf, size, "Netplay could not start its connection on %.60s.", bind);
    } else if (code == -4) {
        put(buf, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(buf, size, "Netplay could not start (code %d).", code);
    }
}

void netplay_lan_join_version(const char* text, char* buf, size_t size) { copy_line(text, 6, false, buf, size); }
void netplay_lan_join_game(const char* text, char* buf, size_t size) { copy_line(text, 7, true, buf, size); }

// An empty version counts as "dev", so a missing one matches another missing one or a literal
// "dev".
int netplay_lan_version_ok(const char* a, const char* b) {
    std::string x = trimmed(a), y = trimmed(b);
    if (x.empty()) x = "dev";
    if (y.empty()) y = "dev";
    return x == y;
}

int netplay_lan_game_ok(const char* a, const char* b) {
    const std::string x = trimmed(a), y = trimmed(b);
    // Unlike versions, two empty games do not match.
    return !x.empty() && x == y;
}

int psx_transport_decide(int transport, int force_turn, int direct, int route_a, int route_b, int fallback,
                         int ice_usable) {
    // force_turn outranks every other setting: it gives 2, or -1 when ICE is unusable or transport
    // is 2.
    if (force_turn) return transport == 2 || !ice_usable ? -1 : 2;
    if (direct || transport == 2) return 0;
    // With either route flag set, ICE is not chosen even if transport is 1 and ICE is usable;
    // without fallback the answer is -1.
    if (route_a || route_b) return fallback ? 0 : -1;
    if (transport == 1 && ice_usable) return 1;
    return 0;
}

// Gives each connected seat a session slot from 1 up; slot 0 is never handed out. With slot_count
// 3 and offset set, seats {1, 0} become slots {2, 1}. On failure out_slots may already be partly
// written.
int psx_ice_hub_map_seats(const int32_t* ids, int use_ids, int32_t slot_count, int offset, const int32_t* seats,
                          int32_t seat_count, int32_t* out_slots, int32_t* out_error) {
    auto done = [&](int32_t code) {
        if (out_error) *out_error = code;
        return code ? -1 : 0;
    };
    // The limit of 32 slots matches the size of taken below.
    if (slot_count < 2 || slot_count > 32 || seat_count < 1 || seat_count > 8 || !seats || !out_slots ||
        (use_ids && !ids))
        return done(1);
    bool taken[32] = {};
    for (int32_t i = 0; i < seat_count; ++i) {
        const int32_t v = seats[i];
        if (v < 0) return done(2);
        for (int32_t j = 0; j < i; ++j)
            if (seats[j] == v) return done(3);
        int64_t slot = -1;
        if (use_ids) {
            // The search starts at 1, so an id found only in slot 0 is an error.
            for (int32_t j = 1; j < slot_count && slot < 0; ++j)
                if (ids[j] == v) slot = j;
            if (slot < 0) return done(2);
        } else {
            // Widened before adding, so the largest int32 seat cannot overflow before the range
            // check.
            slot = offset ? static_cast<int64_t>(v) + 1 : v;
            if (slot <= 0 || slot >= slot_count) return done(2);
        }
        if (taken[slot]) return done(3);
        taken[slot] = true;
        out_slots[i] = static_cast<int32_t>(slot);
    }
    // Every slot except 0 needs a connection, so success implies seat_count equals slot_count - 1.
    for (int32_t s = 1; s < slot_count; ++s)
        if (!taken[s]) return done(4);
    return done(0);
}

const char* psx_ice_hub_map_error_text(int32_t code) {
    switch (code) {
    case 0: return "ok";
    case 1: return "bad arguments";
    case 2: return "a connected seat holds no session slot";
    case 3: return "two connections for one seat";
    case 4: return "a session slot has no connection";
    default: return "unknown";
    }
}

}  // extern "C"
