// Overlay capture on a powered-on machine: the DMA table and its latch, the
// preserve snapshot before a DMA overwrites executed pages, and the capture
// files: the windows' layout and bytes, the content-addressed history, the
// durable addendum.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "overlay/capture_internal.h"
#include "overlay_fixture.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_overlay_capture.h"

using namespace ovtest;

namespace {

// Folds each byte in by xor and then multiplies, wrapping at 64 bits. A test below compares the
// result with the signature overlay_capture_write_json returns, so the start value, the multiplier
// and the order of the two steps must agree with the writer's.
uint64_t fnv(const std::vector<uint8_t>& b) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Decoding ends at the first character outside the alphabet, so padding is not decoded and
// leftover bits that do not fill a byte are dropped.
std::vector<uint8_t> unbase64(const std::string& s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = val(c);
        if (v < 0) break;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // For "AQI=" the first two characters give 12 bits with acc 16, so 16 >> 4 yields 1; the
        // third makes acc 1032 with 10 bits, and 1032 >> 2 is 258, which the cast cuts to 2. acc
        // needs no masking because the cast discards the bits already used.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// The names come in whatever order readdir gives, so a caller may compare a count or a single name
// but not a longer list. A directory that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> n;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') n.push_back(e->d_name);
        ::closedir(d);
    }
    return n;
}

void mark_executed(uint32_t off, uint32_t words) { dirty_ram_mark_executed_words(off, words); }

// The text of the n-th window object (0-based) of a capture file.
std::string window(const std::string& text, int n) {
    // Each search after the first starts one character past the last match; without that step it
    // would find the same object again. The match relies on the writer's two-space indent, and an
    // index past the last object gives an empty string.
    size_t at = 0;
    for (int i = 0; i <= n; i++) {
        at = text.find("  {\n", at + (i ? 1 : 0));
        if (at == std::string::npos) return {};
    }
    return text.substr(at, text.find("\n  }", at) - at);
}

// Returns the raw rest of the line, so quotes and the trailing comma stay in and the expected
// values below include them. The 4 skips the two quotes around the key, the colon and the space.
std::string field(const std::string& obj, const std::string& key) {
    const size_t at = obj.find("\"" + key + "\": ");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 4;
    return obj.substr(from, obj.find('\n', from) - from);
}

class Capture : public OverlayMachine {
  protected:
    std::string path;
    // The capture state belongs to the process and not to the fixture, so it is reset before the
    // path is set and capture enabled, and again in TearDown.
    void SetUp() override {
        OverlayMachine::SetUp();
        overlay_capture_reset();
        path = tmp.path() + "/captures.json";
        ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override {
        overlay_capture_reset();
        OverlayMachine::TearDown();
    }
    // Reads the file as it stands now. After a queued snapshot, call overlay_capture_wait_pending
    // first or the text may still be the older one.
    std::string latest() {
        const std::vector<uint8_t> b = read_file(path);
        return std::string(b.begin(), b.end());
    }
};

}  // namespace

TEST_F(Capture, DmaTableWaitsForTheGameAndKeepsRepeatsOnce) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // An earlier test in the same process may have marked the game as started, and nothing here
    // takes that back, so the check of the waiting state runs just when the mark is still unset.
    if (!fntrace_is_game_started()) {
        overlay_capture_on_dma(0x20000, 8, bytes);
        EXPECT_EQ(overlay_capture_count(), 0);
        fntrace_mark_game_started();
    }
    overlay_capture_on_dma(0x20000, 8, bytes);
    overlay_capture_on_dma(0x20000, 8, bytes);
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 8), crc32_compute(bytes, 8));
    // New bytes for the same address and size replace the stored checksum and add no entry:
    // 0x20000 stays one entry and 0x30000 makes the second, hence a count of 2.
    const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    overlay_capture_on_dma(0x20000, 8, other);
    overlay_capture_on_dma(0x30000, 8, other);
    EXPECT_EQ(overlay_capture_count(), 2);
    EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 8), crc32_compute(other, 8));
}

