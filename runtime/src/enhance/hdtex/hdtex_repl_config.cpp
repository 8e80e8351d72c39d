// config.yaml of a replacements pack: a small line-oriented subset of YAML
// (top-level "key: value" lines, one nested Aliases section, comments, quotes
// and one-line block scalars). Everything outside it is a note, never a failure.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace hdtex {

namespace {

// A file of exactly 1048576 bytes is still read; one byte more and read_config leaves the pack's
// settings alone and only adds a note.
constexpr uint64_t kConfigMaxBytes = 1048576;
// Compared with the raw line, so indentation and a trailing comment count towards the 4096
// characters.
constexpr size_t kConfigMaxLine = 4096;

// Quotes win over comments: 'a #b' in quotes yields a #b in full, while an unquoted 5 # note
// yields 5.
std::string unquote(const std::string& raw) {
    const std::string t = text_trim(raw, kTextBlank);
    // The length check stops a lone quote character from matching itself as both ends, which would
    // make size() - 2 wrap around.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        return t.substr(1, t.size() - 2);
    // A # counts as a comment only after a space, so a#b keeps its hash sign.
    const size_t c = t.find(" #");
    if (c != std::string::npos) return text_trim(t.substr(0, c), kTextBlank);
    return t;
}

// The pointer to member lets one loop in top_level fill every 16-bit setting; a new option of this
// type needs only a row in kU16.
struct U16Setting {
    const char* key;
    uint16_t ReplTexturePackConfig::*field;
};
struct BoolSetting {
    const char* key;
    bool ReplTexturePackConfig::*field;
};

const U16Setting kU16[] = {
    {"MaxVRAMWriteSplits", &ReplTexturePackConfig::MaxVRAMWriteSplits},
    {"MaxVRAMWriteCoalesceWidth", &ReplTexturePackConfig::MaxVRAMWriteCoalesceWidth},
    {"MaxVRAMWriteCoalesceHeight", &ReplTexturePackConfig::MaxVRAMWriteCoalesceHeight},
    {"DumpTextureWidthThreshold", &ReplTexturePackConfig::DumpTextureWidthThreshold},
    {"DumpTextureHeightThreshold", &ReplTexturePackConfig::DumpTextureHeightThreshold},
    {"DumpVRAMWriteWidthThreshold", &ReplTexturePackConfig::DumpVRAMWriteWidthThreshold},
    {"DumpVRAMWriteHeightThreshold", &ReplTexturePackConfig::DumpVRAMWriteHeightThreshold},
};
const BoolSetting kBool[] = {
    {"DumpTexturePages", &ReplTexturePackConfig::DumpTexturePages},
    {"DumpFullTexturePages", &ReplTexturePackConfig::DumpFullTexturePages},
    {"DumpTextureForceAlphaChannel", &ReplTexturePackConfig::DumpTextureForceAlphaChannel},
    {"DumpVRAMWriteForceAlphaChannel", &ReplTexturePackConfig::DumpVRAMWriteForceAlphaChannel},
    {"DumpC16Textures", &ReplTexturePackConfig::DumpC16Textures},
    {"ReducePaletteRange", &ReplTexturePackConfig::ReducePaletteRange},
    {"ConvertCopiesToWrites", &ReplTexturePackConfig::ConvertCopiesToWrites},
    {"ReplacementScaleLinearFilter", &ReplTexturePackConfig::ReplacementScaleLinearFilter},
};

// Tries the 16-bit table, then the boolean table, then the three cache limits, which live on the
// pack and its worker instead of in config. A bad value is noted and the field keeps what it held
// before. It returns true on each path, unknown keys included, and read_config ignores the result.
bool top_level(ReplTexturePack* pack, const std::string& key, const std::string& value) {
    for (const U16Setting& s : kU16) {
        if (key != s.key) continue;
        uint64_t v = 0;
        // The limit of 0xFFFF matches the field's width, so the cast to uint16_t drops no bits.
        if (number(value, 10, 0xFFFF, &v)) pack->config.*s.field = uint16_t(v);
        else note(pack, "invalid config.yaml integer: " + key);
        return true;
    }
    for (const BoolSetting& s : kBool) {
        if (key != s.key) continue;
        std::string v = value;
        // Lowers ASCII letters only, so True and ON are accepted whatever the locale.
        for (char& c : v)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (v == "1" || v == "true" || v == "yes" || v == "on") pack->config.*s.field = true;
        else if (v == "0" || v == "false" || v == "no" || v == "off") pack->config.*s.field = false;
        else note(pack, "invalid config.yaml boolean: " + key);
        return true;
    }
    // This key counts entries and is capped at 4096; the other two are given in MiB and capped at
    // 64 MiB. Zero is kept as zero, and for the entry count that turns off the hash cache in
    // Search::pages.
    const bool entries = key == "MaxHashCacheEntries";
    if (entries || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        uint64_t v = 0;
        if (!number(value, 10, 0xFFFFFFFFull, &v)) {
            note(pack, "invalid config.yaml cache limit: " + key);
        } else if (entries) {
            pack->max_hash_cache_entries = std::min<uint64_t>(v, 4096);
        } else {
            // v is at most 0xFFFFFFFF, so the product stays below 2^52 and cannot overflow before
            // the cap applies. A value of 16 gives 16777216 bytes; 100 is cut to 67108864.
            const uint64_t bytes = std::min<uint64_t>(v * 1048576ull, 64ull << 20);
            if (key == "MaxHashCacheVRAMUsageMB") pack->max_hash_cache_bytes = bytes;
            else pack->worker.max_replacement_cache_bytes = bytes;
        }
        return true;
    }
    note(pack, "unsupported config.yaml option: " + key);
    return true;
}

// Accepts only a relative path to an image below the replacements folder. The empty test has to
// come first because target[0] is read two lines later.
bool alias_path_ok(const std::string& target) {
    if (target.empty()) return false;
    const fs::path p = fs::u8path(target);
    // What counts as a root name or root directory depends on the platform, so a leading slash or
    // backslash is also tested by hand.
    if (p.has_root_name() || p.has_root_directory() || target[0] == '/' || target[0] == '\\') return false;
    // Compares whole components: a/../b.png is refused even though it stays inside the folder,
    // while a..b.png passes.
    for (const fs::path& part : p)
        if (part == "..") return false;
    // A drive letter or a backslash root means nothing here but is refused all the same.
    if (target.size() >= 2 && target[1] == ':') return false;
    return image_extension(target);
}

}  // namespace

