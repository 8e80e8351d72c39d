// The file-layer tests' machine: the booted BIOS with empty device and file
// tables, the fake devices and kernel calls of guest/files_fakedev.s, and a
// log of every fake called.
#pragma once
#include <vector>

#include "test_rom3_util.h"

namespace files {

using namespace rom3;

constexpr uint32_t FAKE = 0x10000;  // RAM offset of the fakes (their EXE at 0x80010000)
constexpr uint32_t LOG = 0x1E0000, FEED = 0x1E8000, SINK = 0x1F0000;
constexpr uint32_t NAMES = 0x1D0000;  // device names and paths of a test
constexpr uint32_t DEVTAB = 0x5F18, FILETAB = 0x6238, ERRNO = 0x4BF0, HELD = 0x4BF4, COLUMN = 0x64F8;
constexpr uint32_t PORT = 0x1F802041;

// Ids of the fakes: device routines, then kernel calls.
enum Id : uint32_t {
    INIT = 1,
    OPEN,
    XFER,
    CLOSE,
    CTRL,
    READ,
    WRITE,
    PATH1,
    FIRST,
    NEXT,
    PATHCALL,
    PATH2,
    REMOVE,
    K_PRINT = 16,
    K_B2,
    K_3A,
    K_96,
    K_97,
    K_98,
    K_99,
    K_44,
    K_PUTC,
    K_ALLOC,
    FEED_ID = 30,
    SINK_ID = 31,
};
inline uint32_t stub(uint32_t id) { return 0x80010400u + 8 * id; }

enum : uint32_t {
    DEV_FIRST = 0x1FC03F00,
    DEV_NEXT = 0x1FC03FB0,
    DEV_PATHCALL = 0x1FC03FD4,
    FS_INIT = 0x1FC04080,
    GET_WORD = 0x1FC0414C,
    SET_WORD = 0x1FC0415C,
    DEV_LIST = 0x1FC04168,
    DEV_FIND = 0x1FC041D0,
    DEV_REMOVE = 0x1FC04270,
    FD_ENTRY = 0x1FC04304,
    BOOT_RETURN = 0x1FC04330,
    FILE_ERROR = 0x1FC04348,
    FREE_ENTRY = 0x1FC04374,
    DEV_PARSE = 0x1FC043D0,
    FD_SWEEP = 0x1FC044D0,
    FS_RESET = 0x1FC04538,
    FD_DEVFLAG = 0x1FC0459C,
    DEV_INSTALL = 0x1FC045E0,
    CONSOLE_OUT = 0x1FC04668,
    FD_OPEN = 0x1FC046C0,
    FD_SEEK = 0x1FC04790,
    FD_READ = 0x1FC04840,
    FD_WRITE = 0x1FC04974,
    FD_CLOSE = 0x1FC04AA8,
    CONSOLE_REOPEN = 0x1FC04B2C,
    CONSOLE_SETUP = 0x1FC04B84,
    FD_CONTROL = 0x1FC04C0C,
    FD_GETC = 0x1FC04CBC,
    FD_PUTC = 0x1FC04CF0,
    PUTCHAR = 0x1FC04D1C,
    GETCHAR = 0x1FC04DA0,
    GETS = 0x1FC04DCC,
    PUTS = 0x1FC04F1C,
    PRINTF = 0x1FC04F64,
    DEV_PATH2 = 0x1FC04FA4,
    DEV_PATH1 = 0x1FC050DC,
};

struct Call {
    uint32_t id, a0, a1, a2, a3;
};

// Answers and error words per id, and the bytes the feed gives.
struct World {
    uint32_t answer[32] = {};
    uint32_t error[32] = {};
    std::string feed;
};

inline void base(uint8_t* ram, const World& w) {
    static const std::vector<uint8_t> exe = bios_diff_detail::read_file(PSXV_GUEST_DIR "/files_fakedev.exe");
    ASSERT_GT(exe.size(), 0x800u) << "no files_fakedev.exe";
    std::memcpy(ram + FAKE, exe.data() + 0x800, exe.size() - 0x800);
    put_word(ram, FAKE + 0x00, 0x80000000u | LOG);
    put_word(ram, FAKE + 0x04, 0x80000000u | FEED);
    put_word(ram, FAKE + 0x08, 0x80000000u | SINK);
    for (uint32_t i = 0; i < 32; i++) {
        put_word(ram, FAKE + 0x40 + 4 * i, w.answer[i]);
        put_word(ram, FAKE + 0xC0 + 4 * i, w.error[i]);
    }
    std::memcpy(ram + FEED, w.feed.data(), w.feed.size());
    std::memset(ram + DEVTAB, 0, FILETAB - DEVTAB);
    std::memset(ram + FILETAB, 0, 16 * 44);
    for (uint32_t d = 0; d < 16; d++) put_word(ram, FILETAB + 44 * d + 0x28, d);
    put_word(ram, ERRNO, 0x77);
    put_word(ram, HELD, 0);
    put_word(ram, COLUMN, 0);
    // Kernel calls the file layer makes, to their fakes.
    const struct {
        uint32_t table, n, id;
    } calls[] = {{0x200, 0x3F, K_PRINT}, {0x200, 0xB2, K_B2},    {0x200, 0x3A, K_3A}, {0x200, 0x96, K_96},
                 {0x200, 0x97, K_97},    {0x200, 0x98, K_98},    {0x200, 0x99, K_99}, {0x200, 0x44, K_44},
                 {0x49CC, 0x3D, K_PUTC}, {0x49CC, 0x00, K_ALLOC}};
    for (const auto& c : calls) put_word(ram, c.table + 4 * c.n, stub(c.id));
}

// A device record in slot `slot` named by the text at `name` (a RAM offset),
// every routine word its fake.
inline uint32_t device(uint8_t* ram, uint32_t slot, uint32_t name, uint32_t flags = 0, uint32_t block = 0) {
    const uint32_t d = DEVTAB + 0x50 * slot;
    std::memset(ram + d, 0, 0x50);
    put_word(ram, d + 0x00, 0x80000000u | name);
    put_word(ram, d + 0x04, flags);
    put_word(ram, d + 0x08, block);
    put_word(ram, d + 0x0C, 0x1230 + slot);
    const uint32_t words[][2] = {{0x10, INIT},     {0x14, OPEN},  {0x18, XFER},  {0x1C, CLOSE}, {0x20, CTRL},
                                 {0x24, READ},     {0x28, WRITE}, {0x2C, PATH1}, {0x34, FIRST}, {0x38, NEXT},
                                 {0x3C, PATHCALL}, {0x44, PATH2}, {0x48, REMOVE}};
    for (const auto& w : words) put_word(ram, d + w[0], stub(w[1]));
    return d;
}

// Descriptor fd open on the device record at dev.
inline uint32_t open_entry(uint8_t* ram, uint32_t fd, uint32_t dev, uint32_t mode = 1, uint32_t pos = 0) {
    const uint32_t e = FILETAB + 44 * fd;
    put_word(ram, e + 0x00, mode);
    put_word(ram, e + 0x10, pos);
    put_word(ram, e + 0x14, get_word(ram, dev + 4));
    put_word(ram, e + 0x1C, dev);
    return e;
}

struct Result {
    CPUState cpu{};
    bool returned = false;
    std::vector<Call> calls;
    std::vector<bios_diff_detail::Access> io;  // accesses outside RAM, in order
    const uint8_t* ram = nullptr;
};

inline uint32_t body_of(uint32_t name_addr) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name_addr) return t.routines[i].body;
    ADD_FAILURE() << "no routine " << hex32(name_addr);
    return 0;
}

