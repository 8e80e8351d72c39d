/*
 * Turns a disc serial into a cover picture on disk. A serial is normalised, put into an https
 * template and handed to the host's download callback, which writes to a ".part" file; that file
 * is renamed to its destination only after its header proves it a PNG or JPEG of acceptable size.
 * The job functions run the same work on one background thread, with its state kept in s_job under
 * s_lock. The launcher_model functions at the end tie the job to the screen: offer, start, then
 * poll until it finishes. The worker must be joined before the program ends.
 */
#include "launcher/look/launcher_cover.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/launcher_model.h"
#include "platform/plat_file.h"

namespace {

// Inputs and outcome of the one background fetch. It is cleared with memset, so it must stay plain
// data without members such as std::string. The inputs are written before the thread starts and
// stay fixed while state is 1, which lets the worker read them without the lock.
struct CoverJob {
    char tmpl[400];
    char serials[4][16];
    int serial_count;
    // Room for the 1024 characters that the start function accepts, plus the terminator.
    char destination[1025];
    LauncherCoverFetch fetch;
    void* fetch_user;
    char result_serial[16];
    int result;
    int state;  // 0 idle, 1 running, 2 done
    // Set once when the worker ends and cleared by the first launcher_cover_job_take_finished,
    // whereas state stays at 2 until the next start.
    int finished;
};
CoverJob s_job;
std::mutex s_lock;
// Not covered by s_lock, so start and join belong on the same thread. Destroying a std::thread
// that is still joinable terminates the program, hence the need to join before exit.
std::thread s_worker;

bool url_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '/' || c == '_';
}

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace

// Brings the spellings of a serial to one form: four letters, an optional _ or -, then five digits
// with an optional dot after the third. "SLUS_012.34" and "slus01234" both become "SLUS-01234".
// Anything left over makes it fail, and out is then empty. Short text is caught at its terminator,
// which is neither letter nor digit.
int launcher_cover_serial(const char* text, char out[16]) {
    if (out) out[0] = '\0';
    if (!text) return 0;
    char letters[5];
    for (int i = 0; i < 4; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) return 0;
        letters[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    }
    letters[4] = '\0';
    const char* p = text + 4;
    if (*p == '_' || *p == '-') ++p;
    char digits[6];
    for (int i = 0; i < 5; ++i) {
        if (i == 3 && *p == '.') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        digits[i] = *p++;
    }
    digits[5] = '\0';
    if (*p) return 0;
    if (out) std::snprintf(out, 16, "%s-%s", letters, digits);
    return 1;
}

// Accepts only an https address under 400 characters that contains {serial} at least once. The
// host must start with a letter or digit, so the placeholder cannot come first, and characters
// outside url_char, such as ?, : or %, fail the whole template.
int launcher_cover_template_ok(const char* t) {
    if (!t || std::strncmp(t, "https://", 8) || std::strlen(t) >= 400) return 0;
    if (!std::isalnum(static_cast<unsigned char>(t[8]))) return 0;
    bool placeholder = false;
    for (const char* p = t + 8; *p;) {
        if (!std::strncmp(p, "{serial}", 8)) {
            placeholder = true;
            p += 8;
        } else if (url_char(*p)) {
            ++p;
        } else {
            return 0;
        }
    }
    return placeholder ? 1 : 0;
}

int launcher_cover_url(const char* tmpl, const char* text, char* out, int size) {
    if (out && size > 0) out[0] = '\0';
    char serial[16];
    if (!out || size <= 0 || !launcher_cover_template_ok(tmpl) || !launcher_cover_serial(text, serial)) return 0;
    std::string url;
    for (const char* p = tmpl; *p;) {
        if (!std::strncmp(p, "{serial}", 8)) url += serial, p += 8;
        else url += *p++;
    }
    // A serial has 10 characters against 8 for its placeholder, so each replacement lengthens the
    // address by two. One that no longer fits with its terminator is refused rather than cut
    // short.
    if (url.size() + 1 > size_t(size)) return 0;
    std::memcpy(out, url.c_str(), url.size() + 1);
    return 1;
}

int launcher_cover_fetch_offered(const char* tmpl, int have_cover) {
    return have_cover ? 0 : launcher_cover_template_ok(tmpl);
}

// Walks the JPEG segments from just after the two-byte start marker until a frame header gives the
// size. The caller has checked that start marker. Each step moves forward by at least one byte,
// and each read is preceded by a bounds check against n; reaching image data or the end marker
// first counts as failure.
int cover_jpeg_size(const uint8_t* f, long n, int* width, int* height) {
    long pos = 2;
    for (int step = 0; step < 4096; ++step) {
        if (pos + 2 > n || f[pos] != 0xFF) return 0;
        const uint8_t marker = f[pos + 1];
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 0;
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // Repeated FF bytes are padding before a marker, so move on by one and look again.
        if (marker == 0xFF) {
            pos += 1;
            continue;
        }
        if (pos + 4 > n) return 0;
        // The length counts its own two bytes but not the marker, hence the minimum of 2 here and
        // the step of 2 + len below.
        const long len = long(be16(f + pos + 2));
        if (len < 2 || pos + 2 + len > n) return 0;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (len < 8) return 0;
            const int comps = f[pos + 9];
            // A frame header holds 8 fixed bytes and 3 per component, so an ordinary three-colour
            // picture must state a length of 17. Any other total is rejected as malformed.
            if (comps < 1 || comps > 4 || len != 8 + 3 * comps) return 0;
            *height = int(be16(f + pos + 5));
            *width = int(be16(f + pos + 7));
            return 1;
        }
        // Other frame kinds (lossless, arithmetic-coded, hierarchical) are not accepted.
        if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return 0;
        pos += 2 + len;
    }
    return 0;
}

