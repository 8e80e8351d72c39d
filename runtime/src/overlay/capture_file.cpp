// Capture files: a snapshot of guest RAM with its code evidence becomes the
// capture JSON, committed crash-safely as the latest file the compile command
// reads, as a content-addressed history file that is never replaced, and,
// with the durable history on, as a line of an append-only addendum log with
// an optional immutable copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"
#include "overlay/capture_internal.h"
#include "common/json_writer.h"
#include "platform/plat_file_read.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_overlay_capture.h"

namespace ovcap {

// Executed-page and program-counter bitmaps pick the stretches of guest RAM worth keeping, and
// these are rendered to one JSON text. The text goes to a temp file and is read back; the hash of
// the bytes read back is the signature that names the history file and is returned to the caller.
// The history file and the latest file are settled under s_commit_mutex; after its release the
// addendum step runs under s_history_mutex, on state that overlay_capture_configure_history must
// have filled and enabled first. A failed history write ends the run before the addendum step.
std::atomic<int> s_latest_autocap_only{0};

namespace {

// Signatures become history file names, so changing either constant would store already captured
// bytes again under a new name.
constexpr uint64_t FNV_START = 0x14650FB0739D0383ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
constexpr uint32_t PAGE = 4096;

// Guarded by s_history_mutex. The flag written tells "no signature recorded yet" apart from a
// recorded last_sig, so the first snapshot is never taken for a repeat.
struct HistoryState {
    bool enabled = false;
    char persist_dir[600] = {};
    char game_id[64] = {};
    char session[64] = {};
    char addendum[600] = {};
    uint32_t sequence = 0;
    uint64_t last_sig = 0;
    bool written = false;
};

std::mutex s_commit_mutex;
std::mutex s_history_mutex;
HistoryState s_hist;
// The seq of the snapshot that last replaced the latest file, guarded by s_commit_mutex like the
// failure text below.
uint64_t s_latest_commit_seq = 0;
char s_commit_failure[320];

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = FNV_START;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * FNV_PRIME;
    return h;
}

// One bit stands for one 4-byte guest word. Offset 0x10084 is word 0x4021, found in bitmap element
// 0x201 at bit 1.
inline bool bit(const uint32_t* bm, uint32_t word_index) { return (bm[word_index >> 5] >> (word_index & 31)) & 1; }

// Takes three bytes at a time as a 24-bit value, so the top shift by 18 needs no mask. A tail of
// one or two bytes is zero-filled and padded: the single byte 0x4D gives "TQ==".
void base64(std::string& out, const uint8_t* p, size_t n) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += k[v & 63];
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += '=';
    }
}

// Bitmaps are indexed by RAM offset, and seg_or only turns the offset into the printed address:
// offset 0x10084 with 0xA0000000 prints "0xA0010084". When also is given, a word must be set in
// both bitmaps to be listed.
void pc_list(std::string& out, const uint32_t* bm, uint32_t off, uint32_t len, uint32_t seg_or,
             const uint32_t* also = nullptr) {
    out += '[';
    bool first = true;
    char b[16];
    for (uint32_t a = off; a < off + len; a += 4) {
        const uint32_t w = a >> 2;
        if (!bit(bm, w) || (also && !bit(also, w))) continue;
        if (!first) out += ", ";
        first = false;
        std::snprintf(b, sizeof b, "\"0x%08X\"", a | seg_or);
        out += b;
    }
    out += ']';
}

// Borrowed pointers only, so the arrays must outlive the JSON rendering. word_count is the length
// of exec_pages in 32-bit words and does not describe the other bitmaps.
struct Evidence {
    const uint32_t* exec_pages;
    uint32_t word_count;
    const uint32_t* dispatch_pc;
    const uint32_t* dispatch_seg;
    const uint32_t* exec_pc;
    const uint8_t* ram;
};

