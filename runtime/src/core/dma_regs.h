// Register layouts of the DMA controller, named once.
#pragma once
#include <cstdint>
#include <cstring>

namespace psx_dma {

enum : uint32_t { REG_MADR = 0x0, REG_BCR = 0x4, REG_CHCR = 0x8 };

constexpr uint32_t MADR_MASK = 0x00FFFFFFu;  // the address registers are 24 bits wide

// CHCR: bit 0 direction (1 = from RAM), bit 1 step backwards, bit 8 chopping,
// bits 9-10 sync mode, bits 16-18 / 20-22 chopping windows, bit 24 start/busy,
// bit 28 manual trigger, bits 29-30 unknown but kept.
constexpr uint32_t CHCR_WRITABLE = 0x71770703u;
constexpr uint32_t CHCR_START = 1u << 24;
constexpr uint32_t CHCR_TRIGGER = 1u << 28;
// The ordering-table channel only takes start, trigger and bit 30; it always
// steps backwards.
constexpr uint32_t OTC_CHCR_WRITABLE = 0x51000000u;
constexpr uint32_t OTC_CHCR_FIXED = 0x00000002u;

enum : uint32_t { SYNC_BLOCK = 0, SYNC_SLICE = 1, SYNC_LIST = 2 };

struct Chcr {
    uint32_t v;
    bool from_ram() const { return v & 1u; }
    bool backward() const { return v & 2u; }
    uint32_t sync() const { return (v >> 9) & 3u; }
};

// Words moved by one transfer are capped so a guest value can never ask for
// more than 16 Mi words (far beyond any RAM).
constexpr uint32_t MAX_TRANSFER_WORDS = 0x1000000u;

namespace Bcr {
inline uint32_t block_size(uint32_t bcr) { return (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u; }
inline uint32_t block_count(uint32_t bcr) { return (bcr >> 16) ? (bcr >> 16) : 0x10000u; }
}  // namespace Bcr

// DPCR: one nibble per channel, bits 0-2 priority and bit 3 enable.
namespace Dpcr {
inline bool enabled(uint32_t dpcr, int ch) { return (dpcr >> (4 * ch + 3)) & 1u; }
inline uint32_t priority(uint32_t dpcr, int ch) { return (dpcr >> (4 * ch)) & 7u; }
// Channels in service order: priority 0 first; on a tie the higher channel wins.
inline void service_order(uint32_t dpcr, int order[7]) {
    int k = 0;
    for (uint32_t p = 0; p < 8; ++p)
        for (int ch = 6; ch >= 0; --ch)
            if (priority(dpcr, ch) == p) order[k++] = ch;
}
}  // namespace Dpcr

// DICR: bit 15 forces the interrupt, bits 16-22 enable channels, bit 23 is
// the master enable, bits 24-30 the channels' flags (a written 1 clears one),
// bit 31 the computed master flag; bits 0-5 are plain storage.
constexpr uint32_t DICR_FORCE = 1u << 15;
constexpr uint32_t DICR_MASTER_ENABLE = 1u << 23;
constexpr uint32_t DICR_FLAGS = 0x7F000000u;
constexpr uint32_t DICR_STORED = 0x00FF803Fu;
constexpr uint32_t DICR_MASTER_FLAG = 1u << 31;
namespace Dicr {
inline uint32_t enable_bit(int ch) { return 1u << (16 + ch); }
inline uint32_t flag_bit(int ch) { return 1u << (24 + ch); }
inline uint32_t after_write(uint32_t old, uint32_t v) {
    return (v & DICR_STORED) | (old & DICR_FLAGS & ~(v & DICR_FLAGS));
}
inline uint32_t with_master(uint32_t d) {
    d &= ~DICR_MASTER_FLAG;
    const bool m = (d & DICR_FORCE) || ((d & DICR_MASTER_ENABLE) && (d & DICR_FLAGS));
    return d | (m ? DICR_MASTER_FLAG : 0u);
}
}  // namespace Dicr

enum : uint32_t { LIST_GUARD_NODES = 1, LIST_GUARD_NEXT = 2 };

constexpr uint8_t DMA_SNAPSHOT_VERSION = 1;

// Little-endian writer and reader of a state section whose size the caller
// has already checked.
struct SnapWriter {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
    }
};
struct SnapReader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(*p++) << (8 * i);
        return v;
    }
};

}  // namespace psx_dma
