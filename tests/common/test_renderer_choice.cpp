// The renderer's one table and one rule: the words every source takes, and
// which source wins when several ask, the mod's need among them.
#include <gtest/gtest.h>

#include "common/renderer_choice.h"

TEST(RendererChoice, WordsAreExactAndRoundTrip) {
    for (const RendererBackendName& b : kRendererBackends) {
        int32_t code = kRendererUnset;
        EXPECT_TRUE(renderer_code(b.name, code)) << b.name;
        EXPECT_EQ(code, b.code);
        EXPECT_STREQ(renderer_name(code), b.name);
    }
    for (const char* word : {"OpenGL", "gl", "", "software "}) {
        int32_t code = 7;
        EXPECT_FALSE(renderer_code(word, code)) << word;
        EXPECT_EQ(code, 7) << "a refused word leaves the choice as it was";
    }
    EXPECT_STREQ(renderer_name(9), "software");
}

TEST(RendererChoice, TheFirstSourceThatAsksWins) {
    const int32_t sw = kRendererSoftware, gl = kRendererOpenGL, vk = kRendererVulkan, no = kRendererUnset;
    struct Case {
        RendererAsks asks;
        int32_t chosen;
    } cases[] = {
        {{no, no, no, no, no}, sw},  // nobody asks: the caller's default
        {{no, no, no, no, gl}, gl}, {{no, no, no, sw, gl}, sw}, {{no, no, gl, sw, sw}, gl},
        {{no, sw, gl, gl, gl}, sw}, {{vk, sw, gl, gl, gl}, vk}, {{sw, no, gl, no, no}, sw},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderer_pick(c.asks, sw), c.chosen)
            << c.asks.command_line << c.asks.environment << c.asks.mod << c.asks.settings << c.asks.game;
}