// Runs one routine natively from the fixture and the case's own state.
inline Result run(uint32_t name_addr, const World& w, const Setup& setup) {
    Result out;
    const bios_diff_detail::Run r = bios_diff_detail::run_native(body_of(name_addr), 0, [&](CPUState& c, uint8_t* ram) {
        base(ram, w);
        if (setup) setup(c, ram);
    });
    out.cpu = r.cpu;
    out.returned = r.returned;
    out.io = r.log;
    out.ram = memory_get_ram_ptr();
    for (uint32_t a = LOG; a < (get_word(out.ram, FAKE) & 0x1FFFFFu); a += 20)
        out.calls.push_back({get_word(out.ram, a), get_word(out.ram, a + 4), get_word(out.ram, a + 8),
                             get_word(out.ram, a + 12), get_word(out.ram, a + 16)});
    return out;
}

inline std::vector<uint32_t> ids(const Result& r) {
    std::vector<uint32_t> v;
    for (const Call& c : r.calls) v.push_back(c.id);
    return v;
}
inline uint32_t entry_word(const Result& r, uint32_t fd, uint32_t off) {
    return get_word(r.ram, FILETAB + 44 * fd + off);
}
inline std::string sink(const Result& r) {
    const uint32_t end = get_word(r.ram, FAKE + 8) & 0x1FFFFFu;
    return std::string(reinterpret_cast<const char*>(r.ram + SINK), end - SINK);
}

// The same state for the differential harness.
inline BiosDiffCase diff_case(const char* what, const World& w, const Setup& setup) {
    return {what, [w, setup](CPUState& c, uint8_t* ram) {
                base(ram, w);
                if (setup) setup(c, ram);
            }};
}

// Names and paths of the tests, at NAMES.
constexpr uint32_t N_CD = NAMES, N_TTY = NAMES + 0x10, N_BU = NAMES + 0x20, N_NONE = NAMES + 0x30;
constexpr uint32_t P1 = NAMES + 0x100, P2 = NAMES + 0x200;
constexpr uint32_t SP0 = STACK_TOP & 0x1FFFFFu;  // RAM offset of the caller's stack
inline void names(uint8_t* ram) {
    put(ram, N_CD, "cdrom");
    put(ram, N_TTY, "tty");
    put(ram, N_BU, "bu");
    put(ram, N_NONE, "");
}
inline uint32_t k(uint32_t off) { return KSEG0 | off; }

}  // namespace files
