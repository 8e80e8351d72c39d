// The commands present_image_ring_stats, present_image_ring_get and
// gpu_timeline: the present image ring's span and one picture as PNG, and the
// GPU timeline's events over a span of frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu_timeline.h"

// Answers queries about presented pictures and GPU events, each handler turning ring contents into
// a single JSON reply. Both picture commands call gr_render_thread_take before they touch the
// image ring, and that order has to stay. The picture command fetches an RGB copy, writes it to
// disk and replies once the file is closed. The timeline command walks sequence numbers from the
// oldest one retained and filters them by frame.
void handle_present_image_ring_stats(uint32_t id, const char*) {
    gr_render_thread_take("present_image_ring");
    int32_t lo = 0, hi = 0, slo = 0, shi = 0;
    uint32_t count = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    JsonWriter w = dbg_reply(id);
    w.member("oldest", uint32_t(lo)).member("newest", uint32_t(hi)).member("count", count);
    w.member("oldest_sequence", uint32_t(slo)).member("newest_sequence", uint32_t(shi));
    w.member("frozen", int32_t(present_image_ring_frozen())).member("capacity", uint32_t(PSX_PIR_SLOTS));
    dbg_send_line(w.member("height", uint32_t(PSX_PIR_HEIGHT)).end_object().text());
}

void handle_present_image_ring_get(uint32_t id, const char* line) {
    gr_render_thread_take("present_image_ring");
    const int32_t frame = dbg_int_arg(line, "frame", -1), sequence = dbg_int_arg(line, "sequence", -1);
    const std::string path = dbg_str_arg(line, "path", 512);
    if ((frame < 0 && sequence < 0) || path.empty()) return dbg_error(id, "need frame or sequence and path");
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // A lookup by sequence gets ident to fill in, because the client may have named no frame. A
    // lookup by frame leaves it at the requested number. When both keys are given, sequence wins.
    int32_t ident = frame;
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb(sequence, &rgb, &w, &h, &ident)
                                    : present_image_ring_get_rgb(frame, &rgb, &w, &h);
    if (!found) return dbg_error(id, "image not in presented-image ring");
    // The buffer is released with free on each return below, errors included.
    std::unique_ptr<uint8_t, decltype(&std::free)> image(rgb, &std::free);
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path, &full, &why);
    if (!f) return dbg_error(id, "png write failed");
    const int ok = png_write_rgb(f, image.get(), uint32_t(w), uint32_t(h));
    // Closing comes first in the test so that the file is closed even if encoding failed, and
    // because buffered data may fail to reach the disk only at the close. A partial file is then
    // removed.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(full.c_str());
        return dbg_error(id, "png write failed");
    }
    JsonWriter j = dbg_reply(id);
    j.member("frame", ident).member("sequence", sequence >= 0 ? sequence : -1).member("width", w).member("height", h);
    dbg_send_line(j.member("path", full).end_object().text());
}

void handle_gpu_timeline(uint32_t id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    // The guard keeps the unsigned subtraction from wrapping. At capacity plus 5 events, numbers 0
    // to 4 are gone and the walk starts at 5.
    const uint64_t oldest = total > PSX_GTL_CAPACITY ? total - PSX_GTL_CAPACITY : 0;
    GpuTimelineEvent e{};
    uint32_t newest_frame = 0, oldest_frame = 0;
    // Counting s down and reading s - 1 lets the unsigned loop end without passing below zero.
    for (uint64_t s = total; s > oldest; s--)
        if (gpu_timeline_get(s - 1, &e)) {
            newest_frame = e.frame;
            break;
        }
    for (uint64_t s = oldest; s < total; s++)
        if (gpu_timeline_get(s, &e)) {
            oldest_frame = e.frame;
            break;
        }
    int32_t to_arg = 0;
    const int64_t to = dbg_has_int_arg(line, "to", &to_arg) ? to_arg : int64_t(newest_frame);
    // The default span is eight frames ending at to: 100 gives 93..100, and 3 gives -4, which is
    // raised to 0 below.
    int64_t from = dbg_int_arg(line, "from", int32_t(std::max<int64_t>(to - 7, INT32_MIN)));
    if (from < 0) from = 0;
    if (to < from) return dbg_error(id, "to < from");
    // Events stop at 4096, or once the reply passes 327807 bytes.
    constexpr size_t kStop = 327807;
    JsonWriter w = dbg_reply(id);
    w.member("total", uint64_t(total))
        .key("frames")
        .begin_array()
        .num(uint32_t(oldest_frame))
        .num(uint32_t(newest_frame));
    w.end_array().key("events").begin_array();
    uint32_t listed = 0;
    for (uint64_t s = oldest; s < total && listed < 4096 && w.text().size() <= kStop; s++) {
        // An event that can no longer be read is skipped, as is one outside the frame span.
        if (!gpu_timeline_get(s, &e) || int64_t(e.frame) < from || int64_t(e.frame) > to) continue;
        w.begin_array()
            .num(uint64_t(s))
            .num(uint64_t(e.cycle))
            .num(uint32_t(e.frame))
            .str(gpu_timeline_kind_name(e.kind));
        w.num(uint32_t(e.a)).num(uint32_t(e.b)).end_array();
        listed++;
    }
    dbg_send_line(w.end_array().member("truncated", listed >= 4096).end_object().text());
}
