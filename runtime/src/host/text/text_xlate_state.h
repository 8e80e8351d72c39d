// The translation module's state, shared by its loader, hooks and diagnostics.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace xlate {

enum Term : uint32_t { TERM_NONE = 0, TERM_NUL = 1, TERM_FFFF = 2 };

struct TableEntry {
    std::string text;
    uint32_t term;
};

struct GlyphLabel {
    uint32_t addr;
    uint32_t width;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};

struct MsgInplace {
    uint32_t addr;
    std::vector<uint8_t> src;
    std::string text;
    uint32_t term;
    bool patched = false;
};

struct NulSep {
    uint32_t addr;
    bool patched = false;
};

struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> src, dst;
    uint64_t applied = 0;
};

struct CapturedText {
    uint8_t text[96];
    uint8_t copied;
    uint16_t len;
    uint32_t addr, pc, ra;
    uint64_t count;
    uint32_t term;
    bool xl;
};

struct State {
    std::mutex mtx;
    std::string lang = "en";
    std::string dir;
    std::atomic<uint8_t> capture_on{0};
    std::atomic<uint8_t> apply_armed{0};
    std::unordered_map<uint64_t, TableEntry> table;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<MsgInplace> msg_inplace;
    std::vector<NulSep> msg_seps;
    std::vector<VramPatch> vram_patches;
    std::atomic<int> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0}, vram_patch_n{0};
    std::unordered_map<uint64_t, CapturedText> inv;  // the capture set
    std::atomic<uint64_t> calls{0}, hits{0};
    std::atomic<uint32_t> scratch_pos{0};
    std::atomic<uint32_t> scratch_ring[32] = {};
    uint64_t skipped_files = 0;  // files of the last load refused: unreadable, not TOML, a bad record
};

State& state();

constexpr size_t kCaptureMax = 60000;

// The caller holds the mutex.
void clear_tables_locked();
void load_tables_locked();
int32_t vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force);
// The dispatch hook sees the module only while a switch is on.
void update_dispatch_watch();

// Lenient UTF-8 and the game's full-width codes.
uint32_t utf8_next(const std::string& s, size_t& i);
uint16_t fullwidth_code(uint32_t code_point);

}  // namespace xlate
