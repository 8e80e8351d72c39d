// Window icon and audio device glue over SDL.
#pragma once
#include <stdint.h>

struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

// Path of the program's icon "psxvantro.png" (assets/ beside the executable,
// beside it, or in ../assets), found once per process; empty text when none.
// hint is the program's first command-line argument. Valid until exit.
const char* psx_window_icon_path(const char* hint);
// Sets that icon on the window; does nothing for a null window or any failure.
void psx_apply_window_icon(struct SDL_Window* window, const char* hint);

typedef void (*PsxAudioCallback)(void* userdata, uint8_t* stream, int len);

typedef struct PsxAudioSpec {
    int32_t freq;
    int32_t format;  // SDL audio format; the runtime asks for S16LE, 0x8010
    uint8_t channels;
    uint8_t pad;
    uint16_t samples;           // caller's buffer size in frames, copied to the answer
    uint32_t mode_flag;         // caller's own, not read here
    PsxAudioCallback callback;  // null selects the push path
    void* userdata;
} PsxAudioSpec;

// Opens the default playback device, paused; the device id or 0. Only one
// device is open at a time; every device argument below is ignored.
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(void);
int psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t len);
// The device lock, which SDL also holds while the pull callback runs.
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif
