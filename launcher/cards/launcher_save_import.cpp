// Native save import for the PlayStation: a save from another memory card
// image is checked on a worker, listed in the "Import save?" dialog, and
// copied into the chosen card slot; the slot's previous file stays as ".bak".
#include "launcher/cards/launcher_save_import.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/cards/card_image.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

// The frame loop's save import while it runs; null before and after.
SaveImportState* s_save_import = nullptr;

namespace {

using card_image::read_file;
constexpr size_t kCardBytes = card_image::kCardBytes;

// What the worker's check and import share with the frame loop, by card slot. State 0 means
// nothing checked yet, 1 a refused file, 2 a list of saves ready to choose from, and 3 a finished
// import.
struct CardHooksState {
    std::mutex mutex;
    std::string dest[2];
    std::string chosen[2];
    std::vector<VantroLauncherCSaveEntry> saves[2];
    int state[2] = {0, 0};
    std::string message[2];
    std::string source_bytes[2];
    std::string error;
};
CardHooksState s_cards;
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc", "*.srm"};

// The path and message are copied into the record, but the saves pointer leads into s_cards and
// holds only until the next check of that slot rebuilds the list.
int hook_get(void*, int index, VantroLauncherCSaveImportRecord* out) {
    if (index < 0 || index > 1 || !out) return 0;
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    std::memset(out, 0, sizeof *out);
    out->available = 1;
    out->state = s_cards.state[index];
    std::snprintf(out->path, sizeof out->path, "%s", s_cards.chosen[index].c_str());
    std::snprintf(out->message, sizeof out->message, "%s", s_cards.message[index].c_str());
    out->save_count = int32_t(s_cards.saves[index].size());
    out->saves = s_cards.saves[index].data();
    out->patterns = kCardPatterns;
    out->pattern_count = 4;
    out->description = "Memory card image (.mcd .mcr .mc .srm)";
    return 1;
}

// Reads and parses the file before taking the lock, so hook_get does not wait for the disk.
// Returns 1 with the saves listed, or 0 with the reason stored.
int hook_check(void*, int index, const char* path) {
    std::string bytes;
    std::vector<CardSave> found;
    std::string why = read_file(path, &bytes, kCardBytes) ? card_list_saves(bytes, &found) : "The file cannot be read.";
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    // Stored for a refused file as well; launcher_model_save_import_confirm compares this path
    // with the one the user asked for.
    s_cards.chosen[index] = path;
    // Emptied before the result is known, so a refused file does not offer the saves of the one
    // before it.
    s_cards.saves[index].clear();
    if (why.empty() && found.empty()) why = "That card holds no saves.";
    if (!why.empty()) {
        s_cards.state[index] = 1;
        s_cards.message[index] = why;
        s_cards.error = why;
        return 0;
    }
    for (const CardSave& c : found) {
        VantroLauncherCSaveEntry e{};
        // The directory slot serves as the id and comes back to hook_import as the entry to copy.
        e.id = c.first;
        e.enabled = 1;
        std::snprintf(e.label, sizeof e.label, "%s", c.name);
        std::snprintf(e.description, sizeof e.description, "%d block%s", c.blocks, c.blocks == 1 ? "" : "s");
        s_cards.saves[index].push_back(e);
    }
    // The import copies from these bytes and does not read the file again, so a later change to
    // the file cannot make the chosen id mean another save.
    s_cards.source_bytes[index] = bytes;
    s_cards.state[index] = 2;
    s_cards.message[index].clear();
    return 1;
}

int hook_import(void*, int index, int entry) {
    std::string source, dest;
    {
        // Holds the lock only to copy the input; the card is written without it.
        std::lock_guard<std::mutex> lock(s_cards.mutex);
        source = s_cards.source_bytes[index];
        dest = s_cards.dest[index];
    }
    const std::string why =
        dest.empty() ? "This slot has no card file." : card_import_save(source, entry, dest.c_str());
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    // The state stays as it was, normally 2, so the list is still there for another try.
    if (!why.empty()) {
        s_cards.error = why;
        return 0;
    }
    s_cards.state[index] = 3;
    return 1;
}

const char* hook_error(void*) { return s_cards.error.c_str(); }

const VantroLauncherCSaveImportHooks kHooks = {nullptr, hook_get, hook_check, hook_import, hook_error};

}  // namespace

// Returns an empty text on success, otherwise the reason. Saves are added to the end of the
// caller's list, which is not cleared here.
std::string card_list_saves(const std::string& card, std::vector<CardSave>* out) {
    if (!card_image::has_magic(card)) return "That is not a memory card image.";
    for (const card_image::Save& v : card_image::saves(card)) {
        CardSave c{};
        c.first = v.first;
        c.blocks = int(v.blocks.size());
        // Stops at 20 characters; the zeroed 21-byte array then still ends in a zero. Bytes
        // outside printable ASCII become '?'.
        for (size_t i = 0; i < 20 && i < v.file_name.size(); ++i) {
            const char ch = v.file_name[i];
            c.name[i] = ch >= 0x20 && ch < 0x7F ? ch : '?';
        }
        out->push_back(c);
    }
    return "";
}

