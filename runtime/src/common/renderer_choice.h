// The renderer back ends by name, and the one rule for which source's choice
// wins. Every reader of a renderer word (game.toml, settings.toml,
// PSX_RENDERER, --renderer) and every place that decides between them goes
// through here, so a new back end or a new source is one row.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr int32_t kRendererUnset = -1;
inline constexpr int32_t kRendererSoftware = 0;
inline constexpr int32_t kRendererOpenGL = 1;
inline constexpr int32_t kRendererVulkan = 2;

struct RendererBackendName {
    const char* name;
    int32_t code;
};
// Exact, case-sensitive words: the files and the command line take the same ones.
inline constexpr RendererBackendName kRendererBackends[] = {
    {"software", kRendererSoftware},
    {"opengl", kRendererOpenGL},
    {"vulkan", kRendererVulkan},
};

// False, and `code` untouched, for a word that names no back end.
bool renderer_code(std::string_view name, int32_t& code);
// The back end's word; "software" for a code that names none.
const char* renderer_name(int32_t code);

// What each source asks for (kRendererUnset: nothing), in the order of
// precedence: the first that asks wins. A mod's need (a bezel draws only on
// OpenGL) stands below what the player typed for this run and above what the
// player or the title keep in their files; the player's file is over the title's.
struct RendererAsks {
    int32_t command_line = kRendererUnset;
    int32_t environment = kRendererUnset;
    int32_t mod = kRendererUnset;
    int32_t settings = kRendererUnset;
    int32_t game = kRendererUnset;
};
int32_t renderer_pick(const RendererAsks& asks, int32_t otherwise);
