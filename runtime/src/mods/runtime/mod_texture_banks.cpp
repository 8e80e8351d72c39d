// Texture banks: numbered 16-bit images held by the host that modules draw
// with instead of VRAM, the packet memory their drawing packets live in, and
// the recognition of such a packet (its bank number in bytes the GPU ignores,
// an optional trailer of precise positions and perspective weights).
#include "mods/runtime/mod_texture_banks.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "gl/gl_renderer.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_mod_memory.h"
#include "psx_render_pass.h"

namespace {

// Keeps a table of texel images and a short list of packet arenas, both in the single state s_tb.
// A module defines banks itself or leaves them to a resolver, which mod_texture_bank_pixels runs
// when a missing number is asked for. A packet counts as a bank packet only when its address lies
// in an arena handed out here, so allocation has to come before recognition. When banks are
// forgotten or the session is reset, the renderer is told first and the texels are freed after.
constexpr uint32_t kBanks = 65536;
constexpr uint32_t kMaxWidth = 1024, kMaxHeight = 512;
constexpr int64_t kBudgetBytes = 0x10000000;  // 256 MiB of texels
constexpr uint32_t kMaxArenas = 16;
// A packet is nine words. The trailer behind it is ten: the tag at byte 36, three weights from
// byte 40 and six positions from byte 52, ending at byte 76.
constexpr uint32_t kPacketBytes = 36, kTrailerBytes = 40;
constexpr uint32_t kMinArena = kPacketBytes + 4;
constexpr uint32_t kMinTrailerArena = kPacketBytes + kTrailerBytes + 4;
constexpr uint32_t kTrailerTag = 0x48545031u;
constexpr uint32_t kSegMask = 0x1FFFFFFFu;
constexpr float kMaxPosition = 2048.0f;

struct Bank {
    std::unique_ptr<uint16_t[]> texels;
    int32_t width = 0, height = 0;
};
struct Arena {
    uint32_t start, length;
};

struct TextureBanks {
    std::unique_ptr<Bank[]> banks;  // made on first use: 65536 entries
    int64_t bytes = 0;
    ModTextureBankResolver resolve = nullptr;
    // Set while the resolver runs. It keeps a nested lookup from calling the resolver again, and
    // makes reset and forget refuse, so no bank is freed under the lookup in progress.
    bool resolving = false;
    Arena arenas[kMaxArenas] = {};
    uint32_t arena_count = 0;
    bool source_installed = false;
};
TextureBanks s_tb;

// The first call makes the whole table. The number is not checked here, so callers mask it to 16
// bits beforehand.
Bank& bank_at(uint32_t number) {
    if (!s_tb.banks) s_tb.banks.reset(new Bank[kBanks]);
    return s_tb.banks[number];
}

int64_t bank_length(const Bank& b) { return int64_t(b.width) * b.height * 2; }

void bank_free(Bank& b) {
    if (!b.texels) return;
    // The byte count comes from the bank's own width and height, so it must be subtracted before
    // they are cleared.
    s_tb.bytes -= bank_length(b);
    b = Bank{};
}

// The renderer asks for a bank's texels on its first selection.
int renderer_source(uint16_t bank, const uint16_t** pixels, int* width, int* height) {
    int32_t w = 0, h = 0;
    const uint16_t* px = mod_texture_bank_pixels(bank, &w, &h);
    if (!px) return 0;
    *pixels = px;
    *width = w;
    *height = h;
    return 1;
}

void install_renderer_source() {
    if (s_tb.source_installed) return;
    gl_renderer_set_texture_bank_source(renderer_source);
    s_tb.source_installed = true;
}

// The arena of at least min_length bytes holding [phys, phys + bytes), or null.
const Arena* arena_holding(uint32_t phys, uint32_t bytes, uint32_t min_length) {
    for (uint32_t i = 0; i < s_tb.arena_count; i++) {
        const Arena& a = s_tb.arenas[i];
        // The subtraction is unsigned: an address below the start wraps to a huge value and fails
        // the same comparison. Testing the length first keeps the right side from wrapping. With
        // length 80 and 36 bytes wanted, offsets 0 to 44 pass.
        if (a.length >= min_length && a.length >= bytes && phys - a.start <= a.length - bytes) return &a;
    }
    return nullptr;
}

float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

extern "C" {

int mod_texture_banks_reset_session(void) {
    if (s_tb.resolving || g_psx_render_pass_active) return 0;
    // The renderer was given pointers into these texels, so it has to let go of the range while
    // they still exist.
    gl_renderer_forget_texture_bank_range(1, int(kBanks - 1));
    if (s_tb.banks)
        for (uint32_t i = 1; i < kBanks; i++) bank_free(s_tb.banks[i]);
    for (Arena& a : s_tb.arenas) a = Arena{};
    s_tb.arena_count = 0;
    s_tb.resolve = nullptr;
    gl_renderer_set_texture_bank_batching(0);
    return 1;
}

int mod_texture_banks_begin_session(int restarting) { return restarting ? mod_texture_banks_reset_session() : 1; }

int psx_mod_define_texture_bank(uint32_t number, uint32_t width, uint32_t height, const uint16_t* texels) {
    number &= 0xFFFF;
    if (number == 0 || width == 0 || width > kMaxWidth || height == 0 || height > kMaxHeight || !texels) return 0;
    const size_t count = size_t(width) * height;
    Bank& b = bank_at(number);
    if (b.texels)
        return uint32_t(b.width) == width && uint32_t(b.height) == height &&
                std::memcmp(b.texels.get(), texels, count * 2) == 0
            ? 1
            : 0;
    // The largest bank, 1024 by 512, takes 1 MiB, so 256 of them fill the budget exactly and the
    // next new one is refused. Repeating an existing definition returned above and costs nothing.
    if (s_tb.bytes + int64_t(count) * 2 > kBudgetBytes) return 0;
    b.texels.reset(new (std::nothrow) uint16_t[count]);
    if (!b.texels) return 0;
    std::memcpy(b.texels.get(), texels, count * 2);
    b.width = int32_t(width);
    b.height = int32_t(height);
    s_tb.bytes += bank_length(b);
    install_renderer_source();
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    first &= 0xFFFF;
    // Comparing count with what is left above first keeps first + count within the table: from
    // bank 65000 at most 536 can be forgotten.
    if (first == 0 || count == 0 || count > kBanks - first || s_tb.resolving) return 0;
    gl_renderer_forget_texture_bank_range(int(first), int(count));
    if (s_tb.banks)
        for (uint32_t i = first; i < first + count; i++) bank_free(s_tb.banks[i]);
    return 1;
}

void psx_mod_set_texture_bank_batching(int on) { gl_renderer_set_texture_bank_batching(on); }

void psx_mod_set_texture_bank_resolver(ModTextureBankResolver resolver) {
    s_tb.resolve = resolver;
    // A resolved bank is asked for by the renderer before any was defined.
    if (resolver) install_renderer_source();
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment) {
    if (psx_mod_host_output_scope() || size < kMinArena || s_tb.arena_count == kMaxArenas) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
    if (!address) return 0;
    // The arena is stored without its segment bits, so a packet is found whichever segment its
    // address uses. The caller still gets the address as allocated.
    s_tb.arenas[s_tb.arena_count++] = Arena{address & kSegMask, size};
    return address;
}

const uint16_t* mod_texture_bank_pixels(uint64_t key, int32_t* width, int32_t* height) {
    const uint32_t number = uint32_t(key & 0xFFFF);
    if (number == 0 || !width || !height) return nullptr;
    Bank* b = &bank_at(number);
    if (!b->texels && s_tb.resolve && !s_tb.resolving) {
        s_tb.resolving = true;
        // Sizes the resolver writes are replaced below by those of the bank, so the lookup
        // succeeds only if the bank was really defined. The resolver gets the full key, although
        // the low 16 bits alone pick the bank.
        s_tb.resolve(key, width, height);
        s_tb.resolving = false;
        b = &bank_at(number);
    }
    *width = b->texels ? b->width : 0;
    *height = b->texels ? b->height : 0;
    return b->texels.get();
}

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int word_count) {
    if (word_count != 9 || !words || (words[0] & 0xFC000000u) != 0x34000000u) return 0;
    if (!arena_holding(address & kSegMask, kPacketBytes, kMinArena)) return 0;
    // The top byte of word 6 is the high half and that of word 3 the low half: 0x01 and 0x2C give
    // 0x012C, bank 300. Two zero bytes give 0, an ordinary packet.
    return (words[6] >> 24) << 8 | words[3] >> 24;
}

int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]) {
    if (!weights || !positions || !arena_holding(address & kSegMask, kPacketBytes + kTrailerBytes, kMinTrailerArena))
        return 0;
    if (psx_mod_read_word(address + kPacketBytes) != kTrailerTag) return 0;
    for (uint32_t i = 0; i < 3; i++) {
        const float w = word_float(psx_mod_read_word(address + kPacketBytes + 4 + 4 * i));
        // A weight must be above 0 and at most 1. Values are stored as they pass, so after a
        // return of 0 the caller's arrays may be partly filled and must not be used.
        if (!std::isfinite(w) || !(w > 0.0f) || w > 1.0f) return 0;
        weights[i] = w;
    }
    for (uint32_t i = 0; i < 6; i++) {
        const float p = word_float(psx_mod_read_word(address + kPacketBytes + 16 + 4 * i));
        if (!std::isfinite(p) || std::fabs(p) > kMaxPosition) return 0;
        positions[i] = p;
    }
    return 1;
}

int64_t mod_texture_bank_bytes(void) { return s_tb.bytes; }

}  // extern "C"
