// A fake of the kernel calls ROM block 1 makes, answered from the dispatch
// hook: events (open, close, enable, test, deliver), scripted results for
// any other call, and a stop at a chosen routine.
#pragma once
#include <deque>
#include <map>
#include <vector>

#include "bios_diff.h"

namespace rom1_test {

inline const PsxBiosRoutineInfo* routine(uint32_t name) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name) return &t.routines[i];
    return nullptr;
}

// A routine's block starts (entry, then its resume points) and charges, as
// the translation made them; an empty charge list is not compared.
struct Layout {
    uint32_t name;
    std::vector<uint32_t> starts, charges;
};
inline void expect_layout(const Layout& w) {
    const PsxBiosRoutineInfo* r = routine(w.name);
    ASSERT_NE(r, nullptr) << std::hex << w.name;
    EXPECT_EQ(std::vector<uint32_t>(r->block_starts, r->block_starts + r->block_count), w.starts) << std::hex << w.name;
    if (!w.charges.empty())
        EXPECT_EQ(std::vector<uint32_t>(r->block_charges, r->block_charges + r->block_count), w.charges)
            << std::hex << w.name;
}

struct Call {
    uint32_t vec, fn, a0, a1, a2, a3;
    uint32_t sr = 0;
    uint64_t cycles = 0;
    bool operator==(const Call& o) const {
        return vec == o.vec && fn == o.fn && a0 == o.a0 && a1 == o.a1 && a2 == o.a2 && a3 == o.a3;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << std::hex << c.vec << ":" << c.fn << "(" << c.a0 << ", " << c.a1 << ", " << c.a2 << ", " << c.a3 << ")";
}

struct Event {
    uint32_t cls = 0, spec = 0, mode = 0;
    bool open = false, enabled = false, ready = false;
};

struct FakeKernel {
    std::vector<Call> log;
    std::map<uint32_t, Event> events;  // by handle
    std::map<std::pair<uint32_t, uint32_t>, std::deque<uint32_t>> answer;  // the last answer repeats
    uint32_t stop_at = 0;
    bool stopped = false;
    uint64_t stop_cycles = 0;
    // Any other routine or call: returns non-zero when it served it.
    std::function<int(CPUState*, uint32_t)> extra;

    static FakeKernel*& current() {
        static FakeKernel* k = nullptr;
        return k;
    }
    static int hook(CPUState* c, uint32_t phys) { return current()->serve(c, phys); }
    void install() {
        current() = this;
        g_psx_bios_hle_hook = hook;
    }
    void remove() {
        g_psx_bios_hle_hook = nullptr;
        current() = nullptr;
    }

    uint32_t open_count() const {
        uint32_t n = 0;
        for (const auto& e : events) n += e.second.open;
        return n;
    }
    void deliver(uint32_t cls, uint32_t spec) {
        for (auto& e : events)
            if (e.second.open && e.second.enabled && e.second.cls == cls && e.second.spec == spec) e.second.ready = true;
    }
    bool test(uint32_t handle) {
        auto it = events.find(handle);
        if (it == events.end() || !it->second.ready) return false;
        it->second.ready = false;
        return true;
    }

    int serve(CPUState* c, uint32_t phys) {
        if (stop_at && phys == stop_at) {
            stopped = true;
            stop_cycles = psx_get_cycle_count();
            psx_scheduler_request_stop(PSX_STOP_REQUESTED);
            return 1;
        }
        if (extra && extra(c, phys)) return 1;
        if (phys != 0xA0 && phys != 0xB0 && phys != 0xC0) return 0;
        const uint32_t fn = c->gpr[9];
        log.push_back({phys, fn, c->gpr[4], c->gpr[5], c->gpr[6], c->gpr[7], c->cop0[PSX_COP0_SR], psx_get_cycle_count()});
        uint32_t v = 0;
        auto scripted = answer.find({phys, fn});
        if (scripted != answer.end() && !scripted->second.empty()) {
            v = scripted->second.front();
            if (scripted->second.size() > 1) scripted->second.pop_front();
        } else if (phys == 0xB0 && fn == 0x08) {
            uint32_t slot = 0;
            while (events.count(0xF1000000u + slot) && events[0xF1000000u + slot].open) slot++;
            events[0xF1000000u + slot] = {c->gpr[4], c->gpr[5], c->gpr[6], true, false, false};
            v = 0xF1000000u + slot;
        } else if (phys == 0xB0 && (fn == 0x09 || fn == 0x0C)) {
            auto it = events.find(c->gpr[4]);
            if (it != events.end()) (fn == 0x09 ? it->second.open : it->second.enabled) = fn == 0x0C;
            v = 1;
        } else if (phys == 0xB0 && fn == 0x0B) {
            v = test(c->gpr[4]);
        } else if (phys == 0xA0 && fn == 0x95) {
            v = 1;
        }
        c->gpr[2] = v;
        return 1;
    }
};

}  // namespace rom1_test
