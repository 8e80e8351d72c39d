// Memory-card images in memory: the directory of fifteen blocks, the saves
// and their block chains, the structure check, and the edits the card
// manager and the save import make (copy, delete, single-save files).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace card_image {

constexpr size_t kCardBytes = 131072, kFrame = 128, kBlock = 8192;

std::string formatted();
// The directory slots (1..15) of the save starting at first; empty when broken.
std::vector<int> chain(const std::string& card, int first);
bool has_magic(const std::string& card);
// The same directory and the same data in every used block.
bool same_saves(const std::string& a, const std::string& b);
// Empty when the directory and every chain are sound; else what is wrong.
std::string check_structure(const std::string& card);
// Bit i set when block i+1 holds save data.
uint16_t used_mask(const std::string& card);

struct Save {
    int first = 0;  // directory slot 1..15
    std::vector<int> blocks;
    std::string file_name;
    std::string raw_title;  // Shift-JIS bytes as stored
    std::string title;      // readable form of the title
    std::string region;
    std::string game_id;
    uint32_t size = 0;
    int icon_frames = 0;
    uint32_t icons[3][256] = {};  // 16x16, R | G << 8 | B << 16 | A << 24
};
// The saves in directory order; a save whose chain is broken is left out.
std::vector<Save> saves(const std::string& card);

// The save of source starting at slot first into dest, in free blocks. Empty text on success.
std::string copy_save(const std::string& source, int first, std::string* dest, bool replace_same_name);
std::string delete_save(std::string* card, int first);
// A single-save file: its directory frame, then its blocks.
std::string export_single(const std::string& card, int first, std::string* out);
std::string import_single(const std::string& file, std::string* card);

bool read_file(const char* path, std::string* out, size_t cap);

// A save's name as a plain file name: no folder separators, control bytes or
// leading dots, never empty; names a game would write pass unchanged.
std::string plain_file_name(const std::string& name);

}  // namespace card_image
