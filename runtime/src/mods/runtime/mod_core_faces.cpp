// Fills the slots the dispatch roads and the interpreter ask of the mod runtime, before main.
#include "psx_dispatch.h"
#include "psx_mod_hook_links.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int mod_core_faces_filled = 1;

namespace {

const bool s_hook_links_filled = [] {
    g_psx_mod_hook_links = {psx_mod_dispatch_guest_function,
                            psx_mod_function_entry,
                            psx_mod_try_function_replacement,
                            psx_mod_instruction,
                            psx_mod_memory_address,
                            psx_mod_instruction_page_armed,
                            psx_mod_instruction_range_has_hook,
                            psx_mod_instruction_range_clear};
    return true;
}();

}  // namespace
