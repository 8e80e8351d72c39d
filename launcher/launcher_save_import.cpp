// Native save import for the PlayStation: a save from another memory card
// image is checked on a worker, listed in the "Import save?" dialog, and
// copied into the chosen card slot; the slot's previous file stays as ".bak".
#include "launcher_save_import.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "vantro_atomic_file.h"

namespace {

constexpr size_t kCardBytes = 131072, kFrame = 128, kBlock = 8192;

uint8_t& at(std::string& card, size_t i) { return reinterpret_cast<uint8_t&>(card[i]); }
uint8_t get(const std::string& card, size_t i) { return static_cast<uint8_t>(card[i]); }

void checksum(std::string& card, int frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= get(card, frame * kFrame + i);
    at(card, frame * kFrame + kFrame - 1) = x;
}

std::string formatted_card() {
    std::string c(kCardBytes, '\0');
    c[0] = 'M', c[1] = 'C';
    checksum(c, 0);
    for (int f = 1; f < 16; ++f) {
        at(c, f * kFrame) = 0xA0;
        at(c, f * kFrame + 8) = at(c, f * kFrame + 9) = 0xFF;
        checksum(c, f);
    }
    for (int f = 16; f < 36; ++f) {
        for (int i = 0; i < 4; ++i) at(c, f * kFrame + i) = 0xFF;
        at(c, f * kFrame + 8) = at(c, f * kFrame + 9) = 0xFF;
        checksum(c, f);
    }
    std::memcpy(&c[63 * kFrame], &c[0], kFrame);
    return c;
}

bool read_file(const char* path, std::string* out, size_t cap) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const std::streamoff n = f.tellg();
    if (n < 0 || size_t(n) > cap) return false;
    f.seekg(0);
    out->assign(size_t(n), '\0');
    return bool(f.read(out->data(), n));
}

// The chain of directory slots (1..15) of the save starting at first; empty when broken.
std::vector<int> chain(const std::string& card, int first) {
    std::vector<int> slots;
    for (int s = first; s >= 1 && s <= 15 && slots.size() < 15;) {
        for (int seen : slots)
            if (seen == s) return {};
        slots.push_back(s);
        const uint16_t next = uint16_t(get(card, s * kFrame + 8) | get(card, s * kFrame + 9) << 8);
        if (next == 0xFFFF) return slots;
        s = next + 1;
    }
    return {};
}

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

int hook_check(void*, int index, const char* path) {
    std::string bytes;
    std::vector<CardSave> found;
    std::string why = read_file(path, &bytes, kCardBytes) ? card_list_saves(bytes, &found) : "The file cannot be read.";
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    s_cards.chosen[index] = path;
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
        e.id = c.first;
        e.enabled = 1;
        std::snprintf(e.label, sizeof e.label, "%s", c.name);
        std::snprintf(e.description, sizeof e.description, "%d block%s", c.blocks, c.blocks == 1 ? "" : "s");
        s_cards.saves[index].push_back(e);
    }
    s_cards.source_bytes[index] = bytes;
    s_cards.state[index] = 2;
    s_cards.message[index].clear();
    return 1;
}

