#include "overlay/codegen_host.h"

extern "C" void psx_game_codegen_forward_if_built(int, char**) {}
