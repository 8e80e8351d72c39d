/*
 * Runs an offline capture: it gathers command-line options into one static state, then writes
 * chosen frames as PNG or PPM files and sound as a WAV while playing scripted pad input. Options
 * are parsed first, psx_capture_begin loads the script and opens the WAV, psx_capture_vblank moves
 * the frame count on, and psx_capture_finish completes the sound file. An image handed to
 * psx_capture_store_frame waits in a buffer and is written at the next vblank under the previous
 * index. A failure sets a flag that ends the run and discards the WAV.
 */
#include "state/capture_cli.h"
#include "common/process_exit.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "psx_png_stored.h"
#include "platform/plat_file.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

extern "C" {
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
int g_replay_cli_fast = 0;
}

namespace {

// Both limits are inclusive and hold for width and height separately: 64x64 is accepted, 63x480 is
// not.
constexpr int kCaptureSizeMin = 64;
constexpr int kCaptureSizeMax = 16384;
constexpr size_t kPathMax = 1023;
// The largest value, so a test such as p <= to needs no special case for "no limit". Adding to it
// wraps, so such sums need a test for it first.
constexpr unsigned long long kUnbounded = ~0ull;

// The buttons hold from this frame until the next event of the same port. A clear bit means
// pressed.
struct ScriptEvent {
    unsigned long long frame;
    uint16_t buttons;
};

struct CaptureState {
    int requested = 0;
    std::string out, wav_path, script, load_state, format;
    // 0 means that no size was given.
    int size_w = 0, size_h = 0;
    unsigned long long from = 0, to = kUnbounded, every = 1, exit_at = kUnbounded;
    bool active = false, failed = false, finished = false;
    // vb counts the vblanks seen so far, and cur is the index of the latest, so after the first
    // one vb is 1 and cur is 0.
    unsigned long long vb = 0, cur = 0;
    std::vector<uint8_t> rgb;
    int rgb_w = 0, rgb_h = 0;
    bool have_frame = false;
    unsigned long long frames_written = 0;
    // The WAV is published when the capture ends well: a failed one leaves nothing.
    vantro_atomic_file* wav_file = nullptr;
    // Belongs to wav_file and ends with its commit or abort; it is not closed on its own.
    std::FILE* wav = nullptr;
    unsigned long long wav_frames = 0;
    bool wav_started = false, wav_stopped = false;
    std::vector<ScriptEvent> ev[2];
    // Index of the next event not yet played, one for each port.
    size_t ev_pos[2] = {0, 0};
    // All bits set: no button pressed.
    uint16_t hold[2] = {0xFFFF, 0xFFFF};
};
CaptureState s_cap;

constexpr const char* kCaptureOptions[] = {
    "--capture-out",    "--capture-size", "--capture-from", "--capture-to", "--capture-every",
    "--capture-format", "--capture-wav",  "--input-script", "--load-state", "--exit-at-frame",
};

bool known_option(const char* a) {
    for (const char* o : kCaptureOptions)
        if (!std::strcmp(a, o)) return true;
    return false;
}

// Writes to w and h even when it returns false, so the caller passes temporaries and keeps an
// earlier good size.
bool size_ok(const char* v, int* w, int* h) {
    if (std::sscanf(v, "%dx%d", w, h) != 2) return false;
    return *w >= kCaptureSizeMin && *w <= kCaptureSizeMax && *h >= kCaptureSizeMin && *h <= kCaptureSizeMax;
}

// Text without a leading number gives 0, not an error.
unsigned long long parse_frame(const char* v) { return std::strtoull(v, nullptr, 10); }

struct ButtonName {
    const char* name;
    uint16_t bit;
};
// Names are in upper case because load_script raises its input before the lookup. Several
// spellings may share one bit, as TRIANGLE, TRI and T do.
constexpr ButtonName kButtons[] = {
    {"SELECT", 0x0001},   {"L3", 0x0002},     {"R3", 0x0004}, {"START", 0x0008},  {"UP", 0x0010}, {"RIGHT", 0x0020},
    {"DOWN", 0x0040},     {"LEFT", 0x0080},   {"L2", 0x0100}, {"R2", 0x0200},     {"L1", 0x0400}, {"R1", 0x0800},
    {"TRIANGLE", 0x1000}, {"TRI", 0x1000},    {"T", 0x1000},  {"CIRCLE", 0x2000}, {"O", 0x2000},  {"CROSS", 0x4000},
    {"X", 0x4000},        {"SQUARE", 0x8000}, {"SQ", 0x8000}, {"S", 0x8000},
};

// 0 unknown; the bit otherwise (no button names return 0 with *none set).
uint16_t button_bit(const std::string& upper) {
    for (const ButtonName& b : kButtons)
        if (upper == b.name) return b.bit;
    return 0;
}

// Each line is a frame number, an optional port and the buttons. "120 2:UP+X" becomes an event for
// the second port at frame 120 with the word 0xFFFF less 0x0010 and 0x4000, which is 0xBFEF. The
// lists are not sorted, so the script has to give each port's frames in rising order.
bool load_script() {
    std::FILE* f = plat_file_fopen_read(s_cap.script.c_str());
    if (!f) {
        PSX_E(CAPTURE, "cannot open --input-script %s\n", s_cap.script.c_str());
        return false;
    }
    char line[512];
    int lineno = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++lineno;
        // Cutting here also drops the newline, so a line that held nothing but a comment looks
        // blank below.
        if (char* hash = std::strchr(line, '#')) *hash = '\0';
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) continue;
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            PSX_I(CAPTURE, "%s:%d: expected frame number\n", s_cap.script.c_str(), lineno);
            ok = false;
            break;
        }
        unsigned long long frame = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) frame = frame * 10 + unsigned(*p++ - '0');
        while (*p == ' ' || *p == '\t') ++p;
        int port = 0;
        // The digit counts as a port only with a colon right after it. "2:" selects the second
        // port, and any other digit the first.
        if (std::isdigit(static_cast<unsigned char>(p[0])) && p[1] == ':') {
            port = p[0] == '2' ? 1 : 0;
            p += 2;
        }
        // Every line starts from all buttons released, so it replaces the held state and adds
        // nothing to it. A frame number alone lets everything go.
        uint16_t word = 0xFFFF;
        std::string name;
        auto flush = [&]() {
            // Separators in a row, as in "UP + X", leave an empty name, which is no error.
            if (name.empty()) return true;
            // The longest known name has 8 letters, so a real one fits in the first piece. A
            // longer run than 15 fails on that piece, as it matches nothing.
            for (size_t at = 0; at < name.size(); at += 15) {
                std::string part = name.substr(at, 15);
                if (part == "-" || part == "NONE") continue;
                uint16_t bit = button_bit(part);
                if (!bit) {
                    PSX_W(CAPTURE, "%s:%d: unknown button '%s'\n", s_cap.script.c_str(), lineno, part.c_str());
                    return false;
                }
                word = uint16_t(word & ~bit);
            }
            name.clear();
            return true;
        };
        for (; *p && ok; ++p) {
            const char c = *p;
            if (c == '+' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') ok = flush();
            else name.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        }
        // The last name has no separator after it when a comment was cut off or the file ends
        // without a newline.
        if (ok) ok = flush();
        if (!ok) break;
        std::vector<ScriptEvent>& list = s_cap.ev[port];
        if (list.size() == list.capacity()) {
            try {
                // Growing by hand keeps the allocation inside the try, so the push_back below has
                // room and does not allocate.
                list.reserve(list.empty() ? 256 : list.size() * 2);
            } catch (const std::bad_alloc&) {
                PSX_I(CAPTURE, "out of memory\n");
                std::fflush(stdout);
                psx_exit(2);
            }
        }
        list.push_back({frame, word});
    }
    std::fclose(f);
    return ok;
}

