// psxv-dev mdec-decode: feeds a stream of little-endian 32-bit MDEC words
// (command words and their parameters) to the decoder the way channel 0
// delivers them and writes every word of output it gives back, as raw
// pixels, to a file. The output is read the way channel 1 reads it, in
// picture row order.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "psx_mdec.h"
#include "psxv_dev.h"
#include "platform/plat_file_stream.h"
#include "vantro_atomic_file.h"

namespace {

constexpr uint32_t MDEC_STATUS = 0x1F801824u;
constexpr uint32_t STATUS_OUT_EMPTY = 1u << 31;

int cmd_mdec_decode(const std::vector<std::string>& args) {
    if (args.size() != 2) return psxv_dev_usage_error("mdec-decode: needs STREAM and OUT");
    std::ifstream in = plat_file_ifstream(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "psxv-dev: mdec-decode: cannot read %s\n", args[0].c_str());
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4) {
        std::fprintf(stderr, "psxv-dev: mdec-decode: %s is not a whole number of 32-bit words\n", args[0].c_str());
        return 1;
    }
    psx::AtomicFileStream out_file(args[1].c_str());
    std::FILE* out = out_file.get();
    if (!out) {
        std::fprintf(stderr, "psxv-dev: mdec-decode: cannot write %s\n", args[1].c_str());
        return 1;
    }
    mdec_init();
    uint64_t out_words = 0;
    std::vector<uint32_t> buf;
    auto drain = [&] {
        while (!(mdec_read(MDEC_STATUS) & STATUS_OUT_EMPTY)) {
            buf.push_back(mdec_dma_read_word());
            ++out_words;
        }
    };
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(&bytes[i]);
        mdec_dma_write_word(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        drain();
    }
    const bool ok = std::fwrite(buf.data(), 4, buf.size(), out) == buf.size();
    if (!ok || !out_file.commit()) {
        std::fprintf(stderr, "psxv-dev: mdec-decode: cannot write %s\n", args[1].c_str());
        return 1;
    }
    std::printf("{\"words_in\":%zu,\"words_out\":%llu,\"decodes\":%u}\n", bytes.size() / 4,
                (unsigned long long)out_words, mdec_get_decode_count());
    return 0;
}

PsxvDevCommand reg("mdec-decode", "mdec-decode STREAM OUT", cmd_mdec_decode);

}  // namespace
