// HD movie frames: movie indexes of small grey fingerprints, the search that
// recognises the source frame on screen, and a ring of HD frames decoded
// ahead by six workers within a byte budget.
#include "psx_fmv_hd.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "common/bytes.h"
#include "common/env_registry.h"
#include "enhance/hdtex/hdtex_image.h"
#include "platform/plat_path.h"
#include "platform/plat_file_read.h"

namespace {

constexpr int kMaxMovies = 16;
constexpr int kSlots = 32;
constexpr int kWorkers = 6;
// Fewer than kSlots, so four slots remain for frames just behind the playing position, which the
// lookup can fall back to.
constexpr int kAhead = 28;
constexpr uint64_t kMaxFile = 67108864;
constexpr uint64_t kMaxIndexBytes = 67108864;
// Holds a full ring of 1920 x 1080 frames: 32 x 8294400 = 265420800 bytes. Larger frames fill the
// budget before the ring.
constexpr uint64_t kMaxDecoded = 268435456;
constexpr double kCyclesPerSecond = 33868800.0;

// The field order follows the index file. load_index fills the six unsigned fields and then the
// signed ones in sequence, so moving or inserting a field would shift the values.
struct Header {
    uint32_t count, thumb_w, thumb_h, hd_per_src, rate_num, rate_den;
    int32_t crop_w, crop_h, ref_w, ref_h, crop_x, crop_y, first_lba, last_lba;
};

// thumbs holds count fingerprints of thumb_w x thumb_h bytes, back to back. frame_lba is filled
// only for the v3 format. dy is the vertical shift of the last accepted match and the starting
// point of the next search.
struct Movie {
    std::string folder;
    Header h{};
    std::vector<uint8_t> thumbs;
    std::vector<int32_t> frame_lba;
    int32_t dy = 0;
    bool v3 = false;
};

// slot_for sets kRequested and a worker then sets kDecoding. The decode ends in kReady or kFailed,
// or back in kFree when the byte budget was full. Slots in the requested and decoding states are
// not evicted.
enum SlotState { kFree = 0, kRequested = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

struct Slot {
    int movie = -1, frame = -1, state = kFree;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    uint64_t last_use = 0, bytes = 0;
};

// While workers run, the mutex covers the ring, the decoded byte count, the clock and the stopping
// flag. The tracking fields and the shown frame belong to the calling side, which uses them
// without the lock, so the entry points expect one caller at a time.
struct State {
    std::vector<Movie> movies;
    Slot ring[kSlots];
    std::vector<uint8_t> shown;
    int shown_w = 0, shown_h = 0, shown_movie = -1, shown_frame = -1;
    uint64_t shown_serial = 0;
    int cur_movie = -1, cur_src = -1;
    uint64_t cur_since = 0;
    bool have_timeline = false;
    GpuFmvHdTimeline last{};
    uint64_t queries = 0, hd_frames = 0, misses = 0;
    int dbg_w = 0, dbg_h = 0, dbg_frame = -1;
    uint32_t dbg_best = 0xFFFFFFFFu;
    uint64_t index_bytes = 0, decoded_bytes = 0, clock = 0;
    bool init = false, enabled = false, stopping = false;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::thread> workers;
    ~State();
};
State s;

// Files of at least a byte and at most kMaxFile.
bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
    return plat_file_read_all(path.c_str(), out, {.max_bytes = kMaxFile, .report_refusal = true}) && !out->empty();
}

// The environment value 0 turns the feature off and another non-empty value replaces the folder;
// otherwise it is fmv_hd beside the executable. An empty result, also given for a path over 1023
// bytes, keeps the feature off.
std::string movies_folder() {
    const char* env = psx_env_get("PSX_FMV_HD_DIR");
    std::string m;
    if (env && *env) {
        if (std::strcmp(env, "0") == 0) return {};
        m = env;
    } else {
        const std::string dir = plat_path_executable_dir();
        m = (dir.empty() ? "" : dir + "/") + "fmv_hd";
    }
    return m.size() <= 1023 ? m : std::string();
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Reads and checks one movie's index; the output and the index byte count change only after every
// check has passed. The older format is accepted only when its environment switch is 1.
bool load_index(const std::string& folder, Movie* out) {
    std::vector<uint8_t> d;
    if (!read_whole(folder + "/index.bin", &d) || d.size() < 8) return false;
    bool v3 = std::memcmp(d.data(), "FMVHD003", 8) == 0;
    const char* legacy = psx_env_get("PSX_FMV_HD_LEGACY");
    const bool v2 = !v3 && std::memcmp(d.data(), "FMVHD002", 8) == 0 && legacy && std::strcmp(legacy, "1") == 0;
    if (!v3 && !v2) return false;
    // 8 bytes of signature, 24 of unsigned fields, then eight signed fields (64 in all) or six
    // (56).
    const size_t header = v3 ? 64 : 56;
    if (d.size() < header) return false;
    Header h{};
    uint32_t* u = &h.count;
    for (int i = 0; i < 6; i++) u[i] = le32(d.data() + 8 + 4 * i);
    int32_t* v = &h.crop_w;
    for (int i = 0; i < (v3 ? 8 : 6); i++) v[i] = int32_t(le32(d.data() + 32 + 4 * i));
    // The casts turn huge thumbnail sizes negative, so the range test refuses them. The bound on
    // count times hd_per_src keeps HD frame numbers within an int, which the slots use.
    if (h.count < 1 || !in_range(int32_t(h.thumb_w), 1, 64) || !in_range(int32_t(h.thumb_h), 1, 64) ||
        h.hd_per_src < 1 || h.hd_per_src >= 0x40000000u || uint64_t(h.count) * h.hd_per_src > 0x7FFFFFDFu)
        return false;
    if (!in_range(h.crop_w, 0, 8192) || !in_range(h.crop_h, 0, 8192) || !in_range(h.ref_w, 0, 8192) ||
        !in_range(h.ref_h, 0, 8192) || !in_range(h.crop_x, -1, 8192) || !in_range(h.crop_y, -1, 8192))
        return false;
    if (v3 && (h.first_lba < 0 || h.last_lba < h.first_lba)) return false;
    const uint64_t thumbs = uint64_t(h.count) * h.thumb_w * h.thumb_h, table = v3 ? uint64_t(h.count) * 4 : 0;
    // The sums are 64-bit and checked before anything is copied. The index budget is shared by all
    // movies loaded so far.
    if (d.size() < header + thumbs + table || s.index_bytes + thumbs + table > kMaxIndexBytes) return false;
    Movie m;
    m.folder = folder;
    m.h = h;
    m.v3 = v3;
    m.thumbs.assign(d.begin() + long(header), d.begin() + long(header + thumbs));
    for (uint32_t i = 0; v3 && i < h.count; i++) {
        const int32_t lba = int32_t(le32(d.data() + header + thumbs + 4 * i));
        // The positions must rise strictly, because the search takes frame i as current from its
        // own position up to the next frame's.
        if (lba < 0 || lba > 0x40000000 || (i && lba <= m.frame_lba.back())) return false;
        m.frame_lba.push_back(lba);
    }
    s.index_bytes += thumbs + table;
    *out = std::move(m);
    return true;
}

// Takes a requested slot, decodes it and publishes the result. The lock is held only to choose,
// reserve and publish, so file reading and decoding do not block the lookup or the other workers.
void worker() {
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        int at = -1;
        for (int i = 0; i < kSlots && at < 0; i++)
            if (s.ring[i].state == kRequested) at = i;
        if (at < 0) {
            s.cond.wait(lock);
            continue;
        }
        Slot& slot = s.ring[at];
        // Marked before the lock is dropped, so that no other worker takes the slot and slot_for
        // does not evict it.
        slot.state = kDecoding;
        const int movie = slot.movie, frame = slot.frame;
        const std::string base = s.movies[size_t(movie)].folder + "/frames/";
        lock.unlock();
        char name[32];
        std::snprintf(name, sizeof name, "%06d.jpg", frame);
        std::vector<uint8_t> data;
        // Frames are named by a six-digit number; the JPEG is tried first and the PNG only if that
        // cannot be read.
        if (!read_whole(base + name, &data)) {
            std::snprintf(name, sizeof name, "%06d.png", frame);
            read_whole(base + name, &data);
        }
        int w = 0, h = 0, comp = 0;
        // Reading just the image header gives the decoded size, so the budget can be charged
        // before the memory is used.
        const bool probed = !data.empty() && data.size() <= size_t(INT_MAX) &&
            texture_jpeg_tables_usable(data.data(), data.size()) &&
            stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &comp) && w >= 1 && w <= 8192 && h >= 1 &&
            h <= 8192;
        const uint64_t need = probed ? uint64_t(w) * uint64_t(h) * 4 : 0;
        lock.lock();
        bool reserved = false, busy = false;
        if (probed && !s.stopping) {
            // Test and charge happen under one lock, so several workers cannot pass the limit
            // together.
            reserved = s.decoded_bytes + need <= kMaxDecoded;
            busy = !reserved;
            if (reserved) s.decoded_bytes += need;
        }
        lock.unlock();
        std::vector<uint8_t> pixels;
        if (reserved) {
            int dw = 0, dh = 0, dc = 0;
            if (stbi_uc* p = stbi_load_from_memory(data.data(), int(data.size()), &dw, &dh, &dc, 4)) {
                // The copy length and the charge both come from the probed size, so a decode of
                // another size is dropped.
                if (dw == w && dh == h) {
                    try {
                        pixels.assign(p, p + need);
                    } catch (...) { pixels.clear(); }
                }
                stbi_image_free(p);
            }
        }
        lock.lock();
        const bool same = slot.movie == movie && slot.frame == frame && slot.state == kDecoding;
        if (s.stopping || !same || pixels.empty()) {
            // A decode that is not published gives its reservation back. On success the charge
            // stays in slot.bytes until slot_for evicts the slot.
            if (reserved) s.decoded_bytes -= need;
            // A frame refused only because the budget was full at that moment is asked for again later.
            if (same && !s.stopping) slot.state = busy ? kFree : kFailed;
            // Clearing the numbers lets slot_for miss this slot and claim the frame anew. A failed
            // slot keeps them, so its frame is not tried again until the slot is evicted.
            if (same && busy) slot.movie = slot.frame = -1;
            continue;
        }
        slot.pixels = std::move(pixels);
        slot.width = w;
        slot.height = h;
        slot.bytes = need;
        slot.state = kReady;
    }
}

