// The smooth-motion capture and provider on two threads, as in a session
// whose presents run on the OpenGL render thread: the capture seals frames on
// one thread while the other completes snapshot requests and asks the
// provider at every present. Built once more under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"

using namespace sm;

namespace {

// The render thread's queue of snapshot requests.
struct Queue {
    std::mutex m;
    std::deque<std::pair<PgpuSnapshotFn, void*>> q;
    std::atomic<uint64_t> next{1}, drawn{0};
};
Queue g_q;

int snap(PgpuSnapshotFn cb, void* user) {
    std::lock_guard<std::mutex> l(g_q.m);
    if (g_q.q.size() >= 4) return 0;
    g_q.q.emplace_back(cb, user);
    return 1;
}
void run_queue() {
    std::deque<std::pair<PgpuSnapshotFn, void*>> q;
    {
        std::lock_guard<std::mutex> l(g_q.m);
        q.swap(g_q.q);
    }
    for (auto& [cb, user] : q) cb(user, g_q.next++);
}
int render(const PgpuTriangle* t, uint32_t n, const PgpuState* st, uint32_t ns) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n && i < ns; ++i) sum += uint64_t(t[i].v[0].x) + st[t[i].state].area_x1;
    g_q.drawn += n ? 1 : 0;
    return sum != 1;
}
void release(uint64_t) {}
int wide(int* w, int* o) {
    *w = *o = 0;
    return 0;
}
const SceneGpu k_gpu = {snap, release, render, wide, nullptr, [](PgpuProvider, void*) {}};

// One frame as the walk would leave it: a keyed triangle moving right, in buffer b.
void fill_frame(SceneFrame& f, uint32_t n) {
    const int16_t b = int16_t((n & 1) * 240);
    f.prim_count = 0;
    for (int t = 0; t < 40; ++t) {
        ScenePrim& p = f.prims[f.prim_count++];
        std::memset(&p, 0, sizeof p);
        p.kind = kKindPoly, p.blend = -1, p.area_y = b, p.clip_x1 = 319, p.clip_y1 = 239;
        for (int k = 0; k < 3; ++k) {
            const float w = 500, x = float(10 + t * 7 + (k == 1) * 20 + int(n % 30)), y = float(20 + (k == 2) * 20);
            p.pos[k][0] = x * w, p.pos[k][1] = y * w, p.pos[k][2] = w;
            p.x[k] = int16_t(x), p.y[k] = int16_t(y), p.drawn_x[k] = x, p.drawn_y[k] = y;
            p.vertex_key[k] = uint64_t(t * 3 + k) * 2 + 1;
        }
        p.posed_mask = 7, p.object = 0x11;
        p.scale_x = p.scale_y = 1;
    }
    f.posed_vertices = 120;
}

TEST(SceneThreads, CaptureAndProviderShareSlotsWithoutARace) {
    ASSERT_TRUE(allocate_buffers());
    kw1_scene_use_gpu(&k_gpu);
    SceneModule& s = sc();
    s.sw.on = 1;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> sealed{0}, shown{0};
    // Two presents per frame (a new area, then a repeat) while the capture
    // already fills the next frame.
    std::thread present([&] {
        int32_t out[4];
        while (!done.load()) {
            run_queue();
            const uint32_t n = sealed.load();
            if (n <= shown.load()) {
                std::this_thread::yield();
                continue;
            }
            const int y = (n & 1) ? 240 : 0;  // the frame before the newest is on screen
            provider(nullptr, 0, y, 320, 240, 0, out);
            run_queue();
            provider(nullptr, 0, y, 320, 240, 1, out);
            shown.store(n);
        }
        run_queue();
    });
    char reply[1024];
    for (uint32_t n = 0; n < 600; ++n) {
        while (shown.load() + 1 < n) std::this_thread::yield();
        SceneFrame* f = s.fill ? s.fill : open_slot();
        if (f) fill_frame(*f, n);
        frame_end(nullptr, 0);
        sealed.store(n + 1);
        if (n % 10 == 0) kw1_scene_command(n % 20 ? "spin" : "", reply, sizeof reply);
    }
    done.store(true);
    present.join();
    EXPECT_GT(s.cap[0].get(), 0u);
    EXPECT_GT(s.pv[PV_CALLS].get(), 0u);
    EXPECT_GT(g_q.drawn.load(), 0u);
    for (uint32_t i = 0; i < kSlots; ++i) EXPECT_EQ(s.rec[i].busy.load(), uint32_t(kFree)) << "slot " << i;
    kw1_scene_use_gpu(nullptr);
    s.sw.on = 0;
}

}  // namespace
