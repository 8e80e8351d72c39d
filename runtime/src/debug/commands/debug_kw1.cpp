// The debug server's commands of the title's built-in game modules
// ("kw1_camera", "kw1_right_stick_camera", "kw1_char", "kw1_dc",
// "kw1_mouse_aim"): each runs the module's registered
// command and returns its reply as the member "reply", as JSON when the
// reply is JSON and as a string otherwise.
#include <nlohmann/json.hpp>
#include <string>

#include "debug/server/debug_internal.h"

extern "C" int psx_mod_run_command(const char* name, const char* args, char* out, int out_size);

namespace {

constexpr int kReply = 4096;  // the longest listing, twelve trace records, fits

void run_module_command(uint32_t id, const char* line, const char* name) {
    const std::string args = dbg_str_arg(line, "args", 256);
    char out[kReply] = {};
    if (psx_mod_run_command(name, args.c_str(), out, kReply) < 0) return dbg_error(id, "module not active");
    const bool is_json = out[0] && nlohmann::json::accept(out);
    dbg_ok_with_members(id, ("\"reply\":" + (is_json ? std::string(out) : json_str(out))).c_str());
}

}  // namespace

void handle_kw1_camera(uint32_t id, const char* line) { run_module_command(id, line, "kw1_camera"); }
void handle_kw1_right_stick_camera(uint32_t id, const char* line) {
    run_module_command(id, line, "kw1_right_stick_camera");
}
void handle_kw1_char(uint32_t id, const char* line) { run_module_command(id, line, "kw1_char"); }
void handle_kw1_dc(uint32_t id, const char* line) { run_module_command(id, line, "kw1_dc"); }
void handle_kw1_mouse_aim(uint32_t id, const char* line) { run_module_command(id, line, "kw1_mouse_aim"); }
