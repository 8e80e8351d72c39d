// Helpers of the ROM block 3 and 4 tests: routine addresses, RAM set-up and a
// native call of one routine from the booted machine.
#pragma once
#include <cstring>
#include <string>

#include "bios_diff.h"

namespace rom3 {

using bios_diff_detail::Setup;

// Or-ing this onto a RAM offset gives the address guest code uses: KSEG0 | BUF_A is 0x80100000.
constexpr uint32_t KSEG0 = 0x80000000u;
// Plain RAM offsets, 0x400 bytes apart, so a text in BUF_A reaches BUF_B once it has 1024 bytes or
// more, counting its ending zero.
constexpr uint32_t BUF_A = 0x100000u, BUF_B = 0x100400u;
constexpr uint32_t STACK_TOP = bios_diff_detail::STACK;
// MIPS register numbers, used as indices into CPUState::gpr.
enum Reg { V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1 = 9, S0 = 16, SP = 29, RA = 31 };

// These are physical addresses. call() compares them for equality with the table's name_addr, so
// the 0xBFC0xxxx form of the same routine would not be found.
enum : uint32_t {
    TOUPPER = 0x1FC05858,
    TOLOWER = 0x1FC05878,
    MEMCHR = 0x1FC05894,
    STRCAT = 0x1FC058C8,
    STRCPY = 0x1FC0590C,
    STRNCPY = 0x1FC05930,
    STRCHR = 0x1FC0596C,
    STRRCHR = 0x1FC0599C,
    STRLEN = 0x1FC059CC,
    STRNCAT = 0x1FC059F4,
    STRCMP = 0x1FC05A44,
    STRNCMP = 0x1FC05A68,
    STRSTR = 0x1FC05AA4,
    COPY16 = 0x1FC05AFC,
    CALL_VECTORS = 0x1FC05B24,
    EXC_VECTOR = 0x1FC05B64,
    JMPBUF_DEFAULT = 0x1FC05B74,
    JMPBUF_SET = 0x1FC05B88,
    FCB_CLEAR = 0x1FC05B94,
    GET_B_TABLE = 0x1FC05BB0,
    GET_C_TABLE = 0x1FC05BD8,
    ATOI = 0x1FC05C00,
    ATOL = 0x1FC05C0C,
    PATCH_A_TABLE = 0x1FC05C14,
    INSTALL_KERNEL = 0x1FC05E10,
    RESTORE_A_TABLE = 0x1FC05E54,
    DIGIT = 0x1FC05E74,
    ABS = 0x1FC05EC4,
    ATOI_PTR = 0x1FC05ED4,
    STRPBRK = 0x1FC05F08,
    SPAN_IN = 0x1FC05F48,
    SPAN_OUT = 0x1FC05FA8,
    STRTOK = 0x1FC06008,
    BCOPY = 0x1FC0604C,
    BZERO = 0x1FC06084,
    BCMP = 0x1FC060C4,
    RAND = 0x1FC060E4,
    SRAND = 0x1FC06110,
    REPEAT = 0x1FC0611C,
    BSEARCH = 0x1FC06180,
    SYSINFO = 0x1FC06220,
    MEMCPY = 0x1FC085D8,
    MEMMOVE = 0x1FC08604,
    MEMCMP = 0x1FC08674,
    MEMSET = 0x1FC086C4,
    STRTOL = 0x1FC086E8,
};

inline std::string hex32(uint32_t v) { return bios_diff_detail::hex(v); }

// Writes size() + 1 bytes, the last one a zero. The offset is not masked, so pass 0x100000 and not
// 0x80100000.
inline void put(uint8_t* ram, uint32_t at, const std::string& bytes) {
    std::memcpy(ram + at, bytes.data(), bytes.size());
    ram[at + bytes.size()] = 0;
}
// memcpy permits unaligned offsets; the word is stored in the host's byte order.
inline void put_word(uint8_t* ram, uint32_t at, uint32_t v) { std::memcpy(ram + at, &v, 4); }
inline uint32_t get_word(const uint8_t* ram, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, ram + at, 4);
    return v;
}

// Runs one routine natively from the booted machine plus the setup and
// expects it to return; RAM stays as the routine left it.
inline CPUState call(uint32_t name_addr, const Setup& setup) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    // Stays 0 when no table entry matches, which the check below reports.
    uint32_t body = 0;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name_addr) body = t.routines[i].body;
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value; the
    // run therefore goes ahead even after a failed lookup.
    EXPECT_NE(body, 0u) << "no routine " << hex32(name_addr);
    const bios_diff_detail::Run r = bios_diff_detail::run_native(body, 0, setup);
    EXPECT_TRUE(r.returned) << hex32(name_addr) << " did not return";
    return r.cpu;
}

}  // namespace rom3