void write_wav_header(std::FILE* f, uint32_t data_bytes) {
    // The fixed part says PCM with two channels. At 44100 frames a second and 4 bytes a frame, the
    // byte rate is 176400.
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the sound data.
    put32(h + 4, 36 + data_bytes);
    put32(h + 24, 44100);
    put32(h + 28, 176400);
    h[32] = 4;
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
    std::fwrite(h, 1, 44, f);
}

bool write_frame(unsigned long long p) {
    // Any format other than exactly "ppm" gives PNG.
    const bool ppm = s_cap.format == "ppm";
    if (!s_cap.have_frame) {
        // Nothing presented yet: a black frame of the requested size.
        const int w = s_cap.size_w > 0 ? s_cap.size_w : 640, h = s_cap.size_h > 0 ? s_cap.size_h : 480;
        try {
            // have_frame stays false, so the black frame is made again until a real one arrives.
            s_cap.rgb.assign(size_t(w) * size_t(h) * 3, 0);
        } catch (const std::bad_alloc&) {
            PSX_E(CAPTURE, "cannot allocate first frame\n");
            return false;
        }
        s_cap.rgb_w = w;
        s_cap.rgb_h = h;
    }
    // The 32 extra bytes are just enough: 7 for "/frame_", up to 20 digits, 4 for the extension
    // and 1 for the terminator.
    char path[kPathMax + 32];
    std::snprintf(path, sizeof path, "%s/frame_%06llu.%s", s_cap.out.c_str(), p, ppm ? "ppm" : "png");
    bool ok;
    // Cleared so that a failure which sets no errno is not reported with an old reason.
    errno = 0;
    if (ppm) {
        // A frame the disk could not hold is not left half written.
        vantro_atomic_file* af = vantro_atomic_file_begin(path, UINT64_MAX);
        std::FILE* f = vantro_atomic_file_stream(af);
        ok = f != nullptr;
        if (f) {
            std::fprintf(f, "P6\n%d %d\n255\n", s_cap.rgb_w, s_cap.rgb_h);
            std::fwrite(s_cap.rgb.data(), 1, s_cap.rgb.size(), f);
            ok = vantro_atomic_file_commit(af) == 1;
        } else {
            vantro_atomic_file_abort(af);
        }
    } else {
        ok = png_write_rgb_stored(path, s_cap.rgb.data(), s_cap.rgb_w, s_cap.rgb_h) == 1;
    }
    if (!ok) {
        // Kept before logging, which may change errno itself.
        const int why = errno;
        PSX_E(CAPTURE, "cannot write %s%s%s\n", path, why ? ": " : "", why ? std::strerror(why) : "");
        return false;
    }
    s_cap.frames_written++;
    return true;
}

