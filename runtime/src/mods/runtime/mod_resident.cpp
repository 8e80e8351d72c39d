// The resident packs' side that reaches the machine: guest-memory digest
// checks, CD-ROM reads finished from resident bytes, and the event ring with
// its JSON report. None of them acts inside the host-output scope.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/text.h"
#include "disc/resident_pack.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_cdrom.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_dma.h"

namespace {

// Resident packs call in here to compare guest memory with a digest, to finish CD reads from their
// own bytes and to log what happened. Both CD entry points return 0 inside the host-output scope,
// before they touch the drive or memory. Events go into a fixed ring through psx_resident_record,
// and psx_resident_events_json reads the same ring back by frame range.
constexpr uint32_t EVENTS = 8192;
// Largest count whose byte size fits in 32 bits: 2097151 * 2048 = 4294965248, while one sector
// more would wrap to 0.
constexpr uint32_t MAX_CD_SECTORS = 2097151;

// op is kept as a pointer, so its text must stay valid for as long as the slot can be reported.
struct Event {
    uint64_t seq, frame, cycle;
    const char* op;
    int32_t file;
    uint32_t lba, bytes, served;
};
Event g_events[EVENTS];
// Counts events ever recorded, so it is also the next sequence number, and modulo EVENTS the next
// slot.
uint64_t g_event_total = 0;

struct CdReadContext {
    uint32_t addr, bytes, sector;
    const uint8_t* data;
};

// ctx points to a local of psx_mod_resident_cd_read and is valid until that function returns. The
// scope is tested again at the moment of the copy.
int resident_cd_copy(void* ctx) {
    const CdReadContext& c = *static_cast<const CdReadContext*>(ctx);
    if (psx_mod_host_output_scope()) return 0;
    return dma_host_cdrom_write(c.addr, c.data, c.bytes, int32_t(c.sector));
}

}  // namespace

// Hashes the ranges in the given order as one stream. Ends are exclusive, an empty range adds
// nothing, and a reversed one makes the whole check answer 0.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* text) {
    if (!ranges || count == 0 || !text) return 0;
    VmodSha256Ctx c;
    psx_sha256_init(&c);
    uint8_t chunk[256];
    for (uint32_t i = 0; i < count; ++i) {
        if (ranges[i].end < ranges[i].start) return 0;
        for (uint32_t a = ranges[i].start; a < ranges[i].end;) {
            // A 600-byte range is fed as 256, 256 and 88 bytes.
            const uint32_t n = std::min<uint32_t>(256, ranges[i].end - a);
            for (uint32_t k = 0; k < n; ++k) chunk[k] = psx_mod_read_byte(a + k);
            psx_sha256_update(&c, chunk, n);
            a += n;
        }
    }
    uint8_t d[32];
    psx_sha256_final(&c, d);
    return std::strlen(text) == 64 && text_hex(d, 32) == text ? 1 : 0;
}

int psx_mod_resident_cd_read(uint32_t addr, const uint8_t* bytes, uint32_t first, uint32_t count) {
    if (psx_mod_host_output_scope() || (addr & 3) || count == 0 || count > MAX_CD_SECTORS || !bytes) return 0;
    CdReadContext ctx{addr, count * 2048, first, bytes};
    // The third argument points at the last sector's data: for count 3 that is offset 4096.
    return cdrom_resident_complete_read(first, count, bytes + size_t(count - 1) * 2048, resident_cd_copy, &ctx);
}

int psx_mod_resident_cd_sector(uint32_t sector, const uint8_t* bytes) {
    if (psx_mod_host_output_scope()) return 0;
    return cdrom_resident_feed_sector(sector, bytes);
}

// Hands the served flag back as 0 or 1, so a caller can record and return in one statement. Event
// 8192 lands in slot 0 again and overwrites the oldest.
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served) {
    const uint64_t n = g_event_total++;
    g_events[n % EVENTS] = Event{
        n, psx_cdrom_host_frame(), psx_get_cycle_count(), (op && *op) ? op : "?", file, lba, bytes, served ? 1u : 0u};
    return served ? 1 : 0;
}

// Picks matches from newest to oldest, so the limit keeps the latest ones, then writes them oldest
// first. Both frame bounds are inclusive.
int psx_resident_events_json(char* buffer, size_t capacity, uint64_t f0, uint64_t f1, uint32_t most) {
    std::vector<const Event*> picked;
    const uint64_t have = std::min<uint64_t>(g_event_total, EVENTS);
    for (uint64_t i = 0; i < have && picked.size() < most; ++i) {
        // With 8200 events recorded, i = 0 reads slot 8199 % 8192 = 7, the newest.
        const Event& e = g_events[(g_event_total - 1 - i) % EVENTS];
        if (e.frame >= f0 && e.frame <= f1) picked.push_back(&e);
    }
    std::string o =
        "{\"total\":" + std::to_string(g_event_total) + ",\"capacity\":" + std::to_string(EVENTS) + ",\"entries\":[";
    for (size_t i = picked.size(); i-- > 0;) {
        const Event& e = *picked[i];
        o += "{\"seq\":" + std::to_string(e.seq) + ",\"frame\":" + std::to_string(e.frame) +
            ",\"cycle\":" + std::to_string(e.cycle) + ",\"op\":" + json_quoted(e.op, kJsonEveryControlAsU) +
            ",\"file\":" + std::to_string(e.file) + ",\"lba\":" + std::to_string(e.lba) +
            ",\"bytes\":" + std::to_string(e.bytes) + ",\"served\":" + std::to_string(e.served) + "}";
        // i is 0 on the last entry written, so no comma trails.
        if (i) o += ",";
    }
    o += "]}";
    // Equality is refused too, since the terminating zero needs a byte. On refusal the buffer is
    // left untouched.
    if (!buffer || o.size() >= capacity) return 0;
    std::memcpy(buffer, o.c_str(), o.size() + 1);
    return 1;
}
