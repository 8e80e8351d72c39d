// The title's [widescreen.cull] lists handed to the widescreen layer at start-up.
#pragma once
#include "config/game_config.h"

void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& cull);
// The title's [widescreen.bg2d] layout and sites.
void ws_configure_title_bg2d(const PSXVantroV4::WidescreenBg2d& bg2d);
// The title's other [widescreen] keys and operand-matched sites, once at
// start-up; a key the file leaves out keeps the layer's default.
void ws_configure_title_widescreen(const PSXVantroV4::WidescreenTitle& ws);
// The view anchor set by hand: after the session's mode is known, since it
// is clamped to that mode's revealed columns.
void ws_configure_title_view(const PSXVantroV4::WidescreenTitle& ws);
