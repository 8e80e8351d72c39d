// The interrupt controller's state section as the previous format's code
// wrote and read it: the controller's writer and the state loader's check
// and apply, frozen here unchanged but for its names (see cdrom_old.cpp).
#include <cstring>

#include "old_format.h"
#include "psx_irq.h"

namespace {

uint32_t w32(const uint8_t* p, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

}  // namespace

namespace old_format {

void irq_write(uint8_t* dst) {
    const uint32_t since = interrupts_get_cycles_since_vblank();
    const uint32_t w[3] = {i_stat, i_mask, since};
    std::memcpy(dst, w, sizeof w);
}

int irq_validate(const uint8_t*, uint32_t len) { return len == 12 || len == 8; }

int irq_read(const uint8_t* d, uint32_t len) {
    if (!irq_validate(d, len)) return 0;
    i_stat = w32(d, 0);
    i_mask = w32(d, 1);
    interrupts_set_cycles_since_vblank(len == 12 ? w32(d, 2) : 0);
    return 1;
}

}  // namespace old_format
