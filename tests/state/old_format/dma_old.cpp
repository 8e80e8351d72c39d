// The DMA controller's state section as the previous format's code wrote and
// read it, frozen here unchanged but for its names (see cdrom_old.cpp).
#include "psx_dma.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "core/dma_regs.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_event_interest.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_pgxp.h"
#include "psx_spu.h"
#include "psx_widescreen.h"
#include "core/dma_internal.h"
#include "old_format.h"

using namespace psx_dma;

namespace old_format {

// Saves and restores the DMA registers, the channels' progress and the GPU linked-list walk as one
// versioned, fixed-length record. The writer first syncs the DMA device with the scheduler so that
// the countdowns are current. The reader parses in the same order into local copies, checks them
// against each other, and only then replaces the live state and resets the device's schedule.
void dma_write(uint8_t* dst) {
    psx_sched_sync(PSX_SCHED_DMA);
    SnapWriter w{dst};
    w.u8(DMA_SNAPSHOT_VERSION);
    w.u32(s_dma.dpcr);
    w.u32(s_dma.dicr);
    // Two flags share the byte, the IRQ level in bit 0 and list_bad_next in bit 1, so the reader
    // refuses anything above 3.
    w.u8(uint8_t(s_dma.irq_level | (s_dma.list_bad_next << 1)));
    w.u32(s_dma.list_bad_addr);
    for (const DmaChannelState& c : s_dma.ch) {
        w.u32(c.madr), w.u32(c.bcr), w.u32(c.chcr), w.u32(c.addr), w.u32(c.remaining), w.u32(c.countdown);
        w.u8(c.state);
    }
    // Only the two MDEC channels have their credit stored. The reader's zeroed staging array
    // leaves the other channels' credit at 0.
    w.u32(s_dma.ch[PSX_DMA_MDEC_IN].credit);
    w.u32(s_dma.ch[PSX_DMA_MDEC_OUT].credit);
    const GpuLinkedListState& ll = gpu_linked_list;
    w.u8(ll.active), w.u8(ll.phase), w.u8(ll.accepted), w.u8(ll.failed), w.u8(ll.waiting);
    w.u32(ll.start_address), w.u32(ll.node_address), w.u32(ll.next_address), w.u32(ll.word_count);
    w.u32(ll.words_done), w.u32(ll.countdown), w.u32(ll.nodes), w.u32(ll.limit), w.u32(ll.steps);
    w.u32(ll.empty_nodes);
    w.u32(g_psx_dma_cpu_steal);  // bus cycles the CPU has still to wait out
    // The steal count took the first 4 reserved bytes, so the padding starts at 4 and the record
    // keeps its length.
    for (uint32_t i = 4; i < SNAPSHOT_RESERVED; ++i) w.u8(0);
}

int dma_read(const uint8_t* data, uint32_t len) {
    if (!data || len != PSX_DMA_SNAPSHOT_BYTES) return 0;
    SnapReader r{data};
    if (r.u8() != DMA_SNAPSHOT_VERSION) return 0;
    // Staged and applied only when everything holds.
    const uint32_t dpcr = r.u32();
    const uint32_t dicr = r.u32();
    const uint8_t flags = r.u8();
    const uint32_t bad_addr = r.u32();
    if (flags > 3 || (dicr & ~(DICR_STORED | DICR_FLAGS)) || bad_addr > MADR_MASK) return 0;
    DmaChannelState ch[PSX_DMA_CHANNELS] = {};
    int lists = 0;
    for (int i = 0; i < PSX_DMA_CHANNELS; ++i) {
        DmaChannelState& c = ch[i];
        c.madr = r.u32(), c.bcr = r.u32(), c.chcr = r.u32(), c.addr = r.u32(), c.remaining = r.u32();
        c.countdown = r.u32(), c.state = r.u8();
        if (c.state >= CH_STATE_COUNT || c.madr > MADR_MASK || c.addr > MADR_MASK) return 0;
        if (c.remaining > MAX_TRANSFER_WORDS || c.countdown > MAX_TRANSFER_WORDS) return 0;
        // The OTC channel has its own set of allowed control bits, including fixed ones. A stray
        // bit in any channel refuses the record.
        const uint32_t writable = i == PSX_DMA_OTC ? OTC_CHCR_WRITABLE | OTC_CHCR_FIXED : CHCR_WRITABLE;
        if (c.chcr & ~writable) return 0;
        // Start bit and state must agree: an idle channel has the bit clear and a busy one has it
        // set.
        if ((c.state != CH_IDLE) != ((c.chcr & CHCR_START) != 0)) return 0;
        // These four states are each tied to particular channels: pacing to the MDEC pair, device
        // waits to the CD-ROM, list walks to the GPU and trigger waits to OTC.
        if (c.state == CH_PACED && i != PSX_DMA_MDEC_IN && i != PSX_DMA_MDEC_OUT) return 0;
        if (c.state == CH_WAIT_DEVICE && i != PSX_DMA_CDROM) return 0;
        if (c.state == CH_LIST && i != PSX_DMA_GPU) return 0;
        if (c.state == CH_WAIT_TRIGGER && i != PSX_DMA_OTC) return 0;
        lists += c.state == CH_LIST;
    }
    ch[PSX_DMA_MDEC_IN].credit = r.u32();
    ch[PSX_DMA_MDEC_OUT].credit = r.u32();
    GpuLinkedListState ll;
    ll.active = r.u8(), ll.phase = r.u8(), ll.accepted = r.u8(), ll.failed = r.u8(), ll.waiting = r.u8();
    ll.start_address = r.u32(), ll.node_address = r.u32(), ll.next_address = r.u32();
    ll.word_count = r.u32(), ll.words_done = r.u32(), ll.countdown = r.u32(), ll.nodes = r.u32();
    ll.limit = r.u32(), ll.steps = r.u32(), ll.empty_nodes = r.u32();
    if (ll.active > 1 || ll.phase > 3 || ll.accepted > LL_DELIVERED || ll.failed > 1 || ll.waiting > 1) return 0;
    // Only the GPU channel can be in CH_LIST, so lists is 0 or 1 and must equal the walk's active
    // flag. An active walk must also have a phase other than 0.
    if (ll.active != lists || (ll.active && ll.phase == 0)) return 0;
    if (ll.word_count > 255 || ll.words_done > ll.word_count || ll.next_address > MADR_MASK) return 0;
    if (ll.limit > PSX_DMA_LIST_NODE_LIMIT || ll.nodes > ll.limit + 1) return 0;
    const uint32_t steal = r.u32();  // 0 in images made before the CPU paid for lists
    if (steal > MAX_TRANSFER_WORDS) return 0;
    // Reserved bytes must be zero, as the writer leaves them.
    for (uint32_t i = 4; i < SNAPSHOT_RESERVED; ++i)
        if (r.u8() != 0) return 0;

    std::memcpy(s_dma.ch, ch, sizeof ch);
    s_dma.dpcr = dpcr;
    // The service order is not stored; it is worked out again from the restored DPCR.
    Dpcr::service_order(dpcr, s_dma.order);
    s_dma.dicr = dicr;
    s_dma.irq_level = flags & 1;
    s_dma.list_bad_next = flags >> 1;
    s_dma.list_bad_addr = bad_addr;
    // The device's own clock is set to the present cycle, so time before the load is not charged
    // to the restored transfers.
    s_dma.now = psx_cycle_count;
    gpu_linked_list = ll;
    // The GPU's ordering-slot rank follows the walk: one per empty node since its start.
    gpu_ws_restore_linked_list_rank(ll.active ? int(int32_t(ll.empty_nodes)) : -1);
    g_psx_dma_cpu_steal = steal;
    psx_sched_device_reset(PSX_SCHED_DMA);
    return 1;
}

}  // namespace old_format
