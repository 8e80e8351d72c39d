// The game options reply: which options the title's file names, what the
// saved-values file gave back, and what guest RAM holds at each of them now.
#include "debug/commands/debug_game_options.h"

#include "host/game_options_store.h"
#include "debug/server/debug_internal.h"

int game_options_debug_json(char* buf, size_t size) { return game_options_status_json(buf, size); }

void handle_game_options(uint32_t id, const char*) {
    char b[3072];
    game_options_debug_json(b, sizeof b);
    dbg_send_line(dbg_reply(id).key("go").raw(b).end_object().text());
}
