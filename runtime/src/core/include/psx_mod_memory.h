// Memory the enhancement runtime hands to mods: a 1 MiB module area at guest
// 0x9F000000 and a GPU-DMA area of up to 8 MiB at physical 0x800000 (guest
// 0x80800000) that guest reads and GPU linked lists reach; the title's
// immediate-selector and draw-distance sites. Built in runtime/src/core/mod_memory.cpp.
#pragma once
#include <cstdint>

extern "C" {

constexpr uint32_t PSX_MOD_MODULE_BASE = 0x9F000000u;
constexpr uint32_t PSX_MOD_MODULE_BYTES = 0x100000u;
constexpr uint32_t PSX_MOD_GPU_BASE_PHYS = 0x800000u;
constexpr uint32_t PSX_MOD_GPU_BASE = 0x80800000u;
constexpr uint32_t PSX_MOD_GPU_BYTES = 0x800000u;
constexpr uint32_t PSX_MOD_IMMEDIATE_SELECTORS = 64;

// Bump allocation of a zero-filled block (alignment 0 = 4, else a power of
// two up to 4096); 0 for size 0, a bad alignment or no room.
uint32_t psx_mod_memory_alloc(uint32_t size, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t size, uint32_t alignment);
// Empties both arenas for a new session; non-zero on success.
int psx_mod_memory_begin_session(int flag);

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
// Host views for the bus: the bytes [address, +length) when they lie in the
// allocated part of an arena (any segment), else null.
uint8_t* psx_mod_memory_host_ptr(uint32_t address, uint32_t length);
uint8_t* psx_mod_gpu_dma_host_ptr(uint32_t address, uint32_t length);

// State section 17 (absent while nothing is allocated).
uint32_t psx_mod_memory_layout_cookie(void);
uint32_t psx_mod_memory_snapshot_bytes(void);
void psx_mod_memory_snapshot_write(uint8_t* dst);
int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t len);
int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t len);
uint64_t render_pass_mod_arenas_hash(void);
// A render pass is about to write host bytes of an arena: their pages are
// saved once; the rollback copies every saved page back.
void render_pass_mod_arena_note(const uint8_t* host, uint32_t length);
void render_pass_mod_arenas_rollback(void);

// Immediate selectors: values mods choose for the title's immediate-patch sites.
extern uint8_t g_psx_mod_immediate_live;
void psx_mod_immediate_set_sites(const uint32_t* sites, uint32_t count);
uint32_t psx_mod_immediate_site_count(void);
void psx_mod_immediate_reset(void);
void psx_mod_immediate_begin_session(int netplay);
bool psx_mod_immediate_session_valid(void);
// Chooses a selector's value (a mod's enhancement); 0 for an index of 64 or more.
int psx_mod_immediate_choose(uint32_t index, uint8_t value);
uint8_t psx_mod_immediate_select(uint32_t index);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
int psx_mod_immediate_activation_running(void);

// Draw-distance clamp: the title's sites and the mod's value (0 = off).
void psx_draw_distance_set_clamp_sites(const uint32_t* sites, uint32_t count);
uint32_t psx_draw_distance_site_count(void);
void psx_mod_set_draw_distance_clamp(uint32_t value);
uint32_t psx_draw_distance_clamp(void);

}  // extern "C"
