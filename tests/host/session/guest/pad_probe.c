/* Reads the pad on port 1 as a game's start-up would and leaves what it saw
 * at 0x800F0000, for the session tests to read back:
 *   [0] the ID of a poll before the first frame, as the session set the pad up
 *   [1] the ID of a poll a few frames later
 *   [2] the ID after the game asks for analog and locks it (config mode)
 *   [3] the third answer byte of the status command (0x45) in config mode
 *   [4] 1 once the probe has finished */
#include "../../../devices/guest/sio_guest.h"

#define RESULT ((volatile u8*)0x800F0000)

static void wait_frames(int n) {
    while (n-- > 0) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
    }
}

/* One exchange; answers[i] is the pad's answer to bytes[i]. */
static void exchange(const u8* bytes, int n, u8* answers) {
    int i;
    sio_begin();
    for (i = 0; i < n; ++i) answers[i] = sio_xfer(bytes[i]);
    sio_end();
    wait_frames(1);
}

int main(void) {
    static const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    static const u8 enter[9] = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    static const u8 status[9] = {0x01, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static const u8 analog_locked[9] = {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00};
    static const u8 leave[9] = {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    u8 a[9];
    I_MASK = 0;
    RESULT[4] = 0;
    exchange(poll, 5, a);
    RESULT[0] = a[1];
    wait_frames(3);
    exchange(poll, 5, a);
    RESULT[1] = a[1];
    exchange(enter, 9, a);
    exchange(status, 9, a);
    RESULT[3] = a[3];
    exchange(analog_locked, 9, a);
    exchange(leave, 9, a);
    wait_frames(3);
    exchange(poll, 5, a);
    RESULT[2] = a[1];
    RESULT[4] = 1;
    for (;;) wait_frames(1);
    return 0;
}
