// Replay identity: the mounted disc's facts, the disc digest (a cue sheet is
// digested with every track, so moving the files keeps the digest) and the
// check of a recorded identity against the player's.
#include "replay_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "psx_digest.h"
#include "psx_state.h"
#include "platform/plat_file.h"

namespace {

// The four values below are set together by replay_identity_set_product and read by
// replay_identity_current. The digest and its kind count only while s_digest_cached is true,
// because hashing a whole disc image for each identity request would be slow.
char s_serial[128];
char s_disc[4096];
char s_bios_stem[128];
bool s_digest_cached = false;
uint8_t s_digest_kind = 0;
uint8_t s_digest[32];

// Null is copied as an empty string. A source longer than cap - 1 characters is cut without
// notice, and snprintf still terminates it.
void copy_cut(char* dst, size_t cap, const char* src) {
    if (!src) src = "";
    std::snprintf(dst, cap, "%s", src);
}

// Each pass writes two digits and a terminator, which the next pass overwrites. The last
// terminator lands at out[64], which is why the buffer needs 65 bytes.
void hex(const uint8_t d[32], char out[65]) {
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
}

// Tests a prefix only, so "FILENAME" matches "FILE" and the caller has to look at what follows.
// Only s is folded to upper case, so word must be given in capitals. The length test comes first
// because s is a slice of a longer text and need not end in a zero.
bool word_ci(const char* s, size_t len, const char* word) {
    const size_t n = std::strlen(word);
    if (len < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(uint8_t(s[i])) != word[i]) return false;
    return true;
}

}  // namespace

void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    copy_cut(s_serial, sizeof s_serial, serial);
    copy_cut(s_disc, sizeof s_disc, disc_path);
    std::string b = bios_path ? bios_path : "";
    // Reduces the BIOS path to its stem: "roms/abc.v2.bin" becomes "abc.v2", since only the last
    // dot is cut. A name whose only dot comes first, such as ".bin", is kept whole instead of
    // becoming empty.
    const size_t slash = b.find_last_of("/\\");
    if (slash != std::string::npos) b = b.substr(slash + 1);
    const size_t dot = b.rfind('.');
    if (dot != std::string::npos && dot != 0) b = b.substr(0, dot);
    copy_cut(s_bios_stem, sizeof s_bios_stem, b.c_str());
    // Dropped even when the path is unchanged, so a replaced disc is hashed again.
    s_digest_cached = false;
}

// Maps (hle_calls, boot_skip) to a name: (1,1) hle, (1,0) hle-calls, (0,1) hle-boot, (0,0) lle.
// replay_identity_check compares these texts exactly, so renaming one makes recordings that carry
// the old name refuse to play.
const char* replay_identity_boot_mode(int hle_calls, int boot_skip) {
    if (hle_calls) return boot_skip ? "hle" : "hle-calls";
    return boot_skip ? "hle-boot" : "lle";
}

int replay_identity_current(ReplayIdentity* out, int hle_calls, int boot_skip, char* msg, size_t msg_size) {
    // Both strings are also empty before replay_identity_set_product has run, so an early call
    // ends here. On failure out is left untouched and msg holds the reason.
    if (!s_serial[0] || !s_bios_stem[0]) {
        std::snprintf(msg, msg_size, "a disc with a boot serial and a BIOS file are required");
        return 0;
    }
    if (!s_digest_cached) {
        // The cached flag is set only after success, so a failed read is tried again at the next
        // call.
        if (const char* why = replay_identity_disc_digest(s_disc, &s_digest_kind, s_digest)) {
            std::snprintf(msg, msg_size, "%s", why);
            return 0;
        }
        s_digest_cached = true;
    }
    // Clears the whole structure first. The next line writes 40 characters without a terminator,
    // so the zero that ends build comes from this fill.
    std::memset(out, 0, sizeof *out);
    std::memset(out->build, '0', 40);
    copy_cut(out->serial, sizeof out->serial, s_serial);
    copy_cut(out->bios, sizeof out->bios, s_bios_stem);
    copy_cut(out->boot_mode, sizeof out->boot_mode, replay_identity_boot_mode(hle_calls, boot_skip));
    out->digest_kind = s_digest_kind;
    std::memcpy(out->digest, s_digest, 32);
    if (msg_size) msg[0] = 0;
    return 1;
}

