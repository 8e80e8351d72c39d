// PS-X EXE parsing and loading. A malformed file is refused before a single
// byte reaches guest RAM, with a message that names the field at fault.
#include "psx_exe.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/bytes.h"
#include "cpu_state.h"
#include "psx_memory.h"
#include "platform/plat_file_stream.h"

namespace {

// Eight characters with no terminating NUL, so sizeof is the exact length that memcmp compares.
constexpr char EXE_MAGIC[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr uint32_t OFF_PC = 0x10, OFF_GP = 0x14, OFF_TEXT_ADDR = 0x18, OFF_TEXT_SIZE = 0x1C;
constexpr uint32_t OFF_DATA_ADDR = 0x20, OFF_DATA_SIZE = 0x24, OFF_BSS_ADDR = 0x28, OFF_BSS_SIZE = 0x2C;
constexpr uint32_t OFF_STACK_BASE = 0x30, OFF_STACK_OFFSET = 0x34, OFF_REGION = 0x4C;
constexpr uint32_t SECTOR = 2048;
enum { R_GP = 28, R_SP = 29, R_FP = 30 };

// Returning 0 lets a caller report and fail in one statement. A null or zero-length buffer drops
// the message, and a long one is cut to fit.
int refuse(char* err, size_t len, const char* fmt, ...) {
    if (err && len) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(err, len, fmt, ap);
        va_end(ap);
    }
    return 0;
}

// A guest range [addr, addr + size) that lies inside main RAM (any of the
// three segments, no mirror wrap-around).
bool in_ram(uint32_t addr, uint32_t size) {
    if (addr >= PSX_KSEG2) return false;
    const uint32_t p = addr & PSX_SEG_MASK;
    // The first test keeps the subtraction from going below zero, and subtracting avoids the
    // overflow that p + size could have. With 0x200000 bytes of RAM and p = 0x10000, size may be
    // at most 0x1F0000.
    return p < g_psx_ram_size && size <= g_psx_ram_size - p;
}

}  // namespace

