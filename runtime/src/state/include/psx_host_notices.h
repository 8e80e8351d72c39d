// What the machine's own pauses (the rewind and save-state menus) tell the
// player through the host: a timed on-screen message and the label of a
// keymap shortcut. The host fills the slots before main (host/menu/osd.cpp);
// an empty slot shows nothing and labels no key.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PsxHostNotices {
    void (*osd_push)(const char* text, int duration_ms);
    // The action's first chord as text in buf ("Ctrl+R", or its default key
    // when the file binds none); returns buf.
    const char* (*keymap_label)(int action, char* buf, size_t size);
};
extern struct PsxHostNotices g_psx_host_notices;
// Takes the host's slots in place of the ones before (null: none).
void psx_host_notices_set(const struct PsxHostNotices* notices);

// The host's own side, built in runtime/src/host/menu/osd.cpp and
// runtime/src/host/input/host_keymap.cpp.
void host_osd_push(const char* text, int duration_ms);
const char* host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}

inline void psx_notice_osd(const char* text, int duration_ms) {
    if (g_psx_host_notices.osd_push) g_psx_host_notices.osd_push(text, duration_ms);
}
inline const char* psx_notice_key_label(int action, char* buf, size_t size) {
    if (g_psx_host_notices.keymap_label) return g_psx_host_notices.keymap_label(action, buf, size);
    if (buf && size) buf[0] = '\0';
    return buf;
}
#endif
