// Subcommand registry of the developer tool. Each subcommand lives in its own
// cmd_*.cpp file and registers itself with a static PsxvDevCommand.
#pragma once
#include <string>
#include <vector>

using PsxvDevFn = int (*)(const std::vector<std::string>& args);

struct PsxvDevCommand {
    PsxvDevCommand(const char* name, const char* usage, PsxvDevFn fn);
};

// Prints "psxv-dev: <message>" to standard error and returns 2 (usage error).
int psxv_dev_usage_error(const std::string& message);
