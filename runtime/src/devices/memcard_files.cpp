// The two memory cards as 128 KiB images in memory, each bound to a file
// that is published crash-safely after every accepted sector write. Bytes
// that follow the image in the file (a tail) are kept and written back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/log.h"
#include "psx_sio.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

namespace {

constexpr int CARDS = 2;
// Upper limit for a tail, both when loading a file and when a save hook fills its buffer. A longer
// one counts as damaged or refused and is not cut short.
constexpr uint32_t TAIL_MAX = MEMCARD_BYTES;
constexpr int FLUSH_WRITE_FAILED = -1;
// Set before the file is touched: the tail or the extension data is unusable, or the save hook
// gave no valid length. The card stays dirty.
constexpr int FLUSH_REFUSED = -2;

// One slot. It is cleared with memset and copied with memcpy, so its members must stay plain data,
// and tail must have a single owner whenever a record is duplicated.
struct CardFile {
    uint8_t image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX + 1];
    int32_t present;
    // Set by a sector write, an import or a change of folder. It falls only after a successful
    // publish, a reload, an unbind or a fresh init, so a failed save is tried again at the next
    // flush.
    int32_t dirty;
    // Owned here, allocated with new[] and released by free_tail; null when tail_len is 0.
    uint8_t* tail;
    uint32_t tail_len;
    // The file holds data after the image that could not be kept (read error, no memory, or too
    // long). memcard_flush refuses to save while this is set, as the file has the only copy.
    int32_t tail_damaged;
    int32_t codec_failed;
    int32_t last_flush;
};

struct Cards {
    CardFile cards[CARDS];
    // The player's own records, parked here while a replay runs on the cards array. They hold
    // valid data only while replay_active is set.
    CardFile player_cards[CARDS];
    uint8_t replay_active;
    MemcardLoadHook load_hook;
    MemcardSaveHook save_hook;
};
// Static storage starts out zeroed, so free_tail and the empty path checks work before the first
// init.
Cards s_mc;
// The last save failure reported per card, so a failing card is named once
// and not at every sector the game writes.
std::string s_reported[CARDS];

// The argument must be an element of s_mc.cards, as any other address yields 0.
int card_index(const CardFile& c) { return &c == &s_mc.cards[1] ? 1 : 0; }

// Says once, on standard error, why a card cannot be used or saved.
void report(int card, const char* path, const std::string& why) {
    // Only a repeat of the same reason is silent. A successful publish or an init clears the
    // stored text, so a later failure is reported again.
    if (s_reported[card] == why) return;
    s_reported[card] = why;
    PSX_W(MAIN, "memory card %d (%s): %s\n", card + 1, path, why.c_str());
}

// Callers set errno to 0 before calls that may fail without setting it; the fallback text then
// replaces a stale or meaningless reason.
std::string errno_text(int err, const char* fallback) { return err ? std::strerror(err) : fallback; }

inline bool card_ok(int card) { return card >= 0 && card < CARDS; }

void free_tail(CardFile& c) {
    delete[] c.tail;
    c.tail = nullptr;
    c.tail_len = 0;
}

void zero_card(CardFile& c) {
    // The tail goes first, since memset would wipe the only pointer to it.
    free_tail(c);
    std::memset(&c, 0, sizeof c);
}

// The file a save replaces. A card reached through a link is saved to the
// link's target, so the link and the real card both stay; a card file
// without write permission is left alone. False with the reason otherwise.
bool save_target(const char* path, std::string& target, std::string& why) {
    struct stat st {};
    target = path;
    if (::lstat(path, &st) != 0) {
        // No file yet is fine: target already equals path and the save will create it.
        if (errno == ENOENT) return true;
        why = errno_text(errno, "cannot be examined");
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (!real) {
            why = "the link's target cannot be reached: " + errno_text(errno, "unknown error");
            return false;
        }
        target = real;
        std::free(real);
        // Refills st, which still describes the link itself, so that the type and permission
        // checks below judge the target.
        if (::stat(target.c_str(), &st) != 0) {
            why = errno_text(errno, "the link's target cannot be examined");
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a folder, not a card file" : "is not a regular file";
        return false;
    }
    // The permission bits count even where the process could override them.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
        why = "the card file is read-only";
        return false;
    }
    return true;
}

