// Running one shell routine natively from the booted machine, for the
// shell's behaviour tests: the routine is named by its RAM address.
#pragma once
#include "bios_diff.h"

namespace shell_test {

constexpr uint32_t rom_name(uint32_t ram) { return ram - 0x80030000u + 0x1FC0A500u; }

inline uint32_t rd32(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFFu), 4);
    return v;
}
inline void wr32(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFFu), &v, 4); }

// The cosine table as the shell's recurrence builds it.
inline std::vector<uint32_t> cos_table() {
    std::vector<uint32_t> t(512);
    t[0] = 0x01000000u;
    t[1] = 0x00FFFFB1u;
    for (int k = 1; k < 510; k++) {
        const uint64_t p = uint64_t(int64_t(int32_t(t[k])) * int64_t(int32_t(0x00FFFFB1)));
        t[k + 1] = uint32_t(p >> 23) - t[k - 1];
    }
    t[511] = 0;
    return t;
}
inline void put_cos_table(uint8_t* ram) {
    const std::vector<uint32_t> t = cos_table();
    for (int i = 0; i < 512; i++) wr32(ram, 0x80044598u + 4 * i, t[i]);
}

struct Result {
    CPUState cpu;
    std::vector<uint8_t> ram;  // RAM after the run
    std::vector<bios_diff_detail::Access> log;
    bool returned;
};

// A native run from pc on the booted machine plus setup. The RAM is copied
// out before the next run.
inline Result run_at(uint32_t pc, const bios_diff_detail::Setup& setup) {
    bios_diff_detail::Run r = bios_diff_detail::run_native(pc, 0, setup);
    Result out{r.cpu, {}, std::move(r.log), r.returned};
    out.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    return out;
}

// Runs the routine at RAM address ram_addr natively.
inline Result call(uint32_t ram_addr, const bios_diff_detail::Setup& setup) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    const uint32_t name = rom_name(ram_addr);
    uint32_t body = 0;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name) body = t.routines[i].body;
    EXPECT_NE(body, 0u) << "no shell routine at " << bios_diff_detail::hex(ram_addr);
    return run_at(body ? body : ram_addr, setup);
}

// The values a run wrote to addr, in order, and how often it read addr
// (outside RAM; KSEG aliases count as one).
inline std::vector<uint32_t> writes_to(const Result& r, uint32_t addr) {
    std::vector<uint32_t> out;
    for (const auto& a : r.log)
        if (a.kind == 'w' && (a.addr & 0x1FFFFFFFu) == addr) out.push_back(a.value);
    return out;
}
inline size_t reads_of(const Result& r, uint32_t addr) {
    size_t n = 0;
    for (const auto& a : r.log) n += a.kind == 'r' && (a.addr & 0x1FFFFFFFu) == addr;
    return n;
}

}  // namespace shell_test
