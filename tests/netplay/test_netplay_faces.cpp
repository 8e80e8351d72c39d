// The netplay layer fills the mod runtime's slots before main: in a program
// that links it, the mods see the session and the lobby's match, not the
// empty answers of a build without netplay.
#include <gtest/gtest.h>

#include "mods/runtime/mod_netplay_face.h"
#include "psx_netplay.h"

namespace {

TEST(NetplayFaces, TheModRuntimeSeesTheSessionAndTheMatch) {
    EXPECT_EQ(g_mod_netplay_face.active, &psx_netplay_active);
    PsxLobbyMatchCaps match = {};
    match.valid = 1;
    match.mod_count = 3;
    psx_lobby_set_match_caps_for_test(&match);
    const PsxLobbyMatchCaps* seen = g_mod_netplay_face.match_caps();
    EXPECT_EQ(seen->valid, 1);
    EXPECT_EQ(seen->mod_count, 3);
    psx_lobby_set_match_caps_for_test(nullptr);
    EXPECT_EQ(g_mod_netplay_face.match_caps()->valid, 0);
}

}  // namespace