// Paths that do not fit are refused whole: a cut path would name another file.
bool set_path(CardFile& c, const char* path) {
    const size_t n = std::strlen(path);
    // On refusal the old path stays bound. The field has one byte beyond the limit, so n + 1
    // always fits with its terminator.
    if (n > MEMCARD_PATH_MAX) return false;
    std::memcpy(c.path, path, n + 1);
    return true;
}

bool join_default(char* out, const char* folder, int port) {
    // snprintf returns the length it wanted to write, so a result above the limit means the name
    // was cut. Ports count from 1: card 0 becomes card1.mcd.
    const int n = std::snprintf(out, MEMCARD_PATH_MAX + 1, "%s/card%d.mcd", folder, port);
    return n > 0 && size_t(n) <= MEMCARD_PATH_MAX;
}

void run_load_hook(int card) {
    CardFile& c = s_mc.cards[card];
    // Only ever raises codec_failed, so callers clear it beforehand. The hook sees a null tail
    // when the file has none or it was damaged.
    if (s_mc.load_hook && s_mc.load_hook(card, c.image, c.tail, c.tail_len) < 0) c.codec_failed = 1;
}

bool load_card_image(int card, std::FILE* f) {
    CardFile& c = s_mc.cards[card];
    free_tail(c);
    c.tail_damaged = 0;
    c.codec_failed = 0;
    if (std::fread(c.image, 1, MEMCARD_BYTES, f) != MEMCARD_BYTES) return false;
    // One byte read past the image tells a plain file from one with a tail, so the buffer is
    // allocated only when needed.
    int first = std::fgetc(f);
    if (first != EOF) {
        // The extra byte exposes an oversized tail: 131072 bytes give n = 131072 and are kept,
        // while 131073 give n > TAIL_MAX and are marked damaged.
        uint8_t* buf = new (std::nothrow) uint8_t[TAIL_MAX + 1];
        if (!buf) {
            c.tail_damaged = 1;
        } else {
            buf[0] = uint8_t(first);
            const size_t n = 1 + std::fread(buf + 1, 1, TAIL_MAX, f);
            if (std::ferror(f) || n > TAIL_MAX) {
                delete[] buf;
                c.tail_damaged = 1;
            } else {
                c.tail = buf;
                c.tail_len = uint32_t(n);
            }
        }
    } else if (std::ferror(f)) {
        c.tail_damaged = 1;
    }
    run_load_hook(card);
    return true;
}

void ensure_dir(const char* folder) {
    std::string p(folder);
    if (p.size() > MEMCARD_PATH_MAX) return;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return;
    // Creates each parent in turn: for a/b/c first a, then a/b, with the full path after the loop.
    // Starting at 1 skips a leading slash. Results are ignored because a folder that already
    // exists also fails.
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0777);
    ::mkdir(p.c_str(), 0777);
}

void ensure_parent_dir(const char* path) {
    const char* sep = std::strrchr(path, '/');
    const char* bs = std::strrchr(path, '\\');
    if (bs && (!sep || bs > sep)) sep = bs;
    // A bare file name or one directly under the root has no folder to create.
    if (!sep || sep == path) return;
    ensure_dir(std::string(path, size_t(sep - path)).c_str());
}

