// What the devices tell a diagnostics recorder: CD-ROM commands, reads and
// interrupts, the serial port's acknowledges, memory-card reads and data
// hand-offs, a turn for the debug server while the guest spins on the
// serial port, and the GPU's timeline entries (psx_gpu_timeline.h). The recorder (built in runtime/src/debug) fills the slots it
// serves; an empty slot costs one test. Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

enum PsxDeviceEvent : int {
    PSX_DEVICE_CD_COMMAND,        // value: the command code
    PSX_DEVICE_CD_READ_DUE,       // a read starts; value: cycles to its first sector
    PSX_DEVICE_CD_IRQ_SET,        // value: the interrupt code the drive now shows
    PSX_DEVICE_CD_IRQ_PRESENTED,  // the drive's interrupt reached the controller
    PSX_DEVICE_SIO_ACK_DUE,       // value: cycles to the acknowledge
    PSX_DEVICE_SIO_IRQ,           // value: 0 from an acknowledge, 1 from the countdown
};

struct PsxDeviceObserver {
    void (*event)(int event, uint32_t value);
    void (*server_turn)(void);
    void (*card_read)(int port, uint8_t command, uint16_t sector, uint8_t checksum, int32_t data_index,
                      const uint8_t* data);
    void (*card_data_arm)(uint8_t byte, uint32_t card_state, int32_t data_index, int port);
    void (*gpu_timeline)(int kind, int a, int b);
};
extern PsxDeviceObserver g_psx_device_observer;
// Takes the recorder's slots in place of the ones before.
void psx_device_observer_set(const PsxDeviceObserver* observer);

}  // extern "C"

inline void psx_device_note(PsxDeviceEvent event, uint32_t value = 0) {
    if (g_psx_device_observer.event) g_psx_device_observer.event(event, value);
}
inline void psx_device_server_turn() {
    if (g_psx_device_observer.server_turn) g_psx_device_observer.server_turn();
}
inline void psx_device_card_read(int port, uint8_t command, uint16_t sector, uint8_t checksum, int32_t data_index,
                                 const uint8_t* data) {
    if (g_psx_device_observer.card_read)
        g_psx_device_observer.card_read(port, command, sector, checksum, data_index, data);
}
inline void psx_device_gpu_timeline(int kind, int a, int b) {
    if (g_psx_device_observer.gpu_timeline) g_psx_device_observer.gpu_timeline(kind, a, b);
}
inline void psx_device_card_data_arm(uint8_t byte, uint32_t card_state, int32_t data_index, int port) {
    if (g_psx_device_observer.card_data_arm) g_psx_device_observer.card_data_arm(byte, card_state, data_index, port);
}
