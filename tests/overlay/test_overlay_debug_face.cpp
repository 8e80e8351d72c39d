// The debug layer fills the native units' diagnostic slots before main: a
// program that links it keeps the loader's spans and hears each guest call
// out of native code (a filler left out of the link would drop them silently).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "overlay/overlay_debug_face.h"
#include "psx_dirty_ram.h"

uint64_t host_span_total();

namespace {

TEST(OverlayDebugFace, TheDebugLayerKeepsTheSpansAndHearsTheCalls) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_overlay_debug_face.xprobe_call_note),
              reinterpret_cast<uintptr_t>(&dirty_ram_xprobe_call_note));
    // The count a bound call moves in line is the one the note moves.
    int32_t* const depth = g_overlay_debug_face.xprobe_depth;
    ASSERT_NE(depth, nullptr);
    const int32_t was = *depth;
    g_overlay_debug_face.xprobe_call_note(nullptr, 0x80010000u, 0x80010008u, 0);
    EXPECT_EQ(*depth, was + 1);
    g_overlay_debug_face.xprobe_call_note(nullptr, 0x80010000u, 0x80010008u, 1);
    EXPECT_EQ(*depth, was);
    // Spans under 50 microseconds are not kept, so this one lasts longer.
    const uint64_t before = host_span_total();
    {
        OverlaySpanScope span(kSpanLoaderRescan);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(host_span_total(), before + 1);
}

}  // namespace
