// The two directions of a state section. A device declares its fields once,
// in a template walk(V& v, ...), and runs it with a Saver to write the
// payload (or, with no buffer, to count it) and with a Loader to read one
// back. Fields are stored little-endian and packed, in walk order. A Loader
// fails, and keeps failing, on a short payload, a value outside the bounds
// the walk gives, a wrong tag or non-zero reserved bytes; the caller walks
// into a staged copy and applies it only when ok() holds at the end.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "state payloads are stored in host order");

namespace psx_state {

class Saver {
  public:
    static constexpr bool loading = false;
    explicit Saver(uint8_t* out) : out_(out) {}

    template <class T>
    void f(const T& v) {
        put(&v, sizeof v);
    }
    // Bounds only concern a loader.
    template <class T, class B>
    void f(const T& v, B, B) {
        put(&v, sizeof v);
    }
    void bytes(const void* p, size_t n) { put(p, n); }
    // Stored as W = save(v); a loader gives v = load(w). lo..hi bound w on loading.
    template <class W, class T, class Save, class Load>
    void as(const T& v, Save save, Load) {
        const W w = save(v);
        put(&w, sizeof w);
    }
    template <class W, class T, class Save, class Load>
    void as(const T& v, Save save, Load, W, W) {
        const W w = save(v);
        put(&w, sizeof w);
    }
    // A value written for readers of the payload that a load does not take back.
    template <class W>
    void out(W w) {
        put(&w, sizeof w);
    }
    // n zero bytes: skipped when loaded (pad) or required to be zero (reserved).
    void pad(size_t n) { zeros(n); }
    void reserved(size_t n) { zeros(n); }
    // Four bytes naming the fields that follow; always true when saving.
    bool tag(const char (&t)[5]) {
        put(t, 4);
        return true;
    }
    // Whether the fields that follow are in the payload: always, when saving.
    bool more() const { return true; }
    bool ok() const { return true; }
    uint32_t size() const { return pos_; }

  private:
    void put(const void* p, size_t n) {
        if (out_ && n) std::memcpy(out_ + pos_, p, n);
        pos_ += uint32_t(n);
    }
    void zeros(size_t n) {
        if (out_ && n) std::memset(out_ + pos_, 0, n);
        pos_ += uint32_t(n);
    }
    uint8_t* out_;
    uint32_t pos_ = 0;
};

class Loader {
  public:
    static constexpr bool loading = true;
    Loader(const uint8_t* in, uint32_t size) : in_(in), size_(in ? size : 0), ok_(in != nullptr) {}

    template <class T>
    void f(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        take(&v, sizeof v);
    }
    template <class T, class B>
    void f(T& v, B lo, B hi) {
        T t;
        if (take(&t, sizeof t) && in_bounds(t, lo, hi)) v = t;
    }
    void bytes(void* p, size_t n) { take(p, n); }
    template <class W, class T, class Save, class Load>
    void as(T& v, Save, Load load) {
        W w;
        if (take(&w, sizeof w)) v = load(w);
    }
    template <class W, class T, class Save, class Load>
    void as(T& v, Save, Load load, W lo, W hi) {
        W w;
        if (take(&w, sizeof w) && in_bounds(w, lo, hi)) v = load(w);
    }
    template <class W>
    void out(W) {
        skip(sizeof(W));
    }
    void pad(size_t n) { skip(n); }
    void reserved(size_t n) {
        if (!room(n)) return;
        for (size_t i = 0; i < n; ++i)
            if (in_[pos_ + i]) ok_ = false;
        pos_ += uint32_t(n);
    }
    // False where an older, shorter layout ends; a wrong tag refuses the payload.
    bool tag(const char (&t)[5]) {
        if (!more()) return false;
        if (!room(4) || std::memcmp(in_ + pos_, t, 4) != 0) return ok_ = false;
        pos_ += 4;
        return true;
    }
    bool more() const { return ok_ && pos_ < size_; }
    // Every byte taken and every value in bounds.
    bool ok() const { return ok_ && pos_ == size_; }
    void fail() { ok_ = false; }
    uint32_t size() const { return size_; }
    uint32_t pos() const { return pos_; }

  private:
    bool room(size_t n) {
        if (!ok_ || n > size_ - pos_) return ok_ = false;
        return true;
    }
    bool take(void* p, size_t n) {
        if (!room(n)) return false;
        if (n) std::memcpy(p, in_ + pos_, n);
        pos_ += uint32_t(n);
        return true;
    }
    void skip(size_t n) {
        if (room(n)) pos_ += uint32_t(n);
    }
    template <class T, class B>
    bool in_bounds(const T& t, B lo, B hi) {
        using C = std::common_type_t<T, B>;
        if constexpr (std::is_signed_v<T> != std::is_signed_v<B>) {
            // Compare as signed 64-bit so a negative value never wraps into range.
            const int64_t x = int64_t(t), l = int64_t(lo), h = int64_t(hi);
            if (x < l || x > h) return ok_ = false;
        } else if (C(t) < C(lo) || C(t) > C(hi)) {
            return ok_ = false;
        }
        return true;
    }
    const uint8_t* in_;
    uint32_t size_;
    uint32_t pos_ = 0;
    bool ok_;
};

}  // namespace psx_state
