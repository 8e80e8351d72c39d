// The model's side of ROM patching: the patch choice in the settings and the
// preparation before play, which applies the patch to the chosen image and
// stores the result in the host's cache folder for the launch.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "psx_digest.h"
#include "rom_patch.h"

namespace {

// Returns false so that a caller can store the reason and leave in one statement.
bool fail(LauncherModel* m, const char* why) {
    lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, why);
    return false;
}

std::string sha1_hex(const std::vector<uint8_t>& bytes) {
    uint8_t d[20];
    // A SHA-1 of 20 bytes makes 40 hex digits, plus the terminator.
    char hex[41];
    vantroui_sha1_compute(bytes.data(), bytes.size(), d);
    vantroui_sha1_hex(d, hex);
    return hex;
}

// The extension of the last path component, dot included, when short; else ".rom".
const char* path_extension(const char* path) {
    const char* dot = nullptr;
    for (const char* p = path; *p; ++p) {
        // A separator forgets earlier dots, so a dot in a folder name does not count: "/a.b/game"
        // gives ".rom", "/a.b/game.bin" gives ".bin".
        if (*p == '/' || *p == '\\') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->game.rom_patch_offered) return;
    lm_copy(m->settings.RomPatchPath, sizeof m->settings.RomPatchPath, path);
    // Choosing a patch also switches it on, and an empty path switches it off. The earlier result
    // belongs to the former choice and is dropped.
    m->settings.RomPatchEnabled = m->settings.RomPatchPath[0] ? 1 : 0;
    m->patched_rom_path[0] = m->patched_rom_digest[0] = m->rom_patch_message[0] = '\0';
}

// Unlike setting or toggling, this works even when the host offers no patching, so a choice left
// in the settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    VantroLauncherCSettings& s = m->settings;
    s.RomPatchEnabled = 0;
    s.RomPatchPath[0] = s.RomPatchOutput[0] = s.RomPatchIdentity[0] = s.RomPatchCrc[0] = '\0';
    m->patched_rom_path[0] = m->patched_rom_digest[0] = m->rom_patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->game.rom_patch_offered) return;
    if (!m->settings.RomPatchPath[0]) {
        m->settings.RomPatchEnabled = 0;
        lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, "Select a patch file first.");
        return;
    }
    m->settings.RomPatchEnabled = !m->settings.RomPatchEnabled;
    m->patched_rom_path[0] = m->patched_rom_digest[0] = '\0';
}

// True means play may go on, which includes having no patch to apply; false leaves the reason in
// rom_patch_message. The whole image is read, patched and hashed in memory before any file is
// written.
bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return true;
    VantroLauncherCSettings& s = m->settings;
    if (!m->game.rom_patch_offered || !s.RomPatchEnabled) {
        m->patched_rom_path[0] = m->patched_rom_digest[0] = '\0';
        // With patching off, the output is the chosen image itself, and the identity and checksum
        // of an earlier patch are emptied.
        lm_copy(s.RomPatchOutput, sizeof s.RomPatchOutput, m->rom_path);
        s.RomPatchIdentity[0] = s.RomPatchCrc[0] = '\0';
        return true;
    }
    // Disc media are measured, not identified: a readable image the host did not refuse is the source.
    if (!m->rom_state || m->disc_verdict == 3) return fail(m, "The source ROM must verify before applying a patch.");
    const char* cache = m->game.rom_patch_cache_dir;
    if (!s.RomPatchPath[0] || !cache || !*cache) return fail(m, "Patch file or cache directory is unavailable.");
    std::vector<uint8_t> src, patch, out;
    std::string why;
    if (!rom_patch_read_file(m->rom_path, kRomPatchMaxBytes, src, why) ||
        !rom_patch_read_file(s.RomPatchPath, kRomPatchMaxBytes, patch, why))
        return fail(m, "Could not read the source ROM or patch file.");
    const bool applied = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), out, why);
    // Swapping with an empty vector releases the source's memory before hashing and writing;
    // clear() would keep it allocated.
    std::vector<uint8_t>().swap(src);
    if (!applied) return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // Two digests with different uses: the patch's names the cache file, the patched image's
    // identifies the result and is compared with the host's expected value.
    const std::string patch_sha = sha1_hex(patch);
    const std::string image_sha = sha1_hex(out);
    const char* expected = m->game.rom_patch_expected_sha1;
    // An absent or empty expectation accepts any image. The comparison is of exact text, so letter
    // case counts.
    if (expected && *expected && image_sha != expected) return fail(m, "This executable was built for a different patch release.");
    std::snprintf(s.RomPatchCrc, sizeof s.RomPatchCrc, "%08x", unsigned(crc32_compute(out.data(), out.size())));
    char path[600];
    // The name takes the first 16 digits of the patch's digest and the source's extension, as in
    // "<cache>/0123456789abcdef-patched.bin". Preparing the same patch again therefore replaces
    // its own file.
    int n = std::snprintf(path, sizeof path, "%s/%.16s-patched%s", cache, patch_sha.c_str(), path_extension(m->rom_path));
    // The returned length is the full one even if the text was cut, and the limit is tighter than
    // the buffer, so an accepted path is complete.
    if (n < 0 || n >= 512) return fail(m, "The patched-ROM cache path is too long.");
    ::mkdir(cache, 0755);  // the host names the folder; it need not exist yet
    // Data goes to a temporary name first, so an interrupted write does not leave a partial image
    // under the final name.
    const std::string tmp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    bool written = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Buffered data may reach the disk only on closing, so a full disk can show up here after
    // every fwrite succeeded.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::remove(tmp.c_str());
        return fail(m, "Could not write the patched-ROM cache.");
    }
    // The removal's result is ignored, since there is often no earlier file; the rename decides
    // whether publishing worked.
    std::remove(path);
    if (std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return fail(m, "Could not publish the patched-ROM cache.");
    }
    // The model receives the path and digest only once the file stands under its final name.
    lm_copy(m->patched_rom_path, sizeof m->patched_rom_path, path);
    lm_copy(m->patched_rom_digest, sizeof m->patched_rom_digest, image_sha.c_str());
    lm_copy(s.RomPatchOutput, sizeof s.RomPatchOutput, m->rom_path);
    lm_copy(s.RomPatchIdentity, sizeof s.RomPatchIdentity, image_sha.c_str());
    lm_copy(m->rom_patch_message, sizeof m->rom_patch_message, "Patch prepared and checksum-verified.");
    return true;
}
