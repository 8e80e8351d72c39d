// The netplay rules and texts that work without an engine: BIOS and boot-mode
// agreement, start-failure and exit texts, LAN checks, the transport choice,
// the hub seat map, the title profile registry, pad frames and Start traces,
// and the soft end of a match.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_dispatch.h"
#include "psx_netplay.h"
#include "netplay/netplay.h"
#include "host/netplay_present.h"
#include "netplay/netplay_glue.h"
#include "netplay/netplay_pad.h"
#include "mods/runtime/netplay_profile.h"
#include "netplay/netplay_texts.h"
#include "present/frame/present.h"

namespace {

// The has-a-dump field is worked out from the CRC, so a CRC of 0 builds a player without a dump:
// offer(0, false) has neither a dump nor DiraRUVO, while offer(1, true) has both.
NetplayBiosOffer offer(uint32_t crc, bool diraruvo, bool prefers = false, bool insists = false) {
    return NetplayBiosOffer{1, diraruvo, crc != 0, prefers, crc, insists};
}

TEST(NetplayRules, BiosAgreement) {
    struct Case {
        const char* what;
        NetplayBiosOffer a, b;
        // In these rows verdict 1 settles on a common dump and carries its CRC, while 0 and 2
        // carry CRC 0. Equal dumps alone don't force 1: with DiraRUVO on both sides and one player
        // preferring it the verdict is 0, and it turns to 1 with 0x37157331 once the other
        // insists. Different dumps give 0 if both have DiraRUVO and 2 if one lacks it.
        int32_t verdict;
        uint32_t crc;
    } cases[] = {
        {"same dump", offer(0x37157331, false), offer(0x37157331, false), 1, 0x37157331},
        {"one prefers, both have it", offer(0x37157331, true, true), offer(0x37157331, true), 0, 0},
        {"and the other insists", offer(0x37157331, true, true), offer(0x37157331, true, false, true), 1, 0x37157331},
        {"different dumps, all have it", offer(1, true), offer(2, true), 0, 0},
        {"different dumps, one lacks it", offer(0x37157331, true), offer(0x12345678, false), 2, 0},
        {"missing report", NetplayBiosOffer{}, offer(0, false), 2, 0},
    };
    for (const auto& c : cases) {
        const NetplayBiosOffer offers[] = {c.a, c.b};
        const NetplayBiosVerdict v = netplay_bios_settle(offers, 2);
        EXPECT_EQ(v.verdict, c.verdict) << c.what;
        EXPECT_EQ(v.dump_crc, c.crc) << c.what;
        char text[256];
        // Called for each verdict, not just for refusals: text is uninitialised on every turn, so
        // the check for an empty string below holds only because the function also terminates the
        // buffer when there is nothing to refuse.
        netplay_bios_describe_refusal(&v, offers, 2, text, sizeof text);
        // The exact wording is tied to a row by its label, here and in the next check. Rename a
        // row in the table without changing the string here and its text is silently no longer
        // compared.
        if (!std::strcmp(c.what, "different dumps, one lacks it"))
            EXPECT_STREQ(text,
                         "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has "
                         "DiraRUVO. Use the same BIOS dump.");
        if (!std::strcmp(c.what, "missing report"))
            EXPECT_STREQ(text,
                         "A player has no usable BIOS dump for this game (or an older build), and not everyone "
                         "has DiraRUVO.");
        if (c.verdict != 2) EXPECT_STREQ(text, "") << c.what;
    }
    EXPECT_EQ(netplay_bios_settle(nullptr, 0).verdict, 0);
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");

    // Zero doubles as the failure value, so a written CRC of 00000000 can't be told from bad
    // input. Blanks, tabs and line ends around the digits are skipped and either letter case is
    // read, but seven digits, nine digits or a trailing x give 0.
    struct Crc {
        const char* text;
        uint32_t value;
    } crcs[] = {{"  37157331\n", 0x37157331},
                {"\tFF3eEB8C \r\n", 0xFF3EEB8C},
                {"3715733", 0},
                {"371573311", 0},
                {"00000000", 0},
                {"37157331x", 0}};
    for (const auto& c : crcs) EXPECT_EQ(netplay_bios_parse_crc(c.text), c.value) << c.text;
}

TEST(NetplayRules, BootModeAndStartTexts) {
    // The third flags are 5 and 1 and still agree, so they are compared as set or clear and not by
    // number.
    NetplayBootMode host{{1, 0, 5}}, local{{1, 0, 1}};
    EXPECT_EQ(netplay_boot_mode_settle(&host, &local), 0);
    local.flags[1] = 3;
    // A real difference (host 0, local 3) returns 1 and rewrites the local side to the host's
    // choice. The third flag stays 1 and does not take over the host's raw 5.
    EXPECT_EQ(netplay_boot_mode_settle(&host, &local), 1);
    EXPECT_EQ(local.flags[1], 0);
    EXPECT_EQ(local.flags[2], 1);
    // The arguments work as start, now and limit: 3999 - 1000 = 2999 is still short of 3000, and
    // 4000 - 1000 = 3000 reaches it, so the limit itself counts as final. A start of 0 never
    // becomes final here, even with 9000 on the clock.
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 3999, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1);
    EXPECT_EQ(netplay_boot_mismatch_final(0, 9000, 3000), 0);

