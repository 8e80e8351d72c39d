// CPU-side costs of the OpenGL renderer (GPU time on llvmpipe says nothing
// about real hardware): a textured triangle joining the batch with nothing
// pending (plain and with precision inputs), a batch flush, CPU writes
// uploaded to the GPU surfaces (also under mask-checked draws), packs from
// the CPU copy, the render ring
// recording and replaying, and a render pass's checkpoint, rollback and state
// hash.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_batch.h"
#include "gl/gl_internal.h"
#include "gl/gl_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay_abi.h"
#include "psx_timers.h"

namespace {

std::vector<uint16_t> s_vram(1024 * 512);

bool gl_up() {
    static int ok = -1;
    if (ok < 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ok = gl_renderer_open_offscreen(1);
        if (ok) GL_BACKEND.init(s_vram.data());
    }
    return ok == 1;
}

void textured(int i) {
    const int x = i & 255, y = (i >> 8) & 127;
    GL_BACKEND.draw_textured_triangle(x, y, 0, 0, x + 20, y + 3, 60, 10, x + 5, y + 25, 10, 50, 0, 300, 12);
}

// Nothing to pack, no state change: the vertices are only appended.
void BM_GlTexturedTriangleNothingPending(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    int i = 0;
    for (auto _ : st) {
        textured(i++);
        if (gl::batch_state.verts.size() >= 30000) gl::batch_state.verts.clear();  // never drawn: CPU side only
    }
    gl::batch_state.verts.clear();
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GlTexturedTriangleNothingPending);

// The same with the decoder's precision inputs: sub-pixel positions,
// perspective weights and depths (the depth buffer on, cleared once).
void BM_GlPrecisionTriangleNothingPending(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    gl_renderer_set_pgxp_depth(1);
    int i = 0;
    for (auto _ : st) {
        const int x = i & 255, y = (i >> 8) & 127;
        GL_BACKEND.set_precise_triangle(1, x << 16, y << 16, (x + 20) << 16, (y + 3) << 16, (x + 5) << 16,
                                        (y + 25) << 16);
        GL_BACKEND.set_perspective_triangle(1, 1.0f, 0.5f, 0.75f);
        GL_BACKEND.set_depth_triangle(1, 2000.0f, 2100.0f, 2050.0f);
        textured(i++);
        if (gl::batch_state.verts.size() >= 30000) gl::batch_state.verts.clear();
    }
    gl::batch_state.verts.clear();
    gl_renderer_set_pgxp_depth(0);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GlPrecisionTriangleNothingPending);

// One flush of 1,000 textured triangles (buffer upload and draw submission).
void BM_GlBatchFlush1000(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    int n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        for (int i = 0; i < 1000; i++) textured(i);
        if (++n % 16 == 0) p_glFinish();
        st.ResumeTiming();
        gl::batch_flush();
    }
    p_glFinish();
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_GlBatchFlush1000);

// CPU-to-VRAM writes reaching the GPU surfaces, each iteration ended by a
// textured triangle (which must see them) and a finish, so the figure is
// the whole upload path: staging, texture uploads and the scaled blit.
void upload_frame_end(void) {
    textured(0);
    gl::batch_flush();
    p_glFinish();
}

// 64 sprite-sized transfers to separate places, as a frame's texture loads.
void BM_GlUploadSpriteTransfers64(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    std::vector<uint16_t> src(32 * 32);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint16_t(i * 37);
    for (auto _ : st) {
        for (int i = 0; i < 64; i++)
            GL_BACKEND.vram_transfer_in(512 + (i & 7) * 48, 256 + (i >> 3) * 32, 32, 32, src.data());
        upload_frame_end();
    }
    st.SetItemsProcessed(st.iterations() * 64);
}
BENCHMARK(BM_GlUploadSpriteTransfers64);

// A strip of 16 transfers of one row each, as a palette written row by row.
void BM_GlUploadRowStrip16(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    std::vector<uint16_t> src(256, 0x7FFF);
    for (auto _ : st) {
        for (int i = 0; i < 16; i++) GL_BACKEND.vram_transfer_in(0, 480 + i, 256, 1, src.data());
        upload_frame_end();
    }
    st.SetItemsProcessed(st.iterations() * 16);
}
BENCHMARK(BM_GlUploadRowStrip16);

// 256 single-word writes along a row.
void BM_GlUploadPokes256(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    for (auto _ : st) {
        for (int i = 0; i < 256; i++) GL_BACKEND.vram_write(600 + i, 400, uint16_t(i | 0x8000));
        upload_frame_end();
    }
    st.SetItemsProcessed(st.iterations() * 256);
}
BENCHMARK(BM_GlUploadPokes256);

