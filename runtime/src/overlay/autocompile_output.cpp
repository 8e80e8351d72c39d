// What flows back from an autocompile run: the child's output read line by
// line (unit publications, the result line, unit failures and the compiler
// errors before them), the publication pipeline that loads each published
// unit on the run's prepare thread for the main thread to commit, and the
// status and report JSON of the debug server and the exit report.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/log.h"
#include "overlay/autocompile_internal.h"
#include "overlay/overlay_debug_face.h"
#include "psx_overlay_capture.h"

namespace ovac {
namespace {

// Any value other than 1 or 2 reads as idle, so a new state needs its own case here.
// publish_prepare_thread_main stores 2 when a run's publications have been worked through.
const char* state_name(int32_t s) { return s == 1 ? "running" : s == 2 ? "done" : "idle"; }

// Copies at most cap - 1 bytes and always terminates: with cap 4, "abcdef" becomes "abc". cap must
// be at least 1, since cap - 1 is unsigned and would wrap at 0.
void copy_cut(char* dst, size_t cap, const char* src) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" from the line's start, then
// only blanks and name=number fields.
bool result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
    unsigned a, b, c;
    int used = 0;
    // %n is not counted in sscanf's return, so a full match gives 3 and used holds the offset just
    // past the third number, where the scan of further fields starts.
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &a, &b, &c, &used) != 3 || !used)
        return false;
    const char* p = line + used;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (!*p) break;
        const char* n = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') p++;
        // A trailing word without a value rejects the whole line: "... skipped=0 ms=120" passes,
        // "... skipped=0 done" and "... skipped=0 ms=" do not. The outputs are written only after
        // the last field passes, so a rejected line leaves the caller's counts alone.
        if (p == n || *p != '=') return false;
        p++;
        const char* d = p;
        while (*p >= '0' && *p <= '9') p++;
        if (p == d) return false;
        if (*p && *p != ' ' && *p != '\t' && *p != '\r') return false;
    }
    *ok = a;
    *failed = b;
    *skipped = c;
    return true;
}

// Files one "SHARD FAIL [class]" line under its class; the caller holds s_out_lock and has checked
// the 12-byte prefix. A line with no closing bracket or an empty class returns before anything is
// counted and leaves the pending error in place.
void fail_line_locked(const char* text) {
    const char* name = text + 12;  // after "SHARD FAIL ["
    const char* close = std::strchr(name, ']');
    if (!close || close == name) return;
    char cls[32];
    size_t n = size_t(close - name);
    // Classes are compared after this cut, so two names that share their first 31 characters count
    // as one class.
    if (n > 31) n = 31;
    std::memcpy(cls, name, n);
    cls[n] = 0;
    S.fail_lines++;
    uint32_t i = 0;
    for (; i < S.fail_class_count; i++)
        if (!std::strcmp(S.fail_class[i].name, cls)) break;
    if (i < S.fail_class_count) {
        S.fail_class[i].count++;
    } else if (S.fail_class_count < uint32_t(CLASS_CAP)) {
        // Only the first failure of a class keeps its line and compiler error and is logged;
        // repeats just raise the count, which keeps both the table and the log bounded.
        FailClass& f = S.fail_class[S.fail_class_count++];
        std::memcpy(f.name, cls, n + 1);
        f.count = 1;
        copy_cut(f.first_line, sizeof f.first_line, text);
        copy_cut(f.first_error, sizeof f.first_error, S.pending_error);
        PSX_E(MAIN, "overlay compile: a unit failed and runs interpreted: %s%s%s\n", f.first_line,
              f.first_error[0] ? " | " : "", f.first_error);
    } else {
        S.fail_lines_unclassed++;
        if (!S.classes_full_printed) {
            S.classes_full_printed = true;
            PSX_I(MAIN,
                  "overlay compile: more than %d failure classes; later classes are counted, "
                  "not named\n",
                  CLASS_CAP);
        }
    }
    // The error text belongs to the failure just handled. Left standing, it would be attached to
    // the next unit that fails without printing an error of its own.
    S.pending_error[0] = 0;
    S.after_compile_error = false;
}

