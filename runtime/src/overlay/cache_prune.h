// Keeps a title's unit cache within a number of libraries, the oldest going first.
#pragma once
#include <cstddef>
#include <filesystem>

namespace ovworker {

// How many libraries a title's cache keeps.
constexpr size_t k_overlay_cache_keep = 512;

// Removes the oldest libraries (with their manifests) of the title's cache
// folder beyond keep and prints what it removed; answers how many went.
size_t overlay_cache_prune(const std::filesystem::path& title_dir, size_t keep);

}  // namespace ovworker
