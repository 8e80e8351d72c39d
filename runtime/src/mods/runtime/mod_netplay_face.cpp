// The mod runtime's netplay slots before the netplay layer fills them
// (mods/runtime/mod_netplay_face.h). Constant-initialised, so the static
// initialiser that fills them may run in any order.
#include "mods/runtime/mod_netplay_face.h"

#include "psx_lobby_match.h"

namespace {

int no_session(void) { return 0; }
const PsxLobbyMatchCaps* no_match(void) {
    static const PsxLobbyMatchCaps s_none = {};
    return &s_none;
}

}  // namespace

ModNetplayFace g_mod_netplay_face = {no_session, no_match};