// Takes one complete line, without its newline, under s_out_lock. Failure and error lines may be
// indented, but result and publication lines must begin in the first column, which is why those
// are tested on line and not on text.
void child_line_locked(const char* line) {
    const char* text = line;
    while (*text == ' ' || *text == '\t') text++;
    if (!std::strncmp(text, "SHARD FAIL [", 12)) {
        fail_line_locked(text);
    } else if (!std::strncmp(text, "COMPILE ERROR", 13) || !std::strncmp(text, "TCC COMPILE ERROR", 17)) {
        S.after_compile_error = true;
        S.pending_error[0] = 0;
        if (const char* colon = std::strchr(text, ':')) {
            colon++;
            while (*colon == ' ' || *colon == '\t') colon++;
            if (*colon) copy_cut(S.pending_error, sizeof S.pending_error, colon);
        }
    } else if (*text && S.after_compile_error) {
        // The first non-blank line is kept until one containing "error" replaces it, and that one
        // then stays. After a bare "COMPILE ERROR:", the lines "In file included from a.h" and
        // "a.c:3: error: x" leave the second as the pending error.
        if (!S.pending_error[0] || (!std::strstr(S.pending_error, "error") && std::strstr(text, "error")))
            copy_cut(S.pending_error, sizeof S.pending_error, text);
    }
    uint32_t ok, failed, skipped;
    if (result_line(line, &ok, &failed, &skipped)) {
        S.shard_ok = ok;
        S.shard_fail = failed;
        S.shard_skipped = skipped;
        S.shard_result_seen = true;
    }
    if (!std::strncmp(line, "PSX_SHARD_PUBLISHED ", 20) && line[20]) {
        const char* path = line + 20;
        // The path must fit with its terminator, so a length equal to PUB_PATH_CAP is already too
        // long. This test is what makes the strcpy below fit.
        if (std::strlen(path) >= size_t(PUB_PATH_CAP)) {
            S.publish_parse_fail_run++;
            return;
        }
        // Zeroed memory gives null next and unit pointers, which the list append and free_list
        // both rely on.
        auto* item = static_cast<PublishItem*>(std::calloc(1, sizeof(PublishItem)));
        if (!item) {
            S.publish_drops_run++;
            return;
        }
        std::strcpy(item->path, path);
        if (S.raw_tail) S.raw_tail->next = item;
        else S.raw_head = item;
        S.raw_tail = item;
        s_publish_cv.notify_one();
    }
}

// Frees a list already detached from S, so it runs without the lock. Only items past preparation
// carry a unit, and with discard set that unit goes back to the loader before its item is freed.
void free_list(PublishItem* p, bool discard) {
    while (p) {
        PublishItem* n = p->next;
        if (discard && p->unit) overlay_loader_discard_prepared(p->unit);
        std::free(p);
        p = n;
    }
}

}  // namespace

// Reads the child's output until end of file or a read error, then reaps the child. A partial line
// lives in S.child_line between reads, so a line split over two chunks is still parsed whole.
// Publications are queued for publish_prepare_thread_main, and input_done is set only after the
// last of them, so that thread cannot finish early.
void watch_thread(int fd, pid_t pid) {
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(s_out_lock);
        for (ssize_t i = 0; i < n; i++) {
            const char c = chunk[i];
            if (c == '\r') continue;
            if (c == '\n') {
                S.child_line[S.child_line_len] = 0;
                // An overlong line is dropped whole and counted, never parsed from its cut start:
                // a shortened path would name the wrong file.
                if (S.child_line_overflow) S.publish_parse_fail_run++;
                else child_line_locked(S.child_line);
                S.child_line_len = 0;
                S.child_line_overflow = false;
            } else if (S.child_line_len < LINE_CAP - 1) {
                S.child_line[S.child_line_len++] = c;
            } else {
                S.child_line_overflow = true;
            }
        }
        const int32_t add = int32_t(n);
        // S.out holds the newest OUT_CAP bytes. When a chunk would overflow it, the oldest bytes
        // slide out and exactly enough remain for the chunk to end at OUT_CAP. This needs OUT_CAP
        // to be no smaller than the read chunk, or keep would go negative.
        if (S.out_len + add > OUT_CAP) {
            const int32_t keep = OUT_CAP - add;
            std::memmove(S.out, S.out + (S.out_len - keep), size_t(keep));
            S.out_len = keep;
        }
        std::memcpy(S.out + S.out_len, chunk, size_t(add));
        S.out_len += add;
    }
    ::close(fd);
    int status = 0;
    int code = -1;
    {
        OverlaySpanScope span(kSpanAcChild);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
        span.arg = uint32_t(code);
    }
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Output that ends without a newline may be a cut line, so it is counted as a parse
        // failure and not acted on.
        if (S.child_line_len || S.child_line_overflow) {
            S.publish_parse_fail_run++;
            S.child_line_len = 0;
            S.child_line_overflow = false;
        }
        // Cleared only if it still names this child, so a pid stored since by someone else
        // survives.
        if (S.pid == pid) S.pid = 0;
        S.exit_code = code;
        S.input_done = true;
    }
    s_publish_cv.notify_all();
}

