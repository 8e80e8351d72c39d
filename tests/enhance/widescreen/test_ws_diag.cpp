// Widescreen diagnostics writers: members of one JSON object at every buffer
// size, never a cut member; debug dumps only by bare new names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gpu/gpu_ws_prepass.h"
#include "psx_widescreen.h"

namespace fs = std::filesystem;

namespace {

using Writer = int (*)(char*, size_t);

// The writer's text wrapped in braces must parse at every size; the result is
// the length the bounded printing reported, which the buffer holds whole once
// it is large enough.
void expect_valid_at_every_size(Writer w, const char* what) {
    std::vector<char> big(1 << 20);
    const int full = w(big.data(), big.size());
    ASSERT_GT(full, 0) << what;
    ASSERT_LT(size_t(full), big.size()) << what;
    ASSERT_TRUE(nlohmann::json::accept("{" + std::string(big.data()) + "}")) << what << ": " << big.data();
    for (size_t size = 1; size <= size_t(full) + 240; size += (size < 600 ? 1 : 97)) {
        std::vector<char> buf(size, '#');
        const int n = w(buf.data(), size);
        const std::string text(buf.data());
        EXPECT_LT(text.size(), size);
        EXPECT_TRUE(text.empty() || int(text.size()) == n) << what << " at " << size;
        EXPECT_TRUE(nlohmann::json::accept("{" + text + "}")) << what << " at " << size << ": " << text;
    }
    // Entries stop short of the buffer's last 200 (220) bytes, so that much room more shows everything.
    std::vector<char> exact(size_t(full) + 221);
    EXPECT_EQ(w(exact.data(), exact.size()), full);
    EXPECT_EQ(std::string(exact.data()), std::string(big.data()));
}

TEST(WsDiag, BackdropRingWritesWholeEntriesOnly) {
    char buf[4096];
    psx_ws_backdrop_ring_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "\"seq\":0,\"n\":0,\"ents\":[]");
    expect_valid_at_every_size(psx_ws_backdrop_ring_json, "empty ring");

    for (int i = 0; i < 600; ++i)
        psx_ws_backdrop_ring_note(0x80012340u + 4 * i, 1 + (i & 1), 3, -5 - i, 70000 + i, 1, 2, 3, 0x80100000u,
                                  0x80200000u);
    std::vector<char> big(1 << 20);
    psx_ws_backdrop_ring_json(big.data(), big.size());
    const nlohmann::json j = nlohmann::json::parse("{" + std::string(big.data()) + "}");
    EXPECT_EQ(j["seq"], 600);
    EXPECT_EQ(j["n"], 512);
    ASSERT_EQ(j["ents"].size(), 512u);
    EXPECT_EQ(j["ents"][0]["pc"], "800124a0");  // note 88 is the oldest kept
    EXPECT_EQ(j["ents"][0]["o"], -93);
    EXPECT_EQ(j["ents"][0]["fin"], int16_t(70088));
    // Fewer than 200 bytes: the header and the closing bracket only.
    char small[150];
    psx_ws_backdrop_ring_json(small, sizeof small);
    EXPECT_STREQ(small, "\"seq\":600,\"n\":512,\"ents\":[]");
    expect_valid_at_every_size(psx_ws_backdrop_ring_json, "full ring");
}

TEST(WsDiag, UiGroupsWritesItemsAndRankDropsWhole) {
    gpu_ws::Prepass& p = gpu_ws::prepass();
    p.count = 40;
    for (int i = 0; i < p.count; ++i) {
        gpu_ws::PrepassItem& it = p.items[i];
        it = gpu_ws::PrepassItem{};
        it.signature = 0x9E3779B1u * uint32_t(i + 1);
        it.x = -2147483647 + i, it.w = 8, it.y = 200, it.h = -40;
        it.opcode = uint8_t(0x2C + 0x40 * (i & 1));
        it.key = 0x80100000u + 16 * i;
        it.anchor_x = 2147483647;
    }
    p.rankdrop_count = 8;
    p.rank = 7;
    expect_valid_at_every_size(psx_ws_ui_groups_json, "ui groups");
    std::vector<char> big(1 << 20);
    psx_ws_ui_groups_json(big.data(), big.size());
    const nlohmann::json j = nlohmann::json::parse("{" + std::string(big.data()) + "}");
    EXPECT_EQ(j["rank"], 7);
    EXPECT_EQ(j["join_gap"], 24);
    EXPECT_EQ(j["items"].size(), 40u);
    EXPECT_EQ(j["items"][0]["band"], 7);  // centre y 180
    EXPECT_EQ(j["items"][1]["family"], 2);
    p.count = 0;
    p.rankdrop_count = 0;
    p.rank = gpu_ws::kNoRank;
    psx_ws_ui_groups_json(big.data(), big.size());
    EXPECT_EQ(nlohmann::json::parse("{" + std::string(big.data()) + "}")["rank"], -1);
}

TEST(WsDiag, DumpsTakeOnlyBareNewNames) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-ws-dump-" + std::to_string(getpid()));
    fs::create_directories(dir / "sub");
    const std::string d = dir.string();
    EXPECT_EQ(psx_ws_debug_dump(d.c_str(), "groups.json", "{}", 2), 1);
    std::ifstream in(dir / "groups.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{}");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_ws_debug_dump(d.c_str(), "groups.json", "[]", 2), 0);  // never over an existing file
    for (const char* bad : {"../escape.json", "sub/x.json", ".hidden", "", "a\\b"})
        EXPECT_EQ(psx_ws_debug_dump(d.c_str(), bad, "x", 1), 0) << bad;
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.json"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "x.json"));
    std::ifstream again(dir / "groups.json");
    std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{}");
    fs::remove_all(dir);
}

}  // namespace