// Judges a picture by its header alone, without decoding it. The size outputs are zeroed first and
// filled only on success; either may be null. launcher_cover_fetch_sync uses this on fresh
// downloads and cover_show on the saved file.
int launcher_cover_check_file(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    if (width) *width = 0;
    if (height) *height = 0;
    std::FILE* fp = path ? plat_file_fopen_read(path) : nullptr;
    if (!fp) return 0;
    long size = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) size = std::ftell(fp);
    std::rewind(fp);
    // The lower limit also guarantees that the fixed header offsets read below lie inside the
    // buffer. A failed seek leaves size at -1 and is caught here too.
    if (size < 1024 || size > 8L * 1024 * 1024) {
        std::fclose(fp);
        return 0;
    }
    std::vector<uint8_t> f(static_cast<size_t>(size));
    const bool whole = std::fread(f.data(), 1, f.size(), fp) == f.size();
    std::fclose(fp);
    if (!whole) return 0;
    static const uint8_t kPng[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
    bool ok = false;
    if (!std::memcmp(f.data(), kPng, 16)) {
        // The PNG header keeps width and height as big-endian numbers at bytes 16 and 20. A value
        // too large for an int comes out negative and fails the lower limit of 64.
        w = int((f[16] << 24) | (f[17] << 16) | (f[18] << 8) | f[19]);
        h = int((f[20] << 24) | (f[21] << 16) | (f[22] << 8) | f[23]);
        ok = true;
    } else if (f[0] == 0xFF && f[1] == 0xD8) {
        ok = cover_jpeg_size(f.data(), size, &w, &h) != 0;
    }
    if (!ok || w < 64 || w > 4096 || h < 64 || h > 4096) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

int launcher_cover_fetch_none(void*, const char*, const char*) { return 3; }

// Tries each distinct serial in order until one yields a valid picture. It blocks for as long as
// the callback does. The result codes are those worded by launcher_cover_state_text: 2 is success,
// and 3 to 9 are the reasons for failure.
int launcher_cover_fetch_sync(const char* tmpl, const char* const* texts, int count, const char* destination,
                              LauncherCoverFetch fetch, void* user, char out_serial[16]) {
    if (out_serial) out_serial[0] = '\0';
    if (!destination || !*destination || std::strlen(destination) > 1024) return 8;
    if (!launcher_cover_template_ok(tmpl)) return 9;
    if (!texts || count <= 0) return 6;
    if (!fetch) fetch = launcher_cover_fetch_none;
    const std::string part = std::string(destination) + ".part";
    std::vector<std::string> tried;
    int attempts = 0;
    bool not_picture = false, failed = false, no_tool = false;
    for (int i = 0; i < count && !no_tool; ++i) {
        char serial[16], url[448];
        if (!launcher_cover_serial(texts[i], serial)) continue;
        bool seen = false;
        // Compares normalised serials, so two spellings of the same disc cause only one request.
        for (const auto& t : tried) seen |= t == serial;
        if (seen) continue;
        tried.push_back(serial);
        if (!launcher_cover_url(tmpl, serial, url, sizeof url)) continue;
        // A leftover from an earlier run must go first, or it could be taken for the result of
        // this fetch.
        std::remove(part.c_str());
        ++attempts;
        const int r = fetch(user, url, part.c_str());
        if (r == 0) {
            if (launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
                // On some systems rename fails when the target exists, so the old file is removed
                // and the rename tried once more.
                if (std::rename(part.c_str(), destination) != 0) {
                    std::remove(destination);
                    if (std::rename(part.c_str(), destination) != 0) {
                        std::remove(part.c_str());
                        return 8;
                    }
                }
                if (out_serial) std::snprintf(out_serial, 16, "%s", serial);
                return 2;
            }
            not_picture = true;
        } else if (r == 3) {
            no_tool = true;
        } else if (r != 1) {
            failed = true;
        }
        std::remove(part.c_str());
    }
    // The most telling outcome wins over the order of events: with one serial not found and
    // another returning a web page, the answer is 5 and not 3. Code 3 remains only when each
    // request said not found.
    if (!attempts) return 6;
    if (not_picture) return 5;
    if (failed) return 4;
    if (no_tool) return 7;
    return 3;
}

// Returns 1 once the worker is running, and 0 when one is still busy, the destination is unusable
// or no thread could be created. The serials and strings are copied, so the caller's buffers may
// go away; fetch_user is kept as a pointer and must outlive the job.
int launcher_cover_job_start(const char* tmpl, const char* const* texts, int count, const char* destination,
                             LauncherCoverFetch fetch, void* user) {
    if (!destination || !*destination || std::strlen(destination) > 1024) return 0;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_job.state == 1) return 0;
    }
    // A finished worker still has to be joined before s_worker can take a new thread. The lock is
    // released first, because a worker takes it to publish its result and joining while holding it
    // would deadlock.
    launcher_cover_job_join();
    std::lock_guard<std::mutex> lock(s_lock);
    CoverJob& j = s_job;
    std::memset(&j, 0, sizeof j);
    for (int i = 0; texts && i < count && j.serial_count < 4; ++i) {
        char serial[16];
        if (!launcher_cover_serial(texts[i], serial)) continue;
        bool seen = false;
        for (int k = 0; k < j.serial_count; ++k) seen |= !std::strcmp(j.serials[k], serial);
        if (!seen) std::memcpy(j.serials[j.serial_count++], serial, 16);
    }
    // A missing or overlong template is left empty, which the worker reports as code 9.
    if (tmpl && std::strlen(tmpl) < sizeof j.tmpl) std::snprintf(j.tmpl, sizeof j.tmpl, "%s", tmpl);
    std::snprintf(j.destination, sizeof j.destination, "%s", destination);
    j.fetch = fetch ? fetch : launcher_cover_fetch_none;
    j.fetch_user = user;
    j.result = 4;
    j.state = 1;
    try {
        s_worker = std::thread([] {
            const char* list[4];
            for (int k = 0; k < s_job.serial_count; ++k) list[k] = s_job.serials[k];
            char serial[16];
            int r = launcher_cover_fetch_sync(s_job.tmpl, list, s_job.serial_count, s_job.destination, s_job.fetch,
                                              s_job.fetch_user, serial);
            // The lock is taken only after the download, so polling never waits for the network.
            std::lock_guard<std::mutex> done(s_lock);
            s_job.result = r;
            std::memcpy(s_job.result_serial, serial, 16);
            s_job.state = 2;
            s_job.finished = 1;
        });
    } catch (...) {
        j.state = 0;
        return 0;
    }
    return 1;
}

