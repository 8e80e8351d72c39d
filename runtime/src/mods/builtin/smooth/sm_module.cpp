// Built-in module "kw1.scene" (smooth motion): registration, activation from
// the options and the environment, the live "fades" option, the governor's
// lateness measurement and the sprite-sorting observer.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_gte.h"
#include "psx_pgxp.h"
#include "common/log.h"

extern "C" {
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
int psx_mod_register_command(const char* name, psx::ModCommandFn callback);
}

namespace sm {

// Built on first use and held through a pointer that is never deleted, so the module state
// outlives static destructors and callers may reach it before activation.
SceneModule& sc() {
    static SceneModule* s = new SceneModule();
    return *s;
}

namespace {
// Null selects the system's monotonic clock; kw1_scene_use_clock puts another source in its place.
std::atomic<uint64_t (*)()> s_clock{nullptr};
}

uint64_t now_ns() {
    if (uint64_t(*c)() = s_clock.load(std::memory_order_relaxed)) return c();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The atomic counter gives each caller its own ring slot, and the newest entries overwrite the
// oldest once kEvents have been noted.
void event(uint8_t kind, uint32_t a, uint32_t b) {
    SceneModule& s = sc();
    const uint32_t i = s.nev.fetch_add(1, std::memory_order_relaxed) % kEvents;
    s.ev[i] = SceneEvent{kind, a, b, s.presents.load(std::memory_order_relaxed)};
}

}  // namespace sm

using namespace sm;

namespace {

constexpr const char* kPlugin = "kw1.scene";
// A gap this long between two vblanks restarts the measurement in gov_vblank instead of counting
// as lateness.
constexpr uint64_t kStallNs = 200200201ull;
constexpr uint64_t kFrames120Ns = 2002002000ull;  // 120 frames of the 59.94 Hz clock

// One tracked address. An addr of 0 marks a free entry; entries are never freed, so a lookup may
// stop at the first free one.
struct SpriteRecord {
    uint32_t addr, changes;
    uint64_t seen;
    uint16_t value;
};
struct SpritePending {
    uint32_t packet;
    uint64_t key;
    uint8_t flags;
};
SpriteRecord s_spr[kSprites];
SpritePending s_spr_pend[kSpritePend];
uint32_t s_nspr_pend = 0;

// The presentation's GPU, filled in by the presentation before main.
constinit SceneGpu s_presentation_gpu{};

// An unset and an empty variable both give false and leave *first unwritten, so callers read it
// only after true.
bool env_set(const char* name, char* first) {
    const char* e = psx_env_get(name);
    if (!e || !*e) return false;
    *first = e[0];
    return true;
}

// Leaves 0 (no choice), 1 (smooth) or 2 (original) in sw.fades; with 0, smooth_fades_on asks the
// GTE instead. The environment is read last so that it wins over the option.
void read_fades() {
    SceneModule& s = sc();
    int32_t fades = 0;
    char buf[32] = {};
    if (psx_mod_current_option_value("fades", buf, sizeof buf)) {
        if (std::strcmp(buf, "smooth") == 0) fades = 1;
        else if (std::strcmp(buf, "original") == 0) fades = 2;
    }
    char c;
    if (env_set("KW1_SMOOTH_FADES", &c)) fades = c == '0' ? 2 : 1;
    s.sw.fades = fades;
}

}  // namespace

bool sm::allocate_buffers() {
    SceneModule& s = sc();
    // rec alone stands for all four buffers, because a partial failure below frees and clears them
    // together.
    if (s.rec) return true;
    s.rec = static_cast<SceneFrame*>(std::calloc(kSlots, sizeof(SceneFrame)));
    s.out_tri = static_cast<PgpuTriangle*>(std::calloc(kMaxPrims, sizeof(PgpuTriangle)));
    s.out_mat = static_cast<PgpuState*>(std::calloc(kMaxPrims, sizeof(PgpuState)));
    s.out_fix = static_cast<uint8_t*>(std::calloc(kMaxPrims, 1));
    if (s.rec && s.out_tri && s.out_mat && s.out_fix) return true;
    std::free(s.rec), std::free(s.out_tri), std::free(s.out_mat), std::free(s.out_fix);
    // Cleared pointers let a later call start over instead of taking the freed buffers for live
    // ones.
    s.rec = nullptr, s.out_tri = nullptr, s.out_mat = nullptr, s.out_fix = nullptr;
    return false;
}

namespace {

// Options come first and environment values override them. Only a value starting with 1 turns
// KW1_60FPS on, while the other two switches are off only for a leading 0.
void activate() {
    SceneModule& s = sc();
    read_fades();
    char buf[32] = {};
    int32_t on = psx_mod_current_option_value("frame_rate", buf, sizeof buf) && std::strcmp(buf, "smooth") == 0;
    char c;
    if (env_set("KW1_60FPS", &c)) on = c == '1';
    if (env_set("KW1_CLIP_BOX", &c)) s.sw.clip_box = c == '0' ? 0 : 1;
    if (env_set("KW1_SMOOTH_GOVERNOR", &c)) s.sw.gov_on = c == '0' ? 0 : 1;
    s.sw.on = on;
    s.sw.activated = 1;
    // Activation can run more than once: the flag stops a second registration, while a failed one
    // is tried again next time.
    static bool command_added = false;
    if (!command_added) command_added = psx_mod_register_command("kw1_scene", kw1_scene_command) != 0;
    if (!on) return;
    if (!allocate_buffers()) {
        PSX_I(KW1, "smooth motion: out of memory\n");
        s.sw.on = 0;
        return;
    }
    // A GPU table already set through kw1_scene_use_gpu is kept; the presentation's table only
    // fills an empty one.
    if (!s.gpu.render) s.gpu = s_presentation_gpu;
    // In-between frames are built from the projections the precision shadow
    // keeps for the vertices: the session asks for it (the player's explicit
    // corrections off still win, and "pv" then says what is missing).
    pgxp_mod_request(1, 0, 0);
    pgxp_set_projection_tracking(1);
    if (s.gpu.set_provider) s.gpu.set_provider(provider, nullptr);
    PSX_I(KW1, "smooth motion on: 60 fps in-between frames (OpenGL)\n");
    std::fflush(stdout);
}

// Only "fades" can change live; 0 reports other names as not handled. The option is read again
// rather than taken from the argument, so the environment override still holds.
int32_t option_changed(const char* name, const char*) {
    if (!name || std::strcmp(name, "fades") != 0) return 0;
    read_fades();
    return 1;
}

}  // namespace

namespace sm {

// Leaves the current time as the only sample, so lateness stays 0 until 127 more vblanks have
// arrived.
static void gov_restart_at(uint64_t now) {
    SceneModule& s = sc();
    s.gd[0] = now;
    s.gd_count = 1;
    s.gov_late.store(0);
}

// Keeps the last 128 vblank times in a ring and publishes how far 120 intervals ran over their
// nominal length. With intervals of 16,700,000 ns the span is 2,004,000,000 ns, so gov_late
// becomes 1,998,000 ns.
void gov_vblank() {
    SceneModule& s = sc();
    const uint64_t now = now_ns();
    // The exchange stands first so that a pending restart request is consumed even when the ring
    // is still empty.
    if (s.gov_restart.exchange(0) || s.gd_count == 0) return gov_restart_at(now);
    if (now - s.gd[(s.gd_count - 1) % 128] >= kStallNs) {
        s.gov.forgiven.add();
        return gov_restart_at(now);
    }
    s.gd[s.gd_count % 128] = now;
    ++s.gd_count;
    if (s.gd_count < 128) {
        s.gov_late.store(0);
        return;
    }
    uint64_t newest = 0, oldest = 0;
    // Averaging eight samples at each end damps the jitter of single vblanks; each newest sample
    // is paired with the one exactly 120 intervals before it.
    for (uint64_t i = 0; i < 8; ++i) {
        newest += s.gd[(s.gd_count - 8 + i) % 128];
        oldest += s.gd[(s.gd_count - 128 + i) % 128];
    }
    const uint64_t span = (newest - oldest) >> 3;
    // The values are unsigned, so running early has to be clamped to 0 rather than wrap to a huge
    // lateness.
    s.gov_late.store(span > kFrames120Ns ? span - kFrames120Ns : 0);
}

// Only raises a flag for the ring: gov_vblank does the restart itself, so the sample times and
// their count have a single writer.
void gov_restore() {
    SceneModule& s = sc();
    s.gov_restart.store(1);
    s.gov_late.store(0);
    s.gov.last.clear();
    s.gov.last_k = 0;
    s.gov.restores.add();
}

}  // namespace sm

namespace {

// Mixes the address with its change count, so one address yields a new key whenever its count goes
// up and the same key while it does not.
uint64_t sprite_key(uint32_t a, uint32_t c) {
    uint64_t x = uint64_t(a) + kGolden + 0x14E8D4u;
    x = (x ^ (x >> 31) ^ 0x5350u) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    uint64_t y = (uint64_t(c) + kGolden + (x << 6) + (x >> 2)) ^ x;
    y = (y ^ (y >> 31)) * 0xBF58476D1CE4E5B9ull;
    return y ^ (y >> 29);
}

}  // namespace

// Observes one sort call: it finds the address's record, decides whether the sprite goes on from
// the previous frame, and queues a key with the current packet word. Each path returns 0.
int sm::sprite_sort(CPUState* cpu) {
    SceneModule& s = sc();
    if (!s.sw.on || !s.rec || !s.sw.sprite_on) return 0;
    s.sprs[0].add();
    const uint32_t a = cpu->gpr[4];
    const uint32_t phys = a & 0x1FFFFFF0u;
    // Keeps the address inside the 2 MB of main RAM and far enough from its start for the read at
    // a - 10.
    if (phys < 0x10 || phys > 0x1FFFF0) return 0;
    SpriteRecord* r = nullptr;
    // Probes neighbouring pairs of entries for at most 512 rounds, which bounds the cost when the
    // table is crowded.
    uint32_t slot = uint32_t((uint64_t(a >> 2) * 433) % kSprites);
    for (uint32_t round = 0; round < 512 && !r; ++round, slot = (slot + 2) % kSprites)
        for (uint32_t j = 0; j < 2 && !r; ++j) {
            SpriteRecord& e = s_spr[(slot + j) % kSprites];
            if (e.addr == 0 || e.addr == a) r = &e;
        }
    if (!r || s_nspr_pend >= kSpritePend) {
        s.sprs[5].add();
        return 0;
    }
    const uint16_t v = psx_mod_read_half(a - 10);
    uint8_t flags = v == 1 ? 4 : 0;
    const bool held_before = r->addr == a && r->seen + 1 == s.seq;
    // A sprite continues when its value fell by exactly one since the previous sequence number: 5
    // then 4 keeps the key, 5 then 7 counts a change and so makes a new key. A new record always
    // counts as a change.
    if (!(held_before && r->value == uint16_t(v + 1))) {
        if (held_before && r->value == 1) flags |= 2;
        ++r->changes;
        s.sprs[1].add();
    }
    r->addr = a, r->seen = s.seq, r->value = v;
    // The key must be made after the change count is settled, or a restarted sprite would carry
    // its predecessor's key.
    s_spr_pend[s_nspr_pend++] = SpritePending{psx_mod_read_word(0x8012C8A0u), sprite_key(a, r->changes), flags};
    return 0;
}

namespace sm {

// Copies at most cap entries and leaves the queue as it was; sprites_clear empties it.
uint32_t sprites_pending(uint32_t* packet, uint64_t* key, uint8_t* flags, uint32_t cap) {
    const uint32_t n = s_nspr_pend < cap ? s_nspr_pend : cap;
    for (uint32_t i = 0; i < n; ++i)
        packet[i] = s_spr_pend[i].packet, key[i] = s_spr_pend[i].key, flags[i] = s_spr_pend[i].flags;
    return n;
}

void sprites_clear() { s_nspr_pend = 0; }

}  // namespace sm

extern "C" {

// Each step runs even after an earlier one failed; the results are gathered in ok, which is also
// handed to the two register calls at the end.
int kw1_register_scene(void) {
    using namespace PSXVantroV4;
    using ws::k_kw1_sites;
    int ok = psx_mod_register_activation_plugin(kPlugin, activate);
    ok &= psx_mod_register_option_changed_plugin(kPlugin, option_changed) != 0;
    ok &= psx_mod_register_vblank_plugin(kPlugin, gov_vblank);
    ok &= mod_register_savestate_plugin(kPlugin, gov_restore);
    const ws::Kw1SiteEntry& sort = k_kw1_sites[ws::KW1_SM_SPRITE_SORT];
    ok &= psx_mod_register_function_override("kw1.scene:sprites", sort.pc, sprite_sort, &sort.word, 1, -1) != 0;
    static const ws::Kw1Hook k_hooks[] = {{ws::KW1_SM_FRAME_END, frame_end}, {ws::KW1_SM_OT_DMA, ot_dma}};
    ok &= ws::register_kw1_hooks(kPlugin, k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    hooks_register(ok);
    subdiv_register(ok);
    return ok;
}

void kw1_scene_use_gpu(const SceneGpu* gpu) { sc().gpu = gpu ? *gpu : s_presentation_gpu; }

// Activation copies this table by value and only when no render function is set, so a later call
// does not reach a running session.
void kw1_scene_set_presentation_gpu(const SceneGpu* gpu) { s_presentation_gpu = gpu ? *gpu : SceneGpu{}; }

void kw1_scene_use_clock(uint64_t (*clock)(void)) { s_clock.store(clock, std::memory_order_relaxed); }

}  // extern "C"
