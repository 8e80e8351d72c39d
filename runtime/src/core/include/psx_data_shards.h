// Data shards: recorded results of pure guest routines, kept as "PDS1" files
// under <cache>/<game>/datashards and replayed instead of running the routine.
// Off by default. Built in runtime/src/core/data_shards.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
void ds_init(const char* cache_folder, const char* game_id);
void ds_set_enabled(int on);
int ds_is_enabled(void);
// Members without braces; returns the formatted length.
int ds_stats_json(char* buf, size_t size);
}

struct DsShardWrite {
    uint32_t addr, value, size;  // size 1, 2 or 4
};

struct DsShard {
    uint32_t key;  // identity of the routine and its inputs
    uint32_t entry_pc;
    uint32_t cycle_credit;  // guest cycles the routine took when recorded
    std::vector<DsShardWrite> writes;
};

constexpr uint32_t DS_MAX_WRITES = 65536;

// The folder ds_init made ("" before it ran).
const std::string& ds_folder();
// Encodes and decodes one shard file; decode refuses anything malformed.
std::vector<uint8_t> ds_shard_encode(const DsShard& shard);
bool ds_shard_decode(const uint8_t* data, size_t len, DsShard* out);
// Writes and reads <folder>/<key as 8 hex digits>.pds1; false on any failure.
bool ds_shard_save(const DsShard& shard);
bool ds_shard_load(uint32_t key, DsShard* out);
