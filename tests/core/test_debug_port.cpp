// The BIOS debug port as a store reaches it: whole lines go to the log, an
// open line waits, and a machine brought up afresh forgets what was left.
#include <cstdint>
#include <string>

#include "core_fixture.h"

namespace {

class DebugPortTest : public CoreTest {};

void store_text(const std::string& text) {
    for (char c : text) psx_write_byte(PSX_P_DEBUG_PORT, uint8_t(c));
}

TEST_F(DebugPortTest, AnOpenLineWaitsForItsEndAndAResetDropsIt) {
    testing::internal::CaptureStderr();
    store_text("boot\nhalf");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxvantro: bios: boot\n");
    uint8_t held[16];
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(held, sizeof held, &total), 9u);
    EXPECT_EQ(total, 9u);

    psx_debug_port_reset();
    testing::internal::CaptureStderr();
    psx_debug_port_flush();  // what the exit would write
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_guest_tty_snapshot(held, sizeof held, &total), 0u);
    EXPECT_EQ(total, 0u);

    testing::internal::CaptureStderr();
    store_text("next");
    psx_debug_port_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxvantro: bios: next\n");
}

}  // namespace
