// The request the emulation thread runs now, with the reply its command
// writes into, and what the commands read of the session: the CPU and the
// movie's quiet switch.
#pragma once
#include "cpu_state.h"

typedef struct VdMailboxReply VdMailboxReply;

extern CPUState* s_cpu;
extern bool s_fmv_quiet;

// A request starts running with the reply it fills, and ends.
void debug_command_begin(VdMailboxReply* reply);
void debug_command_end();
// True from begin to end: the server takes no new request meanwhile.
bool debug_command_running();
// The server is going away: a line sent from now on is dropped.
void debug_command_reply_drop();
// What the running request replied so far is dropped (it is refused instead).
void debug_command_reply_reset();

extern "C" {
// One reply line of the running request; 0 outside one, or when dropped or full.
int debug_server_send_line(const char* text);
}
