/*
 * Holds the running request's reply box in state shared by these functions: begin stores it, sent
 * lines go into it, and end clears flag and pointer. A drop clears only the pointer, so the
 * request still counts as running.
 */
#include "debug/server/command_reply.h"

#include "debug/server/owner_mailbox.h"

CPUState* s_cpu = nullptr;
bool s_fmv_quiet = false;

namespace {

bool s_in_command = false;
VdMailboxReply* s_command_reply = nullptr;

}  // namespace

void debug_command_begin(VdMailboxReply* reply) {
    s_command_reply = reply;
    s_in_command = true;
}

void debug_command_end() {
    s_in_command = false;
    s_command_reply = nullptr;
}

bool debug_command_running() { return s_in_command; }

void debug_command_reply_drop() { s_command_reply = nullptr; }

void debug_command_reply_reset() {
    if (s_command_reply) reinterpret_cast<vantro::diagnostics::MailboxReply*>(s_command_reply)->assign({});
}

int debug_server_send_line(const char* text) {
    if (!s_in_command) return 0;
    return vd_mailbox_reply_line(s_command_reply, text);
}
