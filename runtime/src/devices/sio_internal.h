// State shared by the port, the controller, the card protocol, the state
// section and the diagnostics of SIO0. Private to runtime/src/devices.
#pragma once
#include <cstdint>

#include "psx_sio.h"

namespace sio {

// Status register bits.
constexpr uint16_t STAT_TX_READY = 1u << 0;
constexpr uint16_t STAT_RX_READY = 1u << 1;
constexpr uint16_t STAT_TX_DONE = 1u << 2;
constexpr uint16_t STAT_ACK = 1u << 7;
constexpr uint16_t STAT_IRQ = 1u << 9;
constexpr uint16_t STAT_RESET = STAT_TX_READY | STAT_TX_DONE;
constexpr uint16_t STAT_ANSWERED = STAT_TX_READY | STAT_RX_READY | STAT_TX_DONE;
// Control register bits.
constexpr uint16_t CTRL_TX_ENABLE = 1u << 0;
constexpr uint16_t CTRL_SELECT = 1u << 1;
constexpr uint16_t CTRL_ACK_IRQ = 1u << 4;
constexpr uint16_t CTRL_RESET = 1u << 6;
constexpr uint16_t CTRL_ACK_IRQ_ENABLE = 1u << 12;
constexpr uint16_t CTRL_PORT2 = 1u << 13;

enum Device : int32_t { DEV_NONE = 0, DEV_PAD = 1, DEV_CARD = 2 };

struct Port {
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud, sio1_mode, sio1_ctrl, sio1_baud;
    int32_t active_device, selected_slot, bus_owner, bus_byte_index;
    int32_t shift_active, shift_remaining;
    uint8_t shift_byte;
    int32_t shift_ack_irq_en;
    int32_t tx_buffered;
    uint8_t tx_buffer;
    int32_t tx_buffer_ack_irq_en;
    int32_t pending_ack, ack_remaining, pending_ack_irq_en;
    int32_t ack_visible_reads;
    int32_t timing_active;
    int32_t irq_pending, irq_countdown;
    uint8_t irq_source, irq_slot, irq_delay, irq_mc_state;
    uint32_t irq_byte_seq;
    uint32_t debug_poll_counter;
};

// One parked (or the live) card command.
struct CardCmd {
    uint32_t state;
    uint8_t cmd;  // bit 7: images replaced while in flight
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};

struct Card {
    CardCmd live;
    uint32_t slot;
    CardCmd parked[2];
    // Present hold.
    int hold_armed;
    uint32_t hold_seq;
    uint64_t hold_cycle;
};

struct Pad {
    uint8_t device_kind, analog, analog_device, supports_config, in_config, mode_locked, connected, type_req;
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t negcon[3];
    uint8_t rumble_map[6];
    uint8_t rumble_small, rumble_large;
    int8_t jogcon_last_steering;
    uint8_t jogcon_motor_command, jogcon_motor_strength;
    uint16_t guncon[3];
    int16_t mouse_motion[2];
    uint8_t mouse_buttons, mouse_pressed;
    int64_t mouse_press_cycle[2];
    PSXResolvedDigitalPad history;
    uint64_t host_type_generation;
    int32_t swapped, multitap_analog, legacy_cfg;
    // Exchange.
    int32_t state;
    uint8_t current_cmd;
    uint8_t response[34];
    uint8_t response_len, response_idx;
    int32_t active_logical;
};

struct Counters {
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done, mc_last_caller, mc_abort, mc_abort_state;
    uint16_t mc_abort_ctrl;
    uint32_t mc_max_state, tx_writes, tx_gated;
    uint16_t last_ctrl_on_tx;
    uint64_t tx_buffered, tx_dropped, promoted, promoted_card, pad_in_card_data, advance_called, advance_with_work;
};

extern Port g_port;
extern Card g_card;
extern Pad g_pad;
extern Counters g_cnt;

// The router: one finished byte to the controller or the card.
void process_byte(uint8_t byte);

// Controller.
void pad_process_byte(uint8_t byte);
void pad_reset_state(void);    // reset values of sio_init
void pad_exchange_idle(void);  // exchange back to idle, response cleared
void pad_reset_history(void);
inline void answer(uint8_t byte, bool ack) {
    g_port.rx_data = byte;
    g_port.stat |= STAT_ANSWERED;
    if (ack) g_port.stat |= STAT_ACK;
}

// Card protocol.
void mc_process_byte(uint8_t byte);
void mc_reset_all(void);                   // live and parked idle, flags 0x08
void mc_reset_interface(void);             // live and parked idle, each card keeps its flag
void mc_clear_protocol_on_deselect(void);  // flag back, protocol fields cleared
void mc_route_address(uint8_t byte);       // active_device 0 cases of the router
bool mc_live_busy(void);
int mc_card_port(void);

// Diagnostics.
extern int32_t g_byte_trace;
void diag_trace(uint8_t tx, uint8_t mc_before, uint8_t dev_before, uint8_t abort);
void diag_trace_count(void);
void diag_irq(uint32_t istat_before);
void diag_txn_open(void);
void diag_txn_byte(uint8_t sent, uint8_t answered, bool acked);
void diag_txn_close(uint8_t outcome);
void diag_txn_close_on_idle(uint32_t state_before, uint8_t answered);
bool diag_txn_is_open(void);
void diag_handoff(uint8_t kind, uint8_t byte);
void diag_handoff_arm(void);
}  // namespace sio
extern "C" void sio_set_seq_internal(uint32_t seq);  // a state load moves the sequence
namespace sio {}                                     // namespace sio
