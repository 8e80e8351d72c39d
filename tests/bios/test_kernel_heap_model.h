// A model of the kernel's allocator (best fit over an address-ordered free
// list, release merging both neighbours, resize in place or by a move), for
// the heap tests to hold the kernel's answers against, and the kernel calls
// that drive the allocator.
#pragma once
#include <cstdint>
#include <iterator>
#include <map>

#include "bios_diff.h"

namespace kernel_test {

// The allocator as the kernel keeps it.
struct HeapModel {
    std::map<uint32_t, uint32_t> free;  // block -> size
    std::map<uint32_t, uint32_t> used;
    static uint32_t need(uint32_t n) { return (n + 15) & ~7u; }
    uint32_t alloc(uint32_t n) {
        if (n >= 0xFFFFFFF1u) return 0;
        const uint32_t nd = need(n);
        auto best = free.end();
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (it->second < nd) continue;
            if (best == free.end() || it->second < best->second) best = it;
            if (it->second == nd) break;
        }
        if (best == free.end()) return 0;
        const uint32_t b = best->first, s = best->second;
        free.erase(best);
        if (s > nd) free[b + nd] = s - nd;
        used[b] = nd;
        return b + 8;
    }
    void release(uint32_t p) {
        if (!p) return;
        uint32_t b = p - 8, s = used[b];
        used.erase(b);
        auto next = free.lower_bound(b);
        if (next != free.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == b) {
                prev->second += s;
                if (next != free.end() && prev->first + prev->second == next->first) {
                    prev->second += next->second;
                    free.erase(next);
                }
                return;
            }
        }
        if (next != free.end() && b + s == next->first) {
            s += next->second;
            free.erase(next);
        }
        free[b] = s;
    }
    uint32_t realloc(uint32_t p, uint32_t n) {
        if (!p) return alloc(n);
        if (!n) {
            release(p);
            return 0;
        }
        if (n >= 0xFFFFFFF1u) return 0;
        const uint32_t b = p - 8, old = used[b], nd = need(n);
        if (nd == old) return p;
        auto f = free.upper_bound(b);
        const bool adj = f != free.end() && f->first == b + old;
        if (nd < old) {
            uint32_t rs = old - nd;
            if (adj) {
                rs += f->second;
                free.erase(f);
            }
            free[b + nd] = rs;
            used[b] = nd;
            return p;
        }
        if (adj && f->second >= nd - old) {
            const uint32_t rest = f->second - (nd - old);
            free.erase(f);
            if (rest) free[b + nd] = rest;
            used[b] = nd;
            return p;
        }
        const uint32_t q = alloc(n);
        if (!q) return 0;
        release(p);
        return q;
    }
    // The zeroed allocation: nothing when the product does not fit in 32 bits.
    uint32_t calloc(uint32_t count, uint32_t size) {
        const uint64_t bytes = uint64_t(count) * size;
        return bytes > 0xFFFFFFFFu ? 0 : alloc(uint32_t(bytes));
    }
};

// Kernel calls one after another on the booted machine, each from the same
// registers; memory stays as the calls leave it.
struct KernelCalls {
    CPUState cpu{}, base{};
    KernelCalls() {
        bios_diff_detail::prepare(cpu, 0, nullptr, false);
        base = cpu;
    }
    // vector 0xA0, 0xB0 or 0xC0 with t1 = number, or a routine's address.
    uint32_t operator()(uint32_t vector, uint32_t number, uint32_t a0, uint32_t a1 = 0) {
        cpu = base;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[9] = number;
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + bios_diff_detail::RUN_CYCLES);
        psx_dispatch_call(&cpu, vector, bios_diff_detail::STOP);
        psx_scheduler_set_cycle_limit(0);
        EXPECT_FALSE(psx_scheduler_stop_requested()) << "the call did not return";
        psx_scheduler_clear_stop();
        return cpu.gpr[2];
    }
};

}  // namespace kernel_test
