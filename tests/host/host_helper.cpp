// Child process of the host tests.
//   atomic-loop TARGET SIZE     replace TARGET with SIZE bytes of 'A', then 'B', ... until killed;
//                               writes one byte to standard output once 'B' was first published
//   create TARGET BYTE          create TARGET (create mode) holding one byte; exit 0 when it won
//   relaunch ARGS...            open a descriptor FD and relaunch itself with "relaunched FD" appended
//   relaunch-unlinked           delete its own file, then relaunch: must come back
//   relaunched ... FD           print "fd-open" or "fd-closed" for FD and the argument list
//   icon                        print the icon path and apply it to a hidden offscreen window
//   tone SECONDS HZ             play a tone of SECONDS at HZ through the audio glue, then close
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include "psx_relaunch.h"
#include "psx_sdl_glue.h"
#include "vantro_atomic_file.h"

namespace {

int helper_atomic_loop(const char* target, size_t size) {
    std::vector<char> a(size, 'A'), b(size, 'B');
    for (unsigned i = 0;; ++i) {
        const std::vector<char>& p = (i & 1) ? b : a;
        if (!vantro_atomic_file_store(target, p.data(), p.size())) return 1;
        if (i == 1 && write(1, "B", 1) != 1) return 2;
    }
}

struct Tone {
    uint64_t frames_total;
    uint64_t frames_done = 0;
    double hz;
    std::atomic<bool> finished{false};
};

void helper_tone_pull(void* userdata, uint8_t* stream, int len) {
    Tone* t = static_cast<Tone*>(userdata);
    int16_t* s = reinterpret_cast<int16_t*>(stream);
    int frames = len / 4;
    for (int i = 0; i < frames; ++i) {
        int16_t v = 0;
        if (t->frames_done < t->frames_total) {
            // A cosine: the first frame is not zero, so the tone's start is visible.
            v = int16_t(std::lround(16000.0 * std::cos(2.0 * M_PI * t->hz * double(t->frames_done) / 44100.0)));
            ++t->frames_done;
        }
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    if (t->frames_done >= t->frames_total) t->finished.store(true);
}

int helper_tone(double seconds, double hz) {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return 3;
    Tone tone;
    tone.frames_total = uint64_t(seconds * 44100.0);
    tone.hz = hz;
    PsxAudioSpec want{};
    want.freq = 44100;
    want.format = 0x8010;
    want.channels = 2;
    want.samples = 1024;
    want.mode_flag = 1;
    want.callback = helper_tone_pull;
    want.userdata = &tone;
    PsxAudioSpec have{};
    uint32_t dev = psx_sdl_audio_open(&want, &have);
    if (dev == 0) return 4;
    if (psx_sdl_audio_resume(dev) != 0) return 5;
    for (int waited = 0; !tone.finished.load(); ++waited) {
        if (waited > 60000) return 6;
        SDL_Delay(1);
    }
    psx_sdl_audio_close();
    SDL_Quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "atomic-loop" && argc == 4) return helper_atomic_loop(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (mode == "create" && argc == 4) return vantro_atomic_file_create(argv[2], argv[3], 1) ? 0 : 1;
    if (argc >= 3 && std::string(argv[argc - 2]) == "relaunched") {
        int fd = std::atoi(argv[argc - 1]);
        std::printf("%s", fcntl(fd, F_GETFD) == -1 ? "fd-closed" : "fd-open");
        for (int i = 1; i < argc; ++i) std::printf("|%s", argv[i]);
        std::printf("\n");
        return 0;
    }
    if (mode == "relaunch-unlinked") {
        if (unlink(argv[0]) != 0) return 3;
        psx_relaunch_self(argc, argv);
        std::printf("returned\n");
        return 7;
    }
    if (mode == "relaunch") {
        // Deliberately without O_CLOEXEC: the relaunch must not pass it on anyway.
        int fd = open("/dev/null", O_RDONLY);
        std::string fd_text = std::to_string(fd);
        const char* extra[] = {"relaunched", fd_text.c_str()};
        psx_relaunch_self_with(argc, argv, extra, 2);
        return 7;  // only reached when the relaunch failed
    }
    if (mode == "icon") {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return 3;
        SDL_Window* w = SDL_CreateWindow("icon", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        if (!w) return 4;
        psx_apply_window_icon(w, argv[0]);
        std::printf("%s\n", psx_window_icon_path(argv[0]));
        SDL_DestroyWindow(w);
        SDL_Quit();
        return 0;
    }
    if (mode == "tone" && argc == 4) return helper_tone(std::atof(argv[2]), std::atof(argv[3]));
    return 2;
}
