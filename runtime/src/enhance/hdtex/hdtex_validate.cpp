// Install validation of a replacements pack: finds the pack root for the
// running game, opens the pack and decodes every image once, so that the
// launcher accepts only a folder that will load. Nothing in it is changed.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config/toml_front.h"
#include "config/toml_util.h"
#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "enhance/hdtex/hdtex_validate.h"

namespace fs = std::filesystem;

namespace {

// Counts visited entries of every kind, files included; the 4097th stops the scan.
constexpr int kScanEntries = 4096;
// Direct children have depth 0, so folders down to four levels below the start are tested.
constexpr int kScanDepth = 3;
// 64 MiB, used both as the limit on a file's size and as the limit given to the decoder.
constexpr uint64_t kMaxImageBytes = 64ull << 20;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;
constexpr uint64_t kMaxImages = 65536;

// Carries a message meant for the user; gpu_hd_textures_validate_install catches it and puts "Not
// installed - " in front.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reduces an ID to ASCII capitals and digits so that spelling variants compare equal:
// "abcd-012.34" becomes "ABCD01234".
std::string normal_id(const std::string& id) {
    std::string out;
    for (char c : id) {
        if (c >= 'a' && c <= 'z') out += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// A pack needs a replacements folder. If it has a manifest, that alone decides and a matching
// folder name does not help; the name counts only without one.
bool candidate(const fs::path& d, const std::string& game) {
    std::error_code ec;
    if (!fs::is_directory(d / "replacements", ec)) return false;
    const fs::path manifest = d / "texture-pack.toml";
    if (fs::is_regular_file(manifest, ec)) {
        std::vector<std::string> ids;
        try {
            ids = toml::find<std::vector<std::string>>(PSXVantroV4::toml_parse_file(manifest), "game_ids");
        } catch (const std::exception& e) {
            // The parser's report runs over several lines; its first says what is wrong.
            const std::string why = e.what();
            // A manifest that cannot be read, or lacks a usable game_ids list, ends the whole
            // search instead of passing over this folder. A one-line report is kept whole, since
            // find then returns npos.
            throw Refusal(why.substr(0, why.find('\n')));
        }
        for (const std::string& id : ids)
            if (normal_id(id) == normal_id(game)) return true;
        return false;
    }
    return normal_id(psx_path::utf8(d.filename())) == normal_id(game);
}

fs::path find_root(const fs::path& folder, const std::string& game) {
    fs::path p = folder;
    if (p.filename() == "replacements") p = p.parent_path();
    // A direct hit ends the search, so packs nested below the selected folder are not considered.
    if (candidate(p, game)) return p;
    std::vector<fs::path> found;
    int visited = 0;
    fs::recursive_directory_iterator it(p, fs::directory_options::none), end;
    for (; it != end; ++it) {
        if (++visited > kScanEntries) throw Refusal("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry& e = *it;
        // Tested first because is_directory follows links and would accept a linked folder.
        if (e.is_symlink()) continue;
        if (!e.is_directory()) continue;
        const std::string name = e.path().filename().string();
        if (it.depth() > kScanDepth || name == "replacements" || name == "dumps") {
            // Keeps the scan out of image folders, whose files would use up the entry limit.
            it.disable_recursion_pending();
            continue;
        }
        // The scan goes on after a hit, since a second match has to be refused as ambiguous.
        if (candidate(e.path(), game)) found.push_back(e.path());
    }
    if (found.size() > 1) throw Refusal("Several compatible packs found; select the desired pack folder.");
    if (found.empty())
        throw Refusal("Incompatible or unidentified pack: no target for " + game +
                      ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    return found[0];
}

// Destroys the pack on every way out of validate_images, including the many throws.
struct PackHolder {
    ReplTexturePack* pack = nullptr;
    ~PackHolder() { repl_texture_pack_destroy(pack); }
};

// The number of validated images; 0 when the replacements folder holds none.
uint64_t validate_images(const fs::path& root) {
    PackHolder h;
    char error[1024] = {};
    if (!repl_texture_pack_create(root.string().c_str(), &h.pack, error, sizeof error)) throw Refusal(error);
    ReplTexturePackInfo info{};
    repl_texture_pack_get_info(h.pack, &info);
    // Any note from the pack is a refusal, not just ambiguity. The exception copies the text
    // before unwinding destroys the pack.
    if (info.ambiguous || (info.notes && *info.notes))
        throw Refusal(info.notes && *info.notes ? info.notes : "Ambiguous replacement names.");
    const uint64_t expected = info.replacements;
    uint64_t count = 0, total = 0;
    for (fs::recursive_directory_iterator it(root / "replacements"), end; it != end; ++it) {
        const fs::directory_entry& e = *it;
        // Checked before is_regular_file, which would follow the link. Linked folders are refused
        // here as well.
        if (e.is_symlink()) throw Refusal("Linked replacement files are not supported.");
        if (!e.is_regular_file() || !hdtex::image_extension(e.path().filename().string())) continue;
        const std::string name = psx_path::utf8(e.path().filename());
        ReplTextureKey key{};
        if (!repl_texture_parse_name(name.c_str(), &key)) throw Refusal("Invalid replacement filename: " + name);
        const uint64_t size = e.file_size();
        total += size;
        // Sizes are tested before the file is read into memory. count rises only for a file within
        // the byte limits, and 65536 images pass while the next one is refused.
        if (size < 1 || size > kMaxImageBytes || total > kMaxTotalBytes || ++count > kMaxImages)
            throw Refusal("Replacement image exceeds installer limits.");
        std::vector<uint8_t> data;
        DecodedTextureImage img;
        std::string why;
        if (!hdtex_read_file(e.path().string(), &data) ||
            !texture_image_decode(data.data(), data.size(), kMaxImageBytes, &img, &why))
            throw Refusal("Invalid image " + name + ": " + why);
        // Both sides must be the same whole multiple of the size in the file name. For a 64 by 32
        // key, 256 by 128 gives 4 and 4 and passes; 256 by 64 gives 4 and 2 and is refused.
        if (img.width % key.width || img.height % key.height || img.width / key.width != img.height / key.height)
            throw Refusal("Replacement image has an incompatible scale: " + name);
    }
    // Each accepted file should stand for one replacement the pack opened. Zero is left to the
    // caller, which reports that no pack is installed.
    if (count && count != expected) throw Refusal("Incomplete or aliased pack: replacement/image counts differ.");
    return count;
}

void message(char* out, size_t size, const std::string& text) {
    if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

// Returns 1 only with the full absolute pack path in out_path. That buffer is emptied at the start
// and again on an exception, so a failure leaves no path behind.
extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* out_path,
                                                size_t out_path_size, char* out_message, size_t out_message_size) {
    if (out_path && out_path_size) out_path[0] = 0;
    if (!folder || !*folder) return message(out_message, out_message_size, "No texture pack installed"), 0;
    const std::string game = game_id ? game_id : "";
    try {
        const fs::path dir = fs::u8path(folder);
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            return message(out_message, out_message_size, "No texture pack installed - selected folder is missing."), 0;
        const fs::path root = find_root(dir, game);
        const uint64_t count = validate_images(root);
        if (count == 0) return message(out_message, out_message_size, "No texture pack installed"), 0;
        const std::string abs = psx_path::utf8(fs::absolute(root));
        // The extra byte is for the terminator; a path that would be cut short is refused.
        if (!out_path || abs.size() + 1 > out_path_size) throw Refusal("Selected path is too long.");
        std::snprintf(out_path, out_path_size, "%s", abs.c_str());
        message(out_message, out_message_size,
                "Installed - " + std::to_string(count) + " validated images; target " + game +
                    ". Asset coverage depends on the pack.");
        return 1;
    } catch (const std::exception& e) {
        if (out_path && out_path_size) out_path[0] = 0;
        message(out_message, out_message_size, std::string("Not installed - ") + e.what());
        return 0;
    }
}
