// One word a single thread writes while another reads it unlocked: the
// emulation thread's words the phase sampler reads, the sampler's counts the
// commands read. Loads and stores are relaxed atomics, plain moves on the
// machines we build for, so the writer pays nothing and the reader sees a
// whole value the writer stored, never a torn or invented one.
#pragma once

template <class T>
struct PsxSampledWord {
    T v;

    constexpr PsxSampledWord(T x = T()) : v(x) {}
    // A copy would be a plain read; a value is taken by converting to T.
    PsxSampledWord(const PsxSampledWord&) = delete;
    operator T() const { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
    PsxSampledWord& operator=(T x) {
        __atomic_store_n(&v, x, __ATOMIC_RELAXED);
        return *this;
    }
    PsxSampledWord& operator=(const PsxSampledWord& o) { return *this = T(o); }
    // Only the owner writes, so a load and a store make the step.
    PsxSampledWord& operator++() { return *this = T(T(*this) + 1); }
    PsxSampledWord& operator--() { return *this = T(T(*this) - 1); }
    T operator++(int) {
        const T old = *this;
        *this = T(old + 1);
        return old;
    }
};
