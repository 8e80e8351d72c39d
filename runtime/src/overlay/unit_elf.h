// Unit libraries as files: the checks made before a library is mapped (inside
// the canonical cache root, a regular file, a well-formed x86-64 shared
// object) and the walk of its dynamic symbol table for the entry exports.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

struct UnitExport {
    std::string name;
    uint64_t value;
};

// Reads the ELF image and lists its defined global function symbols named
// "func_" in table order. False with the reason when the file is not a shared
// object this host can load.
bool elf_read_exports(const uint8_t* data, size_t len, std::vector<UnitExport>* out, std::string* why);

// An open unit library: mapped with dlopen from the descriptor that was
// checked, so the file loaded is the file looked at.
struct UnitLibrary {
    void* handle = nullptr;
    std::vector<UnitExport> exports;
};

// A library's manifest (the .ranges file beside it) as read once: what the
// loader registers is what the library's check verified.
struct UnitManifestText {
    std::vector<uint8_t> text;
    struct stat st {};
};
bool unit_manifest_read(const char* lib_path, UnitManifestText* out);

// Opens path, requires its resolved form to lie inside root_canon (no link
// may leave the cache), checks the ELF image and maps it. False with the
// reason; nothing stays open then. manifest: the library's manifest already
// read, else it is read here.
bool unit_library_open(const char* path, const char* root_canon, UnitLibrary* out, std::string* why,
                       const UnitManifestText* manifest = nullptr);
void* unit_library_symbol(void* handle, const char* name);
void unit_library_close(void* handle);

// True when canon (already canonical) lies strictly inside root (canonical,
// trailing slashes ignored).
bool path_inside_root(const char* canon, const char* root);

}  // namespace ov
