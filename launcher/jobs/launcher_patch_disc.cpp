// A patch applied to the data track a disc image names: a .cue's first
// file, or the image itself. The patched track and, for a cue, a cue sheet
// naming it (and the other tracks where they are) go to the cache folder.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/app/launcher_model.h"
#include "psx_digest.h"
#include "launcher/jobs/rom_patch.h"

namespace fs = std::filesystem;

namespace {

// A cue line's FILE name, and where it sits in the line; false for other lines.
bool cue_file_name(const std::string& line, std::string* name, size_t* from, size_t* to) {
    // The keyword may be indented and in either letter case, but needs the space after it, so
    // FILENAME is no match. In FILE "a.bin" BINARY the name is a.bin, from is 5 and to is 12: the
    // range takes in the quotes, and launcher_patch_disc replaces it as a whole.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || text_lower(line.substr(i, 5)) != "file ") return false;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) return false;
    if (line[i] == '"') {
        const size_t end = line.find('"', i + 1);
        if (end == std::string::npos) return false;
        *name = line.substr(i + 1, end - i - 1), *from = i, *to = end + 1;
    } else {
        const size_t end = line.find_first_of(" \t", i);
        if (end == std::string::npos) return false;
        *name = line.substr(i, end - i), *from = i, *to = end;
    }
    return !name->empty();
}

// The text goes to path.tmp and takes its final name by rename, so a reader of path finds the old
// sheet or the new one, not part of one. The inner block closes the stream before the rename, and
// the flush brings out a write error while path is still untouched.
bool write_whole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

std::string hex_of(const uint8_t* d, int n) {
    char hex[41];
    vantroui_sha1_hex(d, hex);
    return std::string(hex, size_t(n));
}

}  // namespace

std::string launcher_patch_disc_track(const char* image) {
    const fs::path img(image ? image : "");
    if (text_lower(img.extension().string()) != ".cue") return img.string();
    std::ifstream in(img, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string name;
        size_t a, b;
        if (cue_file_name(line, &name, &a, &b)) {
            const fs::path n(name);
            return (n.is_absolute() ? n : img.parent_path() / n).string();
        }
    }
    return {};
}

bool launcher_patch_disc(const char* image, const char* patch, const char* cache_dir, const RomPatchProgress& progress,
                         LauncherPatchedDisc* out, std::string& error) {
    const fs::path img(image ? image : "");
    const std::string ext = text_lower(img.extension().string());
    if (ext == ".chd" || ext == ".car") {
        error = "A " + ext +
            " image cannot be patched: a patch changes the raw data track, which this kind of image "
            "keeps compressed. Choose the game's .cue/.bin (or .iso) instead.";
        return false;
    }
    if (!cache_dir || !*cache_dir) {
        error = "Patch file or cache directory is unavailable.";
        return false;
    }
    // The patch's own digest names the results, so another patch never reuses them.
    std::vector<uint8_t> bytes;
    if (!rom_patch_read_file(patch, 256ull << 20, bytes, error)) return false;
    if (bytes.empty()) {
        error = fs::path(patch).filename().string() + " is empty: it holds no patch.";
        return false;
    }
    uint8_t digest[20];
    vantroui_sha1_compute(bytes.data(), bytes.size(), digest);
    const std::string tag = hex_of(digest, 16);
    // Swapping with an empty vector gives the storage back now; clear() would hold it through the
    // whole patch run.
    std::vector<uint8_t>().swap(bytes);

    fs::path track = img;
    std::vector<std::string> lines;
    // -1 stands for an image that is its own track. For a cue it becomes the index in lines of the
    // first FILE line, which the rewrite below compares with.
    int data_line = -1;
    if (ext == ".cue") {
        std::ifstream in(img, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) text.clear();
        // A cue that could not be opened also arrives here as empty text. The bound of 64 KiB
        // turns away a large file that is a cue by its extension alone.
        if (text.empty() || text.size() > (64u << 10)) {
            error = img.filename().string() + " cannot be read as a cue sheet.";
            return false;
        }
        std::istringstream split(text);
        for (std::string line; std::getline(split, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string name;
            size_t a, b;
            if (data_line < 0 && cue_file_name(line, &name, &a, &b)) {
                data_line = int(lines.size());
                const fs::path n(name);
                track = n.is_absolute() ? n : img.parent_path() / n;
            }
            lines.push_back(line);
        }
        std::error_code ec;
        if (data_line < 0 || !fs::is_regular_file(track, ec)) {
            error = data_line < 0
                ? img.filename().string() + " names no track file."
                : img.filename().string() + ": FILE \"" + track.filename().string() + "\" is missing.";
            return false;
        }
    }
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    const fs::path folder(cache_dir);
    const fs::path bin = folder / (tag + "-" + track.stem().string() + "-patched" + track.extension().string());
    RomPatchStreamResult r{};
    // The track is patched before the sheet is written, so a failure here leaves no new sheet
    // naming a track that was not made.
    if (!rom_patch_stream(track.c_str(), patch, bin.c_str(), progress, &r, error)) return false;
    std::string result = bin.string();
    if (data_line >= 0) {
        // The patched track by its name beside the new cue; the other tracks where they are.
        std::string cue;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i], name;
            size_t a, b;
            if (cue_file_name(line, &name, &a, &b)) {
                const fs::path n(name);
                const std::string now = int(i) == data_line
                    ? bin.filename().string()
                    : fs::absolute(n.is_absolute() ? n : img.parent_path() / n, ec).string();
                // Replacing just the range from a to b keeps the indent, the keyword and the file
                // type. The name is quoted even where the source had it bare, since an absolute
                // path may hold blanks.
                line = line.substr(0, a) + "\"" + now + "\"" + line.substr(b);
            }
            cue += line + "\r\n";
        }
        const fs::path sheet = folder / (tag + "-" + img.stem().string() + "-patched.cue");
        if (!write_whole(sheet.string(), cue)) {
            error = "Could not write the patched disc's cue sheet.";
            return false;
        }
        result = sheet.string();
    }
    lm_copy(out->path, sizeof out->path, result.c_str());
    vantroui_sha1_hex(r.sha1, out->sha1);
    // Eight digits with leading zeros: usable() in the patch cache turns down a record whose crc
    // has another length.
    std::snprintf(out->crc, sizeof out->crc, "%08x", unsigned(r.crc));
    return true;
}
