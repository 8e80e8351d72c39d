// What this user's compile published: a library's manifest records its
// SHA-256 (the H line) and a MAC of the whole manifest but the T line (the T
// line: its entries, guarded ranges and digest) under a key of this user
// kept in the configuration folder, never in the cache. Whoever can write the
// cache can write an H line, but not a T line that passes, so a library
// planted there, one replaced with its H line updated, a manifest whose
// ranges were changed, and a cache copied
// from another user or machine are refused before they are mapped, and the
// compile builds them again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// $XDG_CONFIG_HOME/psxvantro/unit-key, else $HOME/.config/psxvantro/unit-key;
// empty when neither names an absolute folder.
std::string unit_trust_key_path();

// Empty when the manifest text records lib (the library file named name, no
// folder) as this user's compile published it; else why not.
std::string unit_trust_check(const std::string& name, const std::vector<uint8_t>& lib, const uint8_t* manifest,
                             size_t manifest_len);

// The H and T lines recording lib under name, to follow body (the manifest's
// lines before them), the key made (0600, in a folder of 0700) when this user
// has none. Empty with why when no key can be had.
std::string unit_trust_lines(const std::string& name, const uint8_t* lib, size_t len, const std::string& body,
                             std::string* why);

}  // namespace ov