void write_window(std::string& out, bool& first_obj, const Evidence& ev, uint32_t off, uint32_t len) {
    const uint32_t size = g_psx_ram_size;
    // Compared by subtraction because off + len could wrap around in 32 bits.
    if (off >= size || len > size - off) return;
    uint32_t execs = 0, disps = 0;
    for (uint32_t a = off; a < off + len; a += 4) {
        execs += bit(ev.exec_pc, a >> 2);
        disps += bit(ev.dispatch_pc, a >> 2);
    }
    // A page run with no executed or dispatched word adds no object. Returning before first_obj
    // changes keeps the commas right.
    if (!execs && !disps) return;
    // One word beyond the window is stored too, unless the window ends at the end of RAM. A window
    // of 0x2000 bytes then reports size 8196 with guard_bytes 4, while the address lists below
    // still cover only the 0x2000 bytes.
    const uint32_t guard = off + len >= size ? 0 : 4;
    if (!first_obj) out += ",\n";
    first_obj = false;
    char b[96];
    out += "  {\n    \"schema\": \"psxvantro overlay capture v3\",\n";
    std::snprintf(b, sizeof b, "    \"load_addr\": \"0x%08X\",\n", ((off & g_psx_ram_mask & 0x7FF000u) | 0x80000000u));
    out += b;
    std::snprintf(b, sizeof b, "    \"size\": %u,\n    \"guard_bytes\": %u,\n", len + guard, guard);
    out += b;
    out += "    \"bytes_b64\": \"";
    base64(out, ev.ram + off, len + guard);
    out += "\",\n    \"executed_pcs\": ";
    pc_list(out, ev.exec_pc, off, len, 0x80000000u);
    out += ",\n    \"dispatch_entry_pcs\": ";
    pc_list(out, ev.dispatch_pc, off, len, 0x80000000u);
    out += ",\n    \"dispatch_entry_segments\": {\"kuseg\": ";
    // dispatch_seg holds three planes back to back, in the order kuseg, kseg0, kseg1. The pointer
    // steps in 32-bit words, hence the division by 4: the planes start at elements 0, 0x10000 and
    // 0x20000.
    pc_list(out, ev.dispatch_pc, off, len, 0, ev.dispatch_seg);
    out += ", \"kseg0\": ";
    pc_list(out, ev.dispatch_pc, off, len, 0x80000000u, ev.dispatch_seg + PC_BITMAP_BYTES / 4);
    out += ", \"kseg1\": ";
    pc_list(out, ev.dispatch_pc, off, len, 0xA0000000u, ev.dispatch_seg + 2 * PC_BITMAP_BYTES / 4);
    out += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
    pc_list(out, ev.dispatch_pc, off, len, 0x80000000u);
    out += "\n  }";
}

// The windows of one page band: maximal runs of executed pages.
void write_json_window(std::string& out, uint32_t first_page, uint32_t end_page, bool& first_obj, const Evidence& ev) {
    uint32_t open = 0;
    bool in = false;
    // Runs one step past the band so that a run reaching its end is still closed. With pages 20
    // and 21 set and end_page 22, step 22 counts as unset and writes offset 0x14000, length
    // 0x2000. Pages beyond word_count count as not executed.
    for (uint32_t p = first_page; p <= end_page; p++) {
        const bool set = p < end_page && (p >> 5) < ev.word_count && ((ev.exec_pages[p >> 5] >> (p & 31)) & 1);
        if (set && !in) {
            open = p;
            in = true;
        } else if (!set && in) {
            write_window(out, first_obj, ev, open * PAGE, (p - open) * PAGE);
            in = false;
        }
    }
}

// Splits RAM into three bands: the first 16 pages, the pages up to the overlay floor, and the
// rest. A run that crosses a band edge becomes two windows. If nothing qualifies, the result is
// still a valid empty array.
std::string capture_json(const Evidence& ev) {
    std::string out = "[\n";
    bool first = true;
    const uint32_t pages = g_psx_ram_size / PAGE;
    uint32_t floor_page = (g_overlay_region_floor & g_psx_ram_mask) / PAGE;
    // The clamps keep the bands from overlapping or passing the end of RAM. With only 10 pages the
    // floor becomes 10, and the middle band, from 16 to 10, loops zero times.
    if (floor_page < 16) floor_page = 16;
    if (floor_page > pages) floor_page = pages;
    write_json_window(out, 0, pages < 16 ? pages : 16, first, ev);
    write_json_window(out, 16, floor_page, first, ev);
    write_json_window(out, floor_page, pages, first, ev);
    out += "\n]\n";
    return out;
}

