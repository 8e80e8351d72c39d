// Memory cards in the two fixed slots, the multitap and the player tabs; the
// BIOS status line.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/app/launcher_model.h"

namespace {

// Which slots are valid depends on the tabs shown, not on the two stored paths: with one tab, slot
// 1 is refused here although launcher_model_card_path still answers for it.
bool slot_ok(const LauncherModel* m, int slot) { return m && slot >= 0 && slot < launcher_model_card_tabs(m); }

// A null or empty path counts as absent, and so does a path that stat fails on. A directory counts
// as present.
bool exists(const char* path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0;
}

// A new blank card where the old one was: the old file moves to ".bak"
// (replacing an older ".bak"), so a mistaken yes loses nothing.
int create_card(LauncherModel* m, int slot, bool keep_backup) {
    const char* path = launcher_model_card_path(m, slot);
    char* msg = m->memcard_message[slot];
    // Tested before the rename, so a build without a create hook leaves the old card under its own
    // name.
    if (!m->game.memcard.create) {
        lm_copy(msg, sizeof m->memcard_message[0], "Memory cards cannot be created in this build.");
        return -1;
    }
    // Stays empty when no file was moved; that later decides whether there is a card to put back
    // and which success message is shown.
    std::string bak;
    if (keep_backup && exists(path)) {
        bak = std::string(path) + ".bak";
        if (std::rename(path, bak.c_str()) != 0) {
            lm_copy(msg, sizeof m->memcard_message[0], "The old card could not be set aside; nothing was changed.");
            return -1;
        }
    }
    if (m->game.memcard.create(m->game.memcard.user, path) != 0) {
        // Moves the old card back to its own name, so that a failed create does not leave the slot
        // without it.
        if (!bak.empty()) std::rename(bak.c_str(), path);
        lm_copy(msg, sizeof m->memcard_message[0], "The memory card could not be written.");
        return -1;
    }
    m->memcard_created[slot] = 1;
    // Reads the new file back, because the block flags and the exists mark still describe the old
    // card. The created mark and the message are not touched by it.
    lm_inspect_memcard(m, slot);
    std::snprintf(msg, sizeof m->memcard_message[0], "%s",
                  bak.empty() ? "New memory card created." : "New memory card created; the old one was kept as .bak.");
    return 1;
}

}  // namespace

// Gives 0, 1 or 2, and 0 for a profile that does not have exactly two slots. Example: a tab count
// of 4 gives 2, and a memcard_slot_count of 1 then lowers that to 1; a slot count of 0 sets no
// limit.
int launcher_model_card_tabs(const LauncherModel* m) {
    if (!m || m->profile->memcard_tab_count <= 0 || m->profile->memcard_slots != 2) return 0;
    int n = m->profile->memcard_tab_count == 1 ? 1 : 2;
    if (m->memcard_slot_count > 0 && m->memcard_slot_count < n) n = m->memcard_slot_count;
    return n;
}

// Never null: a bad slot gives an empty string. Otherwise the pointer leads into the settings, so
// its text changes when launcher_model_set_card_path writes that slot.
const char* launcher_model_card_path(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return "";
    return m->settings.MemcardPath[slot];
}

void launcher_model_set_card_path(LauncherModel* m, int slot, const char* path) {
    if (!slot_ok(m, slot)) return;
    lm_copy(m->settings.MemcardPath[slot], sizeof m->settings.MemcardPath[0], path);
    // Drops an open question, since a later yes would otherwise replace the file at the new path
    // instead of the one that was asked about.
    m->memcard_confirm[slot] = 0;
    m->memcard_created[slot] = 0;
    m->memcard_message[slot][0] = '\0';
    // Has to follow the copy above, as the inspection takes the path from the settings.
    lm_inspect_memcard(m, slot);
}

// Clears the old results first, so a failed inspection cannot leave the flags of another card
// behind. Exists 1 with inspected 0 means a file is there but its contents are unknown.
void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->memcard_block_flags[slot] = 0;
    m->memcard_valid[slot] = 0;
    m->memcard_exists[slot] = exists(launcher_model_card_path(m, slot)) ? 1 : 0;
    m->memcard_inspected[slot] = 0;
    if (!m->game.memcard.inspect || !m->memcard_exists[slot]) return;
    uint16_t flags = 0;
    int32_t valid = 0;
    if (m->game.memcard.inspect(m->game.memcard.user, launcher_model_card_path(m, slot), &flags, &valid) == 0) {
        // Keeps the low 15 bits, one for each block a card can give to saves. Flags of 0x8003
        // become 0x0003, which counts as two used blocks.
        m->memcard_block_flags[slot] = uint16_t(flags & 0x7FFF);
        m->memcard_valid[slot] = valid ? 1 : 0;
        m->memcard_inspected[slot] = 1;
    }
}

// Adds up the set bits: 0x0013 has bits 0, 1 and 4, so the result is 3. A card that could not be
// inspected also gives 0, so 0 does not prove that it is blank.
int launcher_model_card_blocks_used(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    int n = 0;
    for (int b = 0; b < 15; ++b) n += (m->memcard_block_flags[slot] >> b) & 1;
    return n;
}

