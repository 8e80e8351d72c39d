// The game options reply: which options the title's file names, what the
// saved-values file gave back, and what guest RAM holds at each of them now.
#include "debug/server/debug_internal.h"
#include "host/game_options_store.h"

void handle_game_options(uint32_t id, const char*) {
    dbg_send_line(dbg_reply(id).key("go").raw(game_options_status_json()).end_object().text());
}