std::string card_import_save(const std::string& source, int first, const char* dest_path) {
    if (!card_image::has_magic(source)) return "The chosen file is not a memory card image.";
    std::string card;
    const bool had = read_file(dest_path, &card, kCardBytes);
    if (!had) {
        // Tells a missing card from a bad one: if the file opens although it could not be read as
        // a card, the import stops instead of putting a blank card in its place.
        if (std::FILE* f = plat_file_fopen_read(dest_path)) {
            std::fclose(f);
            return "The card in this slot cannot be read.";
        }
        card = card_image::formatted();
    } else if (!card_image::has_magic(card)) {
        return "The card in this slot is not a formatted memory card.";
    }
    // Kept for the backup, because copy_save changes the card in memory.
    const std::string before = card;
    // A save of the same name on the destination is replaced.
    const std::string why = card_image::copy_save(source, first, &card, true);
    if (!why.empty()) {
        // A search limited to position 0 is a "starts with" test. These texts must match those of
        // card_image::copy_save, or its own wording is shown unchanged.
        if (why.rfind("The card it goes to has no room", 0) == 0)
            return "The card in this slot has no room for that save.";
        return why == "That save is no longer on the card." ? "That save is no longer on the chosen card." : why;
    }
    // The previous card survives beside the new one.
    if (had) {
        const std::string bak = std::string(dest_path) + ".bak";
        // The backup is written first, so if it fails the slot's card has not been touched.
        if (!vantro_atomic_file_store(bak.c_str(), before.data(), before.size()))
            return "The previous card could not be kept as .bak; nothing was changed.";
    }
    if (!vantro_atomic_file_store(dest_path, card.data(), card.size())) return "The card could not be written.";
    return "";
}

// One job serves both steps: a check uses the path, while an import ignores it and uses the entry.
int SaveImportState::run(void* ctx, const char* path) {
    auto* s = static_cast<SaveImportState*>(ctx);
    if (!s->hooks) return 0;
    return s->import ? s->hooks->import(s->hooks->user, s->source, s->entry)
                     : s->hooks->check(s->hooks->user, s->source, path);
}

const char* SaveImportState::error(void* ctx) {
    auto* s = static_cast<SaveImportState*>(ctx);
    const char* e = s->hooks && s->hooks->error ? s->hooks->error(s->hooks->user) : nullptr;
    return e && *e ? e : "The save operation failed.";
}

// Copies both card paths on each call, so that the import reads them under the lock and not from
// the model while the user may be editing it.
const VantroLauncherCSaveImportHooks* launcher_card_save_import_hooks(LauncherModel* m) {
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    for (int i = 0; i < 2; ++i) s_cards.dest[i] = m ? launcher_model_card_path(m, i) : "";
    return &kHooks;
}

int launcher_model_save_import_get(LauncherModel* m, int index, VantroLauncherCSaveImportRecord* out) {
    const VantroLauncherCSaveImportHooks* h = launcher_card_save_import_hooks(m);
    if (!m || index < 0 || index >= launcher_model_card_tabs(m) || !h->get(h->user, index, out)) return 0;
    // A negative count, or a count without a list, is turned down so callers can loop over the
    // saves without further tests.
    return out->save_count >= 0 && (out->save_count == 0 || out->saves);
}

// Only files a request: 1 asks for a check, and confirm later sets 2 for the import. Nothing is
// accepted while a request waits or a job runs.
void launcher_model_save_import_preview(LauncherModel* m, int index, const char* path) {
    if (!m || m->save_import_request || m->job_running || index < 0 || index > 1) return;
    if (!path || std::strlen(path) >= sizeof m->save_import_path) {
        lm_copy(m->save_import_message, sizeof m->save_import_message, "The save path is too long.");
        return;
    }
    lm_copy(m->save_import_path, sizeof m->save_import_path, path);
    m->save_import_source = index;
    // Ids are directory slots from 1 up, so 0 means that no save is chosen.
    m->save_import_chosen[index] = 0;
    // An empty path turns this off, and the finished check then opens no dialog.
    m->save_import_scroll = path[0] != '\0';
    m->save_import_message[0] = '\0';
    m->save_import_request = 1;
}

void launcher_model_save_import_select_file(LauncherModel* m, int index, int id) {
    if (m && index >= 0 && index < 2) m->save_import_chosen[index] = id;
}

// The record must be a finished check of the very path being previewed, and the chosen id must
// still be listed and enabled; otherwise no import is requested.
int launcher_model_save_import_confirm(LauncherModel* m) {
    VantroLauncherCSaveImportRecord r;
    if (!m || !launcher_model_save_import_get(m, m->save_import_source, &r) || r.state != 2 ||
        std::strcmp(r.path, m->save_import_path))
        return 0;
    const int id = m->save_import_chosen[m->save_import_source];
    for (int i = 0; i < r.save_count; ++i)
        if (r.saves[i].id == id && r.saves[i].enabled) {
            m->save_import_entry = id;
            m->save_import_request = 2;
            m->save_import_scroll = 1;
            return 1;
        }
    return 0;
}

void launcher_model_save_import_cancel(LauncherModel* m) {
    if (m) m->save_import_dialog = 0;
}

void launcher_model_save_import_finished(LauncherModel* m, int index, int ok) {
    VantroLauncherCSaveImportRecord r;
    if (!m || !ok || !launcher_model_save_import_get(m, index, &r)) return;
    if (r.state == 3) {
        // The import changed the file, so the block flags shown for the slot are out of date.
        lm_inspect_memcard(m, index);
        lm_copy(m->memcard_message[index], sizeof m->memcard_message[0],
                "Save imported; the card before it was kept as .bak.");
        m->save_import_scroll = 0;
        return;
    }
    if (r.state != 2) return;
    int enabled = 0, only = 0;
    for (int i = 0; i < r.save_count; ++i)
        if (r.saves[i].enabled) ++enabled, only = r.saves[i].id;
    // A lone save is chosen for the user: id 3 by itself sets 3. With two or more the choice stays
    // as it was and the user picks.
    if (enabled == 1) m->save_import_chosen[index] = only;
    if (m->save_import_scroll) m->save_import_dialog = 1;
}