    // Static because the table keeps only the c_str() pointer. The sentence with all 81 characters
    // would take 141 bytes and fit the 192-byte buffer, yet the expected text leaves the message
    // out whole instead of cutting it.
    static const std::string long_message(81, 'm');
    // An address without a host, as in ":7777", is shown as 0.0.0.0. Codes 10048 and 13 add advice
    // about the port, code 5 adds none. A system message joins the error number only if it is fit
    // to print: "I/O error" appears, the one with a tab is dropped. With built at 0 the missing
    // library is the whole answer, whatever the other values say.
    struct Case {
        int code, built, stage, err;
        const char* bind;
        const char* message;
        const char* text;
    } cases[] = {
        {-3, 1, 1, 10048, ":7777", "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, 1, 13, "10.0.0.1:80", "",
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, 1, 1, 5, "h:1", "bad\tthing", "Netplay could not open UDP port 1 on h (system error 5)."},
        {-3, 1, 1, 5, "h:1", "I/O error", "Netplay could not open UDP port 1 on h (system error 5: I/O error)."},
        {-3, 1, 3, 24, "", long_message.c_str(), "Netplay could not open a network socket (system error 24)."},
        {-3, 1, 2, 0, "nonsense", "",
         "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-4, 1, 0, 0, "", "", "Netplay could not start the online connection."},
        {-9, 1, 0, 0, "", "", "Netplay could not start (code -9)."},
        {-3, 0, 1, 98, ":7777", "", "This build has no netplay: it was built without the netplay library."},
    };
    for (const auto& c : cases) {
        char text[192];
        netplay_start_failure_text(c.code, c.built, c.bind, "", c.stage, c.err, c.message, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // An unknown reason gives null and not a general sentence, so callers have to check before
    // printing. The soft end tested further down prints the raw reason in that case.
    EXPECT_EQ(netplay_exit_reason_text("other"), nullptr);
}

TEST(NetplayRules, LanTransportAndHubSeats) {
    // Fields are split by line ends: the seventh is the version and the eighth the game. The
    // control byte after 1.2 comes out as a question mark, the UTF-8 bytes of the game's name pass
    // unchanged, and the closing carriage return is cut off.
    const char* announce = "a\nb\nc\nd\ne\nf\n1.2\x01\nJeu \xC3\xA9t\xC3\xA9\r\n";
    char buf[32];
    netplay_lan_join_version(announce, buf, sizeof buf);
    EXPECT_STREQ(buf, "1.2?");
    netplay_lan_join_game(announce, buf, sizeof buf);
    EXPECT_STREQ(buf, "Jeu \xC3\xA9t\xC3\xA9");
    // With only two fields there is no version, and the buffer must be emptied: it still holds the
    // game's name from the call before.
    netplay_lan_join_version("a\nb", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // Versions are compared without the blanks around them, and an empty one passes against "dev".
    // Two empty game names, in contrast, do not count as a match.
    EXPECT_EQ(netplay_lan_version_ok("", "dev"), 1);
    EXPECT_EQ(netplay_lan_version_ok(" 1.2 ", "1.2"), 1);
    EXPECT_EQ(netplay_lan_version_ok("1.2", "1.3"), 0);
    EXPECT_EQ(netplay_lan_game_ok("", ""), 0);

    // Neighbouring calls show what one argument changes. The first two differ only in the first
    // argument (0 gives 2, 2 gives -1), the third and fourth only in the fourth argument (1 gives
    // -1, 0 gives 1), and the last two only in the final one, which lowers the result from 1 to 0.
    EXPECT_EQ(psx_transport_decide(0, 1, 0, 0, 0, 0, 1), 2);
    EXPECT_EQ(psx_transport_decide(2, 1, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 1, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 0, 0, 0), 0);

    const int32_t seats[] = {0, 1};
    int32_t slots[2], err = -1;
    // Two connections fill a match of three: seats 0 and 1 land in slots 1 and 2, and slot 0 is
    // given to neither.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, seats, 2, slots, &err), 0);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[1], 2);
    // The same two connections can't fill four places, so the map is refused, and err tells this
    // case from the doubled seat below.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 4, 1, seats, 2, slots, &err), -1);
    EXPECT_EQ(err, 4);
    const int32_t twice[] = {1, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, twice, 2, slots, &err), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(err), "two connections for one seat");
    // Here the connections are named by id, and the slot is the id's position in the list: 50
    // stands at index 2, so the first connection gets slot 2 although it comes before 40.
    const int32_t ids[] = {0, 40, 50};
    const int32_t by_id[] = {50, 40};
    EXPECT_EQ(psx_ice_hub_map_seats(ids, 1, 3, 0, by_id, 2, slots, &err), 0);
    EXPECT_EQ(slots[0], 2);
}

DEREviNetplayProfile profile(const char* version, uint32_t aspects = 0) {
    DEREviNetplayProfile p{};
    p.simulation_plugin = "title";
    p.version = version;
    p.rollback_supported = 1;
    // Savestates are off so that the test can see the answer change once the profile takes effect.
    p.savestates_supported = 0;
    p.aspect_mask = aspects;
    return p;
}

TEST(NetplayProfile, RegistrationAndQuestions) {
    // The registry is shared by the whole process, so the test clears it before and after itself;
    // a profile left behind would change the answers that are expected without one.
    psx_mod_netplay_profile_reset_for_test();
    // Without a profile everything counts as supported and identities pass through.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    char out[65] = "x";
    EXPECT_EQ(psx_mod_netplay_content_identity("", out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_netplay_content_identity("abc", out), 0);
    EXPECT_EQ(psx_mod_netplay_session_id(77), 77u);

    // The two lengths sit on either side of the limit: a version of 64 characters is refused, one
    // of 63 is accepted further down.
    static const std::string v64(64, 'v'), v63(63, 'v');
    static DEREviNetplayProfile too_long = profile(v64.c_str());
    EXPECT_EQ(psx_mod_register_netplay_profile(&too_long), 0);
    static DEREviNetplayProfile bad_pair = profile("1");
    static const DEREviContentFeature features[] = {{"pkg", "f"}};
    // The content feature "f" differs from the settings feature "s", so sharing the package is
    // enough for the refusal.
    bad_pair.settings_package = "pkg";
    bad_pair.settings_feature = "s";
    bad_pair.content_features = features;
    bad_pair.content_feature_count = 1;
    EXPECT_EQ(psx_mod_register_netplay_profile(&bad_pair), 0);  // a content pair in the settings package

    // Static because the registry hands back this very address, so the object must outlive its
    // registration. The mask 6 has bits 1 and 2 set, which is why aspect 0 is refused below and
    // aspect 2 is taken.
    static DEREviNetplayProfile p = profile(v63.c_str(), 6);
    p.settings_package = "settings";
    p.settings_feature = "s";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Registering the same object again succeeds and changes nothing, while a second profile is
    // refused and the first one stays.
    EXPECT_EQ(psx_mod_register_netplay_profile(&p), 1);
    static DEREviNetplayProfile other = profile("2");
    EXPECT_EQ(psx_mod_register_netplay_profile(&other), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &p);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1u);
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    // The profile rules savestates out, but only while netplay is active: the answer is still 1
    // here and falls to 0 after the switch below.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);

    // An options identity has to be the full 64 characters; 63 are refused.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'A').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str()), 1);
    char first[65], second[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'B').c_str(), first), 1);
    EXPECT_EQ(std::strlen(first), 64u);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'b').c_str(), second), 1);
    EXPECT_STREQ(first, second);  // upper case is lowered first
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'c').c_str()), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'b').c_str(), second), 1);
    EXPECT_STRNE(first, second);  // the options are part of the identity
    // The same 77 came back unchanged without a profile, so the profile now goes into the session
    // id.
    EXPECT_NE(psx_mod_netplay_session_id(77), 77u);
    psx_mod_netplay_profile_reset_for_test();
}

