// The stored-deflate PNG writer and the freeze watchdog's classifier, dump
// policy and stack capture.
#include <unistd.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "debug/reports/debug_freeze.h"
#include "psx_diag_paths.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> write_png(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Decodes our own files the way any reader would: chunks, CRCs, then zlib.
std::vector<uint8_t> decode_idat(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h) {
    size_t p = 8;
    std::vector<uint8_t> z;
    while (p + 12 <= png.size()) {
        const uint32_t len = be32(&png[p]);
        const std::string type(reinterpret_cast<const char*>(&png[p + 4]), 4);
        EXPECT_EQ(crc32(crc32(0, &png[p + 4], 4), &png[p + 8], len), be32(&png[p + 8 + len])) << type;
        if (type == "IHDR") {
            *w = be32(&png[p + 8]);
            *h = be32(&png[p + 12]);
        }
        if (type == "IDAT") z.assign(&png[p + 8], &png[p + 8 + len]);
        p += 12 + len;
    }
    std::vector<uint8_t> raw(size_t(*h) * (1 + 3 * *w) + 16);
    uLongf n = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &n, z.data(), z.size()), Z_OK);
    raw.resize(n);
    return raw;
}

}  // namespace

TEST(PngWriter, OnePixelLayout) {
    const std::vector<uint8_t> png = write_png({10, 20, 30}, 1, 1);
    // IDAT data: zlib header, one final stored block of 4 bytes, Adler-32.
    const size_t idat = 8 + 25;
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const uint8_t* z = &png[idat + 8];
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[2], 1);
    EXPECT_EQ(z[3] | z[4] << 8, 4);
    EXPECT_EQ(z[5] | z[6] << 8, 0xFFFB);
    const std::vector<uint8_t> iend(png.end() - 12, png.end());
    EXPECT_EQ(iend, (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, BlockBoundaryAndRoundTrip) {
    struct Case {
        uint32_t w, h;
    } cases[] = {{1, 1}, {21845, 1}, {7, 9362}, {640, 480}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
        for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7 + i / 3);
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> raw = decode_idat(write_png(rgb, c.w, c.h), &w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        ASSERT_EQ(raw.size(), size_t(h) * (1 + 3 * w));
        for (uint32_t y = 0; y < h; y++) {
            ASSERT_EQ(raw[y * (1 + 3 * w)], 0);
            ASSERT_EQ(0, std::memcmp(&raw[y * (1 + 3 * w) + 1], &rgb[size_t(y) * w * 3], size_t(w) * 3));
        }
    }
    // One row of 21,845 pixels is 65,536 filtered bytes: a full block and one of a byte.
    std::vector<uint8_t> rgb(21845 * 3, 1);
    const std::vector<uint8_t> png = write_png(rgb, 21845, 1);
    const uint8_t* z = &png[8 + 25 + 8];
    EXPECT_EQ(z[2], 0);
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    const uint8_t* b2 = z + 2 + 5 + 65535;
    EXPECT_EQ(b2[0], 1);
    EXPECT_EQ(b2[1] | b2[2] << 8, 1);
}

namespace {
std::vector<WedgeSample> window(std::initializer_list<uint64_t> frames, bool pinned, uint64_t exc_step = 0) {
    std::vector<WedgeSample> w;
    uint32_t i = 0;
    for (uint64_t f : frames) {
        w.push_back(WedgeSample{f, exc_step * i, pinned ? 5 : i, 0x80010000u, pinned ? 0x80010010u : 0x80010000u + i});
        i++;
    }
    return w;
}
int movie_on(uint32_t) { return 1; }
}  // namespace

TEST(FreezeWatchdog, ClassifierKinds) {
    struct Case {
        std::vector<WedgeSample> w;
        int32_t diversity;
        int (*movie)(uint32_t);
        uint32_t want;
    } cases[] = {
        {window({100, 100, 100}, false), -1, nullptr, WEDGE_HARD_FREEZE},
        {window({100, 100, 99}, false), -1, nullptr, WEDGE_HARD_FREEZE},
        {window({100, 101, 102}, false, 30000), -1, nullptr, WEDGE_REENTRY_STORM},
        {window({100, 104, 109}, false), -1, nullptr, WEDGE_SLOW_FRAMES},
        {window({100, 110, 120}, true), -1, nullptr, WEDGE_SPIN_FREEZE},
        {window({100, 110, 120}, true), 9, nullptr, WEDGE_NONE},
        {window({100, 110, 120}, true), -1, movie_on, WEDGE_NONE},
        {window({100, 110, 120}, false), -1, nullptr, WEDGE_NONE},
        {window({100}, false), -1, nullptr, WEDGE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), uint32_t(c.w.size()), c.diversity, c.movie), c.want);
}

