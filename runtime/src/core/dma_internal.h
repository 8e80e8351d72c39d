// Private state of the DMA controller, shared by the controller and its state section.
#pragma once
#include <cstdint>

#include "core/dma_regs.h"
#include "psx_dma.h"

namespace psx_dma {

constexpr uint32_t CD_LOG_SIZE = 65536;
// Section 12: header 14, channels 7 x 25, MDEC credits 8, list walk 45, the
// CPU's unpaid list cycles 4, reserved zeros.
constexpr uint32_t SNAPSHOT_RESERVED = 11;
static_assert(14 + 7 * 25 + 8 + 45 + SNAPSHOT_RESERVED == PSX_DMA_SNAPSHOT_BYTES);

enum ChanState : uint8_t {
    CH_IDLE = 0,
    CH_WAIT_ENABLE = 1,   // started while DPCR has it disabled
    CH_HOLD = 2,          // words moved; busy for `countdown` cycles
    CH_WAIT_DEVICE = 3,   // CD-ROM data not ready yet
    CH_PACED = 4,         // MDEC, word by word with the decoder
    CH_LIST = 5,          // GPU linked list through the pacer
    CH_WAIT_TRIGGER = 6,  // ordering-table clear started without its trigger bit
    CH_STATE_COUNT = 7,
};

struct DmaChannelState {
    uint32_t madr, bcr, chcr;
    uint32_t addr;       // next RAM address of a paced transfer
    uint32_t remaining;  // words still to move
    uint32_t countdown;  // cycles left of a hold
    uint32_t credit;     // cycles banked by a paced transfer
    uint32_t cycles;     // cycles this transfer has run
    uint32_t moved;      // words moved by this transfer
    uint8_t state;
};

struct CdLogEntry {
    int32_t lba;
    uint32_t dest, size;
};

struct DmaState {
    uint32_t dpcr, dicr;
    int order[PSX_DMA_CHANNELS];  // service order from the DPCR priorities
    DmaChannelState ch[PSX_DMA_CHANNELS];
    uint8_t irq_level;      // last computed DICR bit 31 (the line rises on its edge)
    uint8_t list_bad_next;  // the node just read points outside RAM
    uint32_t list_bad_addr;
    uint64_t now;              // device time of the controller
    uint64_t list_batch_base;  // device time at the start of the current advance
    DmaListGuardStats guard;
    uint32_t cd_log_total;
    CdLogEntry cd_log[CD_LOG_SIZE];
};

extern DmaState s_dma;
// A chopped transfer may be running (cleared once none is found); apart from
// the state so that a register read tests it without the state's address.
extern uint8_t s_chopping;

}  // namespace psx_dma
