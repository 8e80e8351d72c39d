// The GL state cache answers for blending and the stencil test from its
// shadow once it knows them, and asks the driver for anything else.
#include <gtest/gtest.h>

#include "gl/gl_internal.h"
#include "gl_test_context.h"

namespace {

using StateCache = GlContextTest<1>;

TEST_F(StateCache, ShadowFollowsTheSwitchesAndAsksTheDriverOnceAfterAReset) {
    gl::glcap_reset();
    p_glEnable(GL_BLEND);
    EXPECT_TRUE(gl::glcap_enabled(GL_BLEND)) << "unknown: the driver is asked";
    p_glDisable(GL_BLEND);  // behind the cache's back
    EXPECT_TRUE(gl::glcap_enabled(GL_BLEND)) << "known: the shadow answers";
    gl::glcap_disable(GL_BLEND);
    EXPECT_FALSE(gl::glcap_enabled(GL_BLEND));
    gl::glcap_enable(GL_STENCIL_TEST);
    EXPECT_TRUE(gl::glcap_enabled(GL_STENCIL_TEST));
    EXPECT_TRUE(p_glIsEnabled(GL_STENCIL_TEST));
    gl::glcap_disable(GL_STENCIL_TEST);
    // Capabilities without a shadow pass through to the driver.
    gl::glcap_enable(GL_SCISSOR_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(gl::glcap_enabled(GL_SCISSOR_TEST));
}

}  // namespace