void stop_wav() {
    if (!s_cap.wav || s_cap.wav_stopped) return;
    // Sets the flag alone; the file stays open until psx_capture_finish corrects its header.
    s_cap.wav_stopped = true;
}

}  // namespace

extern "C" {

// Returns 1 when an option and its value were taken, with *index left on the value. It returns 0,
// with *index unchanged, both for a foreign option and for one it refused.
int psx_capture_parse_arg(int argc, char** argv, int* index) {
    const char* a = argv[*index];
    // The prefix test lets a misspelt capture option be reported below and not pass as somebody
    // else's.
    bool capture_prefix = !std::strncmp(a, "--capture-", 10);
    if (!capture_prefix && !known_option(a)) return 0;
    if (*index + 1 >= argc) {
        PSX_I(CAPTURE, "%s needs a value\n", a);
        return 0;
    }
    if (!known_option(a)) {
        PSX_W(CAPTURE, "unknown option %s\n", a);
        return 0;
    }
    const char* v = argv[*index + 1];
    const std::string opt = a;
    if (opt == "--capture-size") {
        int w = 0, h = 0;
        if (!size_ok(v, &w, &h)) {
            PSX_E(CAPTURE, "bad --capture-size '%s' (want WxH)\n", v);
            return 0;
        }
        s_cap.size_w = w;
        s_cap.size_h = h;
    } else if (opt == "--capture-out" || opt == "--capture-wav" || opt == "--input-script" || opt == "--load-state") {
        std::string path = v;
        // Keeps the path within what write_frame's buffer allows for.
        if (path.size() > kPathMax) path.resize(kPathMax);
        if (opt == "--capture-out") s_cap.out = path;
        else if (opt == "--capture-wav") s_cap.wav_path = path;
        else if (opt == "--input-script") s_cap.script = path;
        else s_cap.load_state = path;
    } else if (opt == "--capture-from") {
        s_cap.from = parse_frame(v);
    } else if (opt == "--capture-to") {
        s_cap.to = parse_frame(v);
    } else if (opt == "--capture-every") {
        s_cap.every = parse_frame(v);
        // The step is a divisor in the frame tests, so it must not be 0.
        if (s_cap.every == 0) s_cap.every = 1;
    } else if (opt == "--capture-format") {
        s_cap.format = v;
    } else if (opt == "--exit-at-frame") {
        s_cap.exit_at = parse_frame(v);
    }
    // Any capture option makes this an offline capture run.
    s_cap.requested = 1;
    ++*index;
    return 1;
}

int psx_capture_requested(void) { return s_cap.requested; }

void psx_capture_cli_reset(void) {
    // Comes before the destructor, which frees the strings and vectors but knows nothing of this
    // handle.
    vantro_atomic_file_abort(s_cap.wav_file);
    s_cap.~CaptureState();
    new (&s_cap) CaptureState();
    g_replay_cli_path = g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = 0;
}

void psx_capture_size(int* width, int* height) {
    if (width) *width = s_cap.size_w;
    if (height) *height = s_cap.size_h;
}

const char* psx_capture_load_state_path(void) { return s_cap.load_state.empty() ? nullptr : s_cap.load_state.c_str(); }

// Does nothing without a capture option, while already running or after a failure. active is set
// last, so a failed start leaves the capture inactive.
void psx_capture_begin(void) {
    if (!s_cap.requested || s_cap.active || s_cap.failed) return;
    if (!s_cap.script.empty() && !load_script()) {
        s_cap.failed = true;
        return;
    }
    if (!s_cap.out.empty()) {
        std::error_code ec;
        // An error is not reported here; it shows when the first frame cannot be written.
        std::filesystem::create_directories(s_cap.out, ec);
    }
    if (!s_cap.wav_path.empty()) {
        s_cap.wav_file = vantro_atomic_file_begin(s_cap.wav_path.c_str(), UINT64_MAX);
        s_cap.wav = vantro_atomic_file_stream(s_cap.wav_file);
        if (!s_cap.wav) {
            vantro_atomic_file_abort(s_cap.wav_file);
            s_cap.wav_file = nullptr;
            PSX_E(CAPTURE, "cannot start WAV '%s': %s\n", s_cap.wav_path.c_str(), std::strerror(errno));
            s_cap.failed = true;
            return;
        }
        // Holds the first 44 bytes with a size of 0. The real size is known at the end, and
        // psx_capture_finish writes over them.
        write_wav_header(s_cap.wav, 0);
    }
    s_cap.active = true;
    // Takes a reference because the returned pointer leads into the string; a copy would be gone
    // before the message is printed.
    auto shown = [](const std::string& s) { return s.empty() ? "(none)" : s.c_str(); };
    PSX_I(CAPTURE, "out=%s size=%dx%d from=%llu to=%llu every=%llu wav=%s script=%s\n", shown(s_cap.out), s_cap.size_w,
          s_cap.size_h, s_cap.from, s_cap.to == kUnbounded ? 0 : s_cap.to, s_cap.every, shown(s_cap.wav_path),
          shown(s_cap.script));
}

int psx_capture_failed(void) { return s_cap.failed ? 1 : 0; }
int psx_capture_active(void) { return s_cap.active ? 1 : 0; }
unsigned long long psx_capture_frame_index(void) { return s_cap.cur; }

// Returns 0 and leaves both ports alone when there is no script or no running capture. Otherwise
// it plays each event up to the current frame once, the last one winning: with events at 10 and
// 20, frame 15 holds those of 10.
int psx_capture_input(int* port1, int* port2) {
    if (s_cap.script.empty() || !s_cap.active) return 0;
    for (int port = 0; port < 2; port++) {
        const std::vector<ScriptEvent>& list = s_cap.ev[port];
        size_t& pos = s_cap.ev_pos[port];
        while (pos < list.size() && list[pos].frame <= s_cap.cur) s_cap.hold[port] = list[pos++].buttons;
    }
    if (port1) *port1 = s_cap.hold[0];
    // -1 tells the caller that the script never mentions the second port.
    if (port2) *port2 = s_cap.ev[1].empty() ? -1 : s_cap.hold[1];
    return 1;
}

// Asks for images over a slightly wider span than is written, and ignores the step. With from =
// 100 and to = 200 it answers 1 while vb is 99 to 202.
int psx_capture_wants_readback(void) {
    if (!s_cap.active || s_cap.out.empty()) return 0;
    if (s_cap.vb + 1 < s_cap.from) return 0;
    return (s_cap.to == kUnbounded || s_cap.to + 2 >= s_cap.vb) ? 1 : 0;
}

int psx_capture_takes_frame(void) {
    if (!s_cap.active || s_cap.out.empty()) return 0;
    const unsigned long long p = s_cap.cur;
    // From 100 with a step of 5 this takes 100, 105, 110. The first test keeps the subtraction
    // from wrapping.
    return (p >= s_cap.from && p <= s_cap.to && (p - s_cap.from) % s_cap.every == 0) ? 1 : 0;
}

void psx_capture_store_frame(const unsigned char* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return;
    const size_t n = size_t(width) * size_t(height) * 3;
    try {
        // Copies the pixels, so the caller may reuse its buffer. A newer frame replaces one not
        // yet written.
        s_cap.rgb.assign(rgb, rgb + n);
    } catch (const std::bad_alloc&) {
        PSX_E(CAPTURE, "cannot allocate frame buffer\n");
        s_cap.failed = true;
        return;
    }
    s_cap.rgb_w = width;
    s_cap.rgb_h = height;
    s_cap.have_frame = true;
}

// Returns 1 when the run should end, after a failure or once the last wanted frame is past.
int psx_capture_vblank(void) {
    if (s_cap.failed) return 1;
    if (!s_cap.active) return 0;
    const unsigned long long n = s_cap.vb++;
    s_cap.cur = n;
    if (n > 0) {
        // The buffered image belongs to the frame that has just ended, so the first vblank writes
        // nothing.
        const unsigned long long p = n - 1;
        if (!s_cap.out.empty() && p >= s_cap.from && p <= s_cap.to && (p - s_cap.from) % s_cap.every == 0)
            if (!write_frame(p)) s_cap.failed = true;
        // Ends the sound before the start test below, so a window already over is not opened
        // again.
        if (s_cap.wav && p >= s_cap.to) stop_wav();
    }
    if (s_cap.cur >= s_cap.from && s_cap.wav && !s_cap.wav_stopped) s_cap.wav_started = true;
    const unsigned long long last = std::min(s_cap.exit_at, s_cap.to);
    // The strict comparison lets the last frame be written first: with to = 10, frame 10 is
    // written at index 11 and the run ends there.
    return (s_cap.failed || (last != kUnbounded && last < s_cap.cur)) ? 1 : 0;
}

void psx_capture_audio(const short* frames, int count) {
    if (!s_cap.wav || !s_cap.wav_started || s_cap.wav_stopped || !frames || count <= 0) return;
    // A frame is two 16-bit samples, 4 bytes. A short write marks the capture as failed, and the
    // next vblank reports it.
    if (std::fwrite(frames, 4, size_t(count), s_cap.wav) != size_t(count)) s_cap.failed = true;
    s_cap.wav_frames += unsigned(count);
}

void psx_capture_finish(void) {
    if (s_cap.finished || !s_cap.requested) return;
    s_cap.finished = true;
    if (s_cap.wav) {
        // Brings out errors of writes still in the buffer before deciding whether to keep the
        // file.
        if (std::fflush(s_cap.wav) != 0) s_cap.failed = true;
        std::rewind(s_cap.wav);
        write_wav_header(s_cap.wav, uint32_t(s_cap.wav_frames * 4));
        if (s_cap.failed) vantro_atomic_file_abort(s_cap.wav_file);
        else if (!vantro_atomic_file_commit(s_cap.wav_file)) s_cap.failed = true;
        // Cleared because the handle is spent, so a later psx_capture_cli_reset does not abort it
        // again.
        s_cap.wav_file = nullptr;
        s_cap.wav = nullptr;
    }
    PSX_I(CAPTURE, "done: %llu frame(s) written, %llu audio frame(s)%s\n", s_cap.frames_written, s_cap.wav_frames,
          s_cap.failed ? ", FAILED" : "");
    std::fflush(stdout);
}

}  // extern "C"
