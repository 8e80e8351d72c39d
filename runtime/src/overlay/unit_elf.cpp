// Unit library files. A library comes from a folder the compile side writes,
// so it is outside input: it is opened once, its resolved path must stay
// inside the cache root, the file and every folder up to the root must be
// this user's and closed to others, its bytes must have the SHA-256 its
// manifest recorded when the compile published it, and its ELF image is
// checked from the program headers (never the section headers) with every
// offset bounded, before dlopen maps it. Mapping runs the library's
// constructors, so nothing of it may run before all of that holds.
#include "overlay/unit_elf.h"
#include "common/log.h"
#include "overlay/unit_trust.h"

#include <dlfcn.h>
#include <link.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include <array>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "psx_digest.h"
#include "psx_overlay.h"

namespace ov {
namespace {

constexpr size_t LIBRARY_MAX = 256u << 20;
constexpr size_t MANIFEST_READ_MAX = 64u << 20;
constexpr size_t ENTRY_NAME_LEN = 13;  // "func_" and 8 hexadecimal digits

// Bounds-checked views into the image.
struct Image {
    const uint8_t* data;
    size_t len;
    bool has(uint64_t off, uint64_t n) const { return off <= len && n <= len - off; }
    template <class T>
    bool get(uint64_t off, T* out) const {
        if (!has(off, sizeof(T))) return false;
        std::memcpy(out, data + off, sizeof(T));
        return true;
    }
};

// File offset of a virtual address through the PT_LOAD segments.
bool vaddr_to_off(const Image& im, const std::vector<Elf64_Phdr>& loads, uint64_t va, uint64_t* off) {
    for (const Elf64_Phdr& p : loads) {
        if (va >= p.p_vaddr && va - p.p_vaddr < p.p_filesz) {
            *off = p.p_offset + (va - p.p_vaddr);
            return im.has(*off, 1);
        }
    }
    return false;
}

// Symbols in the table: from DT_HASH's chain count, or past the last chain
// of DT_GNU_HASH.
bool symbol_count(const Image& im, uint64_t hash_off, uint64_t gnu_off, bool have_hash, bool have_gnu, uint64_t* n) {
    if (have_hash) {
        uint32_t nbucket, nchain;
        if (!im.get(hash_off, &nbucket) || !im.get(hash_off + 4, &nchain)) return false;
        *n = nchain;
        return true;
    }
    if (!have_gnu) return false;
    uint32_t nbuckets, symoffset, bloom_size, shift;
    if (!im.get(gnu_off, &nbuckets) || !im.get(gnu_off + 4, &symoffset) || !im.get(gnu_off + 8, &bloom_size) ||
        !im.get(gnu_off + 12, &shift))
        return false;
    if (nbuckets == 0 || nbuckets > (1u << 24) || bloom_size > (1u << 24)) return false;
    const uint64_t buckets = gnu_off + 16 + uint64_t(bloom_size) * 8;
    const uint64_t chains = buckets + uint64_t(nbuckets) * 4;
    if (!im.has(buckets, uint64_t(nbuckets) * 4)) return false;
    uint32_t last = 0;
    for (uint32_t b = 0; b < nbuckets; b++) {
        uint32_t v = 0;
        im.get(buckets + uint64_t(b) * 4, &v);
        if (v > last) last = v;
    }
    if (last < symoffset) {
        *n = symoffset;
        return true;
    }
    for (uint64_t i = last;; i++) {
        if (i - symoffset > (1u << 24)) return false;
        uint32_t h;
        if (!im.get(chains + (i - symoffset) * 4, &h)) return false;
        if (h & 1) {
            *n = i + 1;
            return true;
        }
    }
}

// The whole file at path, at most max bytes; false when it cannot be read or is larger.
bool read_bounded(const char* path, size_t max, std::vector<uint8_t>* out, struct stat* st_out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat& st = *st_out;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && size_t(st.st_size) <= max;
    if (ok) {
        out->resize(size_t(st.st_size));
        size_t got = 0;
        while (ok && got < out->size()) {
            const ssize_t r = ::pread(fd, out->data() + got, out->size() - got, off_t(got));
            ok = r > 0;
            if (ok) got += size_t(r);
        }
    }
    ::close(fd);
    return ok;
}

bool folder_closed(const std::string& dir, uid_t me, struct stat* st, std::string* why) {
    if (::stat(dir.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) return *why = "cannot look at " + dir, false;
    if (st->st_uid != me) return *why = "folder not owned by this user: " + dir, false;
    if (st->st_mode & S_IWOTH) return *why = "folder writable by others: " + dir, false;
    return true;
}

// The folders inside the root found closed. While the root is the folder
// first looked at and closed, only this user can change what lies inside
// it, so each is looked at once, not at every library.
struct FolderMemo {
    std::mutex lock;
    std::string root;
    dev_t dev = 0;
    ino_t ino = 0;
    std::set<std::string> closed;
};

// Every folder from the file's up to the cache root: this user's, and not
// writable by others (who could otherwise swap the file after the checks).
bool folders_closed(const char* real, const char* root, std::string* why) {
    // Memos here are never destroyed: a library open on another thread may
    // still run while the exit destroys statics.
    static FolderMemo& memo = *new FolderMemo;
    size_t rn = std::strlen(root);
    while (rn > 1 && root[rn - 1] == '/') rn--;
    const std::string root_dir(root, rn);
    const uid_t me = ::geteuid();
    struct stat st;
    if (!folder_closed(root_dir, me, &st, why)) return false;
    std::lock_guard<std::mutex> g(memo.lock);
    if (memo.root != root_dir || memo.dev != st.st_dev || memo.ino != st.st_ino) {
        memo.closed.clear();
        memo.root = root_dir;
        memo.dev = st.st_dev;
        memo.ino = st.st_ino;
    }
    std::vector<std::string> seen;
    std::string dir(real);
    for (;;) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash <= rn) break;
        dir.resize(slash);
        if (memo.closed.count(dir)) break;  // and so were the folders above it
        if (!folder_closed(dir, me, &st, why)) return false;
        seen.push_back(dir);
    }
    memo.closed.insert(seen.begin(), seen.end());
    return true;
}

// What a file read was, from the descriptor it was read from: a write to it
// changes its change time, which no user can set.
using FileIdentity = std::array<int64_t, 7>;
FileIdentity identity_of(const struct stat& st) {
    return {int64_t(st.st_dev),         int64_t(st.st_ino),          int64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec),
            int64_t(st.st_ctim.tv_nsec)};
}

