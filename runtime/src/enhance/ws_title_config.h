// The title's [widescreen.cull] lists handed to the widescreen layer at start-up.
#pragma once
#include "config/game_config.h"

void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& cull);
