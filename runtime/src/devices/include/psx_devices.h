// Register faces of the peripheral devices the bus decodes into (CD-ROM, SPU,
// MDEC, SIO0); each device's own header carries the rest of its face.
#pragma once
#include <cstdint>

extern "C" {

void cdrom_init(const char* path = nullptr);  // resets; mounts path when given
uint32_t cdrom_read(uint32_t paddr);          // byte register 0..3
uint32_t cdrom_index(void);                   // the index register's two bits
void cdrom_write(uint32_t paddr, uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t mask);  // all ones = no event
// DMA channel 3: 1 while sector data waits; one word of it; the LBA of the last Setloc.
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int32_t cdrom_get_setloc_lba(void);

// The SPU's CD audio input: stereo frames (left low half, right high half) at
// 44,100 Hz, and emptying it. spu_cd_audio_test_take drains a copy of the
// frames pushed since it was first called (a tap for tests of the producer).
void spu_cd_audio_push(const uint32_t* frames, uint32_t count);
void spu_cd_audio_reset(void);
uint32_t spu_cd_audio_test_take(uint32_t* out, uint32_t max);

void spu_init(void);
uint32_t spu_read(uint32_t paddr);  // 16-bit register
void spu_write(uint32_t paddr, uint32_t value);
uint32_t spu_dma_write(uint32_t word);  // the new transfer address
uint32_t spu_dma_read(void);

void mdec_init(void);
uint32_t mdec_read(uint32_t paddr);  // 0x1F801820 data, 0x1F801824 status
void mdec_write(uint32_t paddr, uint32_t value);
// DMA channels 0 (into the decoder) and 1 (out of it).
int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);  // block mode: words taken
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_read_word(void);
void mdec_debug_dma_in_start(uint32_t ram_addr);
void mdec_debug_dma_out_start(uint32_t ram_addr);
void mdec_note_out_dma(uint32_t lowest_ram_addr, uint32_t words);
void mdec_debug_dma_in_end(uint32_t words);
void mdec_debug_dma_out_end(void);

void sio_init(void);
uint32_t sio_read(uint32_t paddr, int width_bytes);
void sio_write(uint32_t paddr, uint32_t value, int width_bytes);
void sio_tick(int reason);
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
// Optional: how many sio_tick(0) calls from now on would change nothing (all
// ones: any number). A skipped I_STAT poll loop then need not tick once per
// poll; without it (the core's weak default answers 0) every poll is ticked.
uint64_t sio_tick_idle_polls(void);
// A register read when sio_tick_idle_polls() is not 0: 1 and *out as sio_read
// gives it; otherwise 0 and nothing is done.
int sio_read_if_idle(uint32_t paddr, uint32_t* out);
// 1 when a register store now gives the same port whether the port is first
// brought up to now or only after it, so long as no event of the port lies
// in between.
int sio_store_commutes(uint32_t paddr);

// Accesses that reached a device placeholder (none is left: every device is emulated).
enum PsxPlaceholderDevice { PSX_PH_CDROM, PSX_PH_SPU, PSX_PH_MDEC, PSX_PH_SIO, PSX_PH_COUNT };
uint64_t psx_placeholder_access_count(int device);

}  // extern "C"
