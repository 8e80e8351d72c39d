// Runtime text translation: the game's Japanese text is replaced while it
// runs, from TOML tables in the install's "translations" folder. At guest
// function dispatch, argument registers that point at a known Shift-JIS text
// are pointed at a translated copy; fixed-address texts are rewritten in place
// once the game has loaded them; font pictures are swapped in VRAM uploads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"

// Start-up: the install root (the tables are in its "translations" folder) and
// the configured language; PSX_LANG overrides the language. Loads the tables.
void text_xlate_init(const char* base_folder, const char* language);
// Reloads the tables when the language changes.
void text_xlate_set_language(const char* language);

// The dispatch hook (declared with the dispatch face, psx_dispatch.h): swaps
// argument registers for translated copies.
extern "C" void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);
// The end of a CPU-to-VRAM transfer (declared with the GPU face, psx_gpu.h):
// patches glyph pictures inside it.
extern "C" void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h);
// The debug server's translation answer (JSON); the full length, even when cut.
int32_t text_xlate_debug_json(const char* sub, char* out, int32_t size);

// Shared pieces of the table format and the game's text encoding.
uint64_t xlate_hash(const uint8_t* bytes, size_t n);
std::vector<uint8_t> hex_to_bytes(const std::string& hex);
std::vector<uint16_t> hex_to_halfwords(const std::string& hex);
// A translated text as the game's full-width bytes (control codes kept as one byte).
std::vector<uint8_t> sj_transcode(const std::string& utf8);

// Tests only: drops the tables, the capture set and the counters.
void text_xlate_reset_for_test();
