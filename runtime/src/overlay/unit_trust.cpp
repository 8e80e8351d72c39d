#include "overlay/unit_trust.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/env_registry.h"
#include "psx_digest.h"

namespace ov {
namespace {

constexpr size_t KEY_BYTES = 32;
// The record signs the whole manifest but itself: the entries and guarded
// ranges the loader trusts as well as the digest. Records of the older form,
// which signed the digest alone, fail the check and the unit is compiled again.
constexpr char MAC_LABEL[] = "psxvantro unit library 2\n";

void hmac_sha256(const uint8_t key[KEY_BYTES], const std::string& msg, uint8_t out[32]) {
    uint8_t pad[64];
    VmodSha256Ctx c;
    uint8_t inner[32];
    for (int pass = 0; pass < 2; pass++) {
        std::memset(pad, pass ? 0x5c : 0x36, sizeof pad);
        for (size_t i = 0; i < KEY_BYTES; i++) pad[i] ^= key[i];
        psx_sha256_init(&c);
        psx_sha256_update(&c, pad, sizeof pad);
        if (pass) psx_sha256_update(&c, inner, sizeof inner);
        else psx_sha256_update(&c, msg.data(), msg.size());
        psx_sha256_final(&c, pass ? out : inner);
    }
}

std::string hex_of(const uint8_t* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) s += digits[d[i] >> 4], s += digits[d[i] & 15];
    return s;
}

bool lower_hex64(const char* p, size_t n) {
    if (n != 64) return false;
    for (size_t i = 0; i < n; i++)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return false;
    return true;
}

// The key when this user has one that nobody else may read or replace.
bool read_key(const std::string& path, uint8_t key[KEY_BYTES], std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return *why = errno == ENOENT ? "this user has no unit key " + path : "cannot open " + path, false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && !(st.st_mode & 077) &&
        st.st_nlink == 1 && st.st_size == off_t(KEY_BYTES) && ::read(fd, key, KEY_BYTES) == ssize_t(KEY_BYTES);
    ::close(fd);
    if (!ok) *why = "the unit key " + path + " is not a private file of this user";
    return ok;
}

// The key as last read, so that a start reads its file once and not at every
// library. It is read again when its path changes or a record fails against
// it (another compile may have made this user's key meanwhile).
struct KeyMemo {
    std::mutex lock;
    std::string path;
    uint8_t key[KEY_BYTES];
    bool have = false;
};

KeyMemo& key_memo() {
    static KeyMemo& m = *new KeyMemo;  // never destroyed: read by library opens on other threads
    return m;
}

// The key at path, read again when fresh; true when it differs from the one
// read before (a record that failed may pass with it).
bool memo_key(const std::string& path, bool fresh, uint8_t key[KEY_BYTES], std::string* why, bool* changed) {
    KeyMemo& m = key_memo();
    std::lock_guard<std::mutex> g(m.lock);
    if (m.have && m.path == path && !fresh) {
        std::memcpy(key, m.key, KEY_BYTES);
        return true;
    }
    uint8_t got[KEY_BYTES];
    if (!read_key(path, got, why)) {
        m.have = false;
        return false;
    }
    if (changed) *changed = !m.have || m.path != path || std::memcmp(got, m.key, KEY_BYTES) != 0;
    std::memcpy(m.key, got, KEY_BYTES);
    std::memcpy(key, got, KEY_BYTES);
    m.path = path;
    m.have = true;
    return true;
}

// A new key goes in under its own name: a link never replaces a key another
// compile made meanwhile, and a reader never sees half a key.
bool make_key(const std::string& path, std::string* why) {
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string parent = dir.substr(0, dir.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    uint8_t key[KEY_BYTES];
    if (::getrandom(key, sizeof key, 0) != ssize_t(sizeof key)) return *why = "no random bytes for a unit key", false;
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return *why = "cannot make the unit key " + path + ": " + std::strerror(errno), false;
    const bool wrote = ::write(fd, key, sizeof key) == ssize_t(sizeof key) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = wrote && (::link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(tmp.c_str());
    if (!linked) *why = "cannot make the unit key " + path;
    return linked;
}

// signed_text: the manifest's bytes without its T line.
std::string mac_hex(const uint8_t key[KEY_BYTES], const std::string& name, const std::string& signed_text) {
    uint8_t mac[32];
    hmac_sha256(key, MAC_LABEL + name + "\n" + signed_text, mac);
    return hex_of(mac, 32);
}

}  // namespace

std::string unit_trust_key_path() {
    const char* xdg = psx_env_get("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/psxvantro/unit-key";
    const char* home = psx_env_get("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/psxvantro/unit-key";
    return {};
}

std::string unit_trust_check(const std::string& name, const std::vector<uint8_t>& lib, const uint8_t* manifest,
                             size_t manifest_len) {
    const char* text = reinterpret_cast<const char*>(manifest);
    std::string h, t, signed_text;
    int hs = 0, ts = 0;
    for (size_t pos = 0; manifest && pos < manifest_len;) {
        size_t eol = pos;
        while (eol < manifest_len && text[eol] != '\n') eol++;
        size_t n = eol - pos;
        if (n && text[pos + n - 1] == '\r') n--;
        const bool is_t = n >= 2 && text[pos] == 'T' && text[pos + 1] == ' ';
        if (!is_t) signed_text.append(text + pos, std::min(eol + 1, manifest_len) - pos);
        if (n >= 2 && text[pos + 1] == ' ' && (text[pos] == 'H' || is_t)) {
            const bool is_h = text[pos] == 'H';
            if (!lower_hex64(text + pos + 2, n - 2))
                return std::string("its manifest's ") + (is_h ? "digest" : "record") +
                    " is not 64 lower-case hex digits";
            (is_h ? h : t).assign(text + pos + 2, 64);
            if (++(is_h ? hs : ts) > 1) return "its manifest holds two digests";
        }
        pos = eol + 1;
    }
    if (h.empty()) return "its manifest records no digest (not published by this program's compile)";
    uint8_t have[32];
    psx_sha256_compute(lib.data(), lib.size(), have);
    if (hex_of(have, 32) != h) return "its bytes differ from the digest its manifest recorded";
    if (t.empty()) return "its manifest holds no record of this user's compile (built elsewhere: it is compiled again)";
    const std::string path = unit_trust_key_path();
    uint8_t key[KEY_BYTES];
    std::string why;
    if (path.empty()) return "no configuration folder holds this user's unit key";
    if (!memo_key(path, false, key, &why, nullptr)) return why;
    bool changed = false;
    if (mac_hex(key, name, signed_text) != t &&
        !(memo_key(path, true, key, &why, &changed) && changed && mac_hex(key, name, signed_text) == t))
        return "its manifest's record is not this user's compile of it (built elsewhere or changed: it is compiled "
               "again)";
    return {};
}

std::string unit_trust_lines(const std::string& name, const uint8_t* lib, size_t len, const std::string& body,
                             std::string* why) {
    const std::string path = unit_trust_key_path();
    if (path.empty()) return *why = "no configuration folder for the unit key", std::string();
    uint8_t key[KEY_BYTES];
    if (!memo_key(path, false, key, why, nullptr) && !(make_key(path, why) && memo_key(path, true, key, why, nullptr)))
        return {};
    uint8_t d[32];
    psx_sha256_compute(lib, len, d);
    const std::string h = hex_of(d, 32);
    const std::string digest_line = "H " + h + "\n";
    return digest_line + "T " + mac_hex(key, name, body + digest_line) + "\n";
}

}  // namespace ov
