// Patched discs kept in the cache folder for the next Play, by the digests of
// the source track and of the patch, and the folder kept to a few results.
#pragma once
#include <cstddef>
#include <string>

#include "launcher/jobs/rom_patch.h"

// "<source sha1>-<patch sha1>", or "" when either cannot be read.
std::string launcher_patch_cache_key(const char* image, const char* patch);
// The folder of this key's result inside cache_dir ("" without a key): patch into it.
std::string launcher_patch_cache_folder(const char* cache_dir, const std::string& key);
// A result made before for this key whose files are all still there.
bool launcher_patch_cache_find(const char* cache_dir, const std::string& key, LauncherPatchedDisc* out);
void launcher_patch_cache_remember(const char* cache_dir, const std::string& key, const LauncherPatchedDisc& done);
// Removes all but the keep most recently played results; the removed files' names, or "".
std::string launcher_patch_cache_prune(const char* cache_dir, size_t keep);
