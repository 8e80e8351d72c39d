// The debug server's "kw1_scene" command (the smooth-motion module's own
// reply, one JSON object, as the member "reply") and "mod_cmd", which runs
// any mod's registered command and returns its text as a string.
#include <string>

#include "debug/server/debug_internal.h"
#include "mods/builtin/smooth/sm_scene.h"

extern "C" int psx_mod_run_command(const char* name, const char* args, char* out, int out_size);

namespace {

constexpr int kReply = 1024;  // what a mod command gets to answer in

}  // namespace

void handle_kw1_scene(uint32_t id, const char* line) {
    const std::string args = dbg_str_arg(line, "args", 1024);
    kw1_scene_set_diag_dir(dbg_diag_dir().c_str());
    char out[kReply] = {};
    kw1_scene_command(args.c_str(), out, kReply);
    dbg_ok_with_members(id, (std::string("\"reply\":") + (out[0] ? out : "{}")).c_str());
}

void handle_mod_cmd(uint32_t id, const char* line) {
    const std::string name = dbg_str_arg(line, "name", 64);
    const std::string args = dbg_str_arg(line, "args", 1024);
    if (name.empty()) return dbg_error(id, "name is required");
    if (name == "kw1_scene") kw1_scene_set_diag_dir(dbg_diag_dir().c_str());
    char out[kReply] = {};
    if (psx_mod_run_command(name.c_str(), args.c_str(), out, kReply) < 0) return dbg_error(id, "no such mod command");
    dbg_ok_with_members(id, ("\"reply\":" + json_str(out)).c_str());
}
