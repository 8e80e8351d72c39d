// The translation command: the text translation's own JSON answer.
#include <memory>
#include <string>

#include "debug/server/debug_internal.h"
#include "host/text/text_xlate.h"

void handle_xlate(uint32_t id, const char* line) {
    constexpr int32_t kAnswer = 1 << 20;
    // The 1 MiB buffer is allocated on the first call and reused by later ones, so each answer
    // overwrites the one before.
    static std::unique_ptr<char[]> s_buf(new char[kAnswer]);
    char sub[32];
    if (!json_get_str(line, "sub", sub, sizeof sub)) std::snprintf(sub, sizeof sub, "stats");
    const int32_t n = text_xlate_debug_json(sub, s_buf.get(), kAnswer);
    // A length of kAnswer or more is held to 1048575, which keeps the copy inside the buffer.
    const std::string text(s_buf.get(), static_cast<size_t>(n < kAnswer ? n : kAnswer - 1));
    dbg_ok_with_members(id, ("\"xlate\":" + text).c_str());
}
