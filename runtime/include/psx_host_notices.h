// What the machine's own pauses tell the player through the host: a timed
// on-screen message and the label of a keymap shortcut. Built in
// runtime/src/host/menu/osd.cpp and runtime/src/host/input/host_keymap.cpp.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void host_osd_push(const char* text, int duration_ms);
// The action's first chord as text in buf ("Ctrl+R", or its default key when
// the file binds none); returns buf.
const char* host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}
#endif
