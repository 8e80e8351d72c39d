// The code-unit log at work: while recording, every change to the set of
// native code units with its frame; while playing, the same units admitted to
// the loader at the same frames, so native code starts where it started when
// the replay was made.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "psx_digest.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "replay_session.h"
#include "common/log.h"

namespace {

constexpr size_t kMaxLog = 4194304;
constexpr size_t kMaxSet = 4096;

// ---- The code set: the units in use, sorted, with their digest ----

bool code_set_text(char out[kMaxSet + 1]) {
    out[0] = 0;
    uint32_t count = 0;
    char* lines = overlay_loader_code_set_lines(&count);
    if (!lines) return false;
    std::vector<std::string> units;
    for (const char* p = lines; *p;) {
        const size_t n = std::strcspn(p, "\n");
        if (n) units.emplace_back(p, n);
        p += n + (p[n] ? 1 : 0);
    }
    std::free(lines);
    std::sort(units.begin(), units.end());
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    bool printable = true;
    for (const std::string& u : units) {
        psx_sha256_update(&ctx, u.data(), u.size());
        // The line end is hashed too, so the units "ab" and "c" do not give the same digest as "a"
        // and "bc".
        psx_sha256_update(&ctx, "\n", 1);
        for (unsigned char c : u) printable = printable && c >= 32 && c < 127;
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    std::string text = "count=" + std::to_string(units.size()) + "\ndigest=";
    static const char hex[] = "0123456789abcdef";
    for (uint8_t b : d) text += hex[b >> 4], text += hex[b & 15];
    text += '\n';
    std::string with_units = text;
    for (const std::string& u : units) with_units += "unit=" + u + "\n";
    // The unit list goes in whole or not at all. With an unprintable name or more than kMaxSet
    // bytes, only the count and digest remain, which always fit.
    if (printable && with_units.size() <= kMaxSet) text = with_units;
    std::snprintf(out, kMaxSet + 1, "%s", text.c_str());
    return true;
}

// The count and digest of a code-set text; both empty when either is not valid.
void code_set_values(const char* text, std::string* count, std::string* digest) {
    count->clear();
    digest->clear();
    if (!text) return;
    auto value = [&](const char* key) {
        const char* at = std::strstr(text, key);
        // A key counts only at the start of a line. Just its first occurrence is looked at, so a
        // match in the middle of a line gives an empty value.
        if (!at || (at != text && at[-1] != '\n')) return std::string();
        at += std::strlen(key);
        return std::string(at, std::strcspn(at, "\n"));
    };
    const std::string c = value("count="), g = value("digest=");
    const bool count_ok = !c.empty() && c.size() <= 9 && c.find_first_not_of("0123456789") == std::string::npos;
    const bool digest_ok = g.size() == 64 && g.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (count_ok && digest_ok) *count = c, *digest = g;
}

// ---- Recording ----

struct Recorder {
    bool on = false, full = false;
    const uint32_t* frames = nullptr;
    char set[kMaxSet + 1] = {};
    std::string log;
    size_t committed = 0;
} s_rec;

// Appends one event line. Once an event cannot be written the log takes no more, so it never has a
// gap with later events after it. The longest valid line has 10 digits, 3 characters, a 767-byte
// name and a line end, 781 bytes, and fits the buffer.
void code_log_add(uint32_t frame, char letter, const char* unit) {
    if (s_rec.full) return;
    const bool marker = letter == 'A' || letter == 'C' || letter == 'K' || letter == 'R';
    if (!unit) unit = "-";
    char line[800];
    const int n = std::snprintf(line, sizeof line, "%u %c %s\n", frame, letter, marker ? "-" : unit);
    if ((!marker && !code_unit_name_ok(unit)) || n <= 0 || size_t(n) >= sizeof line ||
        s_rec.log.size() + size_t(n) > kMaxLog) {
        s_rec.full = true;
        PSX_E(REPLAY, "cannot represent another native code event\n");
        return;
    }
    s_rec.log.append(line, size_t(n));
}

void code_watch(char letter, const char* unit) {
    if (s_rec.on) code_log_add(s_rec.frames ? *s_rec.frames : 0, letter, unit);
}

void on_capture() { code_watch('C', nullptr); }

void host_code_watch(bool on) {
    overlay_loader_set_code_observer(on ? code_watch : nullptr);
    overlay_autocapture_watch(on ? on_capture : nullptr);
}

// ---- Playback ----

struct Player {
    std::string text;
    ReplayCodeLog log;
    uint32_t next = 0;
    bool admitting = false, rebuild = false;
    CodeVerdict v{{}, {}, {}, {}, -1, 0, {}};
} s_play;

std::string unit_of(const ReplayCodeEvent& e) { return std::string(e.unit, e.unit_len); }

// Drives the local compiler until the unit appears, the work runs out or the time is up. Without a
// unit it waits for idle and returns true even when the time ran out.
bool settle(const std::string* unit) {
    // The local compiler's threads do the work; a cap keeps a stuck one from holding the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (unit && overlay_loader_unit_present(unit->c_str())) return true;
        overlay_autocapture_tick();
        const OverlayCodeProvider* p = code_provider_active();
        if (p && p->poll) p->poll();
        const bool busy = (p && p->busy && p->busy()) || overlay_autocapture_replay_has_work();
        if (!busy || std::chrono::steady_clock::now() > until)
            return unit ? overlay_loader_unit_present(unit->c_str()) != 0 : true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Positive: the unit is there (and loaded when asked); 0 unavailable; negative does not load.
int host_code_unit(const std::string& unit, bool load) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!overlay_loader_unit_present(unit.c_str())) {
        if (!settle(&unit)) return 0;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        std::printf("replay_code_wait: unit=%s ms=%llu\n", unit.c_str(), (unsigned long long)ms);
    }
    // A unit that only became available needs no loading, so its presence counts as success.
    return load ? overlay_loader_load_unit(unit.c_str()) : 1;
}

}  // namespace