// Returns 0 when idle, 1 while running, and afterwards the result code. Finished codes start at 2,
// so they cannot be mistaken for running. Reading does not consume the result.
int launcher_cover_job_poll(char out_serial[16]) {
    if (out_serial) out_serial[0] = '\0';
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_job.state == 1) return 1;
    if (s_job.state == 2) {
        if (out_serial) std::memcpy(out_serial, s_job.result_serial, 16);
        return s_job.result;
    }
    return 0;
}

int launcher_cover_job_take_finished(void) {
    std::lock_guard<std::mutex> lock(s_lock);
    int f = s_job.finished;
    s_job.finished = 0;
    return f;
}

void launcher_cover_job_join(void) {
    if (s_worker.joinable()) s_worker.join();
}

const char* launcher_cover_state_text(int code) {
    switch (code) {
    case 1: return "Fetching the cover...";
    case 2: return "Cover saved.";
    case 3: return "No cover for this disc at the source.";
    case 4: return "The cover could not be fetched (no network?).";
    case 5: return "The file that came back is not a picture.";
    case 6: return "This disc has no serial to look up.";
    case 7: return "This system has no curl to fetch the cover with.";
    case 8: return "The cover could not be saved in the game folder.";
    case 9: return "This game does not name a place to fetch covers from.";
    default: return "";
    }
}

// The download is offered only when a destination is known, no fetch is running, there is no cover
// yet and the game's template is valid.
int launcher_model_cover_offered(const LauncherModel* m) {
    return m && m->cover_path[0] && m->cover_state != 1 &&
        launcher_cover_fetch_offered(m->game.cover_url_template, m->have_cover);
}

void launcher_model_cover_start(LauncherModel* m) {
    if (!launcher_model_cover_offered(m)) return;
    // The inserted disc's serial is tried first and the game's own second. If both normalise
    // alike, the job keeps one.
    const char* texts[2] = {m->disc_serial, m->game.serial ? m->game.serial : ""};
    if (launcher_cover_job_start(m->game.cover_url_template, texts, 2, m->cover_path, m->game.cover_fetch,
                                 m->game.cover_user))
        m->cover_state = 1;
}

// Meant to be called repeatedly while a fetch runs; it does nothing unless cover_state is 1.
// have_cover comes from checking the file again, so after a failed fetch a valid older cover still
// counts. The texture is not loaded here; cover_show does that.
void launcher_model_cover_poll(LauncherModel* m) {
    if (!m || m->cover_state != 1) return;
    const int r = launcher_cover_job_poll(nullptr);
    if (r == 1) return;
    launcher_cover_job_take_finished();
    m->cover_state = r;
    m->have_cover = launcher_cover_check_file(m->cover_path, nullptr, nullptr);
}
