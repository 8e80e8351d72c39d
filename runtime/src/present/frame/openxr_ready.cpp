/*
 * Checks once per host frame, in openxr_ready_report_tick, whether a receipt can be written, and
 * publishes it with an atomic file write. The first tick reads the environment; without a usable
 * path the later ticks do nothing. Load requests wait in g_load_request, which may be filled
 * before that tick, and adopt copies one of the right generation into s_ready.load. The tick then
 * compares the save-state sequence and the headset's submit count with values noted earlier, to
 * see that the load ended and a newer picture went out.
 */
#include "present/frame/openxr_ready.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "present/frame/plat_openxr.h"
#include "state/savestate_slots.h"
#include "vantro_atomic_file.h"

// The host frames so far, kept with the run's notes.
extern "C" uint64_t s_frame_count;

uint64_t g_openxr_ready_execution_generation = 0;

namespace {

// An id of 0 means that nothing was recorded yet. The error text is kept as a pointer, so it must
// outlive the request.
struct LoadRequest {
    uint64_t id = 0, generation = 0;
    uint32_t status_seq = 0;
    int slot = -1;
    const char* error = nullptr;
};
LoadRequest g_load_request;

struct LoadExpectation {
    uint64_t generation = 0, request_id = 0;
    uint32_t status_seq = 0;
    bool expected = false, seen = false, done = false, succeeded = false;
    int slot = -1;
    const char* error = nullptr;
};

// The submit count has to rise above floor before a picture counts as shown, and retry_at holds
// back the next attempt after a failed write.
struct ReadyState {
    bool initialised = false, requested = false, published = false, session_seen = false;
    std::string path;
    uint32_t retry_at = 0;
    uint64_t generation = 0, session = 0, floor = 0;
    LoadExpectation load;
};
ReadyState s_ready;

// A start-up slot: the whole value in base 10, 0 to 11; anything else -1.
int parse_slot(const char* v) {
    // errno is cleared first because strtol sets it only on failure. "7" gives 7, while "7x", "12"
    // and an empty text give -1.
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    return (end != v && !*end && errno == 0 && n >= 0 && n <= 11) ? int(n) : -1;
}

void adopt(const LoadRequest& r) {
    LoadExpectation& l = s_ready.load;
    l.seen = true;
    l.request_id = r.id;
    l.status_seq = r.status_seq;
    l.slot = r.slot;
    l.error = r.error;
    // A request that will not run has no save-state result to wait for, so it is finished as
    // failed right away.
    if (r.error) {
        l.done = true;
        l.succeeded = false;
    }
}

// A new machine or a new headset session: the load is waited for again.
void restart_expectation() {
    LoadExpectation& l = s_ready.load;
    l.generation = g_openxr_ready_execution_generation;
    l.seen = l.done = l.succeeded = false;
    l.error = nullptr;
    // A request already recorded for this generation is taken up again with its old sequence
    // number, so a load that has ended can be recognised from the current status.
    if (g_load_request.id && g_load_request.generation == l.generation) adopt(g_load_request);
}

void init_once() {
    s_ready.initialised = true;
    const char* p = psx_env_get("PSX_OPENXR_READY_FILE");
    if (!p || !*p) return;
    struct stat st;
    // Only a path that does not exist yet is accepted; an existing file, or any error other than
    // ENOENT, leaves the receipt switched off.
    if (::stat(p, &st) == 0 || errno != ENOENT) {
        PSX_E(MAIN, "refusing %s OpenXR readiness path '%s'\n", ::stat(p, &st) == 0 ? "existing" : "unreadable", p);
        return;
    }
    s_ready.path = p;
    s_ready.requested = true;
    const char* slot = psx_env_get("PSX_LOAD_SLOT");
    LoadExpectation& l = s_ready.load;
    l.expected = slot && *slot;
    l.slot = l.expected ? parse_slot(slot) : -1;
    l.generation = s_ready.generation = g_openxr_ready_execution_generation;
    // A bad slot value goes through the same record as a real request, so the adopt below marks it
    // failed and this same tick can publish the failure.
    if (l.expected && l.slot < 0) openxr_ready_record_load_request(-1, "state_load_request_invalid");
    if (l.expected && g_load_request.id && g_load_request.generation == l.generation) adopt(g_load_request);
}

bool publish(const OpenXrStats& xr, bool ready) {
    const LoadExpectation& l = s_ready.load;
    const char* error = ready ? "" : (l.error ? l.error : "state_load_failed");
    JsonWriter w;
    w.begin_object().member("schema", 2).member("ready", ready ? 1 : 0).member("error", error);
    w.member("frame", uint64_t(s_frame_count)).key("openxr").begin_object();
    w.member("session_generation", uint64_t(xr.session_generation));
    w.member("submitted_session_generation", uint64_t(xr.submitted_session_generation));
    w.member("running", uint32_t(xr.running)).member("tracking", uint32_t(xr.tracking));
    w.member("submitted", uint64_t(xr.submitted)).member("empty", uint64_t(xr.empty));
    w.member("failures", uint64_t(xr.failures)).end_object().key("savestate").begin_object();
    savestate_status_json(w);
    const std::string line = w.end_object().end_object().text() + "\n";
    std::string why;
    if (psx::atomic_write_file(s_ready.path, line, &why)) return true;
    PSX_E(MAIN, "cannot publish OpenXR startup receipt '%s': %s\n", s_ready.path.c_str(), why.c_str());
    return false;
}

}  // namespace

