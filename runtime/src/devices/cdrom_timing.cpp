// CD-ROM controller: how long the drive's own controller takes to answer.
// The first response of a command depends on what the drive is doing when
// the command arrives and on the command's own work; a pause's completion
// counts from that first response. The figures are the console's means, less
// the few cycles a polling program spends between the answer's arrival and
// its read: the console's answers scatter around them with its mechanics,
// ours fall on the mean every time.
#include <algorithm>

#include "devices/cdrom_internal.h"

namespace cdrom {

namespace {

// Getstat on a spinning drive that neither reads nor seeks.
constexpr uint32_t IDLE_ANSWER = 45900;
// While sectors stream in, the controller answers between two of them.
constexpr uint32_t READING_ANSWER_1X = 31560;
constexpr uint32_t READING_ANSWER_2X = 39690;

// What each command adds to the drive's answer over Getstat.
uint32_t command_work(uint8_t code) {
    switch (code) {
    case 0x02: return 11700;  // Setloc: three parameters to check and store
    case 0x06:
    case 0x1B: return 31800;  // ReadN/ReadS: the read start and its seek
    case 0x0A: return 29090;  // Init: the controller's reset
    case 0x0B: return 3560;   // Mute
    case 0x0C: return 3220;   // Demute
    case 0x0E: return 2250;   // Setmode
    default: return 0;
    }
}

// Init completes this long after its command. The console takes longer
// (about 476,000 cycles after the first response), but the kernel's CD
// start-up gives up after a bounded number of polls well before that and
// sends Init again, which would cancel the completion for ever.
constexpr uint32_t INIT_COMPLETION = 0x20000;
// A pause of a read or play takes a little longer the further out the head
// is, and twice as long at single speed.
constexpr int64_t PAUSE_SETTLE = 1032400;

}  // namespace

uint32_t first_response_delay(uint8_t code) {
    const bool streaming = s_cd.reading || (s_cd.stat_reg & (STAT_READING | STAT_PLAYING));
    uint32_t base = IDLE_ANSWER;
    if (streaming) base = Mode{s_cd.mode_reg}.double_speed() ? READING_ANSWER_2X : READING_ANSWER_1X;
    return base + command_work(code);
}

uint32_t init_completion_delay() { return INIT_COMPLETION; }

int32_t pause_completion_delay(int32_t lba, uint32_t first) {
    int64_t d = int64_t(std::max(lba, 0)) * 42596 / 4500 + PAUSE_SETTLE;
    if (!Mode{s_cd.mode_reg}.double_speed()) d *= 2;
    return int32_t(std::clamp<int64_t>(d + first, 0, DIST_MAX));
}

}  // namespace cdrom