// Returns 1 when a card was made, 0 when a question now waits for
// launcher_model_new_memcard_confirm, and -1 when refused, with the reason in the slot's message.
int launcher_model_new_memcard(LauncherModel* m, int slot) {
    if (!slot_ok(m, slot)) return -1;
    const char* path = launcher_model_card_path(m, slot);
    if (!path[0]) {
        lm_copy(m->memcard_message[slot], sizeof m->memcard_message[0], "Choose where the memory card goes first.");
        return -1;
    }
    // Looks at the disk again, since the file may have come or gone after the last inspection.
    lm_inspect_memcard(m, slot);
    if (m->memcard_exists[slot]) {
        // Never over a file silently: the user says yes first, and the old file is kept.
        m->memcard_confirm[slot] = 1;
        int used = launcher_model_card_blocks_used(m, slot);
        // Zero covers both a blank card and a file that could not be read as one, so the other
        // wording speaks of a file and not of saves.
        if (used > 0)
            std::snprintf(m->memcard_message[slot], sizeof m->memcard_message[0],
                          "This card holds %d block%s of saves. Replace it with a blank card?", used,
                          used == 1 ? "" : "s");
        else
            lm_copy(m->memcard_message[slot], sizeof m->memcard_message[0],
                    "A file is already there. Replace it with a blank card?");
        return 0;
    }
    return create_card(m, slot, false);
}

// Works only while a question is open. The mark is cleared before the answer is acted on, so one
// question allows one replacement at most.
int launcher_model_new_memcard_confirm(LauncherModel* m, int slot, int yes) {
    if (!slot_ok(m, slot) || !m->memcard_confirm[slot]) return -1;
    m->memcard_confirm[slot] = 0;
    if (!yes) {
        lm_copy(m->memcard_message[slot], sizeof m->memcard_message[0], "The memory card was left as it was.");
        return 0;
    }
    return create_card(m, slot, true);
}

int launcher_model_new_memcard_at(LauncherModel* m, int slot, const char* path) {
    if (!slot_ok(m, slot) || !path || !*path) return -1;
    char* msg = m->memcard_message[slot];
    // A new card goes only where no file is: an existing card is never written over.
    if (exists(path)) {
        lm_copy(msg, sizeof m->memcard_message[0],
                "A file is already there; a new card never replaces it. Choose a new name.");
        return -1;
    }
    // Equal length is refused too, because the terminating zero needs a place. A path cut short in
    // the settings would name another file than the one created.
    if (std::strlen(path) >= sizeof m->settings.MemcardPath[0]) {
        lm_copy(msg, sizeof m->memcard_message[0], "That path is too long for a memory card.");
        return -1;
    }
    if (!m->game.memcard.create || m->game.memcard.create(m->game.memcard.user, path) != 0) {
        lm_copy(msg, sizeof m->memcard_message[0], "The memory card could not be written.");
        return -1;
    }
    // The slot changes only after the file was written, so a failure above keeps its previous
    // card. This call also clears the created mark and the message, which is why both are set
    // after it.
    launcher_model_set_card_path(m, slot, path);
    m->memcard_created[slot] = 1;
    lm_copy(m->memcard_message[slot], sizeof m->memcard_message[0], "New memory card created.");
    return 1;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (slot_ok(m, slot)) m->settings.MemcardEnabled[slot] = !m->settings.MemcardEnabled[slot];
}

void launcher_model_set_multitap(LauncherModel* m, int on) {
    if (!m || !m->game.multitap_offered) return;
    m->settings.Multitap = on ? 1 : 0;
    // Turning the multitap off can hide the selected player: index 3 is outside a count of 2, so
    // the selection goes back to 0.
    if (m->selected_player >= launcher_model_player_count(m)) m->selected_player = 0;
}

int launcher_model_player_count(const LauncherModel* m) {
    if (!m) return 0;
    int n = m->settings.Multitap ? 4 : 2;
    return n < m->max_players ? n : m->max_players;
}

// A negative index selects player 0, while one past the count changes nothing: 9 is lowered to 7,
// which is still not below 4.
void launcher_model_select_player(LauncherModel* m, int player) {
    if (!m) return;
    if (player < 0) player = 0;
    if (player > 7) player = 7;
    if (player < launcher_model_player_count(m)) m->selected_player = player;
}

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    // Without a verify hook these values stand, so whatever BIOS is set counts as usable.
    m->bios_ok = 1;
    m->bios_needs_build = m->bios_rejected = 0;
    m->bios_message[0] = '\0';
    if (!m->game.bios_verify) {
        lm_copy(m->bios_message, sizeof m->bios_message,
                m->settings.BiosPath[0] ? m->settings.BiosPath : "Built-in BIOS");
        return;
    }
    // The built-in BIOS is asked about too: it may be missing beside the program.
    char msg[256] = "";
    const int verdict = m->game.bios_verify(m->game.bios_user, m->settings.BiosPath, msg, sizeof msg);
    // Verdict 1 means ready and 2 means it must be built first; with any other value both marks
    // are 0.
    m->bios_ok = verdict == 1;
    m->bios_needs_build = verdict == 2;
    // Ends the text even if the hook filled the whole buffer.
    msg[sizeof msg - 1] = '\0';
    lm_copy(m->bios_message, sizeof m->bios_message,
            msg[0] ? msg : (m->bios_ok ? "BIOS ready" : "This BIOS cannot be used."));
}

void launcher_model_set_bios(LauncherModel* m, const char* path) {
    if (!m) return;
    lm_copy(m->settings.BiosPath, sizeof m->settings.BiosPath, path);
    // Set as given: no earlier choice waits to come back.
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
}
