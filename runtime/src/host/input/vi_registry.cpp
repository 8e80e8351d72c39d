// The input device registry of the input core.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/input/vi_haptics.h"

// Keeps each player's bindings, the latest snapshot of devices and keys, and which device each
// player holds. vi_update replaces the snapshot and lets reconnect pair players with devices by
// identity; sampling, rest tests and capture then read that snapshot, so they are as fresh as the
// last update. vi_assign and vi_configure build a proposed copy of all players' settings and
// commit it after the optional check agrees, while vi_restore validates and replaces the whole set
// without that check.
struct vi_registry {
    uint32_t players, buttons;
    ViCommitCheck check;
    void* user;
    vi_player_config cfg[VI_MAX_PLAYERS];
    ViDeviceState dev[VI_MAX_DEVICES];
    uint32_t dev_count;
    int32_t bound_id[VI_MAX_PLAYERS];
    uint32_t bound[VI_MAX_PLAYERS];
    uint8_t keys[512];
    uint8_t capture[VI_MAX_PLAYERS];
    uint8_t blocked;
};

namespace {

constexpr uint32_t KIND_KEYBOARD = 1, KIND_GAMEPAD = 2;
// The gap between the limits matters for capture: a stick must first come back within 7999, then
// be pushed past 20000, about 61 percent of its travel, to count.
constexpr int32_t REST_LIMIT = 7999, CAPTURE_AXIS = 20000;

// Tells whether a fixed array holds a zero byte, which strcmp and strlen need to stay inside it.
template <size_t N>
bool terminated(const char (&s)[N]) {
    return std::memchr(s, 0, N) != nullptr;
}

// Cuts the text to fit and zeroes the rest of the array, so no bytes of an older, longer text
// remain. src must be terminated.
template <size_t N>
void copy_text(char (&dst)[N], const char* src, size_t max) {
    const size_t n = std::min(std::strlen(src), std::min(max, N - 1));
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// The pointer leads into the snapshot, so do not keep it across vi_update.
const ViDeviceState* find(const vi_registry* r, int32_t id) {
    for (uint32_t i = 0; i < r->dev_count; ++i)
        if (r->dev[i].id == id) return &r->dev[i];
    return nullptr;
}

// Checks just the buttons in use, the same ones vi_sample reads. Key codes must stay below 512
// because they index the key array, and the refused pad ranges are ones vi_binding_held has no
// meaning for.
bool valid(const vi_registry* r, const vi_player_config& c) {
    if (c.kind > 3 || c.dead_zone > 100 || !terminated(c.identity) || !terminated(c.path) || !terminated(c.label))
        return false;
    for (uint32_t b = 0; b < r->buttons; ++b) {
        if (c.key_codes[b] > 511) return false;
        const uint32_t g = c.pad_codes[b];
        if ((g >= 33 && g <= 99) || (g >= 112 && g <= 999)) return false;
    }
    return true;
}

void unbind(vi_registry* r, uint32_t p) {
    r->bound[p] = 0;
    r->bound_id[p] = 0;
}

void bind(vi_registry* r, uint32_t p, const ViDeviceState& d) {
    r->bound[p] = 1;
    r->bound_id[p] = d.id;
    if (!r->cfg[p].custom_label) copy_text(r->cfg[p].label, d.name[0] ? d.name : "Gamepad", 63);
}

bool bound_elsewhere(const vi_registry* r, uint32_t p, int32_t id) {
    for (uint32_t q = 0; q < r->players; ++q)
        if (q != p && r->bound[q] && r->bound_id[q] == id) return true;
    return false;
}

// Goes through the players in order, so when two want the same identity and one such pad is
// present, the lower player gets it.
void reconnect(vi_registry* r) {
    for (uint32_t p = 0; p < r->players; ++p) {
        vi_player_config& c = r->cfg[p];
        if (!(c.kind & KIND_GAMEPAD)) {
            unbind(r, p);
            continue;
        }
        if (r->bound[p]) {
            const ViDeviceState* d = find(r, r->bound_id[p]);
            // A stored path decides when there is one, which tells two pads of the same identity
            // apart.
            const bool same =
                d && (c.path[0] ? std::strcmp(c.path, d->path) == 0 : std::strcmp(c.identity, d->identity) == 0);
            if (same) continue;
        }
        unbind(r, p);
        // Losing the binding also cancels a running capture.
        r->capture[p] = 0;
        if (!c.identity[0]) continue;
        const ViDeviceState* only = nullptr;
        int n = 0;
        for (uint32_t i = 0; i < r->dev_count; ++i)
            if (!bound_elsewhere(r, p, r->dev[i].id) && std::strcmp(r->dev[i].identity, c.identity) == 0) {
                only = &r->dev[i];
                ++n;
            }
        // Binds on a single candidate. With two free pads of the same identity the choice would be
        // a guess, so the player stays unbound until vi_assign picks one.
        if (n == 1) bind(r, p, *only);
    }
}

int code_held(const ViDeviceState* d, uint32_t code, int32_t threshold) { return vi_binding_held(d, code, threshold); }

}  // namespace

extern "C" {

vi_registry* vi_create(uint32_t players, uint32_t buttons, ViCommitCheck check, void* user) {
    if (players < 1 || players > VI_MAX_PLAYERS || buttons < 1 || buttons > VI_MAX_BUTTONS) return nullptr;
    vi_registry* r = new (std::nothrow) vi_registry{};
    if (!r) return nullptr;
    r->players = players;
    r->buttons = buttons;
    r->check = check;
    r->user = user;
    // The default of 25 percent becomes a threshold of 8191 in vi_sample.
    for (auto& c : r->cfg) c.dead_zone = 25;
    return r;
}

void vi_destroy(vi_registry* r) { delete r; }

void vi_update(vi_registry* r, const ViDeviceState* devices, uint32_t count, const uint8_t* keys, uint32_t len) {
    if (!r) return;
    r->dev_count = 0;
    for (uint32_t i = 0; devices && i < count && r->dev_count < VI_MAX_DEVICES; ++i) {
        const ViDeviceState& d = devices[i];
        // Entries with unterminated text are dropped, and for a repeated id the first entry wins.
        if (!terminated(d.name) || !terminated(d.identity) || !terminated(d.path) || find(r, d.id)) continue;
        r->dev[r->dev_count++] = d;
    }
    // Clearing first means that keys beyond a short array, or all keys when it is null, read as
    // released.
    std::memset(r->keys, 0, sizeof r->keys);
    if (keys) std::memcpy(r->keys, keys, std::min<uint32_t>(len, 512));
    reconnect(r);
}

uint32_t vi_devices(const vi_registry* r, ViDeviceState* out, uint32_t capacity) {
    if (!r || !out) return 0;
    const uint32_t n = std::min(capacity, r->dev_count);
    std::memcpy(out, r->dev, n * sizeof(ViDeviceState));
    return n;
}

// Devices with the same name are numbered in snapshot order, so two called Pad become "Pad (1)"
// and "Pad (2)"; a unique name has no number. On failure a usable buffer holds an empty string.
int vi_device_label(const vi_registry* r, int32_t id, char* buf, uint32_t size) {
    if (buf && size) buf[0] = 0;
    if (!r || !buf || !size) return 0;
    const ViDeviceState* d = find(r, id);
    if (!d) return 0;
    const char* name = d->name[0] ? d->name : "Gamepad";
    uint32_t same = 0, pos = 0;
    for (uint32_t i = 0; i < r->dev_count; ++i) {
        const char* n = r->dev[i].name[0] ? r->dev[i].name : "Gamepad";
        if (std::strcmp(n, name) != 0) continue;
        ++same;
        if (&r->dev[i] == d) pos = same;
    }
    if (same > 1) std::snprintf(buf, size, "%s (%u)", name, pos);
    else std::snprintf(buf, size, "%s", name);
    return 1;
}

// Kinds 0 and 1 ignore the id; kinds 2 and 3 need a device from the current snapshot. On a return
// of 0 nothing has changed.
int vi_assign(vi_registry* r, uint32_t player, uint32_t kind, int32_t id) {
    if (!r || player >= r->players || kind > 3) return 0;
    vi_player_config copy[VI_MAX_PLAYERS];
    std::memcpy(copy, r->cfg, sizeof copy);
    vi_player_config& c = copy[player];
    const ViDeviceState* d = nullptr;
    if (kind < 2) {
        c.kind = kind;
        c.label[0] = c.identity[0] = c.path[0] = 0;
    } else {
        d = find(r, id);
        if (!d) return 0;
        // A device serves one player, so its former holder loses the gamepad bit but keeps the
        // keyboard: kind 3 becomes 1.
        for (uint32_t q = 0; q < r->players; ++q)
            if (q != player && r->bound[q] && r->bound_id[q] == id) {
                copy[q].kind &= ~KIND_GAMEPAD;
                copy[q].label[0] = copy[q].identity[0] = copy[q].path[0] = 0;
            }
        // Compared before the path is overwritten. Choosing the same device again keeps the
        // player's own label.
        const bool same_path = std::strcmp(c.path, d->path) == 0;
        c.kind = kind;
        copy_text(c.identity, d->identity, 39);
        copy_text(c.path, d->path, 127);
        if (!same_path) {
            copy_text(c.label, d->name[0] ? d->name : "Gamepad", 63);
            c.custom_label = 0;
        }
    }
    if (r->check && !r->check(r->user, copy, r->players)) return 0;
    std::memcpy(r->cfg, copy, sizeof copy);
    for (uint32_t q = 0; q < r->players; ++q)
        if (!(r->cfg[q].kind & KIND_GAMEPAD)) unbind(r, q);
    // Bound directly instead of through reconnect, which would refuse to choose between pads of
    // the same identity.
    if (d) {
        r->bound[player] = 1;
        r->bound_id[player] = d->id;
    }
    r->capture[player] = 0;
    return 1;
}

int vi_configure(vi_registry* r, uint32_t player, const vi_player_config* cfg) {
    if (!r || !cfg || player >= r->players || !valid(r, *cfg)) return 0;
    vi_player_config copy[VI_MAX_PLAYERS];
    std::memcpy(copy, r->cfg, sizeof copy);
    // Must be read before the new settings replace the old ones; a new identity drops the current
    // device so that reconnect looks for a match.
    const bool identity_changed = std::strcmp(copy[player].identity, cfg->identity) != 0;
    copy[player] = *cfg;
    if (r->check && !r->check(r->user, copy, r->players)) return 0;
    std::memcpy(r->cfg, copy, sizeof copy);
    if (identity_changed || !(cfg->kind & KIND_GAMEPAD)) unbind(r, player);
    r->capture[player] = 0;
    reconnect(r);
    return 1;
}

int vi_get_player(const vi_registry* r, uint32_t player, vi_player_config* out) {
    if (!r || !out || player >= r->players) return 0;
    *out = r->cfg[player];
    return 1;
}

int vi_restore(vi_registry* r, const vi_player_config* cfgs, uint32_t count) {
    if (!r || !cfgs || count != r->players) return 0;
    // All entries are validated before the first one is stored, so a bad entry leaves the registry
    // as it was.
    for (uint32_t p = 0; p < count; ++p)
        if (!valid(r, cfgs[p])) return 0;
    std::memcpy(r->cfg, cfgs, count * sizeof(vi_player_config));
    for (uint32_t p = 0; p < r->players; ++p) {
        unbind(r, p);
        r->capture[p] = 0;
    }
    reconnect(r);
    return 1;
}

// A player with the keyboard bit counts as connected even when the gamepad is absent.
int vi_connected(const vi_registry* r, uint32_t player) {
    if (!r || player >= r->players) return 0;
    return (r->cfg[player].kind & KIND_KEYBOARD) || ((r->cfg[player].kind & KIND_GAMEPAD) && r->bound[player]);
}

// The gamepad's label takes precedence over the keyboard and stays while the pad is away. The
// result may point into the registry, so copy it if it must outlive a change or vi_destroy.
const char* vi_player_label(const vi_registry* r, uint32_t player) {
    if (!r || player >= r->players) return "None";
    const vi_player_config& c = r->cfg[player];
    if (c.kind & KIND_GAMEPAD) return c.label[0] ? c.label : r->bound[player] ? "Gamepad" : "Disconnected gamepad";
    return (c.kind & KIND_KEYBOARD) ? "Keyboard" : "None";
}

uint32_t vi_sample(const vi_registry* r, uint32_t player) {
    if (!r || player >= r->players || r->blocked) return 0;
    const vi_player_config& c = r->cfg[player];
    const ViDeviceState* d = r->bound[player] ? find(r, r->bound_id[player]) : nullptr;
    const int32_t threshold = int32_t(c.dead_zone * 32767 / 100);
    uint32_t mask = 0;
    for (uint32_t b = 0; b < r->buttons; ++b) {
        // Code 0 means unbound, so it must not be looked up in the key array.
        const bool key = (c.kind & KIND_KEYBOARD) && c.key_codes[b] && r->keys[c.key_codes[b]];
        const bool pad = (c.kind & KIND_GAMEPAD) && d && code_held(d, c.pad_codes[b], threshold);
        if (key || pad) mask |= 1u << b;
    }
    return mask;
}

// Affects vi_sample alone; rest tests and capture go on, so a menu can still rebind while gameplay
// input is held back.
void vi_gameplay_blocked(vi_registry* r, int flag) {
    if (r) r->blocked = flag ? 1 : 0;
}

// A player without a present device counts as at rest.
int vi_at_rest(const vi_registry* r, uint32_t player) {
    if (!r || player >= r->players || !r->bound[player]) return 1;
    const ViDeviceState* d = find(r, r->bound_id[player]);
    if (!d) return 1;
    if (d->buttons) return 0;
    for (int16_t a : d->axes)
        if (a < -REST_LIMIT || a > REST_LIMIT) return 0;
    return 1;
}

int vi_capture_begin(vi_registry* r, uint32_t player) {
    if (!r || player >= r->players) return 0;
    r->capture[player] = 1;
    return 1;
}

// Call once per update until it returns a code; 0 means nothing yet. State 1 waits for the pad to
// come to rest, so the press that opened the capture is not taken as the answer, and state 2
// accepts input.
uint32_t vi_capture_poll(vi_registry* r, uint32_t player) {
    if (!r || player >= r->players) return 0;
    if (r->capture[player] == 1) {
        if (vi_at_rest(r, player)) r->capture[player] = 2;
        return 0;
    }
    if (r->capture[player] != 2) return 0;
    const ViDeviceState* d = r->bound[player] ? find(r, r->bound_id[player]) : nullptr;
    if (!d) return 0;
    // Buttons go before axes, and the lowest one wins if several are down.
    for (uint32_t b = 0; b < 32; ++b)
        if (d->buttons & (1u << b)) {
            r->capture[player] = 0;
            return b + 1;
        }
    for (uint32_t a = 0; a < 6; ++a)
        if (d->axes[a] > CAPTURE_AXIS || d->axes[a] < -CAPTURE_AXIS) {
            r->capture[player] = 0;
            // Axis 1 pushed to +25000 gives 100 + 2 + 1 = 103, the code vi_binding_held reads as
            // that same direction.
            return 100 + 2 * a + (d->axes[a] > 0 ? 1 : 0);
        }
    return 0;
}

// Maps a signed axis to 0..255 with 128 as centre. Mode 1 cuts out the dead zone but does not
// rescale, so 16384 gives 192. Other modes stretch the travel left outside it: at 25 percent,
// 20479 gives 128 + 63 = 191 and -20479 gives 64.
uint8_t vi_axis_u8(int32_t value, uint32_t dz, int mode) {
    const int32_t t = int32_t(std::min<uint32_t>(dz, 100) * 32767 / 100);
    if (mode == 1) {
        const int32_t tt = dz == 0 ? 1 : t;
        if (-tt < value && value < tt) return 128;
        return uint8_t(std::clamp(value / 256, -128, 127) + 128);
    }
    // The test for more than 99 also keeps the divisor below from being zero.
    if (std::abs(value) <= t || dz > 99) return 128;
    const int32_t d = (std::min(std::abs(value), 32767) - t) * 127 / (32767 - t);
    return uint8_t(value > 0 ? 128 + d : 127 - d);
}

// Keeps the positive half and rescales it past the dead zone: at 25 percent the threshold is 8192,
// so 20480 gives 16384. The cap at 90 percent keeps the divisor well above zero.
uint32_t vi_axis_half(int32_t value, uint32_t dz) {
    if (dz == 0) return uint32_t(std::max(value, 0));
    const int64_t t = int64_t(std::min<uint32_t>(dz, 90)) * 32768 / 100;
    if (value <= t) return 0;
    return uint32_t((int64_t(value) - t) * 32768 / (32768 - t));
}

}  // extern "C"
