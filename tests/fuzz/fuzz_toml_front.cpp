// The TOML front reader and the parser behind it: whatever the bytes, a
// value or an exception, never a crash, a hang or a stack overflow.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "config/toml_front.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const toml::value v = PSXVantroV4::toml_parse_text(text, "fuzz.toml");
        (void)v.is_table();
    } catch (const std::exception&) {}
    return 0;
}
