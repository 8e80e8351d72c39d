// BIOS ROM discovery by console model token, launcher device names, and the
// UTF-8 to UTF-16 conversion of dialog texts.
#include <cctype>
#include <cstring>
#include <system_error>

#include "common/text.h"
#include "disc/disc_cue.h"
#include "disc/disc_identify.h"
#include "psx_win_utf8.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

// The token is the upper-cased text after the last dash of the file name without its extension:
// "ps-scph1001.bin" gives "SCPH1001" and "SCPH-1001.bin" gives "1001". A name without a dash is
// used whole, and one ending in a dash gives an empty token.
std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

// The token must already be in upper case, as bios_model_token returns it. An empty one matches
// nothing, so two names ending in a dash do not pair up.
bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    if (!vantro_image::path_has_extension_ci(path, ".bin") && !vantro_image::path_has_extension_ci(path, ".rom"))
        return false;
    return bios_model_token(path) == token;
}

namespace {

// Looks at the folder itself, not at its subfolders, and returns the first match in directory
// order, which the standard leaves unspecified.
fs::path bios_search_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sc;
        if (it->is_regular_file(sc) && !sc && bios_name_matches(it->path(), token)) return it->path();
        if (sc) break;
    }
    return {};
}

}  // namespace

// An existing file is returned whatever its name or extension. A missing "roms/SCPH-1001.bin" can
// resolve to "roms/ps-1001.rom" or to the same name in "roms/bios". Without a hit the path comes
// back unchanged, so the result may still not exist.
fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path();
    fs::path hit = bios_search_folder(parent, token);
    if (hit.empty()) hit = bios_search_folder(parent / "bios", token);
    return hit.empty() ? path : hit;
}

std::string normalize_launcher_device(const std::string& text) { return text_lower(text_trim(text)); }

}  // namespace PSXVantroV4

namespace psx_win_utf8 {

namespace {

// Decodes n bytes (NULs included) into UTF-16.
std::u16string utf8_to_utf16(const unsigned char* s, size_t n) {
    std::u16string out;
    size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        unsigned need = 0;
        // The smallest code point that needs this sequence length; anything below it is an
        // overlong form and is rejected.
        uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            need = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            cp = 0xFFFD;
            need = 0;
        }
        if (need) {
            size_t k = 1;
            for (; k <= need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
            // A broken sequence becomes one U+FFFD and skips only the bytes that belonged to it.
            // E2 82 41 stops at k = 2, so the 41 is decoded next as "A".
            if (k <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                len = k > 1 ? k : 1;
            } else {
                len = need + 1;
            }
        }
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::u16string from_utf8(const char* text) {
    if (!text || !*text) return {};
    return utf8_to_utf16(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// The list must end with an empty string, since the scan runs until it meets one. "A", "B" and the
// closing empty string give end = 5, NULs included.
std::u16string multi_sz_from_utf8(const char* list) {
    if (!list) return std::u16string(2, u'\0');
    size_t end = 0;
    for (;;) {
        const size_t len = std::strlen(list + end);
        end += len + 1;
        if (len == 0) break;
    }
    std::u16string w = utf8_to_utf16(reinterpret_cast<const unsigned char*>(list), end);
    if (w.empty() || w.back() != u'\0') w.push_back(u'\0');
    // An empty list converts to a single NUL, so the second one is added here.
    if (w.size() < 2 || w[w.size() - 2] != u'\0') w.push_back(u'\0');
    return w;
}

}  // namespace psx_win_utf8
