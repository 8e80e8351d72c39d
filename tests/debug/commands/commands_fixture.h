// The command tests' fixture: a fresh machine whose CPU the server reads,
// with requests run in-process as the owner thread takes them.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_debug_server.h"
#include "psx_irq.h"
#include "psx_memory.h"

using nlohmann::json;

inline json run(const std::string& line) {
    const std::string r = debug_server_run_line(line.c_str());
    return r.empty() ? json() : json::parse(r);  // lines of a piecewise reply are whitespace between tokens
}

class DebugCommands : public ::testing::Test {
  protected:
    CPUState cpu{};
    void SetUp() override {
        memory_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        debug_server_set_cpu(&cpu);
        run(R"({"cmd":"clear_input"})");
        run(R"({"cmd":"input_route_clear"})");
    }
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
};