// Must be called without the mutex held: it takes the lock itself, and the workers need it to
// leave their loop, so joining under it would hang. A second call finds no threads and does
// nothing more.
void shutdown_locked_parts() {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.cond.notify_all();
    for (std::thread& t : s.workers)
        if (t.joinable()) t.join();
    s.workers.clear();
}

// Workers still running at process exit are stopped before their state goes.
State::~State() { shutdown_locked_parts(); }

void initialise() {
    // Set before anything can fail, so a missing folder or list is not tried again on each lookup;
    // gpu_fmv_hd_shutdown clears it.
    s.init = true;
    const std::string m = movies_folder();
    if (m.empty()) return;
    std::vector<uint8_t> list;
    if (!read_whole(m + "/liste.txt", &list)) return;
    std::string text(list.begin(), list.end());
    size_t pos = 0;
    while (pos <= text.size() && int(s.movies.size()) < kMaxMovies) {
        // Either character ends a line, so a CR LF pair yields an empty name in between, which is
        // skipped below. The position text.size() + 1 ends the loop after a last line without a
        // line break.
        const size_t end = text.find_first_of("\r\n", pos);
        const std::string name = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() + 1 : end + 1;
        // A name must be a plain folder directly under the movies folder; comment lines,
        // separators, colons and the dot names are skipped.
        if (name.empty() || name[0] == '#' || name.find_first_of("/\\:") != std::string::npos || name == "." ||
            name == "..")
            continue;
        const std::string folder = m + "/" + name;
        Movie movie;
        if (folder.size() <= 1023 && load_index(folder, &movie)) s.movies.push_back(std::move(movie));
    }
    if (s.movies.empty()) return;
    s.stopping = false;
    for (Slot& slot : s.ring) slot = Slot{};
    try {
        // Workers start once the movie list is complete, and it stays unchanged until they have
        // been joined.
        for (int i = 0; i < kWorkers; i++) s.workers.emplace_back(worker);
    } catch (...) {
        // If a thread cannot be created, those already running are stopped and enabled stays
        // false.
        shutdown_locked_parts();
        return;
    }
    s.enabled = true;
}

