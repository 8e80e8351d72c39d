// UTF-8 texts as the UTF-16 wide texts that list-taking dialog calls expect.
// Invalid UTF-8 becomes U+FFFD, as a conversion without flags does.
#pragma once
#include <string>

namespace psx_win_utf8 {

std::u16string from_utf8(const char* text);
// A list of NUL-terminated strings ended by an empty string, ending in two NULs.
std::u16string multi_sz_from_utf8(const char* list);

}  // namespace psx_win_utf8
