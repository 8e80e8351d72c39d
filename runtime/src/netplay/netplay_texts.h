// Pure rules and texts of a netplay session, whatever engine carries it: the
// BIOS and boot-mode agreement, the player texts for exit reasons and start
// failures, LAN announcement checks, the transport decision and the seat map
// of an ICE hub. Every buffer written is left NUL-terminated.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct NetplayBiosOffer {
    int32_t present;
    int32_t has_diraruvo;
    int32_t has_dump;
    int32_t prefers_diraruvo;
    uint32_t dump_crc;
    int32_t insists_on_dump;
};

struct NetplayBiosVerdict {
    int32_t verdict;  // 0 boot DiraRUVO, 1 boot the common dump, 2 refused
    uint32_t dump_crc;
    int32_t first_index;
    int32_t second_index;
};

struct NetplayBootMode {
    int32_t flags[3];
};

NetplayBiosVerdict netplay_bios_settle(const NetplayBiosOffer* offers, int32_t count);
const char* netplay_bios_token(int32_t verdict);
void netplay_bios_format_crc(uint32_t crc, char* buf, size_t size);
uint32_t netplay_bios_parse_crc(const char* text);
void netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers, int32_t count,
                                   char* buf, size_t size);

int netplay_boot_mode_settle(const NetplayBootMode* host, NetplayBootMode* local);
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t grace_ms);

const char* netplay_exit_reason_text(const char* reason);
void netplay_start_failure_text(int code, int built_with_netplay, const char* bind, const char* peer, int stage,
                                int sys_error, const char* sys_message, char* buf, size_t size);
int bind_error_kind(int error);

void netplay_lan_join_version(const char* text, char* buf, size_t size);
void netplay_lan_join_game(const char* text, char* buf, size_t size);
int netplay_lan_version_ok(const char* a, const char* b);
int netplay_lan_game_ok(const char* a, const char* b);

int psx_transport_decide(int transport, int force_turn, int direct, int route_a, int route_b, int fallback,
                         int ice_usable);
int psx_ice_hub_map_seats(const int32_t* ids, int use_ids, int32_t slot_count, int offset, const int32_t* seats,
                          int32_t seat_count, int32_t* out_slots, int32_t* out_error);
const char* psx_ice_hub_map_error_text(int32_t code);

}  // extern "C"
