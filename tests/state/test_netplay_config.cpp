/*
 * Fills a netplay configuration with its defaults, lays environment variables over it, and checks
 * the resulting fields. The environment belongs to the whole process, so the variables are unset
 * right after being applied, before any check can fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "state/netplay.h"

namespace {

TEST(NetplayConfig, DefaultsThenEnvironment) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 2);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");

    // The values probe the parsing: " 2x" gives 2 despite the space and the tail, 4000000000 is
    // above the signed 32-bit maximum, and the 80-character address is cut to 63.
    struct Var {
        const char* name;
        std::string value;
    } vars[] = {
        {"PSX_NETPLAY", "1"},          {"PSX_NET_SLOT", " 2x"},         {"PSX_NET_INPUT_PLAYER", "-1"},
        {"PSX_NET_DELAY", "5"},        {"PSX_NET_SESSION_ID", "4000000000"}, {"PSX_NET_BIND", std::string(80, 'b')},
        {"PSX_NET_PEER", "10.0.0.2:7777"},
    };
    for (const auto& v : vars) setenv(v.name, v.value.c_str(), 1);
    psx_netplay_apply_env(&c);
    for (const auto& v : vars) unsetenv(v.name);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.local_slot, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 5);
    EXPECT_EQ(c.session_id, 4000000000u);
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

}  // namespace