TEST_F(Capture, FileHoldsOneObjectPerRunOfExecutedPagesWithTheirBytes) {
    fntrace_mark_game_started();
    const uint8_t b[4] = {0};
    overlay_capture_on_dma(0x40000, 4, b);  // sets the latch
    for (uint32_t i = 0; i < 0x1000; i++) g_psx_ram[0x120000 + i] = uint8_t(i * 7);
    mark_executed(0x120010, 3);            // page 0x120
    mark_executed(0x122000, 1);            // page 0x122: one page without evidence between
    // The two words end exactly at the top of RAM, so no bytes follow this page to serve as a
    // guard.
    mark_executed(g_psx_ram_size - 8, 2);  // the last page of RAM
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u);
    const std::string text = latest();
    ASSERT_EQ(text.rfind("[\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "\n]\n");
    const std::string a = window(text, 0), c = window(text, 1), last = window(text, 2);
    EXPECT_EQ(field(a, "schema"), "\"psxvantro overlay capture v3\",");
    EXPECT_EQ(field(a, "load_addr"), "\"0x80120000\",");
    // One page of 4096 bytes plus the 4 guard bytes that follow it.
    EXPECT_EQ(field(a, "size"), "4100,");
    EXPECT_EQ(field(a, "guard_bytes"), "4,");
    EXPECT_EQ(field(a, "executed_pcs"), "[\"0x80120010\", \"0x80120014\", \"0x80120018\"],");
    const std::string b64 = field(a, "bytes_b64");
    // Drops the opening quote in front and the closing quote and comma behind: a 7-character field
    // such as "AQI=", keeps its 4 middle characters.
    const std::vector<uint8_t> payload = unbase64(b64.substr(1, b64.size() - 3));
    ASSERT_EQ(payload.size(), 4100u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), g_psx_ram + 0x120000));
    EXPECT_EQ(field(c, "load_addr"), "\"0x80122000\",");
    EXPECT_EQ(field(last, "guard_bytes"), "0,");
    EXPECT_EQ(field(last, "size"), "4096,");
    EXPECT_TRUE(window(text, 3).empty());

    // Named by its content, stored once however often it is written.
    const std::vector<uint8_t> raw = read_file(path);
    EXPECT_EQ(sig, fnv(raw));
    char name[32];
    std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(sig));
    // Comparing the whole list also proves that the folder holds no second file.
    EXPECT_EQ(files_in(path + ".d"), std::vector<std::string>{name});
    EXPECT_EQ(overlay_capture_write_json(), sig);
    EXPECT_EQ(files_in(path + ".d").size(), 1u);
}

TEST_F(Capture, OutgoingOverlayIsPreservedOnlyWhenItsPagesRan) {
    fntrace_mark_game_started();
    const uint8_t b[4] = {0};
    overlay_capture_on_dma(0x40000, 4, b);
    // The counter is compared with an earlier reading, so the test does not depend on it starting
    // at zero.
    uint32_t queued0 = 0, queued1 = 0;
    overlay_capture_get_preserve_counts(&queued0, nullptr, nullptr, nullptr, nullptr, nullptr);
    overlay_capture_before_dma(0x150000, 0x800);  // nothing ran there
    overlay_capture_get_preserve_counts(&queued1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(queued1, queued0);

    mark_executed(0x151004, 4);
    overlay_capture_before_dma(0x151000, 0x1000);
    overlay_capture_get_preserve_counts(&queued1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(queued1, queued0 + 1);
    // The bitmap has one bit per 4-byte word and 32 words per element, so this element covers
    // 0x151000 to 0x15107F, which includes all four words marked above.
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x151004 / 4 / 32], 0u);  // the page's evidence is cleared
    overlay_capture_wait_pending();                                // the writer has written it
    const std::string text = latest();
    EXPECT_NE(text.find("\"0x80151004\""), std::string::npos) << text;
}

