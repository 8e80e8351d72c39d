// The player's own list of lobby accounts to ignore or block, kept in
// "moderation.ini" beside the launcher's asset files. Every change is saved
// at once. Launcher thread only.
#pragma once
#include <cstddef>

extern "C" {

enum { VANTRO_MODERATION_IGNORED = 1, VANTRO_MODERATION_BLOCKED = 2 };

void vantro_moderation_load(const char* folder);
// 0 saved; -1 never loaded or the file could not be replaced.
int vantro_moderation_save(void);
int vantro_moderation_level(const char* id);
int vantro_moderation_is_ignored(const char* id);
int vantro_moderation_is_blocked(const char* id);
void vantro_moderation_set(const char* id, const char* label, int level);
int vantro_moderation_count(void);
int vantro_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level);
// The blocked ids joined by ';'; returns the whole length, writes what fits.
size_t vantro_moderation_blocked_list(char* buf, size_t size);

}  // extern "C"