// The whole of VRAM at once, as a state load restages it.
void BM_GlUploadWholeVram(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    std::vector<uint16_t> src(1024 * 512);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint16_t(i * 2654435761u >> 16);
    for (auto _ : st) {
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, src.data());
        upload_frame_end();
    }
    st.SetBytesProcessed(st.iterations() * 1024 * 512 * 2);
}
BENCHMARK(BM_GlUploadWholeVram);

// Eight transfers, each followed by a mask-checked rectangle over the words
// just written (as a game draws over a picture it has just loaded): each
// rectangle needs the mask-bit stencil of the new words.
void BM_GlUploadThenMaskCheckedDraw8(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    std::vector<uint16_t> src(64 * 64);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint16_t((i * 37) & 0x7FFF) | ((i & 3) == 0 ? 0x8000 : 0);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    for (auto _ : st) {
        GL_BACKEND.set_mask_bits(0, 1);
        for (int i = 0; i < 8; i++) {
            const int x = 64 + (i & 3) * 80, y = 64 + (i >> 2) * 80;
            GL_BACKEND.vram_transfer_in(x, y, 64, 64, src.data());
            GL_BACKEND.draw_flat_rect(x + 8, y + 8, 48, 48, uint16_t(0x1234 + i));
        }
        GL_BACKEND.set_mask_bits(0, 0);
        gl::batch_flush();
        p_glFinish();
    }
    st.SetItemsProcessed(st.iterations() * 8);
}
BENCHMARK(BM_GlUploadThenMaskCheckedDraw8);

// Under HD native authority a pack brings a drawn 256 x 256 area's words
// from the CPU copy into the raw texture (through a pixel-unpack buffer when
// the run has PSX_GL_PBO_UPLOAD=1); the drawing is not timed.
void BM_GlPackFromCpuCopy256(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    gl_renderer_set_hd_texture_mode(1);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    int i = 0;
    for (auto _ : st) {
        st.PauseTiming();
        GL_BACKEND.draw_flat_rect(256, 128, 256, 256, uint16_t(i++ & 0x7FFF));
        gl::batch_flush();
        p_glFinish();
        st.ResumeTiming();
        gl::pack_dirty_now();
        p_glFinish();
    }
    gl_renderer_set_hd_texture_mode(0);
    st.SetBytesProcessed(st.iterations() * 256 * 256 * 2);
}
BENCHMARK(BM_GlPackFromCpuCopy256);

// The render ring: 1,000 triangle records recorded, then replayed to a
// consumer that only reads them.
struct Sink {
    uint64_t sum = 0;
};
Sink s_sink;

void exec(void* user, const RenderRecordHeader* h, const void* payload) {
    const int32_t* w = static_cast<const int32_t*>(payload);
    static_cast<Sink*>(user)->sum += uint64_t(w[0]) + h->op;
}
void ctx(void*, int) {}

void BM_RenderRingRecordReplay1000(benchmark::State& st) {
    RenderRingConfig cfg{8u << 20, 2, exec, ctx, &s_sink, nullptr};
    if (!rt_start(&cfg)) return st.SkipWithError("ring did not start");
    int32_t words[15];
    for (int k = 0; k < 15; k++) words[k] = k * 7;
    for (auto _ : st) {
        for (int i = 0; i < 1000; i++) {
            void* p = rt_cmd_begin(17, 0, sizeof words);
            words[0] = i;
            std::memcpy(p, words, sizeof words);
            rt_cmd_commit();
        }
        rt_drain();
    }
    rt_stop();
    benchmark::DoNotOptimize(s_sink.sum);
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_RenderRingRecordReplay1000);

void machine_up(void) {
    static bool up = false;
    if (up) return;
    up = true;
    memory_init();
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
}

// A full render-pass checkpoint and its rollback over 2 MiB of guest RAM.
void BM_RenderPassCheckpointRollback2MiB(benchmark::State& st) {
    machine_up();
    CPUState cpu{};
    for (auto _ : st) {
        if (!render_pass_checkpoint_save(&cpu, 0)) return st.SkipWithError("checkpoint refused");
        memory_get_ram_ptr()[0x1000] ^= 1;
        render_pass_checkpoint_restore(&cpu);
    }
    st.SetBytesProcessed(st.iterations() * int64_t(memory_get_ram_bytes()) * 2);
}
BENCHMARK(BM_RenderPassCheckpointRollback2MiB);

// The FNV state hash that verifies a rollback.
void BM_RenderPassStateHash(benchmark::State& st) {
    machine_up();
    CPUState cpu{};
    for (auto _ : st) benchmark::DoNotOptimize(render_pass_state_hash(&cpu));
    st.SetBytesProcessed(st.iterations() * int64_t(memory_get_ram_bytes()));
}
BENCHMARK(BM_RenderPassStateHash);

}  // namespace