// Libraries whose bytes and manifest passed, as they were then: the image
// warm-up, a rescan and the load of one library hash it once between them.
struct TrustMemo {
    std::mutex lock;
    std::set<std::tuple<std::string, FileIdentity, FileIdentity>> passed;
};

// The manifest beside the library: the digest and the record this user's
// compile wrote there, against the library's bytes (lib: what they were read
// from).
bool digest_matches(const char* path, const std::vector<uint8_t>& bytes, const struct stat& lib,
                    const UnitManifestText* given, std::string* why) {
    static TrustMemo& memo = *new TrustMemo;
    const size_t n = std::strlen(path);
    if (n < 3 || std::strcmp(path + n - 3, ".so") != 0) return *why = "not a unit library name", false;
    UnitManifestText own;
    if (!given && !unit_manifest_read(path, &own)) return *why = "its manifest cannot be read", false;
    const UnitManifestText& man = given ? *given : own;
    auto key = std::make_tuple(std::string(path), identity_of(lib), identity_of(man.st));
    {
        std::lock_guard<std::mutex> g(memo.lock);
        if (memo.passed.count(key)) return true;
    }
    const char* slash = std::strrchr(path, '/');
    *why = unit_trust_check(slash ? slash + 1 : path, bytes, man.text.data(), man.text.size());
    if (!why->empty()) return false;
    std::lock_guard<std::mutex> g(memo.lock);
    if (memo.passed.size() < 65536) memo.passed.insert(std::move(key));
    return true;
}

