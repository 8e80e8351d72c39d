// Derived discs: a whole disc image built from the user's own disc with a
// VCDIFF patch by the outside xdelta3 decoder, verified, and kept in the
// mods root's cache folder beside a record of its digest, size and time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/env_registry.h"
#include "disc/disc_identify.h"
#include "mods/runtime/mod_runtime_state.h"
#include "common/log.h"

extern char** environ;

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

constexpr int kDecodeLimitSeconds = 900;

// "sha256 size mtime-ns" of a cached image, written once it was verified.
std::string cache_record_text(const std::string& sha256, const fs::path& image) {
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0) return {};
    const long long ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return sha256 + " " + std::to_string((long long)st.st_size) + " " + std::to_string(ns) + "\n";
}

fs::path cache_record_path(const fs::path& image) { return fs::path(image.string() + ".sha256"); }

// A cached image is reused only while its recorded digest is the one the
// plan asks for and its size and time are still those recorded.
bool cached_disc_matches(const fs::path& image, const ModResolution::DerivedDisc& disc) {
    std::error_code ec;
    if (!fs::is_regular_file(image, ec) || fs::file_size(image, ec) != disc.output_size || ec) return false;
    std::ifstream in(cache_record_path(image), std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Builds the record the image would have now under the plan's digest, so a change of digest,
    // size or time shows up as one difference in text, without hashing the whole image again.
    const std::string now = cache_record_text(disc.output_sha256, image);
    // A missing record reads as empty text, and so does a failed stat; without the empty test
    // those two would count as a match.
    return !now.empty() && stored == now;
}

// Waits for the decoder within the limit; kills it when the limit runs out.
bool wait_decoder(pid_t pid, int& status, bool& timed_out) {
    timed_out = false;
    // A pidfd turns readable when its process ends, so poll can wait for that with a time limit,
    // which waitpid does not offer. Polling does not reap the child; the waitpid below does.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int rc;
        do rc = ::poll(&p, 1, kDecodeLimitSeconds * 1000);
        while (rc < 0 && errno == EINTR);
        ::close(pidfd);
        // The child has not been reaped yet, so its pid cannot have passed to another process by
        // the time it is killed.
        if (rc == 0) {
            timed_out = true;
            ::kill(pid, SIGKILL);
        }
    }
    pid_t w;
    do w = ::waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    return w == pid;
}

// Starts the decoder with every file it writes capped at limit bytes: the
// kernel stops it (SIGXFSZ) at the first write past the cap, so a patch that
// expands without end cannot fill the disk. An exec failure comes back
// through the close-on-exec pipe as its errno.
pid_t spawn_capped(char* const argv[], uint64_t limit, int& start_error) {
    start_error = 0;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        start_error = errno;
        return -1;
    }
    // Soft and hard limit are equal, so an ordinary process cannot lift the cap again after the
    // exec.
    const rlimit cap{rlim_t(limit), rlim_t(limit)};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the exec.
        ::close(report[0]);
        // Blocked and ignored signals stay so across an exec. Clearing the mask and resetting
        // SIGXFSZ makes sure the cap really ends the decoder.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit no_core{0, 0};  // a decoder stopped by the cap leaves no core file behind
        ::setrlimit(RLIMIT_CORE, &no_core);
        // If the cap cannot be set the decoder is not started at all, and the errno goes to the
        // parent just like that of a failed exec.
        int err = ::setrlimit(RLIMIT_FSIZE, &cap) == 0 ? 0 : errno;
        if (err == 0) {
            ::execve(argv[0], argv, environ);
            err = errno;
        }
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    if (pid < 0) start_error = errno;
    ::close(report[1]);
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        // Blocks until the child either reports or execs. A successful exec closes the last write
        // end, so read returns 0; a full int means the start failed. The parent has to close its
        // own write end before this, or the read would never see the end of the pipe.
        do n = ::read(report[0], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof err)) {
            start_error = err;
            int status;
            // The child exits right after its report. It is reaped here because the caller gets
            // only -1 and has no pid to wait for.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    ::close(report[0]);
    return start_error ? -1 : pid;
}

bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output,
                       uint64_t limit, std::string* error) {
    // -D: a compressed patch is refused, never handed to an outside decompressor.
    std::string args[] = {decoder.string(), "-f",           "-n",           "-D", "-d", "-s",
                          source.string(),  patch.string(), output.string()};
    // Among the switches above, -n turns off the decoder's own checksums; mods_derived_disc checks
    // the digest of the whole output instead.
    constexpr size_t kArgs = sizeof args / sizeof args[0];
    char* argv[kArgs + 1];
    for (size_t i = 0; i < kArgs; ++i) argv[i] = args[i].data();
    argv[kArgs] = nullptr;
    int rc = 0;
    const pid_t pid = spawn_capped(argv, limit, rc);
    if (pid < 0) {
        if (error)
            *error =
                "cannot start trusted xdelta3 decoder (error " + std::to_string(rc) + ": " + std::strerror(rc) + ")";
        return false;
    }
    int status = 0;
    bool timed_out = false;
    // Folds the outcome into one number the way a shell does: the exit status itself, 128 plus the
    // signal number (SIGKILL, 9, gives 137), or 1 when the wait itself failed.
    const int code = !wait_decoder(pid, status, timed_out) ? 1
        : WIFEXITED(status)                                ? WEXITSTATUS(status)
                                                           : 128 + WTERMSIG(status);
    // Tested before the exit code, or a decoder killed for running too long would be reported as
    // failing with code 137.
    if (timed_out) {
        if (error)
            *error =
                "trusted xdelta3 decoder did not finish within " + std::to_string(kDecodeLimitSeconds) + " seconds";
        return false;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        if (error)
            *error = "trusted xdelta3 decoder was stopped: its output passed the declared " + std::to_string(limit) +
                " bytes";
        return false;
    }
    if (code != 0) {
        if (error) *error = "trusted xdelta3 decoder failed with exit code " + std::to_string(code);
        return false;
    }
    return true;
}