// A new file only (exclusive, never through a link), relative to dir.
bool write_file_synced(const char* path, const std::string& bytes, int dir = AT_FDCWD) {
    const int fd = ::openat(dir, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may accept fewer bytes than asked, so the loop goes on from done. An interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Fills the shared message buffer, so s_commit_mutex must be held.
void set_failure(const char* step, int err) {
    std::snprintf(s_commit_failure, sizeof s_commit_failure, "%s: errno %d (%s)", step, err, std::strerror(err));
}

// The history file's JSON with every white-space character outside string literals removed.
std::string compact_json(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool str = false, esc = false;
    for (char c : s) {
        if (str) {
            out += c;
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string and the blanks that follow it survive.
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') str = false;
        } else if (c == '"') {
            str = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Returns the escaped text without its surrounding quotes, which the callers add.
std::string json_string_body(const char* s) {
    std::string out;
    json_escape_into(out, s, {.short_controls = "", .upper_hex = true});
    return out;
}

// Called with s_history_mutex held. The record goes out in one write, and a short write counts as
// failure.
bool append_addendum(const std::string& line) {
    const int fd = ::open(s_hist.addendum, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = 0;
        // If an earlier append was cut off before its line feed, one is put first, so the new
        // record starts on its own line and only the broken one is lost.
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n') text += '\n';
    }
    text += line;
    text += '\n';
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void durable_history(const std::string& history_name, const std::string& history_bytes, const char* reason,
                     uint64_t sig) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    if (!s_hist.enabled) return;
    // Only a repeat of the last recorded signature is dropped. The contents A, A, B, A give three
    // records.
    if (s_hist.written && sig == s_hist.last_sig) return;
    // Advances even if the writes below fail, so sequence numbers in the log can have gaps.
    s_hist.sequence++;
    char sighex[24];
    std::snprintf(sighex, sizeof sighex, "%016llX", static_cast<unsigned long long>(sig));
    std::string head = std::string("\"game\":\"") + json_string_body(s_hist.game_id) + "\",\"session\":\"" +
        json_string_body(s_hist.session) + "\",\"sequence\":" + std::to_string(s_hist.sequence) + ",\"reason\":\"" +
        json_string_body(reason && reason[0] ? reason : "snapshot") + "\",\"fnv64\":\"" + sighex + "\"";
    bool copied = false, copy_failed = false;
    std::string line;
    if (s_hist.persist_dir[0]) {
        char copy[1400], tmp[1500];
        std::snprintf(copy, sizeof copy, "%s/%s_%s_%04u_%016llX.json", s_hist.persist_dir, s_hist.game_id,
                      s_hist.session, s_hist.sequence, static_cast<unsigned long long>(sig));
        std::snprintf(tmp, sizeof tmp, "%s.tmp-p%d", copy, int(::getpid()));
        // The temp file lies in the same folder as the copy, so the rename puts a complete file in
        // place in one step.
        if (write_file_synced(tmp, history_bytes) && std::rename(tmp, copy) == 0) {
            copied = true;
            line = "{\"schema\":\"psxvantro overlay capture addendum v2\"," + head + ",\"snapshot\":\"" +
                json_string_body(copy) + "\"}";
        } else {
            std::remove(tmp);
            PSX_E(MAIN, "failed to persist overlay capture snapshot %s\n", copy);
            copy_failed = true;
        }
    }
    (void)history_name;
    // Without a copy to point to, the record carries the capture itself, so a failed copy still
    // leaves the data in the log.
    if (!copied)
        line = "{\"schema\":\"psxvantro overlay capture addendum v1\"," + head +
            ",\"captures\":" + compact_json(history_bytes) + "}";
    if (append_addendum(line)) {
        // After a failed copy the signature is not recorded, so the same content arriving again
        // gets another try at its immutable copy.
        if (!copy_failed) {
            s_hist.last_sig = sig;
            s_hist.written = true;
        }
    } else {
        PSX_E(MAIN, "failed to append overlay capture history %s\n", s_hist.addendum);
    }
}

}  // namespace

// Takes the commit mutex before the history mutex; code that needs both must keep this order. With
// the sequence mark at 0, low seq values can replace the latest file again. s_latest_autocap_only
// is left as it is.
void history_reset_file_state() {
    std::lock_guard<std::mutex> c(s_commit_mutex);
    s_latest_commit_seq = 0;
    std::lock_guard<std::mutex> h(s_history_mutex);
    s_hist = HistoryState{};
}

// Also returns 0 when ram is null, the capture path is empty, or the temp file cannot be written
// or read back. Failing to replace the latest file is only logged, and the signature is still
// returned.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* exec_pages, const uint32_t* dispatch_pc,
                                   const uint32_t* dispatch_seg, const uint32_t* exec_pc, const uint8_t* ram,
                                   const char* reason, uint64_t seq) {
    const char* latest = capture_path();
    if (!ram || !latest[0]) return 0;
    const Evidence ev{exec_pages, word_count, dispatch_pc, dispatch_seg, exec_pc, ram};
    const std::string json = capture_json(ev);
    char tmp[PATH_CAP + 64];
    // Placed beside the latest file so that the later rename stays on one file system. The process
    // id and seq keep concurrent writers off each other's temp files.
    std::snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", latest, static_cast<unsigned long>(::getpid()),
                  static_cast<unsigned long long>(seq));
    if (!write_file_synced(tmp, json)) {
        std::remove(tmp);
        return 0;
    }
    std::string back;
    // Hashes what the disk returns rather than the string in memory, and the same bytes go into
    // the history file. A hash of 0 is treated like a failed read, since 0 means failure to the
    // caller.
    const uint64_t sig = plat_file_read_all(tmp, &back, {.follow_links = false})
        ? fnv1a(reinterpret_cast<const uint8_t*>(back.data()), back.size())
        : 0;
    if (!sig) {
        std::remove(tmp);
        return 0;
    }
    bool history_failed = false;
    std::string history_name;
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        char dir[PATH_CAP + 8];
        std::snprintf(dir, sizeof dir, "%s.d", latest);
        ::mkdir(dir, 0755);
        // The history folder itself is never followed through a link: every
        // name below is opened relative to the folder that was checked.
        const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool same = false;
        char leaf[64], name[sizeof dir + 1 + sizeof leaf];
        // Looks for a free name or a file with identical bytes. If the plain signature name holds
        // different content, the suffixes -1, -2 and so on are tried, so a hash collision does not
        // overwrite an older capture.
        for (unsigned n = 0; dfd >= 0; n++) {
            if (n == 0) std::snprintf(leaf, sizeof leaf, "%016llX.json", static_cast<unsigned long long>(sig));
            else std::snprintf(leaf, sizeof leaf, "%016llX-%u.json", static_cast<unsigned long long>(sig), n);
            std::string have;
            struct stat st;
            if (::fstatat(dfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (plat_file_read_all(leaf, &have, {.dir = dfd, .follow_links = false}) && have == back) {
                same = true;
                break;
            }
        }
        std::snprintf(name, sizeof name, "%s/%s", dir, dfd >= 0 ? leaf : "");
        history_name = name;
        if (dfd < 0) {
            set_failure("open the history folder (a link or not a folder is refused)", errno);
            PSX_E(MAIN, "ERROR: additive capture history write failed: %s [%s]\n", dir, s_commit_failure);
            history_failed = true;
        } else if (!same) {
            // Cleared because the check below reads any text as a failure of this attempt; a
            // message left from an earlier commit would otherwise count.
            s_commit_failure[0] = 0;
            char htmp[128];
            std::snprintf(htmp, sizeof htmp, "%s.%lu.%llu.tmp", leaf, static_cast<unsigned long>(::getpid()),
                          static_cast<unsigned long long>(seq));
            if (!write_file_synced(htmp, back, dfd)) {
                set_failure("write the history temp file", errno);
            } else if (::renameat(dfd, htmp, dfd, leaf) != 0) {
                set_failure("rename the history temp file into place", errno);
            }
            if (s_commit_failure[0]) {
                ::unlinkat(dfd, htmp, 0);
                PSX_E(MAIN, "ERROR: additive capture history write failed: %s [%s]\n", name, s_commit_failure);
                history_failed = true;
            }
        }
        if (dfd >= 0) ::close(dfd);
        // Writers can finish out of order: once seq 7 is the latest, seq 5 still gets its history
        // file but must not replace newer data. With s_latest_autocap_only set, any reason
        // beginning with "preserve" is kept out of the latest file too.
        const bool skip_latest = seq < s_latest_commit_seq ||
            (s_latest_autocap_only.load() && reason && !std::strncmp(reason, "preserve", 8));
        if (skip_latest) {
            std::remove(tmp);
        } else if (std::rename(tmp, latest) == 0) {
            s_latest_commit_seq = seq;
        } else {
            set_failure("replace the latest file", errno);
            std::remove(tmp);
            PSX_E(MAIN, "ERROR: latest capture write failed: %s [%s]\n", latest, s_commit_failure);
        }
    }
    // By now the latest file may already have been replaced; 0 reports the history failure alone.
    if (history_failed) return 0;
    durable_history(history_name, back, reason, sig);
    return sig;
}

// The snapshot is only read: the caller keeps ownership, and its signature field is not updated.
uint64_t write_snapshot(const CaptureSnapshot* s, const char* reason) {
    return write_and_commit_snapshot(s->word_count, s->exec_pages, s->dispatch_pc, s->dispatch_seg, s->exec_pc, s->ram,
                                     reason, s->seq);
}

}  // namespace ovcap

using namespace ovcap;

// Starts a new session: the sequence returns to 0 and the last signature is forgotten, so the next
// snapshot is recorded even if its content is unchanged.
extern "C" void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> lock(s_history_mutex);
    s_hist.enabled = enabled != 0;
    s_hist.persist_dir[0] = 0;
    s_hist.sequence = 0;
    s_hist.last_sig = 0;
    s_hist.written = false;
    const char* g = game_id && game_id[0] ? game_id : "UNKNOWN";
    size_t n = 0;
    for (; g[n] && n < 63; n++) {
        const char c = g[n];
        // The id becomes part of a file name, so other characters, path separators included, turn
        // into underscores: "AB 1.2" becomes "AB_1_2". At most 63 characters are kept.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        s_hist.game_id[n] = keep ? c : '_';
    }
    s_hist.game_id[n] = 0;
    // A folder name too long for the buffer is dropped rather than cut, which leaves immutable
    // copies off.
    if (persist_dir && persist_dir[0] && std::strlen(persist_dir) < sizeof s_hist.persist_dir)
        std::snprintf(s_hist.persist_dir, sizeof s_hist.persist_dir, "%s", persist_dir);
    const char* path = capture_path();
    const char* slash = std::strrchr(path, '/');
    const char* bslash = std::strrchr(path, '\\');
    // Whichever separator comes last ends the folder part, so "out/cap.json" puts the log in
    // "out". A path without a separator uses the current folder.
    if (bslash && (!slash || bslash > slash)) slash = bslash;
    char folder[512] = ".";
    if (slash) {
        size_t len = size_t(slash - path);
        if (len > 511) len = 511;
        std::memcpy(folder, path, len);
        folder[len] = 0;
        // For a file directly under the root the folder part is empty, and the root must be named
        // explicitly.
        if (!len) std::snprintf(folder, sizeof folder, "/");
    }
    std::snprintf(s_hist.addendum, sizeof s_hist.addendum, "%s/overlay_captures.addendum.jsonl", folder);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm tmv;
    gmtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tmv);
    // UTC time and process id tell sessions apart, which keeps copy names distinct although the
    // sequence restarts.
    std::snprintf(s_hist.session, sizeof s_hist.session, "%s-p%d", stamp, int(::getpid()));
    if (s_hist.enabled)
        PSX_I(MAIN, "durable overlay capture history enabled (%s%s%s)\n", s_hist.addendum,
              s_hist.persist_dir[0] ? "; immutable dir=" : "", s_hist.persist_dir);
}