// One line on standard error per refused file and process: a cache file that
// fails its checks is worth knowing about, but not at every look.
void say_refused(const char* path, const std::string& why) {
    static std::mutex lock;
    static std::set<std::string>& said = *new std::set<std::string>;
    std::lock_guard<std::mutex> g(lock);
    if (said.size() < 4096 && said.insert(path).second) PSX_W(MAIN, "overlay unit %s refused: %s\n", path, why.c_str());
}

}  // namespace

bool unit_manifest_read(const char* lib_path, UnitManifestText* out) {
    const size_t n = std::strlen(lib_path);
    if (n < 3 || std::strcmp(lib_path + n - 3, ".so") != 0) return false;
    const std::string manifest = std::string(lib_path, n - 3) + ".ranges";
    return read_bounded(manifest.c_str(), MANIFEST_READ_MAX, &out->text, &out->st);
}

bool elf_read_exports(const uint8_t* data, size_t len, std::vector<UnitExport>* out, std::string* why) {
    const Image im{data, len};
    Elf64_Ehdr eh;
    if (!im.get(0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
        *why = "not an ELF file";
        return false;
    }
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_ident[EI_VERSION] != EV_CURRENT) {
        *why = "not a 64-bit little-endian ELF file";
        return false;
    }
    if (eh.e_type != ET_DYN || eh.e_machine != EM_X86_64) {
        *why = "not an x86-64 shared object";
        return false;
    }
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
        !im.has(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr))) {
        *why = "program headers outside the file";
        return false;
    }
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dyn{};
    bool have_dyn = false;
    for (uint32_t i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr p;
        im.get(eh.e_phoff + uint64_t(i) * sizeof p, &p);
        if (p.p_type == PT_LOAD) {
            if (!im.has(p.p_offset, p.p_filesz) || p.p_filesz > p.p_memsz) {
                *why = "segment outside the file";
                return false;
            }
            loads.push_back(p);
        } else if (p.p_type == PT_DYNAMIC) {
            dyn = p;
            have_dyn = true;
        }
    }
    if (loads.empty() || !have_dyn || !im.has(dyn.p_offset, dyn.p_filesz)) {
        *why = "no dynamic section";
        return false;
    }
    uint64_t symtab = 0, strtab = 0, strsz = 0, syment = sizeof(Elf64_Sym), hash = 0, gnu = 0;
    bool have_sym = false, have_str = false, have_hash = false, have_gnu = false;
    for (uint64_t off = dyn.p_offset; off + sizeof(Elf64_Dyn) <= dyn.p_offset + dyn.p_filesz;
         off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        im.get(off, &d);
        if (d.d_tag == DT_NULL) break;
        switch (d.d_tag) {
        case DT_SYMTAB:
            symtab = d.d_un.d_ptr;
            have_sym = true;
            break;
        case DT_STRTAB:
            strtab = d.d_un.d_ptr;
            have_str = true;
            break;
        case DT_STRSZ: strsz = d.d_un.d_val; break;
        case DT_SYMENT: syment = d.d_un.d_val; break;
        case DT_HASH:
            hash = d.d_un.d_ptr;
            have_hash = true;
            break;
        case DT_GNU_HASH:
            gnu = d.d_un.d_ptr;
            have_gnu = true;
            break;
        default: break;
        }
    }
    uint64_t sym_off, str_off, hash_off = 0, gnu_off = 0;
    if (!have_sym || !have_str || syment != sizeof(Elf64_Sym) || !vaddr_to_off(im, loads, symtab, &sym_off) ||
        !vaddr_to_off(im, loads, strtab, &str_off) || !im.has(str_off, strsz) ||
        (have_hash && !vaddr_to_off(im, loads, hash, &hash_off)) ||
        (have_gnu && !vaddr_to_off(im, loads, gnu, &gnu_off))) {
        *why = "dynamic symbol table outside the file";
        return false;
    }
    uint64_t nsyms = 0;
    if (!symbol_count(im, hash_off, gnu_off, have_hash, have_gnu, &nsyms) ||
        !im.has(sym_off, nsyms * sizeof(Elf64_Sym))) {
        *why = "symbol hash table outside the file";
        return false;
    }
    out->clear();
    for (uint64_t i = 1; i < nsyms; i++) {
        Elf64_Sym s;
        im.get(sym_off + i * sizeof s, &s);
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || ELF64_ST_BIND(s.st_info) != STB_GLOBAL || s.st_shndx == SHN_UNDEF)
            continue;
        if (s.st_name >= strsz) continue;
        const char* name = reinterpret_cast<const char*>(data + str_off + s.st_name);
        const size_t room = strsz - s.st_name;
        const size_t n = strnlen(name, room);
        if (n == room || n != ENTRY_NAME_LEN || std::strncmp(name, "func_", 5) != 0) continue;
        out->push_back(UnitExport{std::string(name, n), s.st_value});
    }
    return true;
}

