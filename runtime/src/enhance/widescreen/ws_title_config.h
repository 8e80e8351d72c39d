// The title's [widescreen.cull] lists handed to the widescreen layer at start-up.
#pragma once
#include "config/game_config.h"

void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& cull);
// The title's [widescreen.bg2d] layout and sites.
void ws_configure_title_bg2d(const PSXVantroV4::WidescreenBg2d& bg2d);