TEST_F(Capture, AFullPreserveQueueCommitsOnTheEmulationThread) {
    fntrace_mark_game_started();
    const uint8_t b[4] = {0};
    overlay_capture_on_dma(0x40000, 4, b);
    uint32_t q0, p0, s0, l0, q1, p1, s1, l1;
    overlay_capture_get_preserve_counts(&q0, &p0, &s0, &l0, nullptr, nullptr);
    // The writer is held at its first snapshot while the other 63 wait behind it.
    std::unique_lock<std::mutex> gate(ovcap::s_preserve_writer_gate);
    // Each round marks and overwrites a page of its own, from 0x100000 to 0x13F000, so every call
    // has fresh evidence to preserve.
    for (uint32_t i = 0; i < 64; i++) {
        mark_executed(0x100000 + i * 0x1000 + 8, 2);
        overlay_capture_before_dma(0x100000 + i * 0x1000, 0x1000);
    }
    overlay_capture_get_preserve_counts(&q1, &p1, &s1, &l1, nullptr, nullptr);
    EXPECT_EQ(q1 - q0, 64u);
    EXPECT_EQ(p1, 64u);
    EXPECT_EQ(s1, s0);
    // The 65th is written at once, and its evidence is in the latest file.
    mark_executed(0x180010, 1);
    // This call runs while the same thread holds the gate, so the direct write must not take that
    // mutex, or the test would hang here.
    overlay_capture_before_dma(0x180000, 0x1000);
    overlay_capture_get_preserve_counts(&q1, &p1, &s1, &l1, nullptr, nullptr);
    EXPECT_EQ(q1 - q0, 64u);
    EXPECT_EQ(s1 - s0, 1u);
    EXPECT_EQ(l1, l0);
    EXPECT_NE(latest().find("\"0x80180010\""), std::string::npos);
    // Letting the writer go on: every queued snapshot is written in the end.
    gate.unlock();
    // The gate has to be open before this wait, since the writer cannot finish its snapshots while
    // it is held.
    overlay_capture_wait_pending();
    uint32_t abandoned = 0;
    overlay_capture_get_preserve_counts(nullptr, nullptr, nullptr, &l1, nullptr, &abandoned);
    EXPECT_EQ(l1, l0);
    EXPECT_EQ(abandoned, 0u);
    // 64 queued snapshots and one direct write, each listing a different executed page, so their
    // contents and therefore their names differ.
    EXPECT_EQ(files_in(path + ".d").size(), 65u);  // one history file each
}

TEST_F(Capture, PathLimitAndHistoryAddendum) {
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
    // The 767-character path was accepted and is now in force, so the scratch path must be set
    // again before anything is written.
    ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
    fntrace_mark_game_started();
    const uint8_t b[4] = {0};
    overlay_capture_on_dma(0x40000, 4, b);
    mark_executed(0x160000, 1);
    const std::string addendum = tmp.path() + "/overlay_captures.addendum.jsonl";
    write_file(addendum, "{\"earlier\":1}");  // a last line without its line feed
    // The space and the slash in the serial both come out as underscores in the record:
    // SLUS_123_45.
    overlay_capture_configure_history(1, nullptr, "SLUS 123/45");
    const uint64_t sig = overlay_capture_write_json();
    ASSERT_NE(sig, 0u);
    EXPECT_EQ(overlay_capture_write_json(), sig);  // the same capture: one line
    const std::vector<uint8_t> raw = read_file(addendum);
    const std::string text(raw.begin(), raw.end());
    EXPECT_EQ(text.rfind(
                  "{\"earlier\":1}\n{\"schema\":\"psxvantro overlay capture addendum v1\",\"game\":\"SLUS_123_45\"", 0),
              0u)
        << text;
    // One line feed completes the earlier line and one ends the new record; a second record for
    // the repeated write would make three.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\"captures\":[{\"schema\":\"psxvantro overlay capture v3\""), std::string::npos);
    overlay_capture_configure_history(0, nullptr, "");
}
