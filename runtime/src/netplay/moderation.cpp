#include "netplay/moderation.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/text.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file_stream.h"

namespace {

constexpr int kMaxEntries = 512;
constexpr size_t kMaxId = 39;
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxLine = 511;
constexpr size_t kMaxPath = 1023;

constexpr const char* kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct ModerationEntry {
    std::string account_id;
    std::string label;
    int level = 0;
};

struct ModerationList {
    ModerationEntry entries[kMaxEntries];
    int count = 0;
    bool loaded = false;
    std::string path;
};
ModerationList s_list;

// Leading blanks only; a stray line end is left at the front of a name.
std::string trim(const std::string& s) { return text_trim_right(text_trim_left(s, " \t"), kTextBlank); }

int find(const char* id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < s_list.count; ++i)
        if (s_list.entries[i].account_id == id) return i;
    return -1;
}

void read_file(std::istream& in) {
    int level = 0;  // no section yet
    std::string raw;
    while (s_list.count < kMaxEntries && std::getline(in, raw)) {
        if (raw.size() > kMaxLine) raw.resize(kMaxLine);
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            level = line == "[ignored]" ? VANTRO_MODERATION_IGNORED
                : line == "[blocked]"   ? VANTRO_MODERATION_BLOCKED
                                        : 0;
            continue;
        }
        if (!level) continue;
        const size_t eq = line.find('=');
        const std::string id = trim(line.substr(0, eq));
        std::string label = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        if (id.empty() || id.size() > kMaxId) continue;
        if (label.size() > kMaxLabel) label.resize(kMaxLabel);
        s_list.entries[s_list.count++] = ModerationEntry{id, label, level};
    }
}

void put_section(std::string& out, int level, const char* name) {
    bool any = false;
    for (int i = 0; i < s_list.count; ++i) {
        const ModerationEntry& e = s_list.entries[i];
        if (e.level != level) continue;
        if (!any) out += std::string("\n[") + name + "]\n", any = true;
        out += e.account_id + " = " + e.label + "\n";
    }
}

void copy_out(const std::string& s, char* buf, size_t size) {
    if (buf && size) std::snprintf(buf, size, "%s", s.c_str());
}

}  // namespace

extern "C" {

void vantro_moderation_load(const char* folder) {
    s_list.count = 0;
    s_list.loaded = true;
    s_list.path = std::string(folder && *folder ? folder : ".") + "/moderation.ini";
    if (s_list.path.size() > kMaxPath) s_list.path.resize(kMaxPath);
    std::ifstream in = plat_file_ifstream(s_list.path, std::ios::binary);
    if (in) read_file(in);
}

int vantro_moderation_save(void) {
    if (!s_list.loaded) return -1;
    std::string out = kHeader;
    put_section(out, VANTRO_MODERATION_IGNORED, "ignored");
    put_section(out, VANTRO_MODERATION_BLOCKED, "blocked");
    // Replaced in one step: a crash during the save leaves the old list whole.
    return vantro_atomic_file_store(s_list.path.c_str(), out.data(), out.size()) ? 0 : -1;
}

int vantro_moderation_level(const char* id) {
    const int i = find(id);
    return i < 0 ? 0 : s_list.entries[i].level;
}

int vantro_moderation_is_ignored(const char* id) { return find(id) >= 0 ? 1 : 0; }
int vantro_moderation_is_blocked(const char* id) { return vantro_moderation_level(id) == VANTRO_MODERATION_BLOCKED; }

void vantro_moderation_set(const char* id, const char* label, int level) {
    if (!id || !*id) return;
    int i = find(id);
    if (level) {
        if (i < 0) {
            if (s_list.count >= kMaxEntries) return;
            i = s_list.count++;
            s_list.entries[i] = ModerationEntry{std::string(id).substr(0, kMaxId), std::string(), 0};
        }
        if (label && *label) s_list.entries[i].label = std::string(label).substr(0, kMaxLabel);
        s_list.entries[i].level = level;
    } else {
        if (i < 0) return;
        s_list.entries[i] = s_list.entries[--s_list.count];
    }
    vantro_moderation_save();
}

int vantro_moderation_count(void) { return s_list.count; }

int vantro_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level) {
    if (index < 0 || index >= s_list.count) return 0;
    const ModerationEntry& e = s_list.entries[index];
    copy_out(e.account_id, id, id_size);
    copy_out(e.label, label, label_size);
    if (level) *level = e.level;
    return 1;
}

size_t vantro_moderation_blocked_list(char* buf, size_t size) {
    std::string all;
    size_t written = 0;
    bool full = !buf || !size;
    if (!full) buf[0] = '\0';
    for (int i = 0; i < s_list.count; ++i) {
        const ModerationEntry& e = s_list.entries[i];
        if (e.level != VANTRO_MODERATION_BLOCKED) continue;
        const std::string piece = (all.empty() ? "" : ";") + e.account_id;
        all += piece;
        if (full) continue;
        if (written + piece.size() + 1 > size) {
            full = true;  // nothing after an id that does not fit
            continue;
        }
        std::memcpy(buf + written, piece.data(), piece.size());
        written += piece.size();
        buf[written] = '\0';
    }
    return all.size();
}

}  // extern "C"