TEST(FreezeWatchdog, PolicyOneDumpPerClassAndOneRefill) {
    auto tick = [](FreezeDumpPolicy& p, uint32_t kind, bool written = true) {
        const int yes = freeze_dump_policy_observe(&p, kind, 0);
        if (yes) freeze_dump_policy_record_result(&p, written ? 1 : 0);
        return yes;
    };
    FreezeDumpPolicy p{};
    EXPECT_EQ(tick(p, WEDGE_HARD_FREEZE), 1);
    for (int i = 0; i < 50; i++) EXPECT_EQ(tick(p, WEDGE_HARD_FREEZE), 0);  // the same event
    // A slow phase is the other class; a hard stall in its event escalates to the used hard slot.
    for (int i = 0; i < 25; i++) tick(p, WEDGE_NONE);
    EXPECT_EQ(tick(p, WEDGE_SLOW_FRAMES), 1);
    EXPECT_EQ(tick(p, WEDGE_HARD_FREEZE), 0);
    EXPECT_EQ(p.suppressed_events, 1u);
    // 600 healthy ticks refill a used slot once, never twice.
    for (int i = 0; i < 600; i++) tick(p, WEDGE_NONE);
    EXPECT_EQ(tick(p, WEDGE_HARD_FREEZE), 1);
    for (int i = 0; i < 700; i++) tick(p, WEDGE_NONE);
    EXPECT_EQ(tick(p, WEDGE_HARD_FREEZE), 0);
    EXPECT_EQ(p.automatic_dumps, 3u);

    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, WEDGE_HARD_FREEZE, 1), 0);  // a fatal reason stops them
    // A failed dump ends the event, so the next wedge tick tries again; three failures use the slot.
    for (int i = 0; i < 3; i++) EXPECT_EQ(tick(q, WEDGE_SPIN_FREEZE, false), 1);
    EXPECT_EQ(tick(q, WEDGE_SPIN_FREEZE), 0);
    EXPECT_EQ(q.failed_dumps, 3u);
}

TEST(FreezeWatchdog, DumpFrameRequestAndPath) {
    struct Case {
        const char* text;
        uint64_t want;
    } cases[] = {{"300", 300},
                 {"0", 0},
                 {"12a", 0},
                 {"-5", 0},
                 {"", 0},
                 {"18446744073709551615", 0},
                 {"1844674407370955161", 1844674407370955161ull}};
    for (const Case& c : cases) EXPECT_EQ(freeze_parse_dump_frame(c.text), c.want) << c.text;
    char b[128];
    ASSERT_EQ(freeze_dump_format_path(b, sizeof b, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(b, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    EXPECT_EQ(freeze_dump_format_path(b, 10, "psx-runtime", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 10, "x", 1, 0), 0);
}

// The watchdog started on this thread sees the frame counter stand still:
// within a few seconds it writes one hard-freeze dump holding this thread's
// native stack, taken while the thread sleeps.
TEST(FreezeWatchdog, StalledFrameCounterWritesOneHardFreezeDump) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_freeze_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The watchdog lives as long as the process and writes its heartbeat into
    // the working folder, so the test stays in its own folder; dumps go into the
    // diagnostics folder.
    fs::current_path(dir);
    diag_set_folder_for_testing((dir / "diagnostics").string());
    freeze_heartbeat_start("unit");
    fs::path dump;
    std::error_code ec;
    // The dump is published whole under its .json name; its temporary, beside it
    // while it is written, is not the dump.
    for (int i = 0; i < 200 && dump.empty(); i++) {  // a loaded machine may be slow to see it
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& e : fs::directory_iterator(dir / "diagnostics", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("psx_freeze_dump_unit_", 0) == 0 && name.size() > 5 &&
                name.substr(name.size() - 5) == ".json")
                dump = e.path();
        }
    }
    ASSERT_FALSE(dump.empty());
    std::ifstream f(dump);
    const nlohmann::json j = nlohmann::json::parse(f);
    EXPECT_EQ(j["wedge_kind_name"], "hard_freeze");
    EXPECT_EQ(j["backend"], "unit");
    ASSERT_TRUE(j["main_stack"].is_array());
    EXPECT_GT(j["main_stack"].size(), 2u);
    EXPECT_EQ(j["heartbeat_ring"].size() >= 20, true);
    std::ifstream hb(dir / "psx_freeze_heartbeat.json");
    EXPECT_TRUE(nlohmann::json::parse(hb, nullptr, false).is_object());
    int dumps = 0, in_working = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second dump would show by now
    for (const auto& e : fs::directory_iterator(dir / "diagnostics")) {
        const std::string name = e.path().filename().string();
        dumps += name.rfind("psx_freeze_dump_", 0) == 0 && name.substr(name.size() - 5) == ".json";
    }
    for (const auto& e : fs::directory_iterator(dir))
        in_working += e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0;
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(in_working, 0);
}
