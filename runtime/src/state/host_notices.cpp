// The host's slots for the menus of this layer, kept here so the layer
// links without the host.
#include "psx_host_notices.h"

constinit PsxHostNotices g_psx_host_notices = {};

void psx_host_notices_set(const PsxHostNotices* notices) { g_psx_host_notices = notices ? *notices : PsxHostNotices{}; }