void bind_and_open(int card, const char* path) {
    CardFile& c = s_mc.cards[card];
    if (!set_path(c, path)) return report(card, path, "the path is too long");
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return report(card, path, "is a folder, not a card file");
    if (std::FILE* f = plat_file_fopen_read(path)) {
        c.present = load_card_image(card, f) ? 1 : 0;
        std::fclose(f);
        if (!c.present) report(card, path, "shorter than a card image; the slot stays empty");
        return;
    }
    // Only a file that does not exist leads to a new card. Any other error may hide a real card,
    // so the slot stays empty instead.
    if (errno != ENOENT) return report(card, path, "cannot be opened: " + errno_text(errno, "unknown error"));
    memcard_format(c.image);
    // Created without replacing: a card that appeared meanwhile is not ours to overwrite.
    errno = 0;
    if (!vantro_atomic_file_create(path, c.image, MEMCARD_BYTES))
        return report(card, path, "cannot be created: " + errno_text(errno, "write failed"));
    c.present = 1;
    run_load_hook(card);
}

// Writes image and tail as one new file and swaps it in on commit, so a failure midway leaves the
// old card. It returns 0 or FLUSH_WRITE_FAILED; the caller updates dirty, last_flush and tail
// ownership.
int publish_card(CardFile& c, const uint8_t* tail, uint32_t tail_len) {
    if (tail_len && !tail) return FLUSH_WRITE_FAILED;
    const int card = card_index(c);
    std::string target, why;
    if (!save_target(c.path, target, why)) {
        report(card, c.path, "not saved: " + why);
        return FLUSH_WRITE_FAILED;
    }
    // Keeps an errno left by save_target, such as ENOENT for a new card, from being reported as
    // the reason.
    errno = 0;
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), uint64_t(MEMCARD_BYTES) + tail_len);
    bool ok = f && vantro_atomic_file_write(f, c.image, MEMCARD_BYTES) && vantro_atomic_file_write(f, tail, tail_len);
    if (ok) ok = vantro_atomic_file_commit(f) != 0;
    else if (f) vantro_atomic_file_abort(f);
    if (!ok) {
        report(card, c.path, "not saved: " + errno_text(errno, "write failed"));
        return FLUSH_WRITE_FAILED;
    }
    // Forgets the last complaint so that the next failure is named even if its text is the same.
    s_reported[card].clear();
    return 0;
}

}  // namespace

