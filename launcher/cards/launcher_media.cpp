// Game passwords: a 22-byte record inside the game's save file ("VRLPASS",
// version 1, twelve digits 1..8 and a check byte), or a plain-text file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_model.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"

namespace {

// Bytes 0 to 7 hold the name with its zero, 8 the version, 9 to 20 the digits and 21 the check
// byte.
constexpr int kRecordBytes = 22;

// Takes digit values 1..8, not characters, and keeps the low 8 bits at each step. Digits starting
// 1, 2 give 0x9B, then 155 * 33 = 5115, cut to 0xFB, and 0xFB ^ 2 = 0xF9. Reading and writing must
// both use this same sum.
uint8_t check_byte(const uint8_t digits[12]) {
    uint8_t h = uint8_t(digits[0] ^ 0x9A);
    for (int i = 1; i < 12; ++i) h = uint8_t((h * 33) ^ digits[i]);
    return h;
}

long record_offset(const LauncherModel* m) {
    return m->game.password_record_offset > 0 ? m->game.password_record_offset : 0;
}

}  // namespace

// Clears the text first, so a missing or damaged record shows as no password. The text file is
// used only when no save path is set, not as a second try after a bad save.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password_text[0] = '\0';
    if (m->game.password_save_path && *m->game.password_save_path) {
        std::FILE* f = plat_file_fopen_read(m->game.password_save_path);
        if (!f) return;
        uint8_t r[kRecordBytes];
        const bool read = std::fseek(f, record_offset(m), SEEK_SET) == 0 && std::fread(r, 1, sizeof r, f) == sizeof r;
        std::fclose(f);
        if (!read || std::memcmp(r, "VRLPASS\0", 8) != 0 || r[8] != 1) return;
        // The digit range is checked apart from the check byte, which could also match a record
        // with digits outside 1..8.
        for (int i = 0; i < 12; ++i)
            if (r[9 + i] < 1 || r[9 + i] > 8) return;
        if (check_byte(r + 9) != r[21]) return;
        std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", r[9], r[10], r[11],
                      r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19], r[20]);
    } else if (m->game.password_text_path && *m->game.password_text_path) {
        if (std::FILE* f = plat_file_fopen_read(m->game.password_text_path)) {
            if (std::fgets(m->password_text, sizeof m->password_text, f))
                m->password_text[std::strcspn(m->password_text, "\r\n")] = '\0';
            else m->password_text[0] = '\0';
            std::fclose(f);
        }
    }
}

int launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return 0;
    const char* save = m->game.password_save_path;
    if (save && *save) {
        uint8_t digits[12];
        int n = 0;
        for (const char* p = text ? text : ""; *p; ++p) {
            // Skipping dashes and blanks lets the "1234-5678-1234" form shown by the reload be
            // committed again as it stands.
            if (std::strchr("\t\n\r -", *p)) continue;
            // A thirteenth digit is refused here, before it could be written past the array.
            // Nothing on disk has been touched yet.
            if (*p < '1' || *p > '8' || n == 12) return 0;
            digits[n++] = uint8_t(*p - '0');
        }
        if (n != 12) return 0;
        long need = m->game.password_save_min_size > 0 ? m->game.password_save_min_size : 2048;
        // The file must reach past the record: an offset of 2040 needs 2062 bytes, more than the
        // default 2048.
        if (record_offset(m) + kRecordBytes > need) need = record_offset(m) + kRecordBytes;
        // This mode keeps the existing bytes, so the rest of the game's save survives.
        std::FILE* f = std::fopen(save, "r+b");
        // A new save only where there is none: a save that exists but would not
        // open holds the player's progress and must never be replaced.
        if (!f && errno == ENOENT) f = std::fopen(save, "w+b");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        long len = std::ftell(f);
        static const uint8_t zeros[256] = {};
        // Fills a short file with zeros up to the needed size; a file of 2000 bytes gets 48 more
        // for 2048. A longer file is left alone.
        while (len >= 0 && len < need) {
            const long step = need - len < 256 ? need - len : 256;
            if (std::fwrite(zeros, 1, size_t(step), f) != size_t(step)) break;
            len += step;
        }
        uint8_t r[kRecordBytes];
        std::memcpy(r, "VRLPASS\0", 8);
        r[8] = 1;
        std::memcpy(r + 9, digits, 12);
        r[21] = check_byte(digits);
        const bool ok = std::fseek(f, record_offset(m), SEEK_SET) == 0 && std::fwrite(r, 1, sizeof r, f) == sizeof r;
        // Closing writes out what is still buffered, so a full disk may show up only here.
        const bool closed = std::fclose(f) == 0;
        // Runs after the close, so the shown password is what the file now holds.
        launcher_model_password_reload(m);
        return ok && closed ? 1 : 0;
    }
    if (m->game.password_text_path && *m->game.password_text_path) {
        if (!psx::atomic_write_file(m->game.password_text_path, std::string(text ? text : "") + "\n", nullptr))
            return 0;
        launcher_model_password_reload(m);
        return 1;
    }
    return 0;
}