// Prepares published units one at a time, in the order the child named them, ahead of the main
// thread's commit. s_out_lock guards the lists and counters but is released during the load, so
// watch_thread can go on draining the child's output meanwhile.
void publish_prepare_thread_main() {
    std::unique_lock<std::mutex> lock(s_out_lock);
    for (;;) {
        s_publish_cv.wait(lock, [] { return S.raw_head || S.publish_stop || S.input_done; });
        // Holds the next load back until the previous unit has been taken and its commit is over.
        // The wait also ends when the raw list empties, as publish_discard_all can cause; the
        // later raw_head test then goes back to waiting.
        if (S.raw_head && !S.publish_stop)
            s_publish_cv.wait(lock,
                              [] { return (!S.commit_active && !S.ready_head) || S.publish_stop || !S.raw_head; });
        // A stop ends the thread with items still queued, while the end of input ends it only once
        // the raw list is empty. State 2 is set only in the second case, and a prepared unit may
        // still be waiting for its commit then.
        if (S.publish_stop || (!S.raw_head && S.input_done)) {
            const bool stop = S.publish_stop;
            lock.unlock();
            if (!stop) S.state = 2;
            return;
        }
        if (!S.raw_head) continue;
        PublishItem* item = S.raw_head;
        S.raw_head = item->next;
        if (!S.raw_head) S.raw_tail = nullptr;
        item->next = nullptr;
        // While this is nonzero an item is being loaded that neither list holds, and
        // publish_discard_all refuses to run.
        S.preparing++;
        lock.unlock();
        OverlayPreparedUnit* unit = nullptr;
        uint64_t us = 0;
        // Up to three tries, 100 ms apart, so a failing unit costs at most 200 ms of sleep besides
        // its loads. us is overwritten on each try, so the timing counters cover the last one
        // only.
        for (int attempt = 0; attempt < 3 && !unit; attempt++) {
            const auto t0 = std::chrono::steady_clock::now();
            unit = overlay_loader_prepare_published(item->path);
            us = uint64_t(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
            if (unit || attempt == 2) break;
            bool stop;
            {
                std::lock_guard<std::mutex> g(s_out_lock);
                S.prepare_retry++;
                stop = S.publish_stop;
            }
            if (stop) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        lock.lock();
        S.preparing--;
        S.prepare_count++;
        S.prepare_total_us += us;
        S.prepare_last_us = us;
        if (us > S.prepare_max_us) S.prepare_max_us = us;
        if (!unit) {
            S.prepare_fail++;
            S.prepare_giveup++;
            S.publish_load_fail_run++;
            std::free(item);
            s_publish_cv.notify_all();
            continue;
        }
        // Together with this thread being the one that appends, this wait keeps the ready list to
        // a single unit.
        s_publish_cv.wait(lock, [] { return !S.ready_head || S.publish_stop; });
        if (S.publish_stop) {
            lock.unlock();
            overlay_loader_discard_prepared(unit);
            std::free(item);
            return;
        }
        item->unit = unit;
        if (S.ready_tail) S.ready_tail->next = item;
        else S.ready_head = item;
        S.ready_tail = item;
        if (++S.ready_count > S.ready_highwater) S.ready_highwater = S.ready_count;
    }
}

// Returns 0 and changes nothing while a commit or a load is under way, so the caller has to ask
// again; 1 means both lists were emptied. They are detached under the lock and freed after it,
// which keeps the loader's discard calls outside the lock.
int publish_discard_all() {
    PublishItem *raw, *ready;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (S.commit_active || S.preparing) return 0;
        raw = S.raw_head;
        ready = S.ready_head;
        S.raw_head = S.raw_tail = S.ready_head = S.ready_tail = nullptr;
        S.ready_count = 0;
    }
    s_publish_cv.notify_all();
    free_list(raw, false);
    free_list(ready, true);
    return 1;
}

// Recovers the counts from the kept output tail, using the last result line in it. The marker may
// stand anywhere in a line here, whereas child_line_locked wants it at the start. Returns 0 with
// the counts untouched if none parses, and leaves shard_result_seen as it was.
int parse_shard_result() {
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        tail.assign(S.out, size_t(S.out_len));
    }
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return 0;
    std::string line =
        tail.substr(at, tail.find('\n', at) == std::string::npos ? std::string::npos : tail.find('\n', at) - at);
    if (line.size() > 255) line.resize(255);
    uint32_t ok, failed, skipped;
    if (!result_line(line.c_str(), &ok, &failed, &skipped)) return 0;
    std::lock_guard<std::mutex> lock(s_out_lock);
    S.shard_ok = ok;
    S.shard_fail = failed;
    S.shard_skipped = skipped;
    return 1;
}

}  // namespace ovac

