// The in-game menus' ImGui font: the system's packaged sans font when it is
// installed, ImGui's built-in one otherwise.
#pragma once

struct ImGuiIO;

// Adds the font to io's atlas; 1 when a system font was found.
int menu_fonts_build(ImGuiIO& io, float scale);
