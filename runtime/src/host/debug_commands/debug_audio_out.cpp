// The audio statistics: the trace's taps and pump counts, the host output's
// fill, target and drops, and the SPU's output queue.
#include "debug/server/debug_internal.h"
#include "present/frame/present.h"
#include "psx_audio.h"
#include "psx_spu.h"

void handle_audio_stats(uint32_t id, const char*) {
    AudioTraceStats st{};
    // The trace fills st, and the taps, pump and queue members read from it. The host output's
    // figures come from psx_audio_out_stats instead.
    audio_trace_get_stats(&st);
    double fill = 0, target = 0, correction = 0;
    uint64_t out_underruns = 0, drops = 0;
    int legacy = 0, host_rate = 0;
    // The out values start at zero, so the members stay defined whatever the call fills in. Its
    // result goes out as "active".
    const int active = psx_audio_out_stats(&fill, &target, &out_underruns, &drops, &correction, &legacy, &host_rate);
    // The order is the tap index: names[t] labels total[t], nonzero[t], audible[t], peak[t] and
    // the rate asked for tap t, so a changed order here would mislabel them.
    static const char* names[3] = {"spu_out", "cd_in", "host"};
    JsonWriter w = dbg_reply(id);
    w.key("taps").begin_array();
    for (int t = 0; t < 3; t++) {
        w.begin_object()
            .member("name", names[t])
            .member("frames", st.total[t])
            .member("nonzero", st.nonzero[t])
            .member("audible", st.audible[t]);
        w.member("peak", st.peak[t]).member("rate", audio_trace_tap_rate(uint32_t(t))).end_object();
    }
    w.end_array()
        .member("pump_calls", st.pump_calls)
        .member("pump_skips", st.pump_skips)
        .member("underruns", st.underruns);
    w.member("queue_hiwater", st.high_water).member("queue_lowater", uint32_t(st.low_water)).member("mutes", st.mutes);
    // The "out" object opened here stays open until the end_object after fast_resume_ms. Its
    // "underruns" is the host output's count, while the top-level "underruns" above is the
    // trace's.
    w.member("unmutes", st.unmutes)
        .member("events_total", st.event_total)
        .key("out")
        .begin_object()
        .member("active", int32_t(active));
    w.member("mode", legacy ? "legacy-push" : "bridge-pull")
        .member("host_rate", int32_t(host_rate))
        .key("fill_ms")
        .num(fill, 1);
    w.key("target_ms")
        .num(target, 1)
        .member("underruns", out_underruns)
        .member("overflow_drops", drops)
        .key("correction")
        .num(correction, 5);
    w.key("fast_resume_ms").num(double(psx_audio_fast_resume_ms()), 1).end_object();
    w.key("spu_out")
        .begin_object()
        .member("queued", uint32_t(spu_output_available()))
        .member("drops", uint64_t(spu_output_overflow_drops()));
    // The end_object closes "spu_out" first, which puts late_vblanks at the top level of the
    // reply.
    w.end_object().member("late_vblanks", uint64_t(psx_present_late_vblanks()));
    dbg_send_line(w.end_object().text());
}