extern "C" {

void memcard_format(uint8_t* image) {
    if (!image) return;
    std::memset(image, 0xFF, MEMCARD_BYTES);
    std::memset(image, 0, 64 * MEMCARD_SECTOR_BYTES);
    uint8_t* f0 = image;
    f0[0] = 0x4D;
    f0[1] = 0x43;
    // Byte 127 of a frame is the XOR of the bytes before it: 0x4D ^ 0x43 = 0x0E.
    f0[127] = 0x0E;
    // The 15 directory frames, one per block, each marked free with no following block. The two
    // 0xFF bytes cancel out, which leaves 0xA0 as the checksum.
    for (int i = 1; i <= 15; ++i) {
        uint8_t* d = image + i * MEMCARD_SECTOR_BYTES;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
        d[127] = 0xA0;
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* d = image + i * MEMCARD_SECTOR_BYTES;
        d[0] = d[1] = d[2] = d[3] = 0xFF;
        d[8] = d[9] = 0xFF;
        // The XOR of the frame is 0.
    }
    // The last frame of the first block repeats the header frame, so it must be copied after f0 is
    // complete.
    std::memcpy(image + 63 * MEMCARD_SECTOR_BYTES, f0, MEMCARD_SECTOR_BYTES);
}

// A non-empty path in the binding wins over the default name in folder; without a binding both
// slots are enabled. Unsaved writes are dropped, so flush first if they matter.
void memcard_init_slots(const char* folder, const MemcardBinding* binding) {
    if (s_mc.replay_active) return;
    for (CardFile& c : s_mc.cards) zero_card(c);
    for (std::string& r : s_reported) r.clear();
    if (folder && *folder) ensure_dir(folder);
    for (int card = 0; card < CARDS; ++card) {
        const char* given = binding ? (card == 0 ? binding->path1 : binding->path2) : nullptr;
        const int enabled = binding ? (card == 0 ? binding->enabled1 : binding->enabled2) : 1;
        if (!enabled) continue;
        char joined[MEMCARD_PATH_MAX + 1];
        const char* path = nullptr;
        if (given && *given) path = given;
        else if (folder && *folder && join_default(joined, folder, card + 1)) path = joined;
        if (path) bind_and_open(card, path);
    }
}

void memcard_init(const char* folder) { memcard_init_slots(folder, nullptr); }

int memcard_read_sector(int card, uint32_t sector, uint8_t* out) {
    if (!card_ok(card) || sector >= MEMCARD_SECTORS || !s_mc.cards[card].present || !out) return -1;
    std::memcpy(out, s_mc.cards[card].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int card, uint32_t sector, const uint8_t* data) {
    if (!card_ok(card) || sector >= MEMCARD_SECTORS || !s_mc.cards[card].present || !data) return -1;
    std::memcpy(s_mc.cards[card].image + sector * MEMCARD_SECTOR_BYTES, data, MEMCARD_SECTOR_BYTES);
    // Changes memory only; the file follows when memcard_flush runs.
    s_mc.cards[card].dirty = 1;
    return 0;
}

void memcard_flush(int card) {
    if (!card_ok(card)) return;
    CardFile& c = s_mc.cards[card];
    // Nothing to save or nowhere to save it. last_flush keeps the result of the previous attempt.
    if (!c.dirty || !c.path[0]) return;
    if (c.tail_damaged || c.codec_failed) {
        report(card, c.path,
               c.tail_damaged ? "not saved: the data after the card image could not be read, saving would lose it"
                              : "not saved: the card's extension data could not be decoded, saving would lose it");
        c.last_flush = FLUSH_REFUSED;
        return;
    }
    if (s_mc.save_hook) {
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[TAIL_MAX]);
        if (!buf) {
            c.last_flush = FLUSH_WRITE_FAILED;
            return;
        }
        // A negative result from the hook becomes a huge unsigned value, so the one range check
        // below catches both an error and an oversized length.
        const uint32_t n = uint32_t(s_mc.save_hook(card, c.image, buf.get(), TAIL_MAX));
        if (n > TAIL_MAX) {
            c.last_flush = FLUSH_REFUSED;
            return;
        }
        c.last_flush = publish_card(c, buf.get(), n);
        // The new tail is adopted only once it is on disk. After a failure the old tail stays in
        // place and buf frees the unsaved one.
        if (c.last_flush == 0) {
            free_tail(c);
            if (n) {
                c.tail = buf.release();
                c.tail_len = n;
            }
        }
    } else {
        c.last_flush = publish_card(c, c.tail, c.tail_len);
    }
    if (c.last_flush == 0) c.dirty = 0;
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int card) { return card_ok(card) ? s_mc.cards[card].last_flush : -1; }
int memcard_is_present(int card) { return card_ok(card) ? s_mc.cards[card].present : 0; }

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::unique_ptr<uint8_t[]> img(new (std::nothrow) uint8_t[MEMCARD_BYTES]);
    if (!img) return -1;
    memcard_format(img.get());
    return vantro_atomic_file_store(path, img.get(), MEMCARD_BYTES) ? 0 : -1;
}

// Uses the create call, so unlike memcard_format_file it leaves a file already at path alone and
// returns -1.
int vantroui_memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::unique_ptr<uint8_t[]> img(new (std::nothrow) uint8_t[MEMCARD_BYTES]);
    if (!img) return -1;
    memcard_format(img.get());
    return vantro_atomic_file_create(path, img.get(), MEMCARD_BYTES) ? 0 : -1;
}

