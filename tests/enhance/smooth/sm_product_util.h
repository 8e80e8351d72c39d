// What the smooth-motion product tests share: the package that carries the
// built-in plugin, and the shell line that runs the product with smooth
// motion switched on the way a player does (KW1_60FPS=1, the OpenGL renderer
// in a window). The governor is off only because this machine may run far
// behind the console's clock, where it rightly refuses in-between pictures.
#pragma once
#include <string>

#include "../enhance_product_util.h"
#include "tests/xvfb_test_util.h"

namespace enhance_test {

inline const char* kw1_scene_manifest() {
    return "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
           "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"kw1.scene\"\n";
}

// The product on the disc in dir, its debug server on port and its output in run.log; env adds variables.
inline std::string smooth_product_line(const fs::path& dir, const std::string& disc, int port,
                                       const std::string& env = "") {
    return "cd " + quote(dir) + " && exec " + xvfb_test::xvfb_run(xvfb_test::Displays::Gl) +
        "env PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl KW1_60FPS=1 KW1_SMOOTH_GOVERNOR=0 " + env +
        (env.empty() ? "" : " ") + "timeout -k 5 200 ./psxvantro --disc " + disc + " --debug-port " +
        std::to_string(port) + " > run.log 2>&1";
}

}  // namespace enhance_test
