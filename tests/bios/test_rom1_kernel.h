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
    uint32_t cls = 0, kind = 0, mode = 0;
    bool open = false, enabled = false, ready = false;
};

struct FakeKernel {
    std::vector<Call> log;
    std::map<uint32_t, Event> events;                                      // by handle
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
        psx_dispatch_set_bios_hle_hook(hook);
    }
    void remove() {
        psx_dispatch_set_bios_hle_hook(nullptr);
        current() = nullptr;
    }

    uint32_t open_count() const {
        uint32_t n = 0;
        for (const auto& e : events) n += e.second.open;
        return n;
    }
    void deliver(uint32_t cls, uint32_t kind) {
        for (auto& e : events)
            if (e.second.open && e.second.enabled && e.second.cls == cls && e.second.kind == kind)
                e.second.ready = true;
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
        log.push_back(
            {phys, fn, c->gpr[4], c->gpr[5], c->gpr[6], c->gpr[7], c->cop0[PSX_COP0_SR], psx_get_cycle_count()});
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

namespace rom1_test {

// Two memory cards behind the kernel's sector calls, and fakes of the ROM
// block 3 routines the driver waits, clears and copies with. A transfer the
// card takes ends at once; the next wait reports how it ended.
struct FakeCards {
    static constexpr uint32_t SECTORS = 1024;
    std::vector<uint8_t> card[2] = {std::vector<uint8_t>(SECTORS * 128), std::vector<uint8_t>(SECTORS * 128)};
    struct Io {
        char kind;  // 'r', 'w', 'c' (closing request)
        uint32_t channel, sector;
        bool operator==(const Io& o) const { return kind == o.kind && channel == o.channel && sector == o.sector; }
    };
    std::vector<Io> io;
    std::function<bool(const Io&)> refuse = [](const Io&) { return false; };  // the kernel says no
    std::function<uint32_t(const Io&)> fail = [](const Io&) { return 0u; };   // the card reports code 1-4
    uint32_t pending = 0;                                                     // result of the last transfer
    uint32_t search_mode = 0;                                                 // C0:1D
    uint32_t b0_50 = 0;

    static uint8_t* ram() { return memory_get_ram_ptr(); }
    static uint32_t phys(uint32_t a) { return a & 0x1FFFFFu; }
    uint8_t* sector(uint32_t channel, uint32_t s) { return &card[(channel >> 4) & 1][(s % SECTORS) * 128]; }

    // Serves phys; non-zero when it did.
    int serve(CPUState* c, uint32_t at) {
        uint32_t* r = c->gpr;
        if (at == 0xB0 && (r[9] == 0x4E || r[9] == 0x4F || r[9] == 0x4D)) {
            const Io op{r[9] == 0x4E ? 'w' : r[9] == 0x4F ? 'r' : 'c', r[4], r[9] == 0x4D ? 0u : r[5]};
            io.push_back(op);
            if (refuse(op)) {
                r[2] = 0;
                return 1;
            }
            pending = fail(op);
            // The end of a closing request: the completion handler's port
            // reset returns the port to idle.
            if (op.kind == 'c') psx_host_write_word(0x4BA4 + 4 * ((op.channel >> 4) & 1), 0);
            if (!pending && op.kind == 'w') std::memcpy(sector(op.channel, op.sector), ram() + phys(r[6]), 128);
            if (!pending && op.kind == 'r') std::memcpy(ram() + phys(r[6]), sector(op.channel, op.sector), 128);
            r[2] = 1;
            return 1;
        }
        if (at == 0xB0 && r[9] == 0x58) {  // the channel of the last transfer
            r[2] = io.empty() ? 0 : io.back().channel;
            return 1;
        }
        if (at == 0xB0 && r[9] == 0x50) {
            b0_50++;
            r[2] = 0;
            return 1;
        }
        if (at == 0xC0 && (r[9] == 0x1A || r[9] == 0x1D)) {
            r[2] = r[9] == 0x1D ? search_mode : 0;
            return 1;
        }
        switch (at) {
        case 0x1FC07578:  // result reset
            psx_host_write_word(0x4C00, 0);
            for (uint32_t a = 0xAE9C; a <= 0xAEA8; a += 4) psx_host_write_word(a, 0);
            r[2] = 0;
            return 1;
        case 0x1FC07604:  // wait: 1 done, 0 failure
            r[2] = pending ? 0 : 1;
            pending = 0;
            return 1;
        case 0x1FC0767C:  // wait: 0 done, else the result word's number
            r[2] = pending;
            pending = 0;
            return 1;
        case 0x1FC06084:  // zero fill
            if (r[4] && int32_t(r[5]) > 0) std::memset(ram() + phys(r[4]), 0, r[5]);
            r[2] = r[4] && int32_t(r[5]) > 0 ? r[4] : 0;
            return 1;
        case 0x1FC085D8:  // byte copy
            std::memmove(ram() + phys(r[4]), ram() + phys(r[5]), r[6]);
            r[2] = r[4];
            r[3] = r[6];
            r[4] = r[5] + r[6];
            return 1;
        case 0x1FC066B0: {  // context save
            const int regs[12] = {31, 29, 30, 16, 17, 18, 19, 20, 21, 22, 23, 28};
            for (int i = 0; i < 12; i++) psx_host_write_word(r[4] + 4 * i, r[regs[i]]);
            r[2] = 0;
            return 1;
        }
        case 0x1FC066EC: {  // context resume: the save returns again with a1
            const int regs[12] = {31, 29, 30, 16, 17, 18, 19, 20, 21, 22, 23, 28};
            const uint32_t buf = r[4], v = r[5];
            for (int i = 0; i < 12; i++) r[regs[i]] = psx_read_word(buf + 4 * i);
            r[2] = v;
            return 1;
        }
        }
        return 0;
    }
};

}  // namespace rom1_test
