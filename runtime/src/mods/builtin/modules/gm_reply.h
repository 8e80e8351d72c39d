// Debug-command replies of the game modules: text appended piece by piece,
// each piece whole or not at all, keeping room for the closing brackets so a
// full buffer still leaves a well-formed reply.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gm {

class Reply {
  public:
    Reply(char* out, int32_t size) : out_(out && size > 0 ? out : nullptr), cap_(out_ ? size_t(size) : 0) {
        if (out_) out_[0] = 0;
    }
    // Appends the formatted piece when it fits with `keep` bytes to spare.
    __attribute__((format(printf, 3, 4))) bool add(size_t keep, const char* fmt, ...) {
        if (full_) return false;
        char tmp[512];
        va_list ap;
        va_start(ap, fmt);
        const int k = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        if (k < 0 || size_t(k) >= sizeof tmp || n_ + size_t(k) + keep >= cap_) {
            full_ = true;
            return false;
        }
        std::memcpy(out_ + n_, tmp, size_t(k) + 1);
        n_ += size_t(k);
        return true;
    }
    // Closing text: reserved by the pieces before it, so it always fits.
    void close(const char* text) {
        const size_t k = std::strlen(text);
        if (out_ && n_ + k < cap_) std::memcpy(out_ + n_, text, k + 1), n_ += k;
    }
    int32_t length() const { return int32_t(n_); }

  private:
    char* out_;
    size_t cap_;
    size_t n_ = 0;
    bool full_ = false;
};

}  // namespace gm
