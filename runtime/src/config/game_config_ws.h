// The [widescreen] keys beside the cull-site lists and the background table.
#pragma once
#include <string>

#include <toml.hpp>

#include "config/game_config.h"

namespace PSXVantroV4 {

// Reads the switches, addresses, lists and operand-matched cull sites of the
// [widescreen] table (cull the [widescreen.cull] table, null when absent).
void read_widescreen_title(const toml::value& ws, const toml::value* cull, const std::string& path,
                           WidescreenTitle& out);

}  // namespace PSXVantroV4
