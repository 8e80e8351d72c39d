// Keeps a title's unit cache within a number of bytes, the libraries used
// least recently going first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ovworker {

// How many bytes of libraries and manifests a title's cache keeps
// (PSX_OVERLAY_CACHE_MAX_KIB over it).
constexpr uint64_t k_overlay_cache_bytes = uint64_t(256) << 20;
// More libraries than the loader's index holds would only be skipped by it.
constexpr size_t k_overlay_cache_libraries = 4096;
// The title folder's record of library uses: a line "<nanoseconds since the
// epoch> <path below the title folder>" each time the loader maps one.
constexpr const char* k_overlay_cache_use_file = ".use";

// The bound of a title's cache: PSX_OVERLAY_CACHE_MAX_KIB when set, else the default.
uint64_t overlay_cache_bound();

// Removes the libraries (with their manifests) of the title's cache folder
// that were used least recently until the rest fits max_bytes and the index,
// and prints what it removed; a library's use is its last load, or its
// compile when it never loaded since. Also removes what a killed compile left
// (its files "*.<pid>.tmp" of a process that is gone). Answers how many
// libraries went.
size_t overlay_cache_prune(const std::filesystem::path& title_dir, uint64_t max_bytes);

// Removes the scratch folders ("tmp/run-<pid>-<n>") of compiles whose runtime is gone.
void overlay_cache_sweep_scratch(const std::filesystem::path& cache_root);

}  // namespace ovworker