int hook_import(void*, int index, int entry) {
    std::string source, dest;
    {
        std::lock_guard<std::mutex> lock(s_cards.mutex);
        source = s_cards.source_bytes[index];
        dest = s_cards.dest[index];
    }
    const std::string why = dest.empty() ? "This slot has no card file." : card_import_save(source, entry, dest.c_str());
    std::lock_guard<std::mutex> lock(s_cards.mutex);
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

std::string card_list_saves(const std::string& card, std::vector<CardSave>* out) {
    if (card.size() != kCardBytes || card[0] != 'M' || card[1] != 'C') return "That is not a memory card image.";
    for (int s = 1; s <= 15; ++s) {
        if (get(card, s * kFrame) != 0x51) continue;
        const std::vector<int> slots = chain(card, s);
        if (slots.empty()) continue;
        CardSave c{};
        c.first = s;
        c.blocks = int(slots.size());
        for (int i = 0; i < 20; ++i) {
            const char ch = card[s * kFrame + 10 + i];
            c.name[i] = ch >= 0x20 && ch < 0x7F ? ch : (ch ? '?' : '\0');
            if (!ch) break;
        }
        out->push_back(c);
    }
    return "";
}

std::string card_import_save(const std::string& source, int first, const char* dest_path) {
    std::vector<CardSave> saves;
    if (!card_list_saves(source, &saves).empty()) return "The chosen file is not a memory card image.";
    const std::vector<int> from = chain(source, first);
    if (from.empty() || get(source, first * kFrame) != 0x51) return "That save is no longer on the chosen card.";
    std::string card;
    const bool had = read_file(dest_path, &card, kCardBytes);
    if (!had) {
        if (std::FILE* f = std::fopen(dest_path, "rb")) {
            std::fclose(f);
            return "The card in this slot cannot be read.";
        }
        card = formatted_card();
    } else if (card.size() != kCardBytes || card[0] != 'M' || card[1] != 'C') {
        return "The card in this slot is not a formatted memory card.";
    }
    const std::string before = card;
    // A save of the same name on the destination is replaced.
    const char* name = &source[first * kFrame + 10];
    for (int s = 1; s <= 15; ++s)
        if (get(card, s * kFrame) == 0x51 && !std::strncmp(&card[s * kFrame + 10], name, 20))
            for (int slot : chain(card, s)) {
                std::memset(&card[slot * kFrame], 0, kFrame);
                at(card, slot * kFrame) = 0xA0;
                at(card, slot * kFrame + 8) = at(card, slot * kFrame + 9) = 0xFF;
                checksum(card, slot);
            }
    std::vector<int> free_slots;
    for (int s = 1; s <= 15 && free_slots.size() < from.size(); ++s)
        if ((get(card, s * kFrame) & 0xF0) == 0xA0) free_slots.push_back(s);
    if (free_slots.size() < from.size()) return "The card in this slot has no room for that save.";
    for (size_t i = 0; i < from.size(); ++i) {
        const int src = from[i], dst = free_slots[i];
        std::memcpy(&card[dst * kFrame], &source[src * kFrame], kFrame);
        const uint16_t next = i + 1 < from.size() ? uint16_t(free_slots[i + 1] - 1) : 0xFFFF;
        at(card, dst * kFrame + 8) = uint8_t(next & 0xFF);
        at(card, dst * kFrame + 9) = uint8_t(next >> 8);
        checksum(card, dst);
        std::memcpy(&card[dst * kBlock], &source[src * kBlock], kBlock);
    }
    // The previous card survives beside the new one.
    if (had) {
        const std::string bak = std::string(dest_path) + ".bak";
        if (!vantro_atomic_file_store(bak.c_str(), before.data(), before.size()))
            return "The previous card could not be kept as .bak; nothing was changed.";
    }
    if (!vantro_atomic_file_store(dest_path, card.data(), card.size())) return "The card could not be written.";
    return "";
}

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

bool launcher_jobs_busy(void) {
    return (s_launch_commit && s_launch_commit->busy) || (s_save_import && s_save_import->job.busy);
}

const VantroLauncherCSaveImportHooks* launcher_card_save_import_hooks(LauncherModel* m) {
    std::lock_guard<std::mutex> lock(s_cards.mutex);
    for (int i = 0; i < 2; ++i) s_cards.dest[i] = m ? launcher_model_card_path(m, i) : "";
    return &kHooks;
}

int launcher_model_save_import_get(LauncherModel* m, int index, VantroLauncherCSaveImportRecord* out) {
    const VantroLauncherCSaveImportHooks* h = launcher_card_save_import_hooks(m);
    if (!m || index < 0 || index >= launcher_model_card_tabs(m) || !h->get(h->user, index, out)) return 0;
    return out->save_count >= 0 && (out->save_count == 0 || out->saves);
}

void launcher_model_save_import_preview(LauncherModel* m, int index, const char* path) {
    if (!m || m->save_import_request || m->job_running || index < 0 || index > 1) return;
    if (!path || std::strlen(path) >= sizeof m->save_import_path) {
        lm_copy(m->save_import_message, sizeof m->save_import_message, "The save path is too long.");
        return;
    }
    lm_copy(m->save_import_path, sizeof m->save_import_path, path);
    m->save_import_source = index;
    m->save_import_chosen[index] = 0;
    m->save_import_scroll = path[0] != '\0';
    m->save_import_message[0] = '\0';
    m->save_import_request = 1;
}

void launcher_model_save_import_select_file(LauncherModel* m, int index, int id) {
    if (m && index >= 0 && index < 2) m->save_import_chosen[index] = id;
}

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
    if (enabled == 1) m->save_import_chosen[index] = only;
    if (m->save_import_scroll) m->save_import_dialog = 1;
}
