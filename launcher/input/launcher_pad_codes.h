// Pad source codes, the one integer form of a pad input the shortcut store,
// the conflict checks and the binding tables share: 0 unbound, 1..99 button
// b as b + 1, 100..999 an axis direction (100 + 2a, + 1 when positive),
// 1000 and above a chord (1000 + the bits of the buttons held together).
// Also the layout arithmetic of the PlayStation binding tables.
#pragma once
#include <stddef.h>
#include <stdint.h>

const char* settings_pad_button_label(int button);
// The text of a pad source code; the length written.
int settings_pad_label(int code, char* out, size_t out_size);
// "(unbound)", "Mouse1".."Mouse5" or the scancode's name.
const char* settings_key_label(int code);

// A PlayStation pad source text ("lsup, dpadup") as codes; the count (at most cap).
int psx_pad_sources(const char* text, int* codes, int cap);
// Whether code K of a button collides with a shortcut's pad code S.
bool psx_pad_code_conflicts(int k, int s, bool direct_shortcut);

// The 24 PlayStation buttons in the order the tables list them.
extern const int kPsxGamepadBindOrder[24];
// Columns (1..3) of a binding table for the available width and label width.
int psx_bind_columns(float avail, float label_width, bool keyboard);
// The button index shown in a cell of a table with the given columns.
int psx_bind_cell_button(int row, int column, int columns);

// Fast-forward: a typed or slid speed stored as a numerator; the speed it stands for.
int fast_forward_numerator(double speed, int scale, int minimum, int maximum);