using namespace ovac;

extern "C" {

void json_escape_ascii(char* dst, int dst_len, const char* src, int len) {
    int o = 0;
    // The longest escape is six characters plus snprintf's terminator, so stopping 8 short of the
    // end means an escape is never cut in half. Input that does not fit is dropped from its end.
    for (int i = 0; i < len && o < dst_len - 8; i++) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '\t') {
            dst[o++] = '\\';
            dst[o++] = 't';
        } else if (c == '\n') {
            dst[o++] = '\\';
            dst[o++] = 'n';
        } else if (c == '\r') continue;
        else if (c == '"' || c == '\\') {
            dst[o++] = '\\';
            dst[o++] = char(c);
        } else if (c < 0x20 || c >= 0x80) o += std::snprintf(dst + o, size_t(dst_len - o), "\\u%04x", c);
        else dst[o++] = char(c);
    }
    if (dst_len > 0) dst[o < dst_len ? o : dst_len - 1] = 0;
}

int autocompile_status_json(char* buf, int size) {
    char tail[2048] = "", reason[720] = "";
    uint32_t ready = 0, high = 0, preparing = 0, pc = 0, pf = 0, pr = 0, pg = 0;
    unsigned long long tot = 0, mx = 0, last = 0;
    // Until the lock has been set up the publication figures and the tail are reported as zero and
    // empty.
    if (S.out_lock_init) {
        std::lock_guard<std::mutex> lock(s_out_lock);
        const int n = S.out_len < 900 ? S.out_len : 900;
        json_escape_ascii(tail, sizeof tail, S.out + (S.out_len - n), n);
        ready = S.ready_count;
        high = S.ready_highwater;
        preparing = uint32_t(S.preparing);
        pc = S.prepare_count, pf = S.prepare_fail, pr = S.prepare_retry, pg = S.prepare_giveup;
        tot = S.prepare_total_us, mx = S.prepare_max_us, last = S.prepare_last_us;
    }
    json_escape_ascii(reason, sizeof reason, S.degraded, int(std::strlen(S.degraded)));
    // Returns snprintf's count, the length of the whole text, so a result of size or more means
    // buf holds a cut one.
    return std::snprintf(
        buf, size_t(size > 0 ? size : 0),
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        S.degraded[0] ? 1 : 0, reason, autocompile_configured(), state_name(S.state.load()), S.runs, S.fails, S.rescans,
        S.exit_code.load(), S.consecutive_fails, static_cast<unsigned long long>(autocompile_retry_ms()), S.shard_ok,
        S.shard_fail, S.shard_skipped, S.shard_fail_total, S.shard_result_seen ? 1 : 0, ready, high, preparing, pc, pf,
        pr, pg, tot, mx, last, tail);
}

