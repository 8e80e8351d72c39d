// The start-refusal record: why a start was refused, the launcher's BIOS and
// disc notes and the mounted disc's warning, kept for the run report. Every
// stored text has its folders removed, so a report never shows the user's paths.
#pragma once
#include <cstddef>

extern "C" {

void psx_start_refusal_set(const char* kind, const char* title, const char* message);
const char* psx_start_refusal_kind(void);
const char* psx_start_refusal_title(void);
const char* psx_start_refusal_message(void);
void psx_start_note_launcher(const char* which, const char* text);
const char* psx_start_launcher_note(const char* which);
void psx_start_refusal_reset(void);
void psx_disc_warning_set(const char* text);
const char* psx_disc_warning_get(void);

void psx_start_refusal_without_folders(char* dst, size_t capacity, const char* text);
int psx_start_refusal_json(char* buf, size_t size);
int psx_start_launcher_status_json(char* buf, size_t size);
int psx_disc_warning_json(char* buf, size_t size);
int put_json_string(char* buf, size_t size, size_t* pos, const char* text);

}  // extern "C"