// Forgets the matched position and makes the next hit copy its frame again. The pixels and each
// movie's dy are kept.
void reset_tracking() {
    s.cur_movie = s.cur_src = -1;
    s.shown_movie = s.shown_frame = -1;
    s.cur_since = 0;
}

// Mean absolute difference of the placed picture's fingerprint and frame i's, per cell.
uint32_t distance(const std::vector<int>& cells, const Movie& m, uint32_t i) {
    // The cell count equals the movie's thumbnail size, since fingerprint sized the list. Cells 10
    // and 20 against 13 and 24 give (3 + 4) / 2 = 3.
    const size_t n = cells.size();
    const uint8_t* t = m.thumbs.data() + size_t(i) * n;
    uint64_t sum = 0;
    for (size_t k = 0; k < n; k++) sum += uint64_t(std::abs(cells[k] - int(t[k])));
    return uint32_t(sum / n);
}

// Reduces the movie's crop area of the picture to a grid of grey means. Crop values are in
// reference units and are scaled to the shown size: crop_w 304 of ref_w 320 on 640 columns is 608,
// and a crop_x of -1 centres it at column 16.
bool fingerprint(const uint8_t* pic, int width, int l, int h, const Movie& m, int shift, std::vector<int>& cells) {
    const Header& H = m.h;
    const int64_t ref_w = H.ref_w ? H.ref_w : l, ref_h = H.ref_h ? H.ref_h : h;
    int64_t E = ref_h ? int64_t(h) * H.crop_h / ref_h : 0;
    // A scaled crop that is empty or not smaller than the picture falls back to the full height;
    // the width below is treated alike.
    if (!(E > 0 && E < h)) E = h;
    int64_t G = ref_w ? int64_t(l) * H.crop_w / ref_w : 0;
    if (!(G > 0 && G < l)) G = l;
    int64_t X0 = H.crop_x == -1 ? (l - G) / 2 : (ref_w ? int64_t(H.crop_x) * l / ref_w : 0);
    if (X0 + G > l) X0 = l - G;
    const int64_t top = H.crop_y == -1 ? (ref_h - H.crop_h) / 2 : H.crop_y;
    // The shift counts reference lines: -8 with a reference height of 240 moves the crop 16 lines
    // up in a 480-line picture. A crop pushed out vertically is refused, while the horizontal
    // start is pulled back to fit.
    const int64_t Y0 = ref_h ? int64_t(h) * (top + shift) / ref_h : 0;
    if (Y0 < 0 || Y0 + E > h) return false;
    const int tw = int(H.thumb_w), th = int(H.thumb_h);
    cells.assign(size_t(tw) * th, 0);
    for (int j = 0; j < th; j++) {
        // Neighbouring cells share their boundary, so the grid covers the crop without gaps. A
        // picture smaller than the grid leaves some cells without pixels, and those read 0.
        const int64_t r0 = Y0 + E * j / th, r1 = Y0 + E * (j + 1) / th;
        for (int i = 0; i < tw; i++) {
            const int64_t c0 = X0 + G * i / tw, c1 = X0 + G * (i + 1) / tw;
            uint64_t sum = 0, n = 0;
            for (int64_t y = r0; y < r1; y++)
                for (int64_t x = c0; x < c1; x++) {
                    const uint8_t* p = pic + (size_t(y) * width + size_t(x)) * 4;
                    // The weights add up to 256, so the shift by 8 keeps the result within 0..255.
                    sum += (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
                    n++;
                }
            cells[size_t(j) * tw + i] = n ? int(sum / n) : 0;
        }
    }
    return true;
}

// Slot of a movie frame; a claim may also take the least recently used idle slot.
Slot* slot_for(int movie, int frame, bool claim) {
    // A slot that holds the frame is returned in whatever state it is, so a repeated claim does
    // not queue a second decode.
    for (Slot& slot : s.ring)
        if (slot.movie == movie && slot.frame == frame) {
            slot.last_use = ++s.clock;
            return &slot;
        }
    if (!claim) return nullptr;
    Slot* victim = nullptr;
    // Unused slots have last_use 0 and so go first. If every slot is waiting or being decoded
    // there is no victim, and the claim returns null.
    for (Slot& slot : s.ring)
        if (slot.state != kRequested && slot.state != kDecoding && (!victim || slot.last_use < victim->last_use))
            victim = &slot;
    if (!victim) return nullptr;
    // The evicted frame's bytes leave the budget before the slot is reset, which would lose the
    // number.
    s.decoded_bytes -= victim->bytes;
    *victim = Slot{};
    victim->movie = movie;
    victim->frame = frame;
    victim->state = kRequested;
    victim->last_use = ++s.clock;
    s.cond.notify_one();
    return victim;
}

struct Best {
    int movie = -1, frame = -1;
    uint32_t dist = 0xFFFFFFFFu;
};

// The local pass checks the current movie from 3 frames behind to 16 ahead and accepts a mean
// difference up to 14. The full pass goes through all frames of the movies that fit the timeline
// and accepts only up to 9.
void search_pass(bool local, const uint8_t* pic, int width, int l, int h, const GpuFmvHdTimeline& tl, Best& best) {
    static const int kShifts[7] = {0, -8, 8, -16, 16, -4, 4};
    const uint32_t limit = local ? 14 : 9;
    std::vector<int> cells;
    for (int mi = 0; mi < int(s.movies.size()); mi++) {
        if (local && mi != s.cur_movie) continue;
        Movie& m = s.movies[size_t(mi)];
        if (m.v3 && (tl.stream_lba < m.h.first_lba || tl.stream_lba > m.h.last_lba)) continue;
        if (m.h.thumb_w * m.h.thumb_h > 4096) continue;
        const uint32_t lo = local ? uint32_t(std::max(s.cur_src - 3, 0)) : 0;
        const uint32_t hi = local ? std::min<uint32_t>(uint32_t(s.cur_src + 16), m.h.count - 1) : m.h.count - 1;
        uint32_t b = 0xFFFFFFFFu;
        int b_frame = -1, b_shift = m.dy;
        // The local pass trusts the stored shift. The full pass tries up to seven, stops once the
        // best is below 5, and gives up after the first when that is above 27.
        for (int k = 0; k < (local ? 1 : 7); k++) {
            if (k >= 1 && b < 5) break;
            if (k == 1 && b > 27) break;
            const int shift = kShifts[k] + m.dy;
            if (!fingerprint(pic, width, l, h, m, shift, cells)) continue;
            for (uint32_t i = lo; i <= hi; i++) {
                // With positions in the index, only the frame whose data was last delivered is
                // compared: for frames at 1000, 1040 and 1080, a delivered position of 1050 leaves
                // only the second.
                if (m.v3 &&
                    (m.frame_lba[i] > tl.delivered_lba ||
                     (i + 1 < m.h.count && tl.delivered_lba >= m.frame_lba[i + 1])))
                    continue;
                const uint32_t d = distance(cells, m, i);
                if (d < b) {
                    b = d;
                    b_frame = int(i);
                    b_shift = shift;
                }
            }
        }
        if (b < s.dbg_best) {
            s.dbg_best = b;
            s.dbg_frame = b_frame;
        }
        // The strict comparison lets the movie listed first win a tie. The shift is remembered
        // only for an accepted match.
        if (b <= limit && b < best.dist) {
            best = {mi, b_frame, b};
            m.dy = b_shift;
        }
    }
}

}  // namespace

