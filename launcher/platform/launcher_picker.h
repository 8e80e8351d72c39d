// Native file pickers (zenity or kdialog when installed, run through an
// argument vector); -1 from a "try" tells the caller to use the built-in browser.
#pragma once

int launcher_native_file_picker_available(void);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, int size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       int size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, int size);
int launcher_try_pick_folder_in(const char* title, const char* start, char* out, int size);
int launcher_pick_rom(char* out, int size);
void launcher_file_types_text(const char* const* patterns, int count, char out[512]);
int launcher_file_picker_selftest(void);
// Whether a chosen file's extension is one the patterns allow.
int launcher_picker_accepts(const char* path, const char* const* patterns, int count);
