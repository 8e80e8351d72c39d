// What the work of a game costs the guest CPU, as a program of its own times
// it with a root counter (ov_costs: the cycles one operation adds to a loop),
// against the console's figures: a GTE command read back at once takes its
// command's cycles, a multiply or divide read back at once its unit's time
// with the instruction's own cycle (each less the work between the two), a
// load from main RAM about five cycles and one from the scratchpad about
// one, as the console's access-time run shows, and code in the cache runs an instruction a cycle, as its timer
// runs show. OverlayGames runs the same program natively and expects the
// interpreted start's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "overlay_cache_util.h"

namespace {

// NAME -> figure of every "costs NAME FIGURE" line of a run.
std::map<std::string, double> costs_of(const std::string& log) {
    std::map<std::string, double> out;
    static const std::regex line("psxvantro: bios: costs ([a-z0-9_]+) ([0-9]+\\.[0-9]+)");
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) out[m[1]] = std::stod(m[2]);
    }
    return out;
}

class GuestCosts : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestCosts, EachOperationTakesTheConsolesCycles) {
    std::string log;
    ovtest::run(std::string(PSXV_DEV_BIN) + " run-exe '" + ovtest::exe_path(GetParam()) +
                    "' --bios bundled --frames 2000 --regs",
                &log);
    ASSERT_NE(log.find("costs done"), std::string::npos) << log;
    const std::map<std::string, double> got = costs_of(log);
    struct Want {
        const char* what;
        double cycles, within;
    };
    static const Want want[] = {
        {"gte_rtps", 15, 0},
        {"gte_rtpt", 23, 0},
        {"gte_nclip", 8, 0},
        {"gte_mvmva", 8, 0},
        {"gte_ncds", 19, 0},
        {"gte_nct", 30, 0},
        {"gte_ncct", 39, 0},
        {"gte_avsz3", 5, 0},
        {"gte_avsz4", 5, 0},
        {"gte_sqr", 5, 0},
        {"gte_op", 6, 0},
        {"gte_dpcs", 8, 0},
        {"gte_gpf", 5, 0},
        // The work between a command and its read runs while the GTE computes.
        {"gte_rtps_8_insns_between", 7, 0},
        // Bits of the sign-folded first operand: up to 10, up to 19, more.
        {"mult_small", 8, 0},
        {"mult_small_neg", 8, 0},
        {"mult_mid", 11, 0},
        {"mult_big", 15, 0},
        {"mult_big_neg", 15, 0},
        {"multu_small", 8, 0},
        {"multu_big", 15, 0},
        {"div", 38, 0},
        {"divu", 38, 0},
        {"div_by_zero", 38, 0},
        // The work between the two in one block runs while the unit computes.
        {"div_8_insns_between", 30, 0},
        {"mult_big_4_insns_between", 11, 0},
        {"insn_cached", 1, 0},
        {"ram_lw", 5.14, 0.3},
        {"ram_lw_x4", 5.14, 0.3},
        {"ram_lbu", 5.21, 0.3},
        {"scratch_lw", 0.94, 0.1},
    };
    for (const Want& w : want) {
        const auto at = got.find(w.what);
        ASSERT_NE(at, got.end()) << w.what << "\n" << log;
        EXPECT_LE(std::fabs(at->second - w.cycles), w.within + 0.005) << w.what << ": " << at->second;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestCosts, ::testing::Values("ov_costs_O0", "ov_costs_Og"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
