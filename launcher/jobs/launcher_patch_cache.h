// Patched discs kept in the cache folder for the next Play, by the digests of
// the source track and of the patch (the source's digest kept while its file is unchanged), and the folder kept to a few results.
#pragma once
#include <cstddef>
#include <string>

#include "launcher/jobs/rom_patch.h"

// "<source sha1>-<patch sha1>", or "" when either cannot be read.
std::string launcher_patch_cache_key(const char* image, const char* patch);
// The folder of this key's result inside cache_dir ("" without a key): patch into it.
std::string launcher_patch_cache_folder(const char* cache_dir, const std::string& key);
// The source's place, size, time and file number (and its track's), or "": a source whose stamp is
// unchanged keeps the digest it had, so Play need not read it all again.
std::string launcher_patch_cache_stamp(const char* image);
// A result made for a source of this stamp with this patch (hashed), whose files are still there.
bool launcher_patch_cache_find_stamped(const char* cache_dir, const std::string& stamp, const char* patch,
                                       LauncherPatchedDisc* out);
// A result made before for this key whose files are all still there; it takes the stamp.
bool launcher_patch_cache_find(const char* cache_dir, const std::string& key, const std::string& stamp,
                               LauncherPatchedDisc* out);
void launcher_patch_cache_remember(const char* cache_dir, const std::string& key, const std::string& stamp,
                                   const LauncherPatchedDisc& done);
// Removes all but the keep most recently played results; the removed files' names, or "".
std::string launcher_patch_cache_prune(const char* cache_dir, size_t keep);
