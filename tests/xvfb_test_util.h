// The window tests' X servers: one xvfb-run line for every folder's tests.
#pragma once
#include <string>

namespace xvfb_test {

// Each folder's window tests look for a free display among 3000 numbers of
// their own, from a start the shell's process id picks: ctest starts servers
// of several folders at once, and two of one folder rarely try one number
// (-a steps past a taken one).
enum class Displays { Gl = 3000, Session = 6000, Present = 9000, Launcher = 12000 };

// xvfb-run on a free display of the range with a 24-bit screen of the size
// given, then the command. The server is kept from resetting when its last
// client leaves: the test's own short-lived clients (xdotool, xwininfo,
// import) would otherwise leave a reset in which the product's connection is
// refused and SDL opens its window on the offscreen driver, out of every
// check's sight.
inline std::string xvfb_run(Displays range, const std::string& screen = "1280x1024") {
    return "xvfb-run -a -n $((" + std::to_string(int(range)) + " + $$ % 3000)) -s \"-screen 0 " + screen +
        "x24 -noreset\" ";
}

}  // namespace xvfb_test
