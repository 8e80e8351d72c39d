/*
 * Checks how netplay settings are read from the environment and which lobby addresses are
 * accepted, then what the netplay calls answer when no engine is present. Each settings case
 * starts from the defaults, sets variables and applies them, so a value that is not understood
 * shows up as the unchanged default. The environment and the registered title profile are
 * process-wide, and the tests clear both before they end. The remaining cases cover caller
 * buffers, the digest copy of the CPU state and the bounds of the admission stall limit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_netplay.h"
#include "netplay/netplay.h"
#include "netplay/netplay_barrier.h"
#include "mods/runtime/netplay_profile.h"

namespace {

// Sets a variable for the length of a scope. It is removed at the end rather than put back to an
// earlier value, so a value from the outer environment is lost.
struct EnvGuard {
    std::string name;
    EnvGuard(const char* n, const std::string& v) : name(n) { setenv(n, v.c_str(), 1); }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

TEST(NetplayConfig, DefaultsThenEnvironment) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");

    struct Var {
        const char* name;
        std::string value;
    } vars[] = {
        {"PSX_NETPLAY", "1"},
        {"PSX_NET_SLOT", " 2x"},
        {"PSX_NET_INPUT_PLAYER", "-1"},
        {"PSX_NET_DELAY", "5"},
        {"PSX_NET_SESSION_ID", "4000000000"},
        {"PSX_NET_BIND", std::string(80, 'b')},
        {"PSX_NET_PEER", "10.0.0.2:7777"},
    };
    for (const auto& v : vars) setenv(v.name, v.value.c_str(), 1);
    psx_netplay_apply_env(&c);
    // The variables go away before the first check, so a failed check cannot leave them behind for
    // later tests.
    for (const auto& v : vars) unsetenv(v.name);
    EXPECT_EQ(c.enabled, 1);
    // " 2x" gives 2: leading space is skipped and reading stops at the first character that is no
    // digit.
    EXPECT_EQ(c.slot, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 5);
    // 4000000000 is above 2147483647, so the session id has to be read as an unsigned number.
    EXPECT_EQ(c.session_id, 4000000000u);
    // The 80 characters are cut to 63 plus the NUL, not refused.
    EXPECT_EQ(std::string(c.bind), std::string(63, 'b'));
    EXPECT_STREQ(c.peer, "10.0.0.2:7777");

    // "0" does not switch netplay on, and empty variables leave their fields alone.
    psx_netplay_config_defaults(&c);
    setenv("PSX_NETPLAY", "0", 1);
    setenv("PSX_NET_BIND", "", 1);
    psx_netplay_apply_env(&c);
    unsetenv("PSX_NETPLAY");
    unsetenv("PSX_NET_BIND");
    EXPECT_EQ(c.enabled, 0);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
}

// Each row names its variable and, through a member pointer, the field it should change. Spellings
// are matched exactly: "LAN" and "ice" are known, "Ice" is not and leaves 0, and "rbx" is no
// prefix match for "rb".
TEST(NetplayConfig, WordsAndFlagsTakeOnlyTheirListedForms) {
    struct Case {
        const char* var;
        const char* value;
        int32_t PsxNetplayConfig::*field;
        int32_t expect;
    } cases[] = {
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "rbx", &PsxNetplayConfig::mode, 0},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_GUEST_MEMCARD", "x", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_HOST_SPECTATES", "0", &PsxNetplayConfig::host_spectates, 0},
        {"PSX_NET_SLOTS", "nine", &PsxNetplayConfig::slots, 0},
        {"PSX_NET_PREDICTION", "7", &PsxNetplayConfig::prediction, 7},
    };
    for (const auto& c : cases) {
        PsxNetplayConfig cfg;
        psx_netplay_config_defaults(&cfg);
        // Lives for one pass of the loop, so no row sees the variable of the row before.
        EnvGuard g(c.var, c.value);
        psx_netplay_apply_env(&cfg);
        EXPECT_EQ(cfg.*c.field, c.expect) << c.var << "=" << c.value;
    }

    // A title without rollback turns a rollback request back to delay-sync.
    psx_mod_netplay_profile_reset_for_test();
    // Static because the registry keeps the pointer it is given and does not copy the record.
    static const DEREviNetplayProfile no_rb{"t",     "1.0",   0,       1,       0,       0,       nullptr,
                                            nullptr, 0,       nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, 0};
    ASSERT_EQ(psx_mod_register_netplay_profile(&no_rb), 1);
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    EnvGuard g("PSX_NET_MODE", "rb");
    psx_netplay_apply_env(&cfg);
    // The same "rb" gave mode 1 in the table above, where no profile was registered. The reset
    // that follows restores that state for later tests.
    EXPECT_EQ(cfg.mode, 0);
    psx_mod_netplay_profile_reset_for_test();
}

TEST(NetplayConfig, LobbyEndpointIsEncryptedUnlessOnThisComputer) {
    // With no variable set the built-in address is used, and it has to be an encrypted one.
    EXPECT_EQ(std::strncmp(psx_lobby_default_url(), "wss://", 6), 0) << psx_lobby_default_url();
    // A taken address comes back unchanged. Unencrypted ws is allowed only if the host is this
    // computer, so most rows are near misses of a loopback host.
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"wss://lobby.example:8765", true},
        {"ws://127.0.0.1:8765", true},
        {"ws://localhost:8765/x", true},
        {"ws://[::1]:8765", true},
        {"ws://lobby.example:8765", false},
        {"ws://127.0.0.1.evil:8765", false},
        {"ws://localhost.evil:8765", false},
        {"http://127.0.0.1:8765", false},
        {"wss://", false},
        // The whole authority decides: user information hides the real host.
        {"ws://127.0.0.1:80@evil.example/", false},
        {"ws://localhost:1@evil.example", false},
        {"ws://[::1]:1@evil.example", false},
        {"ws://user@127.0.0.1:8765/", false},
        {"ws://evil.example\\@127.0.0.1/", false},
        {"ws://127.0.0.1%2eevil.example/", false},
        {"ws://127.0.0.1\t@evil.example/", false},
        {"ws://127.0.0.1 :8765", false},
        // A backslash: a browser-style parser ends the authority there, RFC 3986 does not.
        {"ws://127.0.0.1:80\\@evil.example", false},
        {"ws://localhost\\@evil.example", false},
        {"ws://127.0.0.1\\.evil.example/", false},
        {"ws://127.0.0.1:8765/a\\b", true},
        // Ports: plain digits from 1 to 65535, or none.
        {"ws://127.0.0.1", true},
        {"ws://127.0.0.1/lobby?x=1", true},
        {"ws://127.0.0.1:65535", true},
        {"ws://127.0.0.1:65536", false},
        {"ws://127.0.0.1:0", false},
        {"ws://127.0.0.1:", false},
        {"ws://127.0.0.1:+80", false},
        {"ws://127.0.0.1:08765", false},
        {"ws://127.0.0.1:80:81", false},
        {"ws://[::1]8765", false},
        // Loopback forms: 127/8 in four plain parts, localhost in any case, [::1] only.
        {"ws://127.1.2.3:8765", true},
        {"ws://LocalHost:8765", true},
        {"ws://127.0.0.256:8765", false},
        {"ws://127.0.0.01:8765", false},
        {"ws://127.1:8765", false},
        {"ws://0x7f.0.0.1:8765", false},
        {"ws://[::1%25lo]:8765", false},
        {"ws://[::ffff:127.0.0.1]:8765", false},
        {"ws://localhost.:8765", false},
    };
    for (const auto& c : cases) {
        EnvGuard g("PSX_NET_LOBBY_URL", c.url);
        // strcmp gives 0 for equal texts, so the negation is true exactly when the given address
        // was used. A refused one must yield some other text, not an error.
        EXPECT_EQ(!std::strcmp(psx_lobby_default_url(), c.url), c.taken) << c.url;
    }
}

TEST(NetplayInert, AnswersAsABuildWithoutAnEngine) {
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    // Admission answers yes although nothing is active, so a game loop that waits on it carries
    // on.
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_STREQ(psx_netplay_host_profile_status(), "host_profile_netplay_unavailable");
    EXPECT_EQ(psx_lobby_connect(), -1);
    EXPECT_EQ(psx_lobby_request_turn_credentials(), -1);
    const PsxLobbyTurnCredentials* cred = psx_lobby_turn_credentials();
    ASSERT_NE(cred, nullptr);
    EXPECT_STREQ(cred->secret, "");
    // Valid seats run from 0 to 7.
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(-1), 0);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);

    // Caller buffers: cut to fit, never written when null or empty.
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // One byte has room for the terminator alone, and the null outputs are skipped.
    psx_netplay_admit_wait_info(buf, 1, nullptr, nullptr);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'x', sizeof buf);
    uint32_t sim = 9;
    int lead = 9;
    // Three bytes hold "of" and the NUL, so a longer text is cut. The outputs start at 9 to show
    // that they are really written.
    psx_netplay_admit_wait_info(buf, 3, &sim, &lead);
    EXPECT_STREQ(buf, "of");
    EXPECT_EQ(sim, 0u);
    EXPECT_EQ(lead, 0);
    std::memset(buf, 'x', sizeof buf);
    // "diraruvo" has 8 characters and needs 9 bytes. Unlike the wait info above, this call refuses
    // a short buffer and leaves it untouched, since a cut name would be a wrong one.
    EXPECT_EQ(psx_lobby_settle_session_bios(buf, 8, nullptr, nullptr, 0), -1);
    EXPECT_EQ(buf[0], 'x');
    int crc = 5;
    EXPECT_EQ(psx_lobby_settle_session_bios(buf, 9, &crc, nullptr, 0), 0);
    EXPECT_STREQ(buf, "diraruvo");
    EXPECT_EQ(crc, 0);
    uint16_t pad = 0;
    psx_netplay_live_pad_buttons(&pad);
    // Pad bits are 0 while a button is down, so all ones means nothing is pressed.
    EXPECT_EQ(pad, 0xFFFF);
    const char* why = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(0, 0, 0, 0, 0, &why), 1);
    EXPECT_STREQ(why, "stub");
}

TEST(NetplayInert, PresentDigestCopyDropsOnlyThePc) {
    CPUState src;
    // Clearing the whole struct also sets its padding, which the byte comparison below takes in.
    std::memset(&src, 0, sizeof src);
    for (int i = 0; i < 32; ++i) src.gpr[i] = 0x1000u + i;
    src.pc = 0x80010000u;
    src.hi = 7;
    src.cop0[PSX_COP0_SR] = 0x401;
    CPUState dst;
    // The 0xAB filling makes any byte that the copy misses show up as a difference.
    std::memset(&dst, 0xAB, sizeof dst);
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    // With the one dropped field put back, both structs must match byte for byte.
    dst.pc = src.pc;
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof src), 0);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);  // ignored
}

TEST(NetplayBarrier, InertEngineAdmitsAtOnceAndStallLimitIsBounded) {
    netplay_barrier_admit(-1);  // returns: no session is ever active
    netplay_barrier_admit(0xFFFF);
    // The limit must lie between 2000 and 600000, ends included. Anything else gives 20000 and is
    // not moved to the nearest bound. "0x7d0" would be 2000 in hexadecimal but is not accepted as
    // a number.
    struct Case {
        const char* value;
        uint32_t limit;
    } cases[] = {{"1999", 20000}, {"600001", 20000}, {"2000", 2000}, {"600000", 600000}, {"", 20000}, {"0x7d0", 20000}};
    for (const auto& c : cases) {
        // Resets the barrier before each value, so that no row depends on the one before it.
        netplay_barrier_reset_for_test();
        EnvGuard g("PSX_NET_ADMIT_STALL_MS", c.value);
        EXPECT_EQ(netplay_admit_stall_limit_ms(), c.limit) << c.value;
    }
}

}  // namespace
