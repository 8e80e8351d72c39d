// Whether the machine is running frames a second time: a netplay rollback's
// resimulation or the state check's replay. The renderer and the native
// units ask here; the sessions register their answers before main
// (state/selfcheck.cpp, host/startup/netplay_start.cpp), and an empty slot
// answers no. The slots live in runtime/src/gl/resim_slots.cpp, the lowest
// layer that asks.
#pragma once

extern "C" {
typedef int (*PsxResimQuery)(void);
extern PsxResimQuery g_psx_resim_netplay;
extern PsxResimQuery g_psx_resim_selfcheck;
}

inline int psx_resim_netplay(void) { return g_psx_resim_netplay ? g_psx_resim_netplay() : 0; }
inline int psx_resim_selfcheck(void) { return g_psx_resim_selfcheck ? g_psx_resim_selfcheck() : 0; }