TEST(NetplayPad, NormalisedFramesAndStartTraces) {
    // For type 1 a stick value nearer to 0x80 than 0x18 is centred: 0x69 and 0x97 are 0x17 away
    // and become 0x80, while 0x68 and 0x98 are 0x18 away and stay. For type 3 only the first value
    // is treated so: 0x70 is centred, but 0x90, just as near, is kept. Type 7 falls back to 0 with
    // centred sticks, and the last field ends as 1 in all three rows.
    struct Case {
        PsxNetPad in, out;
    } cases[] = {
        {{0xFFFF, 0x10, 0x20, 0x30, 0x40, 7, 0}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {{0xFFF7, 0x69, 0x97, 0x68, 0x98, 1, 0}, {0xFFF7, 0x80, 0x80, 0x68, 0x98, 1, 1}},
        {{0xFFFF, 0x70, 0x10, 0x90, 0xF0, 3, 1}, {0xFFFF, 0x80, 0x10, 0x90, 0xF0, 3, 1}},
    };
    for (const auto& c : cases) {
        PsxNetPad p = c.in;
        psx_netplay_normalize_pad(&p);
        // The comparison runs over the raw bytes of the struct, so a field added to it is checked
        // too and needs its value in the table.
        EXPECT_EQ(std::memcmp(&p, &c.out, sizeof p), 0) << int(c.in.type);
    }
    psx_netplay_normalize_pad(nullptr);

    // Only the value's first character is a 1, and that is not enough: "11" leaves the trace off.
    setenv("PSX_START_BISECT", "11", 1);
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    setenv("PSX_START_CONSUMER", "1", 1);
    ::testing::internal::CaptureStderr();
    // This call has to follow the start of the capture, because the ON line it brings out is
    // looked for in the captured text.
    EXPECT_EQ(psx_start_consumer_enabled(), 1);
    // Buttons are active low: 0xFFF7 has bit 3 clear, which the trace reports as start=1, and
    // 0xFFFF as start=0.
    psx_start_consumer_note(0, 10, 0xFFF7);  // first sight of the slot
    psx_start_consumer_note(0, 10, 0xFFF7);  // same tick, same state: nothing
    psx_start_consumer_note(0, 11, 0xFFFF);  // released on the next tick
    psx_start_consumer_note(2, 11, 0xFFFF);  // no such slot
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_CONSUMER");
    EXPECT_NE(log.find("psxvantro: start-consumer ON"), std::string::npos) << log;
    EXPECT_NE(log.find("n=1 mode=offline sim=10 slot=0 start=1 edge=- buttons=fff7"), std::string::npos) << log;
    // The escaped bytes are an upward arrow in UTF-8, and it marks the release of Start, not the
    // press.
    EXPECT_NE(log.find("n=2 mode=offline sim=11 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("n=3"), std::string::npos) << log;
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
}

TEST(NetplayGlue, NumbersSettlementAndTheSoftEnd) {
    // The prefix picks the base, so a leading zero means octal: "010" is 8, not 10, and "0x1a" is
    // 26. The second argument is used when the variable is unset.
    setenv("PSX_NET_DELAY", "0x1a", 1);
    EXPECT_EQ(netplay_env_number("PSX_NET_DELAY", 5), 26u);
    setenv("PSX_NET_DELAY", "010", 1);
    EXPECT_EQ(netplay_env_number("PSX_NET_DELAY", 5), 8u);
    unsetenv("PSX_NET_DELAY");
    EXPECT_EQ(netplay_env_number("PSX_NET_DELAY", 5), 5u);

    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    char msg[128] = "x";
    // With netplay off nothing is required, so the call succeeds and clears the "x" left in msg.
    EXPECT_TRUE(psx_install_required_host_profile(&cfg, 2, nullptr, 0, 0, msg, sizeof msg));
    EXPECT_STREQ(msg, "");
    cfg.enabled = 1;
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, 2, nullptr, 0, 0, msg, sizeof msg));
    EXPECT_STREQ(msg, "This title has no qualified host simulation catalog.");
    // The requirement is recorded in the config even though the installation failed.
    EXPECT_EQ(cfg.host_profile_required, 1);
    EXPECT_EQ(psx_log_required_host_profile_settled(0, 0, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "The host simulation agreement did not settle before gameplay.");

    // From the lobby an unknown reason is told and no player text is kept.
    g_netplay_from_lobby = true;
    ::testing::internal::CaptureStderr();
    // The lobby flag must be set before this call. Without it the soft end leaves the process with
    // code 0, as the exit test below shows, and the checks after it would not run.
    netplay_soft_exit("odd_reason");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "psxvantro: netplay ended (odd_reason) \xE2\x80\x94 returning to lobby\n");
    EXPECT_EQ(g_netplay_exit_reason_text, nullptr);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    g_netplay_from_lobby = false;
    // The exit test runs its statement in a child process, so this end does not stop the test
    // program.
    EXPECT_EXIT(netplay_soft_exit("netplay_link_stall"), ::testing::ExitedWithCode(0),
                "psxvantro: The match ended: could not connect to the other player in time.");
}

// The local viewport's aspect by the mod's choice, and the host's vsync
// switched off for a match and back by its soft end.
TEST(NetplayGlue, LocalViewportAspectAndTheHostsVsync) {
    struct Case {
        const char* what;
        bool on;
        // Aspect 4 goes by the ratio, not the terms: 42:18 equals 21:9 because 42 * 9 = 18 * 21 =
        // 378, whereas 16:10 gives 144 against 210 and falls back to 16:9. Aspect 3 starts at 16:9
        // and also turns the adaptive view on.
        int32_t viewport, aspect;
        uint32_t now_num, now_den;  // the display aspect before
        uint32_t num, den;          // after
        uint8_t adaptive;
    } cases[] = {
        {"not a netplay session", false, 1, 2, 4, 3, 4, 3, 0},
        {"no local viewport", true, 0, 2, 4, 3, 4, 3, 0},
        {"no aspect", true, 1, 0, 4, 3, 4, 3, 0},
        {"16:9", true, 1, 1, 4, 3, 16, 9, 0},
        {"21:9", true, 1, 2, 4, 3, 21, 9, 0},
        {"16:9 widening to 21:9", true, 1, 3, 4, 3, 16, 9, 1},
        {"21:9 kept when the display is 42:18", true, 1, 4, 42, 18, 21, 9, 0},
        {"16:9 when the display is not 21:9", true, 1, 4, 16, 10, 16, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The aspect and view settings are globals that the call changes, so each row sets them
        // afresh and doesn't inherit the result of the row before.
        g_video_aspect_num = c.now_num, g_video_aspect_den = c.now_den;
        g_ws_adaptive_view = 0;
        g_netplay_local_viewport = c.viewport, g_netplay_local_viewport_aspect = c.aspect;
        ::testing::internal::CaptureStderr();
        apply_netplay_local_viewport_aspect(c.on);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_video_aspect_num, c.num);
        EXPECT_EQ(g_video_aspect_den, c.den);
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive);
        // A change is judged by the terms, so going from 42:18 to 21:9 must be logged although the
        // shape is the same.
        const bool fixed = c.num != c.now_num || c.den != c.now_den;
        EXPECT_EQ(out.find("psxvantro: mod selected fixed display aspect " + std::to_string(c.num) + ":" +
                           std::to_string(c.den)) != std::string::npos,
                  fixed)
            << out;
        EXPECT_EQ(out.find("range 4:3 through 21:9") != std::string::npos, c.adaptive != 0) << out;
    }
    // Put back by hand, since tests that run later in this process read the same globals.
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = 0;
    g_ws_adaptive_view = 0;
    g_video_aspect_num = 4, g_video_aspect_den = 3;

    netplay_host_present_uncap();
    EXPECT_EQ(g_netplay_vsync_forced_off, 1);
    // The effective swap interval is checked besides the flag, to show that the switch reaches
    // presentation.
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_netplay_from_lobby = true;
    ::testing::internal::CaptureStderr();
    netplay_soft_exit("netplay_peer_disconnect");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_netplay_vsync_forced_off, 0) << "the soft end gives vsync back";
    psx_clear_return_to_lobby();
    g_netplay_from_lobby = false;
}

}  // namespace
