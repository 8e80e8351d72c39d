// Replay identity: what game, disc image, BIOS, boot mode and build a run is.
#pragma once
#include <cstddef>

#include "replay_file.h"

void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path);
const char* replay_identity_boot_mode(int hle_calls, int boot_skip);
int replay_identity_current(ReplayIdentity* out, int hle_calls, int boot_skip, char* msg, size_t msg_size);
// Null or the reason.
const char* replay_identity_disc_digest(const char* path, uint8_t* kind, uint8_t digest[32]);
// 1 for a FILE line naming a quoted BINARY track (name copied), 0 another line, -1 a bad FILE line.
int cue_file_line(const char* line, size_t len, char* name, size_t name_size);
void replay_identity_line_value(const char* text, const char* key, char* out, size_t size);
// 0 refused (reason written), 1 same build, 2 accepted from another build.
int replay_identity_check(const ReplayIdentity* rec, const char* rec_product, const ReplayIdentity* player,
                          const char* player_product, char* reason, size_t reason_size);
// The build's product text a recording carries: the executable's digest,
// the generated-code hash, the BIOS file's CRC-32 (when one is named), renderer, platform.
void replay_identity_product_text(const char* bios_path, char* out, size_t size);