int autocompile_report_json(char* buf, int size) {
    // Three bytes is the least that holds the fallback "{}" and its terminator.
    if (!buf || size < 3) return 0;
    std::unique_lock<std::mutex> lock(s_out_lock, std::defer_lock);
    // try_lock keeps the report from waiting on another thread. If the lock is taken, the copy is
    // made without it and the JSON says "consistent":0.
    const bool consistent = !S.out_lock_init || lock.try_lock();
    FailClass classes[CLASS_CAP];
    std::memcpy(classes, S.fail_class, sizeof classes);
    const uint32_t nclass = S.fail_class_count, lines = S.fail_lines, unclassed = S.fail_lines_unclassed;
    uint32_t with = S.runs_with_result, ok = S.units_ok_total, failed = S.shard_fail_total,
             skipped = S.units_skipped_total;
    // Adds the current run's counts to the totals of earlier ones: 40 compiled before and 5 now
    // gives 45. A run added to the totals while state is still nonzero would be counted twice.
    if (S.state.load() != 0 && S.shard_result_seen) {
        ok += S.shard_ok;
        failed += S.shard_fail;
        skipped += S.shard_skipped;
        with++;
    }
    const int n = S.out_len < 2000 ? S.out_len : 2000;
    std::string tail(S.out + (S.out_len - n), size_t(n));
    if (lock.owns_lock()) lock.unlock();
    int len = std::snprintf(
        buf, size_t(size),
        "{\"configured\":%d,\"consistent\":%d,\"state\":\"%s\",\"runs\":%u,\"runs_failed\":%u,\"runs_with_result\":%u,"
        "\"units_attempted\":%u,\"units_compiled\":%u,\"units_failed\":%u,\"units_skipped\":%u,\"fail_lines\":%u,"
        "\"runs_stopped_at_quit\":%u,\"failure_classes_max\":%d,\"failure_text_max\":%d,"
        "\"fail_lines_in_unnamed_classes\":%u,\"failure_classes\":[",
        autocompile_configured(), consistent ? 1 : 0, state_name(S.state.load()), S.runs, S.fails, with, ok + failed,
        ok, failed, skipped, lines, S.runs_stopped_at_quit, CLASS_CAP, ERR_CAP - 1, unclassed);
    // Room for 239 bytes at six characters each, 1434, plus the escaper's margin of 8.
    char esc[3][1456];
    // snprintf returns the length it wanted, so len can pass size; testing it before each append
    // keeps size - len positive.
    for (uint32_t i = 0; i < nclass && len > 0 && len < size; i++) {
        json_escape_ascii(esc[0], sizeof esc[0], classes[i].name, int(strnlen(classes[i].name, 31)));
        json_escape_ascii(esc[1], sizeof esc[1], classes[i].first_line, int(strnlen(classes[i].first_line, 239)));
        json_escape_ascii(esc[2], sizeof esc[2], classes[i].first_error, int(strnlen(classes[i].first_error, 239)));
        len += std::snprintf(buf + len, size_t(size - len),
                             "%s{\"class\":\"%s\",\"count\":%u,\"first\":\"%s\","
                             "\"first_error\":\"%s\"}",
                             i ? "," : "", esc[0], classes[i].count, esc[1], esc[2]);
    }
    if (len > 0 && len < size) {
        char tesc[12016];
        json_escape_ascii(tesc, sizeof tesc, tail.data(), int(tail.size()));
        len += std::snprintf(buf + len, size_t(size - len), "],\"output_tail_max\":%d,\"output_tail\":\"%s\"}", 2000,
                             tesc);
    }
    // A report that did not fit is replaced by an empty object, so the reader gets valid JSON and
    // not a cut one.
    if (len > 0 && len < size) return len;
    std::snprintf(buf, size_t(size), "{}");
    return 2;
}

}  // extern "C"