// Runs after open_pack has indexed the files on disk, because aliases give way to names already
// taken. A pack with no config.yaml is normal and returns without a note.
void read_config(ReplTexturePack* pack) {
    const fs::path file = fs::path(pack->root) / "config.yaml";
    std::error_code ec;
    if (!fs::exists(file, ec) || ec) return;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kConfigMaxBytes) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::ifstream in = plat_file_ifstream(file, std::ios::binary);
    if (!in) return;
    bool in_aliases = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = text_trim(line, kTextBlank);
        // Blank and comment lines are dropped before indentation is looked at, so an unindented
        // comment does not close the Aliases section.
        if (t.empty() || t[0] == '#') continue;
        if (line.size() > kConfigMaxLine) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        // Splits at the first colon, so a value may contain further colons but a key may not.
        const size_t colon = t.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(t.substr(0, colon));
        const std::string value = unquote(t.substr(colon + 1));
        // Indentation has to be read from the raw line, since t is already trimmed. line[0] exists
        // because t was not empty.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!in_aliases) {
                note(pack, "unsupported nested config.yaml option: " + key);
                continue;
            }
            ReplTextureKey akey{};
            // Alias keys go through the same parser as file names in open_pack, so both end up
            // under the same kind of key.
            if (!repl_texture_parse_name(key.c_str(), &akey)) {
                note(pack, "invalid alias key");
                continue;
            }
            std::string target = value;
            // A block marker takes exactly one following line as the path. That line is consumed
            // even if it is then refused, so it is not parsed again as an option.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                std::string next;
                if (!std::getline(in, next)) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                // The path line needs an indent of at least four characters: two spaces are
                // refused, four are accepted.
                const size_t first = next.find_first_not_of(" \t");
                if (first != std::string::npos && first < 4) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                target = text_trim(next, kTextBlank);
            }
            if (!alias_path_ok(target)) {
                note(pack, "unsupported alias path");
                continue;
            }
            const fs::path full = fs::path(pack->replacements_dir) / fs::u8path(target);
            if (!fs::is_regular_file(full, ec)) {
                note(pack, "alias target missing");
                continue;
            }
            // Without this test add_entry would find the name taken and mark the earlier entry
            // ambiguous. As it stands a file on disk beats an alias, and the first of two equal
            // aliases wins.
            if (pack->by_name.count(stem(akey))) continue;
            add_entry(pack, akey, full.string());
            continue;
        }
        if (key == "Aliases") {
            in_aliases = true;
            continue;
        }
        // An unindented key other than Aliases ends the section, so indented lines after it are
        // noted as unsupported nesting.
        in_aliases = false;
        top_level(pack, key, value);
    }
}

}  // namespace hdtex
