// What the mod runtime asks of the netplay session above it: whether one
// runs (hooks, options and disc requests keep to its rules) and the lobby's
// match (the plan a title's profile settles on). netplay/netplay_faces.cpp
// fills the slots before main; empty, no session runs and the match is the
// zeroed one. Emulation thread only.
#pragma once

struct PsxLobbyMatchCaps;

struct ModNetplayFace {
    int (*active)(void);
    const PsxLobbyMatchCaps* (*match_caps)(void);
};
extern __attribute__((visibility("hidden"))) ModNetplayFace g_mod_netplay_face;
