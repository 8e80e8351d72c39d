// The DMA controller's state section (12): one walk of its fields writes the
// payload and reads it into a stage that is applied only when it all holds.
#include <cstring>

#include "core/dma_internal.h"
#include "psx_clock.h"
#include "psx_state_walk.h"
#include "psx_gpu.h"
#include "psx_ws_gpu.h"

using namespace psx_dma;

namespace {

// What section 12 holds, wherever it lives: the device when saving, a stage when loading.
struct SnapFields {
    uint32_t& dpcr;
    uint32_t& dicr;
    uint8_t& irq_level;
    uint8_t& list_bad_next;
    uint32_t& list_bad_addr;
    DmaChannelState (&ch)[PSX_DMA_CHANNELS];
    GpuLinkedListState& ll;
    uint32_t& steal;
};

// Section 12 in payload order, with the bounds of each field.
template <class V>
void walk_snapshot(V& v, SnapFields& f) {
    uint8_t version = DMA_SNAPSHOT_VERSION;
    v.f(version, DMA_SNAPSHOT_VERSION, DMA_SNAPSHOT_VERSION);
    v.f(f.dpcr);
    v.f(f.dicr);
    if constexpr (V::loading) {
        if (f.dicr & ~(DICR_STORED | DICR_FLAGS)) v.fail();
    }
    // The line level and the bad-node flag share a byte.
    uint8_t flags = uint8_t(f.irq_level | (f.list_bad_next << 1));
    v.f(flags, uint8_t(0), uint8_t(3));
    if constexpr (V::loading) {
        f.irq_level = flags & 1;
        f.list_bad_next = flags >> 1;
    }
    v.f(f.list_bad_addr, 0u, MADR_MASK);
    for (DmaChannelState& c : f.ch) {
        v.f(c.madr, 0u, MADR_MASK);
        v.f(c.bcr);
        v.f(c.chcr);
        v.f(c.addr, 0u, MADR_MASK);
        v.f(c.remaining, 0u, MAX_TRANSFER_WORDS);
        v.f(c.countdown, 0u, MAX_TRANSFER_WORDS);
        v.f(c.state, uint8_t(0), uint8_t(CH_STATE_COUNT - 1));
    }
    v.f(f.ch[PSX_DMA_MDEC_IN].credit);
    v.f(f.ch[PSX_DMA_MDEC_OUT].credit);
    GpuLinkedListState& ll = f.ll;
    v.f(ll.active, uint8_t(0), uint8_t(1));
    v.f(ll.phase, uint8_t(0), uint8_t(3));
    v.f(ll.accepted, uint8_t(0), uint8_t(LL_DELIVERED));
    v.f(ll.failed, uint8_t(0), uint8_t(1));
    v.f(ll.waiting, uint8_t(0), uint8_t(1));
    v.f(ll.start_address);
    v.f(ll.node_address);
    v.f(ll.next_address, 0u, MADR_MASK);
    v.f(ll.word_count, 0u, 255u);
    v.f(ll.words_done);
    v.f(ll.countdown);
    v.f(ll.nodes);
    v.f(ll.limit, 0u, uint32_t(PSX_DMA_LIST_NODE_LIMIT));
    v.f(ll.steps);
    v.f(ll.empty_nodes);
    v.f(f.steal, 0u, MAX_TRANSFER_WORDS);  // bus cycles the CPU has still to wait out; 0 in older images
    v.reserved(SNAPSHOT_RESERVED - 4);
}

// Each channel in a state its start bit and its kind allow, and the list
// walk matching the one channel that walks a list.
bool snapshot_consistent(const DmaChannelState (&ch)[PSX_DMA_CHANNELS], const GpuLinkedListState& ll) {
    int lists = 0;
    for (int i = 0; i < PSX_DMA_CHANNELS; ++i) {
        const DmaChannelState& c = ch[i];
        const uint32_t writable = i == PSX_DMA_OTC ? OTC_CHCR_WRITABLE | OTC_CHCR_FIXED : CHCR_WRITABLE;
        if (c.chcr & ~writable) return false;
        if ((c.state != CH_IDLE) != ((c.chcr & CHCR_START) != 0)) return false;
        if (c.state == CH_PACED && i != PSX_DMA_MDEC_IN && i != PSX_DMA_MDEC_OUT) return false;
        if (c.state == CH_WAIT_DEVICE && i != PSX_DMA_CDROM) return false;
        if (c.state == CH_LIST && i != PSX_DMA_GPU) return false;
        if (c.state == CH_WAIT_TRIGGER && i != PSX_DMA_OTC) return false;
        lists += c.state == CH_LIST;
    }
    if (ll.active != lists || (ll.active && ll.phase == 0)) return false;
    return ll.words_done <= ll.word_count && ll.nodes <= ll.limit + 1;
}

// Staged and applied only when everything holds.
int apply_snapshot(const uint8_t* data, uint32_t len) {
    uint32_t dpcr = 0, dicr = 0, bad_addr = 0, steal = 0;
    uint8_t irq_level = 0, bad_next = 0;
    DmaChannelState ch[PSX_DMA_CHANNELS] = {};
    GpuLinkedListState ll{};
    SnapFields f{dpcr, dicr, irq_level, bad_next, bad_addr, ch, ll, steal};
    psx_state::Loader r(data, len);
    walk_snapshot(r, f);
    if (!r.ok() || !snapshot_consistent(ch, ll)) return 0;

    std::memcpy(s_dma.ch, ch, sizeof ch);
    s_dma.dpcr = dpcr;
    Dpcr::service_order(dpcr, s_dma.order);
    s_dma.dicr = dicr;
    s_dma.irq_level = irq_level;
    s_dma.list_bad_next = bad_next;
    s_dma.list_bad_addr = bad_addr;
    s_chopping = 1;  // the next look finds any chopped transfer restored
    s_dma.now = psx_cycle_count;
    gpu_linked_list = ll;
    // The GPU's ordering-slot rank follows the walk: one per empty node since its start.
    gpu_ws_restore_linked_list_rank(ll.active ? int(int32_t(ll.empty_nodes)) : -1);
    g_psx_dma_cpu_steal = steal;
    psx_sched_device_reset(PSX_SCHED_DMA);
    return 1;
}

}  // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void) { return PSX_DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(uint8_t* dst) {
    psx_sched_sync(PSX_SCHED_DMA);
    SnapFields f{s_dma.dpcr,          s_dma.dicr, s_dma.irq_level, s_dma.list_bad_next,
                 s_dma.list_bad_addr, s_dma.ch,   gpu_linked_list, g_psx_dma_cpu_steal};
    psx_state::Saver w(dst);
    walk_snapshot(w, f);
}

int dma_snapshot_read(const uint8_t* data, uint32_t len) {
    if (!apply_snapshot(data, len)) return 0;
    // The UI prepass is no part of the image: a list loaded part way is walked
    // again from its first node, as its start walked it, over the RAM loaded
    // before this section, so the rest of it is drawn as it would have been.
    if (gpu_linked_list.active) gpu_ws_prepass_linked_list(gpu_linked_list.start_address & MADR_MASK);
    return 1;
}

// A render pass's rollback restores the prepass with the pass, and RAM only
// after this section: a walk here would read the RAM the pass left.
int dma_snapshot_restore_for_pass(const uint8_t* data, uint32_t len) { return apply_snapshot(data, len); }

}  // extern "C"
