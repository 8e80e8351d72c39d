// Power-on of the whole guest machine for tools and tests that run a program
// without a session: every device initialised, the clock at boot, no code
// cached, no stop pending. The session brings the machine up in its own order.
#pragma once

extern "C" {

void psx_machine_power_on(void);

}  // extern "C"