// A path from the environment wins and is not checked here: if it names no regular file,
// mods_derived_disc reports the decoder as missing and does not try the other places. Next comes
// an xdelta3 beside the mods root, then the system's.
fs::path xdelta_decoder(const RuntimeMods& m) {
    if (const char* env = psx_env_get("PSXVANTRO_XDELTA3"); env && *env) return env;
    std::error_code ec;
    const fs::path beside = m.manager.root.parent_path() / "xdelta3";
    if (fs::is_regular_file(beside, ec)) return beside;
    return "/usr/bin/xdelta3";
}

}  // namespace

// Finds the file that holds the disc data. An image without a .cue extension, in any case, is
// returned as it is; a CUE sheet gives the name on its first usable FILE line, resolved against
// the sheet's folder. FILE "game.bin" BINARY in discs/game.cue gives discs/game.bin. Whether that
// file exists is not checked here; an empty path means failure.
fs::path raw_image_path(const fs::path& image, std::string* error) {
    std::string ext = image.extension().string();
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext != ".cue") return image;
    std::ifstream in(image, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open disc CUE: " + image.string();
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() < i + 4) continue;
        std::string word = line.substr(i, 4);
        for (char& c : word) c = char(std::toupper(uint8_t(c)));
        if (word != "FILE" || line.size() == i + 4) continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            // The sheet is read as binary, so a Windows line ending leaves a carriage return on
            // the line, which must not become part of the name.
            const size_t end = line.find_first_of(" \t\r", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        if (name.empty()) continue;
        return (image.parent_path() / name).lexically_normal();
    }
    if (error) *error = "disc CUE has no source file: " + image.string();
    return {};
}

// Checks the patch digest first, even when a cached image exists, then tries the cache, and only
// on a miss looks for the decoder and the source disc. out stays empty unless the result is true.
bool mods_derived_disc(RuntimeMods& m, const ModResolution::DerivedDisc& disc, const std::string& fingerprint,
                       fs::path& out) {
    out.clear();
    std::string digest;
    if (!disc_content_sha256(disc.patch, digest, nullptr) || digest != disc.patch_sha256)
        return mods_fail(m, nullptr, disc.package_id + ": derived-disc patch checksum failed");
    const fs::path cache = m.manager.root / "cache";
    const fs::path image = cache / (fingerprint + ".bin");
    if (cached_disc_matches(image, disc)) {
        out = image;
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) return mods_fail(m, nullptr, "cannot create derived-disc cache: " + ec.message());
    const fs::path decoder = xdelta_decoder(m);
    if (!fs::is_regular_file(decoder, ec))
        return mods_fail(m, nullptr,
                         "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
    m.error.clear();
    const fs::path source = raw_image_path(m.disc_path, &m.error);
    if (source.empty()) return false;
    // The file lies in the cache folder itself, so the later rename stays within one file system.
    // The pid keeps two processes building the same disc from writing to one file.
    const fs::path temp = cache / (fingerprint + ".tmp." + std::to_string(::getpid()));
    fs::remove(temp, ec);
    auto fail_removing = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return mods_fail(m, nullptr, why);
    };
    const fs::space_info room = fs::space(cache, ec);
    // Gives an early answer where the decode could not finish; when the free space cannot be read,
    // the build goes on.
    if (!ec && room.available < disc.output_size)
        return mods_fail(m, nullptr,
                         disc.package_id + ": derived disc needs " + std::to_string(disc.output_size) +
                             " bytes, but the cache has " + std::to_string(room.available) + " free");
    PSX_I(MAIN, "building derived disc for %s...\n", disc.package_id.c_str());
    std::fflush(stdout);
    std::string why;
    if (!run_xdelta_decode(decoder, source, disc.patch, temp, disc.output_size, &why)) return fail_removing(why);
    // The cap stops only output that is too long. This catches output that is too short, before
    // the costlier digest is computed.
    if (!fs::is_regular_file(temp, ec) || fs::file_size(temp, ec) != disc.output_size || ec)
        return fail_removing(disc.package_id + ": derived disc has the wrong output size");
    if (!disc_content_sha256(temp, digest, nullptr) || digest != disc.output_sha256)
        return fail_removing(disc.package_id + ": derived disc checksum failed");
    // The record goes stale first, so a crash between the two renames never vouches for an old image.
    fs::remove(cache_record_path(image), ec);
    fs::rename(temp, image, ec);
    if (ec) {
        // Second try, with the old image out of the way.
        fs::remove(image, ec);
        fs::rename(temp, image, ec);
        if (ec) return fail_removing("cannot publish derived-disc cache: " + ec.message());
    }
    // Read from the image in its final place, with the digest just verified. If writing the record
    // fails or is cut short, this call still succeeds; the next one finds no match and builds the
    // disc again.
    const std::string record = cache_record_text(disc.output_sha256, image);
    const fs::path record_path = cache_record_path(image);
    if (FILE* f = std::fopen(record_path.c_str(), "wbe")) {
        std::fwrite(record.data(), 1, record.size(), f);
        std::fclose(f);
    }
    PSX_I(MAIN, "cached derived disc %s\n", image.string().c_str());
    out = image;
    return true;
}

}  // namespace PSXVantroV4
