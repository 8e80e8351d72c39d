// The one place the devices reach a diagnostics recorder: the observer's
// slots, empty until the recorder registers.
#include "psx_device_observer.h"

extern "C" {

PsxDeviceObserver g_psx_device_observer = {};

void psx_device_observer_set(const PsxDeviceObserver* observer) {
    g_psx_device_observer = observer ? *observer : PsxDeviceObserver{};
}

}  // extern "C"