bool path_inside_root(const char* canon, const char* root) {
    size_t rn = std::strlen(root);
    while (rn > 1 && root[rn - 1] == '/') rn--;
    return std::strncmp(canon, root, rn) == 0 && canon[rn] == '/' && canon[rn + 1] != 0;
}

bool unit_library_open(const char* path, const char* root_canon, UnitLibrary* out, std::string* why,
                       const UnitManifestText* manifest) {
    out->handle = nullptr;
    out->exports.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& w) {
        ::close(fd);
        *why = w;
        say_refused(path, w);
        return false;
    };
    // Where the descriptor really points: links inside the cache are fine, a
    // link out of it is refused whatever the name says.
    char proc[64], real[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t rl = ::readlink(proc, real, sizeof real - 1);
    if (rl <= 0) return fail("cannot resolve the path");
    real[rl] = 0;
    if (!path_inside_root(real, root_canon)) return fail(std::string("outside the cache folder: ") + real);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
    // Another name of the same file may lie anywhere, and change it there.
    if (st.st_nlink > 1) {
        // What makes them, mostly: a profiler's cache of the binaries it saw.
        static std::once_flag hint;
        std::call_once(hint, [] {
            PSX_W(MAIN,
                  "overlay units with other names (hard links) are refused and run interpreted; a "
                  "profiler's build-id cache makes such links: record with `perf record --no-buildid-cache` "
                  "(or remove ~/.debug/.build-id), then run again (docs/development.md, profiling native "
                  "runs)\n");
        });
        return fail("a hard link (the file has other names)");
    }
    if (st.st_uid != ::geteuid()) return fail("not owned by this user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail("writable by group or others");
    if (st.st_size <= 0 || size_t(st.st_size) > LIBRARY_MAX) return fail("empty or too large");
    std::string folder_why;
    if (!folders_closed(real, root_canon, &folder_why)) return fail(folder_why);
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (r <= 0) return fail("cannot read");
        got += size_t(r);
    }
    std::string digest_why;
    if (!digest_matches(path, bytes, st, manifest, &digest_why)) return fail(digest_why);
    std::string elf_why;
    if (!elf_read_exports(bytes.data(), bytes.size(), &out->exports, &elf_why)) return fail(elf_why);
    // Mapped by its resolved name (the loader matches objects by name first,
    // so a reused descriptor name could hand back another library), then
    // checked to be the very file looked at.
    struct stat named;
    if (::stat(real, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino ||
        named.st_size != st.st_size || named.st_mtim.tv_sec != st.st_mtim.tv_sec ||
        named.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return fail("the file changed while it was checked");
    void* h = ::dlopen(real, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        ::close(fd);
        *why = e ? e : "dlopen failed";
        out->exports.clear();
        return false;
    }
    struct link_map* lm = nullptr;
    struct stat mapped;
    if (::dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_name || ::stat(lm->l_name, &mapped) != 0 ||
        mapped.st_dev != st.st_dev || mapped.st_ino != st.st_ino) {
        ::dlclose(h);
        out->exports.clear();
        return fail("the file changed while it was loaded");
    }
    ::close(fd);
    out->handle = h;
    return true;
}

void* unit_library_symbol(void* handle, const char* name) { return handle ? ::dlsym(handle, name) : nullptr; }

void unit_library_close(void* handle) {
    if (handle) ::dlclose(handle);
}

}  // namespace ov
