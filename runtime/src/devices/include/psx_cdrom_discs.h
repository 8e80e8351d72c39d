// The disc roster of a multi-disc title and the swap of the mounted disc,
// as the menu, the session and the save-state slots use them. Built in
// runtime/src/devices/cdrom_state.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int number);
int cdrom_disc_selected(void);
void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count);
int cdrom_disc_select(int number);
int cdrom_disc_restore_begin(int number);
void cdrom_disc_restore_end(int commit);
void debug_force_cd_reinsert(void);
int32_t cdrom_mounted_sector_count(void);
int32_t cdrom_mounted_track_count(void);
// The disc scope handed to the save-state slots (weak default keeps it).
void savestate_set_disc_scope(int scope);

}  // extern "C"
