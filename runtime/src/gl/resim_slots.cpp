// The sessions' answers to "is this frame run again?", kept here so the
// renderer and the native units link without the sessions.
#include "psx_resim.h"

constinit PsxResimQuery g_psx_resim_netplay = nullptr;
constinit PsxResimQuery g_psx_resim_selfcheck = nullptr;
