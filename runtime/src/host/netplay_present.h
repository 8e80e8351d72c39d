#pragma once
// The session's side of a netplay match's picture: the local viewport's
// aspect and the host's presentation without vsync. They drive the presenters
// and the widescreen state, which sit above the netplay library.

// Off unless on (a netplay session) with a local viewport and an aspect.
void apply_netplay_local_viewport_aspect(bool on);
// A netplay host presents without vsync until the match ends.
void netplay_host_present_uncap();
// Vsync as the settings have it again, when a host turned it off (the session's teardown).
void netplay_restore_present_vsync();
