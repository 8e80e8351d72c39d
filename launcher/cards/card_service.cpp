/*
 * Keeps two memory cards open for editing and serves them through a table of functions. Each slot
 * holds the file's bytes as last read or written and a draft; edits change the draft, and a save
 * writes it out once the earlier bytes are in both backup folders. Commands go through run(),
 * which throws on failure, and svc_command() turns that into a text and a zero. A caller takes a
 * snapshot, picks a save by its list index and sends the revision back, so an index from an
 * outdated list is refused.
 */
#include "launcher/cards/card_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/cards/card_image.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

namespace {

using card_image::kCardBytes;

struct Slot {
    std::string path, reason, message;
    std::string disk;   // the file as last read or written
    std::string draft;  // what the user edits
    bool loaded = false, writable = false;
    uint64_t revision = 1;
    // What the snapshot points into, rebuilt by snapshot().
    std::vector<card_image::Save> saves;
    std::vector<CardSaveEntry> entries;
    CardSnapshot snap{};
};

struct Service {
    Slot slots[2];
    std::string backup[2];
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Serves to name a backup, not to prove equality, which backup_into() settles by comparing bytes.
// The product wraps at 64 bits. Other arithmetic would give other names, and copies already on
// disk would no longer be found for reuse.
uint64_t digest(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

bool writable_in_place(const std::string& path) {
    // A file marked read-only stays so even for a user allowed to write it anyway.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & 0222) || ::access(path.c_str(), W_OK) != 0) return false;
    // The crash-safe writer replaces the file from beside it.
    const fs::path parent = fs::path(path).parent_path();
    return ::access(parent.empty() ? "." : parent.c_str(), W_OK) == 0;
}

// The checks that can refuse a file come before the first write to s, so a refused file leaves the
// slot as it was. A card with a damaged directory still opens: the reason goes into message, and
// need_editable() then blocks edits and saves.
void open_card(Slot& s, const std::string& path) {
    if (path.empty()) throw Failure("No card file given.");
    std::string bytes;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw Failure("The card file does not exist: " + path);
    if (fs::file_size(path, ec) != kCardBytes || !card_image::read_file(path.c_str(), &bytes, kCardBytes))
        throw Failure("Not a 128 KiB memory card image: " + path);
    s.path = path;
    s.disk = bytes;
    s.draft = bytes;
    s.loaded = true;
    s.reason.clear();
    s.writable = writable_in_place(path);
    const std::string why = card_image::check_structure(bytes);
    s.message = why;
    ++s.revision;
}

Slot& slot_of(Service& sv, int i) {
    if (i < 0 || i > 1) throw Failure("There is no card slot " + std::to_string(i + 1) + ".");
    return sv.slots[i];
}

// The revision matters only when a request names a save by list index. Callers that do not depend
// on a list pass false, and the number they give is then ignored.
void need_editable(const Slot& s, uint64_t revision, bool check_revision) {
    if (!s.loaded) throw Failure("No card is open in this slot.");
    if (!card_image::check_structure(s.draft).empty()) throw Failure("This card has errors; it cannot be edited.");
    if (check_revision && revision != s.revision) throw Failure("Save selection changed; select it again");
}

// The directory slot of the save at a list index.
int save_first(const Slot& s, uint64_t index) {
    // svc_snapshot() lists the draft with the same call, so index k here is its entry k as long as
    // the revision still matches. That check has to come before this one.
    const std::vector<card_image::Save> listed = card_image::saves(s.draft);
    if (index >= listed.size()) throw Failure("That save is no longer on the card.");
    return listed[index].first;
}

// The change is already in the draft when this runs, being made while the argument is evaluated. A
// text means card_image left the draft alone, so the revision moves on only after a successful
// edit.
void edit(Slot& s, const std::string& why) {
    if (!why.empty()) throw Failure(why);
    ++s.revision;
}

// A copy of bytes in folder under a name made from their digest; an existing
// copy of the same name is read back and reused when it holds the same bytes.
void backup_into(const std::string& folder, const std::string& stem, const std::string& bytes) {
    char name[64];
    // Leading zeroes keep the suffix at 21 characters, well inside the buffer. Equal bytes under
    // the same stem give the same name, so repeated saves of the same content add no second copy.
    std::snprintf(name, sizeof name, "-%016llx.mcd", static_cast<unsigned long long>(digest(bytes)));
    const std::string path = (fs::path(folder) / (stem + name)).string();
    std::string there;
    if (card_image::read_file(path.c_str(), &there, kCardBytes) && there == bytes) return;
    if (!vantro_atomic_file_store(path.c_str(), bytes.data(), bytes.size()) ||
        !card_image::read_file(path.c_str(), &there, kCardBytes) || there != bytes)
        throw Failure("The backup in " + folder + " could not be written and verified; the card was not saved.");
}

// The order is checks, then both backups, then the card. A failed backup throws before the card
// file is touched, and the slot's fields change only after the written file reads back equal to
// the draft.
void save(Service& sv, Slot& s, const std::string& target, bool as_new) {
    need_editable(s, s.revision, false);
    if (sv.backup[0].empty() || sv.backup[1].empty())
        throw Failure("Choose both backup folders (Backup locations) before saving a card.");
    const std::string why = card_image::check_structure(s.draft);
    if (!why.empty()) throw Failure("The draft failed its check: " + why);
    if (as_new) {
        std::error_code ec;
        if (target.empty()) throw Failure("No file given to save the card as.");
        if (fs::exists(target, ec)) throw Failure("Save As never replaces a file: " + target + " exists.");
    } else if (!s.writable) {
        throw Failure("Disk file is read-only: use Save Card As.");
    }
    // The file the draft replaces, kept twice, before anything is written.
    const std::string stem = fs::path(s.path).stem().string().empty() ? "card" : fs::path(s.path).stem().string();
    for (const std::string& folder : sv.backup) backup_into(folder, stem, s.disk);
    const std::string out = as_new ? target : s.path;
    const int ok = as_new ? vantro_atomic_file_create(out.c_str(), s.draft.data(), s.draft.size())
                          : vantro_atomic_file_store(out.c_str(), s.draft.data(), s.draft.size());
    std::string back;
    if (!ok || !card_image::read_file(out.c_str(), &back, kCardBytes) || back != s.draft)
        throw Failure("The card could not be written to " + out + ".");
    // After Save As the slot follows the new file, so a later plain save goes there. With disk
    // equal to the draft, the next snapshot is no longer dirty.
    s.path = out;
    s.disk = s.draft;
    s.writable = writable_in_place(out);
    ++s.revision;
}

void set_backup(Service& sv, int index, const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) throw Failure("Not a folder: " + folder);
    // Links and dot parts are resolved before the comparison, so /a/b and /a/./b count as one
    // folder. The index must be 0 or 1 for 1 - index to reach the other entry.
    const fs::path mine = fs::weakly_canonical(folder, ec);
    const fs::path other = sv.backup[1 - index].empty() ? fs::path() : fs::weakly_canonical(sv.backup[1 - index], ec);
    if (!other.empty() && mine == other) throw Failure("The two backup folders must be different folders.");
    if (::access(mine.c_str(), W_OK) != 0) throw Failure("The backup folder cannot be written: " + folder);
    sv.backup[index] = mine.string();
}

void run(Service& sv, const CardRequest& r) {
    const std::string path = r.path ? r.path : "";
    switch (r.op) {
    case CARD_OP_OPEN: {
        Slot fresh;
        // Carries the count on: a slot at revision 5 is at 6 after opening. Starting again at 1
        // would let a number from an old list match the new card.
        fresh.revision = slot_of(sv, r.slot).revision;
        open_card(fresh, path);
        Slot& s = slot_of(sv, r.slot);
        s.path = fresh.path, s.disk = fresh.disk, s.draft = fresh.draft, s.loaded = true, s.reason.clear();
        s.writable = fresh.writable, s.message = fresh.message, s.revision = fresh.revision;
        return;
    }
    case CARD_OP_DISCARD: {
        Slot& s = slot_of(sv, r.slot);
        if (!s.loaded) throw Failure("No card is open in this slot.");
        open_card(s, s.path);
        return;
    }
    case CARD_OP_COPY: {
        Slot& from = slot_of(sv, r.slot);
        Slot& to = slot_of(sv, r.target);
        if (r.slot == r.target) throw Failure("A save is copied to the other card.");
        // Only the source is held to the caller's revision, because r.value is an index into its
        // list; in the target, copy_save() finds free blocks by itself.
        need_editable(from, r.revision, true);
        need_editable(to, to.revision, false);
        edit(to, card_image::copy_save(from.draft, save_first(from, r.value), &to.draft, false));
        return;
    }
    case CARD_OP_DELETE: {
        Slot& s = slot_of(sv, r.slot);
        need_editable(s, r.revision, true);
        edit(s, card_image::delete_save(&s.draft, save_first(s, r.value)));
        return;
    }
    case CARD_OP_IMPORT: {
        Slot& s = slot_of(sv, r.slot);
        need_editable(s, s.revision, false);
        std::string file;
        // The cap is the largest single save, 128 + 15 * 8192 = 123008 bytes.
        if (!card_image::read_file(path.c_str(), &file, card_image::kFrame + 15 * card_image::kBlock))
            throw Failure("That file cannot be read as a single PS1 save: " + path);
        edit(s, card_image::import_single(file, &s.draft));
        return;
    }
    case CARD_OP_EXPORT: {
        Slot& s = slot_of(sv, r.slot);
        need_editable(s, r.revision, true);
        std::string file;
        // Exports from the draft, so edits not yet saved are included. Nothing on the card
        // changes, and the revision stays.
        const std::string why = card_image::export_single(s.draft, save_first(s, r.value), &file);
        if (!why.empty()) throw Failure(why);
        if (path.empty() || !vantro_atomic_file_store(path.c_str(), file.data(), file.size()))
            throw Failure("The save could not be written to " + path + ".");
        return;
    }
    case CARD_OP_SAVE: save(sv, slot_of(sv, r.slot), "", false); return;
    case CARD_OP_SAVE_AS: save(sv, slot_of(sv, r.slot), path, true); return;
    case CARD_OP_BACKUP_PRIMARY: set_backup(sv, 0, path); return;
    case CARD_OP_BACKUP_SECONDARY: set_backup(sv, 1, path); return;
    default: throw Failure("Unknown card request " + std::to_string(r.op) + ".");
    }
}

// Gives null when memory runs out; the snapshot, command and backup folder calls test for that.
void* svc_create(void) { return new (std::nothrow) Service; }
void svc_destroy(void* p) { delete static_cast<Service*>(p); }

// Rebuilds the view from the draft on each call. The result points into the slot, so its strings
// and list must not be used after the next snapshot or a command that changes this slot.
const CardSnapshot* svc_snapshot(void* p, int32_t i) {
    if (!p || i < 0 || i > 1) return nullptr;
    Slot& s = static_cast<Service*>(p)->slots[i];
    s.saves = s.loaded ? card_image::saves(s.draft) : std::vector<card_image::Save>{};
    // Sized in one step, after the saves list is complete: the entries point at strings inside
    // that list, and growing it later could move them.
    s.entries.assign(s.saves.size(), CardSaveEntry{});
    for (size_t k = 0; k < s.saves.size(); ++k) {
        const card_image::Save& v = s.saves[k];
        CardSaveEntry& e = s.entries[k];
        e.file_name = v.file_name.c_str(), e.title = v.title.c_str(), e.region = v.region.c_str();
        e.game_id = v.game_id.c_str(), e.raw_title = v.raw_title.c_str();
        e.size = v.size, e.block_count = uint32_t(v.blocks.size()), e.icon_frame_count = uint32_t(v.icon_frames);
        std::memcpy(e.icons, v.icons, sizeof e.icons);
    }
    CardSnapshot& n = s.snap;
    n = CardSnapshot{};
    n.path = s.path.c_str();
    n.reason = s.reason.c_str();
    n.message = s.message.c_str();
    n.loaded = s.loaded;
    n.formatted = s.loaded && card_image::has_magic(s.draft);
    n.structure_ok = s.loaded && card_image::check_structure(s.draft).empty();
    n.writable = s.loaded && s.writable;
    n.dirty = s.loaded && !card_image::same_saves(s.draft, s.disk);
    n.used_mask = card_image::used_mask(s.draft);
    int used = 0;
    for (int b = 0; b < 15; ++b) used += (n.used_mask >> b) & 1;
    // Three blocks in use leave 12. Blocks of a broken chain count as used, so this can be lower
    // than the listed saves suggest.
    n.free_blocks = s.loaded ? 15 - used : 0;
    n.revision = s.revision;
    n.save_count = s.entries.size();
    n.saves = s.entries.data();
    return &n;
}

// Errors derived from std::exception end here, so the caller sees 1 or 0. The error buffer is
// emptied first, a longer text is cut to its size, and a null buffer is accepted.
int32_t svc_command(void* p, const CardRequest* r, char* error, int32_t size) {
    if (error && size > 0) error[0] = '\0';
    try {
        if (!p || !r) throw Failure("No card service");
        run(*static_cast<Service*>(p), *r);
        return 1;
    } catch (const std::exception& e) {
        if (error && size > 0) std::snprintf(error, size_t(size), "%s", e.what());
        return 0;
    }
}

// An empty string means no folder has been chosen yet; null means a bad index or no service.
const char* svc_backup_folder(void* p, int32_t i) {
    if (!p || i < 0 || i > 1) return nullptr;
    return static_cast<Service*>(p)->backup[i].c_str();
}

// Filled by position, so the functions must stay in the order in which CardServiceApi declares its
// members.
const CardServiceApi kApi = {1, svc_create, svc_destroy, svc_snapshot, svc_command, svc_backup_folder};

}  // namespace

const CardServiceApi* vantro_card_service_api(void) { return &kApi; }