// The order here is what code_log_parse accepts: start units, then A, then K directly after it,
// all at frame 0. The observers are connected last, so that no change they report can land before
// these lines.
void code_rec_start(const uint32_t* frames) {
    s_rec = Recorder{};
    s_rec.on = true;
    s_rec.frames = frames;
    std::string count, digest;
    if (code_set_text(s_rec.set)) code_set_values(s_rec.set, &count, &digest);
    std::printf("replay_code_set: recorded=%s:%s\n", count.c_str(), digest.c_str());
    uint32_t n = 0;
    if (char* lines = overlay_loader_code_set_lines(&n)) {
        for (char *p = lines, *nl; *p && (nl = std::strchr(p, '\n')); p = nl + 1) {
            *nl = 0;
            if (*p) code_log_add(0, 'S', p);
        }
        std::free(lines);
    }
    code_log_add(0, 'A', nullptr);
    code_log_add(0, 'K', nullptr);
    host_code_watch(true);
}

void code_rec_commit(void) { s_rec.committed = s_rec.log.size(); }
bool code_rec_full(void) { return s_rec.on && s_rec.full; }
const char* code_rec_set(void) { return s_rec.set[0] ? s_rec.set : nullptr; }

// The pointer shows the whole log, which may run on past the committed part, so the caller has to
// go by len. It is good until the next event is added or the recording stops.
const char* code_rec_log(size_t* len) {
    *len = s_rec.committed;
    return s_rec.committed ? s_rec.log.c_str() : nullptr;
}

void code_rec_stop(void) {
    if (s_rec.on) host_code_watch(false);
    s_rec = Recorder{};
}

