// The virtual disc's per-sector cost on the drive's read path: a plan with
// 256 guarded writes and 64 overlays spread over the disc, asked for sectors
// none of them touch and for sectors they do.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mods/runtime/mod_virtual_disc.h"
#include "mods/runtime/mod_runtime_state.h"

namespace {

void plan_with_changes() {
    using namespace PSXVantroV4;
    RuntimeMods& m = mods_state();
    m.initialized = true;
    m.disc_patches_enabled = true;
    m.disc_overlay_rejected = false;
    m.resolution = ModResolution{};
    m.resolution.ok = true;
    for (uint32_t i = 0; i < 256; ++i) {
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        w.address = uint64_t(i) * 64 * 2048 + 100;
        w.expected = {0, 0, 0, 0};
        w.replace = {1, 2, 3, 4};
        m.resolution.writes.push_back(w);
    }
    for (uint32_t i = 0; i < 64; ++i) {
        ModResolution::Overlay o;
        o.target = ModPatchTarget::disc_user;
        o.offset = uint64_t(i) * 256 * 2048 + 32 * 2048;
        o.payload.assign(3 * 2048, 0x5A);
        m.resolution.overlays.push_back(o);
    }
    build_disc_index(m);
}

void BM_PatchSector(benchmark::State& state) {
    plan_with_changes();
    uint8_t sector[2048];
    // Sectors 1..63 of each stride hold nothing; sector 0 holds a write.
    const uint32_t step = state.range(0) ? 64 : 1;
    uint32_t lba = state.range(0) ? 0 : 1;
    for (auto _ : state) {
        std::memset(sector, 0, 4 + 100);
        mod_runtime_patch_disc_sector(lba, 0, sector, sizeof sector);
        benchmark::DoNotOptimize(sector);
        lba = (lba + step) % (256 * 64);
        if (!state.range(0) && lba % 64 == 0) ++lba;
    }
}
BENCHMARK(BM_PatchSector)->Arg(0)->Arg(1);

}  // namespace
