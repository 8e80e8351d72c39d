// Access counters for devices that answer the bus through a placeholder.
// Every device of the bus is emulated now, so none counts here; the counters
// stay for tests that check an address reaches no device at all.
#include "psx_devices.h"

extern "C" {

uint64_t psx_placeholder_access_count(int) { return 0; }

}  // extern "C"
