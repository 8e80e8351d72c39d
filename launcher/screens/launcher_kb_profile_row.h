// The keyboard profile row of the keyboard binding table and its results.
#pragma once
#include <cstdint>
#include <string>

struct LauncherModel;
struct LauncherTheme;

void draw_kb_profile_row(LauncherModel* m, const LauncherTheme* t, int player);
void draw_kb_load_file_button(LauncherModel* m, int player);
void draw_kb_profile_notes(const LauncherTheme* t);
uint32_t kb_profile_read(LauncherModel* m, int player);
// The result line of a profile operation's code ("Profile saved: Racing", "Not a profile name.", ...).
std::string kb_profile_result_text(int code, const char* done, const char* name);
void kb_profile_load_file_result(int ok);
void kb_profile_script_result(int code, const char* done, const char* name);