// Returns null when playback may go on, or the reason it may not. A log with a capture schedule
// has its units checked before the loader is touched. events becomes the number of events, or
// stays -1 for a replay without a log or with a faulty one.
const char* code_play_begin(const char* text, const char* recorded_set, bool power_on, uint32_t frame_count,
                            int32_t* events) {
    code_play_end();
    *events = -1;
    if (text && *text) {
        s_play.text = text;
        if (const char* why = code_log_parse(s_play.text.c_str(), frame_count, &s_play.log)) return why;
    }
    ReplayCodeLog& log = s_play.log;
    if (log.paced) {
        *events = int32_t(log.n);
        bool captured = false;
        for (uint32_t i = 0; i < log.n; ++i) {
            const ReplayCodeEvent& e = log.ev[i];
            if (e.letter == 'C') captured = true;
            if (e.letter != 'I' && e.letter != 'L' && e.letter != 'S') continue;
            const std::string unit = unit_of(e);
            if (overlay_loader_unit_present(unit.c_str())) continue;
            if (power_on && captured) {
                s_play.rebuild = true;  // the local compiler makes it at its capture
                continue;
            }
            // Keeps the name of the first missing unit, while the count goes up for each event, so
            // a unit named by two events counts twice.
            if (!s_play.v.missing++) s_play.v.missing_unit = unit;
            PSX_E(REPLAY, "native code unit %s (frame %u) is missing from the cache\n", unit.c_str(), e.frame);
        }
        if (s_play.v.missing)
            return power_on ? "a native unit from before the first capture is missing from the cache"
                            : "this anchored replay needs its recorded native units in the cache";
    }
    code_set_values(recorded_set, &s_play.v.rec_count, &s_play.v.rec_digest);
    char now[kMaxSet + 1];
    if (code_set_text(now)) code_set_values(now, &s_play.v.player_count, &s_play.v.player_digest);
    // Stays at -1 when either side has no valid digest. A difference is only reported, and
    // playback goes on.
    if (!s_play.v.rec_digest.empty() && !s_play.v.player_digest.empty())
        s_play.v.match = s_play.v.rec_digest == s_play.v.player_digest;
    auto dash = [](const std::string& s) { return s.empty() ? "-" : s.c_str(); };
    std::printf("replay_code_set: recorded=%s:%s player=%s:%s match=%s\n", dash(s_play.v.rec_count),
                dash(s_play.v.rec_digest), dash(s_play.v.player_count), dash(s_play.v.player_digest),
                s_play.v.match < 0   ? "-"
                    : s_play.v.match ? "1"
                                     : "0");
    if (s_play.v.match == 0)
        PSX_I(REPLAY,
              "compiled code differs from the recording: recorded %s units (digest %s), this player %s "
              "units (digest %s); playing on, it may go out of sync\n",
              dash(s_play.v.rec_count), dash(s_play.v.rec_digest), dash(s_play.v.player_count),
              dash(s_play.v.player_digest));
    if (s_play.text.empty()) {
        PSX_I(REPLAY, "the file has no code log: native code may start at other frames\n");
        return nullptr;
    }
    // From here on code_play_end has to close the admission, which is why admitting is set at
    // once.
    overlay_loader_admit_begin();
    s_play.admitting = true;
    if (log.paced) overlay_autocapture_replay_set(log.autocapture_input ? 2 : 1);
    *events = int32_t(log.n);
    uint32_t start = 0, missing = 0;
    // The parser lets S stand only at the front, so this loop takes all start units and leaves
    // next at the first event for code_play_frame.
    while (s_play.next < log.n && log.ev[s_play.next].letter == 'S') {
        const std::string unit = unit_of(log.ev[s_play.next++]);
        overlay_loader_admit(unit.c_str());
        start++;
        if (!overlay_loader_unit_present(unit.c_str())) missing++;
    }
    s_play.v.missing = missing;
    std::printf("replay_code_log: events=%u start_units=%u missing=%u\n", log.n, start, missing);
    if (log.paced) std::printf("replay_capture_input: %s\n", log.autocapture_input ? "autocapture" : "latest");
    if (missing)
        PSX_I(REPLAY,
              "%u native code units the recording started with are not in this cache; playing on, it may "
              "go out of sync\n",
              missing);
    return nullptr;
}

// Handles every event up to and including the delivered frame, so events of frames that were
// passed over are caught up in log order. A returned text means that playback must stop.
const char* code_play_frame(uint32_t delivered) {
    if (!s_play.admitting) return nullptr;
    const ReplayCodeLog& log = s_play.log;
    bool rescan = false;
    while (s_play.next < log.n && log.ev[s_play.next].frame <= delivered) {
        const ReplayCodeEvent& e = log.ev[s_play.next++];
        if (e.letter == 'A' || e.letter == 'K') continue;
        if (e.letter == 'C') {
            // The comma makes pending compilation settle first, with its result ignored, and only
            // then runs the capture. When no unit has to be rebuilt, the capture event is passed
            // over.
            if (s_play.rebuild && !(settle(nullptr), overlay_autocapture_replay_capture()))
                return "Replay stopped: the local compiler could not capture the recorded boundary";
            continue;
        }
        if (e.letter == 'R') {
            rescan = true;
            continue;
        }
        const std::string unit = unit_of(e);
        if (!overlay_loader_admit(unit.c_str())) return "out of memory";
        const int got = host_code_unit(unit, e.letter == 'L');
        if (got > 0) {
            rescan = rescan || e.letter == 'I';
            continue;
        }
        s_play.v.missing_unit = unit.substr(0, 767);
        PSX_I(REPLAY, "native code unit %s (frame %u) %s\n", unit.c_str(), e.frame,
              got < 0 ? "does not load" : "is unavailable after local compilation");
        return got < 0 ? "Replay stopped: a native code unit does not load"
                       : "Replay stopped: a native code unit is unavailable after local compilation";
    }
    // One rescan after the loop serves all events of this call, once all their units are admitted.
    if (rescan) overlay_loader_admit_rescan();
    return nullptr;
}

// May be called with nothing playing, and code_play_begin does so. The events are freed before the
// reset, which would otherwise drop the only pointer to them.
void code_play_end(void) {
    if (s_play.admitting) overlay_loader_admit_end();
    if (s_play.log.paced) overlay_autocapture_replay_set(0);
    code_log_free(&s_play.log);
    s_play = Player{};
}

// The verdict has to be fetched before code_play_end, which clears it.
void code_play_verdict(CodeVerdict* out) { *out = s_play.v; }