int cue_file_line(const char* s, size_t len, char* name, size_t name_size) {
    size_t i = 0;
    while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Lines that do not begin with the word FILE, such as TRACK or INDEX lines and blank ones, are
    // not errors and return 0.
    if (!word_ci(s + i, len - i, "FILE")) return 0;
    i += 4;
    // "FILES" or "FILE_X" is a different word and counts as another line. FILE directly followed
    // by a quote passes here but fails below, where at least one blank is required.
    if (i < len && (std::isalnum(uint8_t(s[i])) || s[i] == '_')) return 0;
    const size_t ws = i;
    while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == ws || i >= len || s[i] != '"') return -1;
    const size_t start = ++i;
    while (i < len && s[i] != '"') ++i;
    const size_t n = i - start;
    // Refuses a missing closing quote, an empty name and a name that would not fit with its
    // terminator.
    if (i >= len || n < 1 || n > 4095 || n >= name_size) return -1;
    ++i;
    const size_t ws2 = i;
    while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Another type, such as WAVE, is a bad line, not one to skip: skipping it would leave a track
    // out of the digest unnoticed.
    if (i == ws2 || !word_ci(s + i, len - i, "BINARY")) return -1;
    i += 6;
    while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i != len) return -1;
    // Copied only once the whole line has passed, so name is untouched when the result is 0 or -1.
    std::memcpy(name, s + start, n);
    name[n] = 0;
    return 1;
}

// Yields kind 2 and the file's own SHA-256 for a plain image. For a cue sheet it yields kind 1 and
// a SHA-256 over the sheet's hex digest followed by a newline and hex digest per track, in sheet
// order. With two tracks that is 64 + 65 + 65 = 194 hashed bytes. kind and digest are written only
// on success.
const char* replay_identity_disc_digest(const char* path, uint8_t* kind, uint8_t digest[32]) {
    if (!path || !path[0]) return "no disc is mounted";
    uint8_t own[32];
    if (psx_sha256_file(path, own) != 0) return "cannot read the disc image";
    const size_t plen = std::strlen(path);
    if (plen < 4 || strcasecmp(path + plen - 4, ".cue") != 0) {
        *kind = 2;
        std::memcpy(digest, own, 32);
        return nullptr;
    }
    std::FILE* f = plat_file_fopen_read(path);
    if (!f) return "cannot read the cue sheet";
    std::string text;
    char buf[65536];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, k);
        // The size is tested after each append, so memory stays within the 1 MiB limit plus one
        // buffer. The test after the loop turns this early exit into a refusal.
        if (text.size() > 1048576) break;
    }
    const bool bad = std::ferror(f) || text.size() > 1048576;
    std::fclose(f);
    if (bad) return "cannot read the cue sheet";
    const std::string p(path);
    const size_t slash = p.find_last_of("/\\");
    // Track names are taken relative to the sheet's folder, and the separator is kept for joining.
    // A path without a separator gives an empty folder, so the tracks are looked up in the working
    // directory, like the sheet.
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    if (folder.size() > 4095) return "cue track path too long";
    VmodSha256Ctx ctx;
    psx_sha256_init(&ctx);
    char h[65];
    hex(own, h);
    // The sheet's text is part of the digest, so renaming a track in it changes the result, while
    // moving the folder does not.
    psx_sha256_update(&ctx, h, 64);
    // Skips a UTF-8 byte order mark; otherwise a FILE word on the first line would not be
    // recognised and its track would be left out.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int tracks = 0;
    while (pos < text.size()) {
        // Either character ends a line. A CR LF pair therefore gives one extra empty line, which
        // cue_file_line answers with 0.
        size_t e = text.find_first_of("\r\n", pos);
        if (e == std::string::npos) e = text.size();
        char name[4096];
        const int r = cue_file_line(text.data() + pos, e - pos, name, sizeof name);
        if (r < 0) return "cue FILE line is not a quoted BINARY track";
        if (r > 0) {
            const std::string track = folder + name;
            if (track.size() > 4095) return "cue track path too long";
            uint8_t td[32];
            if (psx_sha256_file(track.c_str(), td) != 0) return "cannot read a cue track";
            hex(td, h);
            psx_sha256_update(&ctx, "\n", 1);
            psx_sha256_update(&ctx, h, 64);
            ++tracks;
        }
        pos = e + 1;
    }
    if (!tracks) return "cue sheet has no tracks";
    *kind = 1;
    psx_sha256_final(&ctx, digest);
    return nullptr;
}