extern "C" {

// Fields gather in a local header that is copied out only after the last check, so a refused file
// leaves *out untouched. A null out just validates.
int psx_exe_parse(const uint8_t* data, size_t size, PsxExeHeader* out, char* err, size_t err_len) {
    // Must come first: the fixed-offset reads below and the later size - PSX_EXE_HEADER_BYTES rely
    // on a full header being present.
    if (!data || size < PSX_EXE_HEADER_BYTES)
        return refuse(err, err_len, "PS-X EXE header: file is %zu bytes, shorter than the %u-byte header", size,
                      PSX_EXE_HEADER_BYTES);
    if (std::memcmp(data, EXE_MAGIC, sizeof EXE_MAGIC) != 0)
        return refuse(err, err_len, "PS-X EXE magic: the file does not begin with \"PS-X EXE\"");
    PsxExeHeader h{};
    h.pc = le32(data + OFF_PC);
    h.gp = le32(data + OFF_GP);
    h.text_addr = le32(data + OFF_TEXT_ADDR);
    h.text_size = le32(data + OFF_TEXT_SIZE);
    h.data_addr = le32(data + OFF_DATA_ADDR);
    h.data_size = le32(data + OFF_DATA_SIZE);
    h.bss_addr = le32(data + OFF_BSS_ADDR);
    h.bss_size = le32(data + OFF_BSS_SIZE);
    h.stack_base = le32(data + OFF_STACK_BASE);
    h.stack_offset = le32(data + OFF_STACK_OFFSET);
    // 0x800 passes, 0x900 and 0 do not. A multiple of 2048 is also a multiple of 4, which the
    // word-by-word copy in psx_exe_load needs to stay within the text.
    if (h.text_size == 0 || h.text_size % SECTOR)
        return refuse(err, err_len, "PS-X EXE text size: 0x%X is not a whole number of 2048-byte sectors", h.text_size);
    // Only too little data is refused; bytes after the text are accepted and not loaded.
    if (h.text_size > size - PSX_EXE_HEADER_BYTES)
        return refuse(err, err_len, "PS-X EXE text size: 0x%X bytes but the file holds only 0x%zX after the header",
                      h.text_size, size - PSX_EXE_HEADER_BYTES);
    if (h.text_addr & 3) return refuse(err, err_len, "PS-X EXE text address: 0x%08X is not word-aligned", h.text_addr);
    if (!in_ram(h.text_addr, h.text_size))
        return refuse(err, err_len, "PS-X EXE text address: 0x%08X + 0x%X does not fit in the %u KiB of RAM",
                      h.text_addr, h.text_size, g_psx_ram_size / 1024);
    if (h.pc & 3) return refuse(err, err_len, "PS-X EXE initial pc: 0x%08X is not word-aligned", h.pc);
    // With a zero size the bss address is not looked at, since nothing will be cleared.
    if (h.bss_size && !in_ram(h.bss_addr, h.bss_size))
        return refuse(err, err_len, "PS-X EXE bss: 0x%08X + 0x%X does not fit in RAM", h.bss_addr, h.bss_size);
    // Leaves the last byte of region as the terminator that h{} already zeroed, and keeps the scan
    // inside the header even when no NUL is found.
    const size_t region_max = std::min<size_t>(sizeof h.region - 1, PSX_EXE_HEADER_BYTES - OFF_REGION);
    for (size_t i = 0; i < region_max && data[OFF_REGION + i]; ++i) {
        const uint8_t c = data[OFF_REGION + i];
        h.region[i] = (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    if (out) *out = h;
    return 1;
}

int psx_exe_load(const uint8_t* data, size_t size, PsxExeHeader* out, char* err, size_t err_len) {
    // A local header is used because out may be null while the copy still needs the addresses.
    // *out is written only once loading is complete.
    PsxExeHeader h;
    if (!psx_exe_parse(data, size, &h, err, err_len)) return 0;
    if (!g_psx_ram) return refuse(err, err_len, "PS-X EXE load: guest memory is not set up");
    // Through the host store path so code caches see the new text like any store.
    const uint8_t* text = data + PSX_EXE_HEADER_BYTES;
    for (uint32_t off = 0; off < h.text_size; off += 4) psx_host_write_word(h.text_addr + off, le32(text + off));
    // Bss is cleared after the text is copied, so zeros win where the two overlap. Bytes are used
    // because neither its address nor its size has been checked for alignment.
    for (uint32_t off = 0; off < h.bss_size; ++off) psx_host_write_byte(h.bss_addr + off, 0);
    if (out) *out = h;
    return 1;
}

int psx_exe_load_file(const char* path, PsxExeHeader* out, char* err, size_t err_len) {
    if (!path) return refuse(err, err_len, "PS-X EXE file: no path given");
    // Opening at the end makes tellg give the file's length; the seek back to 0 must precede the
    // read.
    std::ifstream f = plat_file_ifstream(path, std::ios::binary | std::ios::ate);
    if (!f) return refuse(err, err_len, "PS-X EXE file: cannot open %s", path);
    const std::streamoff len = f.tellg();
    // Bounds the allocation before any header field is known. A failed tellg (negative) lands here
    // too, while an empty file passes and is refused by the parser as too short.
    if (len < 0 || uint64_t(len) > PSX_EXE_HEADER_BYTES + uint64_t(PSX_RAM_8MB))
        return refuse(err, err_len, "PS-X EXE file: %s is larger than any RAM image", path);
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(buf.data()), len))
        return refuse(err, err_len, "PS-X EXE file: cannot read %s", path);
    return psx_exe_load(buf.data(), buf.size(), out, err, err_len);
}

void psx_exe_apply_registers(CPUState* cpu, const PsxExeHeader* hdr) {
    if (!cpu || !hdr) return;
    cpu->pc = hdr->pc;
    cpu->gpr[R_GP] = hdr->gp;
    // A zero stack base leaves SP and FP as the caller had them. Otherwise both get the sum:
    // 0x801FFF00 + 0xF0 gives 0x801FFFF0.
    if (hdr->stack_base) {
        cpu->gpr[R_SP] = hdr->stack_base + hdr->stack_offset;
        cpu->gpr[R_FP] = cpu->gpr[R_SP];
    }
}

}  // extern "C"