uint32_t openxr_ready_record_load_request(int slot, const char* reason) {
    SavestateStatus st{};
    savestate_get_status(&st);
    LoadRequest& r = g_load_request;
    // The id skips 0 when it wraps, since 0 stands for no request.
    if (++r.id == 0) r.id = 1;
    r.generation = g_openxr_ready_execution_generation;
    r.status_seq = st.generation;
    r.slot = slot;
    r.error = reason;
    return st.generation;
}

void openxr_ready_report_tick(void) {
    if (!s_ready.initialised) init_once();
    if (!s_ready.requested) return;
    LoadExpectation& l = s_ready.load;
    if (s_ready.generation != g_openxr_ready_execution_generation) {
        s_ready.generation = g_openxr_ready_execution_generation;
        restart_expectation();
    } else if (l.expected && g_load_request.id && g_load_request.id != l.request_id &&
               g_load_request.generation == s_ready.generation) {
        adopt(g_load_request);
    }
    OpenXrStats xr{};
    psx_openxr_stats(&xr);
    if (xr.session_generation != s_ready.session) {
        // The first session seen does not restart the wait, because init_once has already set it
        // up.
        if (s_ready.session_seen) restart_expectation();
        s_ready.session_seen = true;
        s_ready.session = xr.session_generation;
        s_ready.floor = xr.submitted;
        s_ready.published = false;
    }
    SavestateStatus st{};
    savestate_get_status(&st);
    // The result belongs to this request only if the status sequence has moved past the noted one:
    // a request made at 4 needs 5 or later, with nothing pending and the same slot.
    if (l.expected && l.seen && !l.done && !st.pending && st.generation > l.status_seq && st.last_op == 1 &&
        st.last_slot == l.slot) {
        l.done = true;
        l.succeeded = st.last_ok != 0;
        // Pictures submitted before the load ended do not show the loaded state, so the count
        // starts afresh here.
        s_ready.floor = xr.submitted;
    }
    if (s_ready.published || !SDL_TICKS_PASSED(SDL_GetTicks(), s_ready.retry_at)) return;
    const bool failed = l.expected && l.done && !l.succeeded;
    const bool ready = !l.expected || (l.done && l.succeeded);
    // A failure is published without waiting for this; success also needs a picture submitted in
    // the current session.
    const bool shown = xr.running && xr.tracking && xr.submitted_session_generation == xr.session_generation &&
        xr.submitted > s_ready.floor;
    if (!failed && !(ready && shown)) return;
    // When the write fails, the receipt stays due and is tried again after 1000 ms.
    if (publish(xr, !failed)) s_ready.published = true;
    else s_ready.retry_at = SDL_GetTicks() + 1000;
}
