// The code-generation host's face towards start-up. This build has no product
// build to forward to, so forwarding always returns.
#pragma once

extern "C" {
void psx_game_codegen_forward_if_built(int argc, char** argv);
}