// Finds the first "key=value" line and copies its value, cut to size - 1 characters. For key
// "codegen" and the line "codegen=0012abcd", len is 16 and kl is 7, so 8 characters are copied. A
// missing key leaves out empty, which callers treat as unknown.
void replay_identity_line_value(const char* text, const char* key, char* out, size_t size) {
    if (size) out[0] = 0;
    if (!text || !key || !size) return;
    const size_t kl = std::strlen(key);
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t len = end ? size_t(end - line) : std::strlen(line);
        // Testing len > kl first keeps line[kl] inside this line.
        if (len > kl && !std::strncmp(line, key, kl) && line[kl] == '=') {
            const size_t n = std::min(len - kl - 1, size - 1);
            std::memcpy(out, line + kl + 1, n);
            out[n] = 0;
            return;
        }
        if (!end) break;
        line = end + 1;
    }
}

int replay_identity_check(const ReplayIdentity* rec, const char* rec_product, const ReplayIdentity* player,
                          const char* player_product, char* reason, size_t reason_size) {
    auto refuse = [&](const char* why) {
        std::snprintf(reason, reason_size, "%s", why);
        return 0;
    };
    // The digest kind is compared too, because a cue sheet and a plain image are hashed by
    // different rules.
    if (std::strcmp(rec->serial, player->serial) || rec->digest_kind != player->digest_kind ||
        std::memcmp(rec->digest, player->digest, 32))
        return refuse("it was recorded on a different game or disc image");
    char a[128], b[128];
    replay_identity_line_value(rec_product, "bios_crc32", a, sizeof a);
    replay_identity_line_value(player_product, "bios_crc32", b, sizeof b);
    // The CRC decides when both texts carry one, so a renamed copy of the same BIOS is accepted.
    // If either side lacks it, the file stems are compared without regard to case.
    const bool same_bios = (a[0] && b[0]) ? !strcasecmp(a, b) : !strcasecmp(rec->bios, player->bios);
    if (!same_bios) return refuse("it was recorded with a different BIOS");
    if (std::strcmp(rec->boot_mode, player->boot_mode)) return refuse("it was recorded with a different boot mode");
    if (reason_size) reason[0] = 0;
    replay_identity_line_value(rec_product, "exe_sha256", a, sizeof a);
    replay_identity_line_value(player_product, "exe_sha256", b, sizeof b);
    // A build difference does not refuse the replay. The executable digests count only when both
    // are known, and they can give 2 even when the build strings are equal.
    if (std::strcmp(rec->build, player->build) || (a[0] && b[0] && std::strcmp(a, b))) return 2;
    return 1;
}

// Builds "key=value" lines that replay_identity_line_value can read back. A fact that cannot be
// obtained is left out instead of written empty, and a result longer than size - 1 characters is
// cut.
void replay_identity_product_text(const char* bios_path, char* out, size_t size) {
    if (!out || !size) return;
    std::string t;
    char hexd[65];
    if (source_stateio_file_sha256("/proc/self/exe", hexd)) t += std::string("exe_sha256=") + hexd + "\n";
    char line[64];
    std::snprintf(line, sizeof line, "codegen=%08x\n", BOOT_STATE_CODEGEN_HASH);
    t += line;
    if (bios_path && *bios_path && std::strcmp(bios_path, "bundled") != 0) {
        if (std::FILE* f = plat_file_fopen_read(bios_path)) {
            // The running value starts at all ones and is inverted only when printed, so it can be
            // carried from one block to the next.
            uint32_t crc = 0xFFFFFFFFu;
            char buf[65536];
            size_t k;
            while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) crc = crc32_update(crc, buf, k);
            // A read error would give the CRC of only part of the file, so no line is written and
            // the check falls back to the BIOS stem.
            if (!std::ferror(f)) {
                std::snprintf(line, sizeof line, "bios_crc32=%08x\n", ~crc);
                t += line;
            }
            std::fclose(f);
        }
    }
    t += "renderer=software\nplatform=linux-x64\n";
    std::snprintf(out, size, "%s", t.c_str());
}