extern "C" {

// Finds the source frame on screen, requests the HD frames from there on and returns the best one
// ready. The result points into s.shown, so it holds only until a later lookup copies another
// frame or the shutdown frees it.
int gpu_fmv_hd_lookup(const uint8_t* picture, int width, int height, int column_limit, const GpuFmvHdTimeline* timeline,
                      GpuFmvHdFrame* out) {
    if (!s.init) initialise();
    if (!out || !picture || width < 1 || width > 16384 || height < 1 || height > 16384 || !s.enabled) return 0;
    const GpuFmvHdTimeline tl = timeline ? *timeline : GpuFmvHdTimeline{};
    bool new_source = true;
    if (s.have_timeline) {
        new_source = tl.decode_serial != s.last.decode_serial;
        // A new epoch or stream, or a counter that runs backwards, means the old position says
        // nothing about this picture.
        if (tl.epoch != s.last.epoch || tl.stream_generation != s.last.stream_generation ||
            tl.guest_cycle < s.last.guest_cycle || tl.frame_count < s.last.frame_count)
            reset_tracking();
    }
    s.last = tl;
    s.have_timeline = true;
    s.queries++;
    s.dbg_w = width;
    s.dbg_h = height;
    s.dbg_best = 0xFFFFFFFFu;
    const int l = column_limit > 0 && column_limit <= width ? column_limit : width;
    Best best;
    // The narrow search comes first; the full one runs only when it finds nothing.
    if (s.cur_movie >= 0) search_pass(true, picture, width, l, height, tl, best);
    if (best.movie < 0) search_pass(false, picture, width, l, height, tl, best);
    if (best.movie < 0) {
        s.misses++;
        reset_tracking();
        return 0;
    }
    // A newly decoded source restarts the clock for the frames in between, even when it matches
    // the same frame as before.
    if (best.movie != s.cur_movie || best.frame != s.cur_src || new_source) {
        s.cur_movie = best.movie;
        s.cur_src = best.frame;
        s.cur_since = tl.guest_cycle;
        s.shown_movie = s.shown_frame = -1;
    }
    const Header& h = s.movies[size_t(best.movie)].h;
    int64_t n = 0;
    // Picks the HD frame within the source frame from the time since it appeared. At 15 frames per
    // second with 4 HD frames per source, 0.04 s gives 2.4, so n = 2. The cap at hd_per_src - 1
    // keeps it from running into the next source frame.
    if (h.hd_per_src >= 2 && h.rate_num != 0) {
        const double w = double(h.rate_num) * (double(tl.guest_cycle - s.cur_since) / kCyclesPerSecond) /
            double(h.rate_den ? h.rate_den : 1) * h.hd_per_src;
        n = w >= h.hd_per_src ? h.hd_per_src - 1 : w > 0 ? int64_t(w) : 0;
    }
    const int64_t f = int64_t(best.frame) * h.hd_per_src + n, total = int64_t(h.count) * h.hd_per_src;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (f < total)
        for (int64_t k = f; k <= std::min<int64_t>(f + kAhead - 1, total - 1); k++) slot_for(best.movie, int(k), true);
    Slot* ready = nullptr;
    // If the wanted frame is not ready, an earlier one up to two source frames back is shown: with
    // hd_per_src 2 and f = 10, frames 10 down to 6 are tried. When none is ready the result is 0,
    // but the requests and tracking remain for the next call.
    for (int64_t k = f; k >= 0 && k >= f - 2 * int64_t(h.hd_per_src) && !ready; k--) {
        Slot* slot = slot_for(best.movie, int(k), false);
        if (slot && slot->state == kReady) ready = slot;
    }
    if (!ready) return 0;
    // Copying out of the ring means a later eviction cannot take the pixels from the caller. The
    // serial rises only with a copy, so an unchanged serial means unchanged pixels.
    if (ready->movie != s.shown_movie || ready->frame != s.shown_frame) {
        // The copy takes the frame's own size: HD frames are larger than the displayed picture.
        const size_t bytes = size_t(ready->width) * size_t(ready->height) * 4;
        try {
            if (s.shown.size() < bytes) s.shown.resize(bytes);
        } catch (...) { return 0; }
        std::memcpy(s.shown.data(), ready->pixels.data(), bytes);
        s.shown_w = ready->width;
        s.shown_h = ready->height;
        s.shown_movie = ready->movie;
        s.shown_frame = ready->frame;
        s.shown_serial++;
    }
    lock.unlock();
    s.hd_frames++;
    *out = {s.shown.data(), s.shown_w, s.shown_h, s.shown_serial};
    return 1;
}

void gpu_fmv_hd_reset_tracking(void) { reset_tracking(); }

// The workers are joined before the movies and slots they use are cleared. Clearing init lets the
// next lookup start afresh; the query, hit and miss counters are kept.
void gpu_fmv_hd_shutdown(void) {
    shutdown_locked_parts();
    s.movies.clear();
    for (Slot& slot : s.ring) slot = Slot{};
    s.shown.clear();
    s.shown.shrink_to_fit();
    s.shown_w = s.shown_h = 0;
    s.shown_serial = 0;
    reset_tracking();
    s.have_timeline = false;
    s.last = GpuFmvHdTimeline{};
    s.index_bytes = s.decoded_bytes = s.clock = 0;
    s.init = s.enabled = s.stopping = false;
}

// A null pointer skips that counter.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    if (hd_frames) *hd_frames = s.hd_frames;
    if (queries) *queries = s.queries;
    if (misses) *misses = s.misses;
}

// Writes the members without enclosing braces, so the caller supplies the object around them. The
// result is the full length of the text even when size cuts it short or text is null.
size_t gpu_fmv_hd_debug_json(char* text, size_t size) {
    const int dy = s.cur_movie >= 0 && s.cur_movie < int(s.movies.size()) ? s.movies[size_t(s.cur_movie)].dy : 0;
    char buf[1024];
    const int n = std::snprintf(
        buf, sizeof buf,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s.init ? 1 : 0, s.enabled ? 1 : 0, int(s.movies.size()), (unsigned long long)s.queries,
        (unsigned long long)s.hd_frames, (unsigned long long)s.misses, s.dbg_w, s.dbg_h, s.dbg_best, s.dbg_frame,
        s.cur_src, dy, (unsigned long long)s.last.guest_cycle, (unsigned long long)s.last.epoch,
        (unsigned long long)s.last.stream_generation, s.last.stream_lba, s.last.delivered_lba, s.last.decode_serial);
    if (text && size) std::snprintf(text, size, "%s", buf);
    return n < 0 ? 0 : size_t(n);
}

}  // extern "C"