// A missing or malformed card is still a result of 0; exists and valid tell the cases apart. Only
// a null summary gives -1.
int memcard_summary_path(const char* path, MemcardSummary* s) {
    if (!s) return -1;
    std::memset(s, 0, sizeof *s);
    s->total_blocks = 15;
    if (!path) return 0;
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return 0;
    s->exists = 1;
    std::unique_ptr<uint8_t[]> img(new (std::nothrow) uint8_t[MEMCARD_BYTES]);
    size_t got = img ? std::fread(img.get(), 1, MEMCARD_BYTES, f) : 0;
    std::fclose(f);
    struct stat st;
    if (::stat(path, &st) == 0) {
        s->modified_time = int64_t(st.st_mtime);
        s->size = int64_t(st.st_size);
    } else {
        s->size = int64_t(got);
    }
    // A failed allocation leaves got at 0, so the length test also keeps img from being read when
    // null.
    if (got != MEMCARD_BYTES || img[0] != 0x4D || img[1] != 0x43) return 0;
    s->valid = 1;
    for (int i = 0; i < 15; ++i) {
        // A high nibble of 5 marks a block in use. A freshly formatted card has 0xA0 here, so it
        // counts 0 used blocks.
        s->in_use[i] = (img[(i + 1) * MEMCARD_SECTOR_BYTES] >> 4) == 5;
        s->used_blocks += s->in_use[i];
    }
    return 0;
}

int memcard_export_raw(int card, uint8_t* out) {
    if (!card_ok(card) || !out || !s_mc.cards[card].present) return -1;
    std::memcpy(out, s_mc.cards[card].image, MEMCARD_BYTES);
    return 0;
}

// Replaces the whole card and drops its tail, then saves at once. It needs a bound path but not a
// present card, so it can fill an empty slot. If the save fails, the image stays in memory and
// dirty.
int memcard_import_raw(int card, const uint8_t* image) {
    if (!card_ok(card) || !image || !s_mc.cards[card].path[0]) return -1;
    CardFile& c = s_mc.cards[card];
    std::memcpy(c.image, image, MEMCARD_BYTES);
    free_tail(c);
    c.tail_damaged = 0;
    c.codec_failed = 0;
    run_load_hook(card);
    c.present = 1;
    c.dirty = 1;
    memcard_flush(card);
    return c.last_flush;
}

