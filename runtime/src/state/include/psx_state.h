// Machine state: the "BXSP" state image over every device's section, mod
// snapshot providers, machine-state digests, save-state slots, the rewind
// ring and replays. Built in runtime/src/state/ (the GPU's section is
// psx_gpu_snapshot.h). Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_gpu_snapshot.h"
#include "psx_snapshot_provider.h"

struct CPUState;

extern "C" {

// ---- State image ----
constexpr uint32_t BOOT_STATE_MAGIC = 0x50535842u;  // "BXSP"
constexpr uint32_t BOOT_STATE_VERSION = 15u;
constexpr uint32_t BOOT_STATE_VERSION_MODS = 16u;  // with section 22
// Images before the memory-control section (26): 13, and 14 with section 22.
// They still load; the bus and cache control then stay as the run left them.
constexpr uint32_t BOOT_STATE_VERSION_OLD = 13u;
constexpr uint32_t BOOT_STATE_VERSION_OLD_MODS = 14u;
constexpr bool boot_state_version_has_mods(uint32_t v) {
    return v == BOOT_STATE_VERSION_MODS || v == BOOT_STATE_VERSION_OLD_MODS;
}
constexpr uint32_t BOOT_STATE_CODEGEN_HASH = 0x37387764u;
constexpr uint32_t BOOT_STATE_ABI_TAG = 0x00020029u;
constexpr uint32_t BOOT_STATE_CODEGEN_VERSION = 18u;
constexpr uint32_t BOOT_STATE_HEADER_BYTES = 36u;
// The one limit of every state-file reader and writer: a state the writer
// accepts always loads.
constexpr uint64_t BOOT_STATE_MAX_BYTES = 67108864u;

// Short name of a section id ("cpu", "ram", "vram", ...; "section" for ids without one).
const char* boot_state_section_name(uint32_t id);

// Writers: non-zero on success. Heap blocks handed out are the caller's (free()).
int boot_state_save(CPUState* ctx, uint32_t bios, uint32_t entry, const char* path);
int boot_state_save_buffer(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_size);
int boot_state_save_buffer_raw(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_size);
// Raw image into a block the caller lends (both absent or both present); the
// block and its capacity are written back whether or not the save succeeds.
int boot_state_capture_raw(CPUState* ctx, uint32_t bios, uint32_t entry, uint8_t** block, size_t* capacity,
                           size_t* out_size);
typedef int (*BootStateFileWriter)(struct vantro_atomic_file* file, void* user);
int boot_state_write_file_atomic(const char* path, BootStateFileWriter writer, void* user);
void boot_state_set_capture(const char* path, uint32_t bios, uint32_t entry);
int boot_state_trigger_capture(CPUState* ctx);

// Readers. A refused image changes nothing in the machine.
int boot_state_check_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, char* reason,
                            size_t reason_size);
typedef int (*BootStateResumeCheck)(uint32_t pc);
int boot_state_load_buffer(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx);
int boot_state_load_buffer_checked(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx,
                                   BootStateResumeCheck check);
int boot_state_load_buffer_quiet(const uint8_t* image, size_t len, uint32_t bios, uint32_t entry, CPUState* ctx);
int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* ctx, BootStateResumeCheck check);
int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* ctx);
// The last refusal of a reader, one line ("" after a success).
const char* boot_state_last_error(void);
// After a successful load: cycle bookkeeping, interrupts, device times.
void boot_state_resync_after_load(CPUState* ctx);

int boot_state_resume_sections_enabled(void);
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

// ---- Mod snapshot providers (section 22, "MSNP"; the record in psx_snapshot_provider.h) ----
typedef void (*PsxSnapshotLoadedFn)(const uint8_t* image, size_t len);
int psx_mod_register_snapshot_provider(const char* id, const DEREviSnapshotProvider* p);
int psx_mod_register_optional_snapshot_provider(const char* id, const DEREviSnapshotProvider* p);
int psx_mod_register_optional_snapshot_provider_legacy(const char* id, const DEREviSnapshotProvider* p,
                                                       uint32_t legacy_version,
                                                       int (*legacy_validate)(const uint8_t*, uint32_t),
                                                       void (*legacy_read)(const uint8_t*, uint32_t));
// 1 when id is registered with exactly this provider (version and operations),
// so a module registering again can tell its own record from a clash.
int psx_mod_snapshot_provider_registered(const char* id, const DEREviSnapshotProvider* p);
int psx_mod_register_snapshot_guard(const char* id, int (*ready)(void), uint32_t version,
                                    int (*validate)(const uint8_t*, uint32_t));
int psx_mod_register_snapshot_loaded_observer(const char* id, PsxSnapshotLoadedFn fn);
int psx_mod_snapshot_ready(void);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_capture(uint8_t** out, uint32_t* out_len);
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t len);
void psx_mod_snapshot_read(const uint8_t* data, uint32_t len);
void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t len);
// Which package ids count now (all of them until the mod session says otherwise).
typedef int (*PsxSnapshotPackageActiveFn)(const char* id);
void psx_mod_snapshot_set_package_active(PsxSnapshotPackageActiveFn fn);
// Tests only: forgets every registration and observer.
void psx_mod_snapshot_registry_reset(void);

// ---- Machine-state digests ----
struct NetplayCoreDigestParts {
    uint32_t cpu, clk, tim, ram, dirty, mod, combined;
};
struct NetplaySioDigestParts {
    uint32_t regs, pads, cards, transfer, tail;
};
void netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* ctx);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* out);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* ctx);

}  // extern "C"
