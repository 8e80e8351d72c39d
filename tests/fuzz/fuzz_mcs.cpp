// Single-save (.mcs) files into a card: the import, then every save of the
// card read back and exported again, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/cards/card_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string blank = card_image::formatted();
    std::string card = blank;
    const std::string file(reinterpret_cast<const char*>(data), size);
    if (!card_image::import_single(file, &card).empty()) return 0;
    (void)card_image::check_structure(card);
    for (const card_image::Save& s : card_image::saves(card)) {
        std::string out;
        (void)card_image::export_single(card, s.first, &out);
    }
    return 0;
}
