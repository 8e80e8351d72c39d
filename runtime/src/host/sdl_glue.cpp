/*
 * Finds and sets the window icon, and wraps one SDL audio device behind a C interface. The icon
 * path is searched for once and kept; its file is then decoded to RGBA and handed to SDL. Audio
 * lives in a single shared state: open fills it, close clears it, and the calls between act on
 * that device whatever id they are given. A device opened with a callback is fed from SDL's audio
 * thread, one opened without is filled through the queue.
 */
#include "host/sdl_glue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <SDL.h>
#include <stb/stb_image.h>

#include "common/env_registry.h"
#include "enhance/hdtex/hdtex_image.h"
#include "platform/plat_path.h"
#include "psx_sdl_glue.h"

namespace {

constexpr const char* kIconName = "psxvantro.png";
constexpr int kFeedPiece = 16384;

struct AudioGlueState {
    SDL_AudioDeviceID device = 0;
    // Read by SDL's audio thread while close clears it.
    std::atomic<PsxAudioCallback> callback{nullptr};
    void* userdata = nullptr;
    uint8_t silence = 0;
};
AudioGlueState s_audio;

std::string icon_folder_of(const std::string& path) {
    std::string abs;
    if (!plat_path_absolute(path, &abs)) return {};
    return std::filesystem::path(abs).parent_path().string();
}

// Tries the executable's folder, then the one holding APPIMAGE, then the hint's, then SDL's base
// path. The working folder is the last resort, so the result is never empty.
std::string icon_base_folder(const char* hint) {
    std::string base = plat_path_executable_dir();
    if (base.empty()) {
        const char* appimage = psx_env_get("APPIMAGE");
        if (appimage && *appimage) base = icon_folder_of(appimage);
    }
    if (base.empty() && hint && *hint) base = icon_folder_of(hint);
    if (base.empty()) {
        if (char* sdl_base = SDL_GetBasePath()) {
            base = sdl_base;
            SDL_free(sdl_base);
        }
    }
    if (base.empty()) base = ".";
    return base;
}

struct StbPixels {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

}  // namespace

std::string sdl_glue_icon_candidate(const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path b(base);
    for (const fs::path& p : {b / "assets" / kIconName, b / kIconName, b / ".." / "assets" / kIconName}) {
        // The error_code overload makes an unreadable or missing candidate count as absent instead
        // of throwing.
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

extern "C" const char* psx_window_icon_path(const char* hint) {
    // The first call's hint decides for the whole process; later hints are ignored, and an empty
    // result is kept too.
    static const std::string s_cached = sdl_glue_icon_candidate(icon_base_folder(hint));
    return s_cached.c_str();
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* hint) {
    if (!window) return;
    const char* path = psx_window_icon_path(hint);
    if (!*path) return;
    std::FILE* f = std::fopen(path, "rbe");
    if (!f) return;
    std::vector<unsigned char> bytes;
    // Stays -1 when the seek fails, which leaves bytes empty and the icon unset.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    std::fclose(f);
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX) || !texture_jpeg_tables_usable(bytes.data(), bytes.size()))
        return;
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, StbPixels> pixels(
        stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4));
    // The row pitch is w * 4 in an int, so a wider image would overflow it.
    if (!pixels || w <= 0 || h <= 0 || w > INT32_MAX / 4) return;
    // Bytes R, G, B, A in memory.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.get(), w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    // The surface only borrows the decoded pixels, so it is freed before the unique_ptr releases
    // them at return.
    SDL_FreeSurface(surface);
}

// Splits the buffer into pieces: 40000 bytes become 16384, 16384 and 7232. The callback is loaded
// again for each piece, so once it is cleared the remainder is silence.
void sdl_glue_audio_feed(void*, uint8_t* stream, int len) {
    int done = 0;
    while (done < len) {
        PsxAudioCallback cb = s_audio.callback.load(std::memory_order_acquire);
        if (!cb) break;
        int piece = len - done < kFeedPiece ? len - done : kFeedPiece;
        cb(s_audio.userdata, stream + done, piece);
        done += piece;
    }
    // SDL2 hands over the buffer as it was: what the caller did not fill is silence.
    if (done < len) std::memset(stream + done, s_audio.silence, size_t(len - done));
}

extern "C" uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have) {
    // A second open is refused until close has set the device back to 0.
    if (!want || s_audio.device != 0) return 0;
    // Written before the release store, so a feed that sees the callback also sees its userdata.
    s_audio.userdata = want->userdata;
    s_audio.callback.store(want->callback, std::memory_order_release);
    SDL_AudioSpec req{};
    req.freq = want->freq;
    req.format = SDL_AudioFormat(want->format);
    req.channels = want->channels;
    req.samples = 1024;
    // SDL accepts queued audio only on a device without a callback, so a null one selects queue
    // mode.
    req.callback = want->callback ? sdl_glue_audio_feed : nullptr;
    SDL_AudioSpec got{};
    // No allowed changes: SDL converts to whatever the device really plays.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &req, &got, 0);
    if (dev == 0) {
        s_audio.callback.store(nullptr, std::memory_order_release);
        s_audio.userdata = nullptr;
        return 0;
    }
    s_audio.device = dev;
    s_audio.silence = got.silence;
    if (have) {
        std::memset(have, 0, sizeof *have);
        have->freq = want->freq;
        have->format = want->format;
        have->channels = want->channels;
        have->samples = want->samples;
    }
    return dev;
}

extern "C" int psx_sdl_audio_resume(uint32_t) {
    if (s_audio.device == 0) return -1;
    SDL_PauseAudioDevice(s_audio.device, 0);
    return 0;
}

extern "C" void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_audio.device != 0) SDL_PauseAudioDevice(s_audio.device, paused ? 1 : 0);
}

extern "C" void psx_sdl_audio_close(void) {
    // Closing first ends SDL's callbacks, so none is running when userdata is cleared below.
    if (s_audio.device != 0) SDL_CloseAudioDevice(s_audio.device);
    s_audio.device = 0;
    s_audio.callback.store(nullptr, std::memory_order_release);
    s_audio.userdata = nullptr;
}

extern "C" void psx_sdl_audio_clear(void) {
    if (s_audio.device != 0) SDL_ClearQueuedAudio(s_audio.device);
}

extern "C" int psx_sdl_audio_queued_size(void) {
    if (s_audio.device == 0) return 0;
    Uint32 n = SDL_GetQueuedAudioSize(s_audio.device);
    // Clamped because a count above INT32_MAX would turn negative as an int.
    return n > uint32_t(INT32_MAX) ? INT32_MAX : int(n);
}

extern "C" int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t len) {
    if (s_audio.device == 0) return -1;
    // SDL copies the data, so the caller may reuse its buffer at once.
    return SDL_QueueAudio(s_audio.device, data, len) == 0 ? 0 : -1;
}

extern "C" void psx_sdl_audio_lock(uint32_t) {
    // While locked, SDL does not run the device callback, so the caller can change data it shares
    // with it; each lock needs its unlock.
    if (s_audio.device != 0) SDL_LockAudioDevice(s_audio.device);
}

extern "C" void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio.device != 0) SDL_UnlockAudioDevice(s_audio.device);
}