int memcard_debug_info(int card, const char** path, uint8_t first_two[2], int* present, int* dirty) {
    if (!card_ok(card)) return -1;
    const CardFile& c = s_mc.cards[card];
    // Points into the live record, so the text changes when the card is bound elsewhere.
    if (path) *path = c.path;
    if (first_two) {
        first_two[0] = c.image[0];
        first_two[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!card_ok(card) || !s_mc.cards[card].present || offset > 0x1FFFFu || length == 0 || !out) return 0;
    // The offset check above keeps this subtraction at 1 or more. Offset 0x1FFFE with length 16
    // returns 2 bytes.
    const uint32_t n = std::min(length, MEMCARD_BYTES - offset);
    std::memcpy(out, s_mc.cards[card].image + offset, n);
    return n;
}

// Carries the cards in memory over to the new folder: each is marked dirty and saved under its
// default name there, and nothing is loaded from that folder.
int memcard_rebind_dir(const char* folder) {
    if (!folder || !*folder || s_mc.replay_active) return -1;
    ensure_dir(folder);
    for (int card = 0; card < CARDS; ++card) {
        CardFile& c = s_mc.cards[card];
        if (!c.present && !c.path[0]) continue;
        char joined[MEMCARD_PATH_MAX + 1];
        if (!join_default(joined, folder, card + 1)) continue;
        set_path(c, joined);
        c.dirty = 1;
        memcard_flush(card);
    }
    return 0;
}

// Changes names only. Call memcard_reload_bound next, because a flush before it would write a
// dirty old image to the new path.
int memcard_rebind_paths(const char* path1, const char* path2) {
    if (s_mc.replay_active) return -1;
    const char* given[CARDS] = {path1, path2};
    for (int card = 0; card < CARDS; ++card)
        if (given[card] && *given[card]) set_path(s_mc.cards[card], given[card]);
    return 0;
}

int memcard_rebind_path(int card, const char* path) {
    if (!card_ok(card) || s_mc.replay_active) return -1;
    CardFile& c = s_mc.cards[card];
    if (!path || !*path) {
        c.path[0] = 0;
        c.present = c.dirty = 0;
        return 0;
    }
    if (!set_path(c, path)) return -1;
    ensure_parent_dir(path);
    return 0;
}

// Takes the contents from the bound files and discards unsaved writes. Unlike init, a file that
// cannot be opened leaves the slot empty and no new card is created.
int memcard_reload_bound(void) {
    if (s_mc.replay_active) return 0;
    for (int card = 0; card < CARDS; ++card) {
        CardFile& c = s_mc.cards[card];
        std::FILE* f = c.path[0] ? plat_file_fopen_read(c.path) : nullptr;
        if (f) {
            c.present = load_card_image(card, f) ? 1 : 0;
            c.dirty = 0;
            std::fclose(f);
        } else {
            free_tail(c);
            c.present = c.dirty = 0;
            c.tail_damaged = c.codec_failed = c.last_flush = 0;
        }
    }
    return 0;
}

// The hooks work only as a pair; passing just one removes both. Cards already loaded cannot be
// saved until a reload or an import has run the load hook on them.
void memcard_set_extension_codec(MemcardLoadHook load, MemcardSaveHook save) {
    if (load && save) {
        s_mc.load_hook = load;
        s_mc.save_hook = save;
        for (CardFile& c : s_mc.cards)
            if (c.present) c.codec_failed = 1;  // loaded before the hooks could judge it
        return;
    }
    s_mc.load_hook = nullptr;
    s_mc.save_hook = nullptr;
    for (CardFile& c : s_mc.cards) c.codec_failed = 0;
}

int memcard_extension_codec_active(void) { return s_mc.load_hook && s_mc.save_hook; }

int memcard_replay_supported(void) {
    if (memcard_extension_codec_active()) return 0;
    // During a replay the cards array holds replay images, so the player's parked records are the
    // ones to check.
    const CardFile* cards = s_mc.replay_active ? s_mc.player_cards : s_mc.cards;
    for (int i = 0; i < CARDS; ++i)
        if (cards[i].tail_len || cards[i].tail_damaged) return 0;
    return 1;
}

// The images sit at fixed places: with mask 2 only card 1 is filled, still from offset 131072.
// Replay cards have no path, so memcard_flush skips them and their writes never reach a file.
int memcard_replay_begin(const uint8_t* images, uint32_t mask) {
    if (mask >= 4 || !images || !memcard_replay_supported()) return -1;
    // A second begin during a replay swaps the images only; parking again would overwrite the
    // player's cards with replay data.
    if (!s_mc.replay_active) {
        // Must come before the copy, so that the parked records carry the outcome: a card whose
        // save failed is still dirty when the replay ends.
        memcard_flush_all();
        std::memcpy(s_mc.player_cards, s_mc.cards, sizeof s_mc.cards);
        s_mc.replay_active = 1;
    }
    // The player's records own no tail (checked above), so zeroing frees nothing.
    std::memset(s_mc.cards, 0, sizeof s_mc.cards);
    for (int card = 0; card < CARDS; ++card) {
        if (!(mask & (1u << card))) continue;
        std::memcpy(s_mc.cards[card].image, images + size_t(card) * MEMCARD_BYTES, MEMCARD_BYTES);
        s_mc.cards[card].present = 1;
    }
    return 0;
}

void memcard_replay_end(void) {
    if (!s_mc.replay_active) return;
    // Brings back images, paths and dirty flags together; whatever the replay wrote is dropped.
    std::memcpy(s_mc.cards, s_mc.player_cards, sizeof s_mc.cards);
    s_mc.replay_active = 0;
}

}  // extern "C"
