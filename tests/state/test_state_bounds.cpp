// State images that ask for more memory than any machine state holds: many
// compressed copies of a large section, sections of ids without a rule that
// inflate to the limit, and a small section claiming a huge raw size. Each is
// refused (or its unknown parts skipped) without the loader allocating it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "psx_state.h"
#include "run_exe_util.h"

namespace fs = std::filesystem;

namespace {

using run_exe_util::slurp;

// One compressed section of the given id whose payload inflates to raw zero bytes.
std::vector<uint8_t> zero_section(uint32_t id, uint32_t raw) {
    std::vector<uint8_t> zeros(raw, 0);
    uLongf n = compressBound(raw);
    std::vector<uint8_t> z(n);
    EXPECT_EQ(compress2(z.data(), &n, zeros.data(), raw, 9), Z_OK);
    std::vector<uint8_t> s;
    append32(s, id);
    append32(s, 1);
    const uint64_t plen = 4 + n;
    append32(s, uint32_t(plen));
    append32(s, uint32_t(plen >> 32));
    append32(s, raw);
    s.insert(s.end(), z.begin(), z.begin() + long(n));
    return s;
}

struct Image {
    std::vector<uint8_t> header, sections;
    uint32_t count = 0;
    void add(const std::vector<uint8_t>& s, uint32_t times = 1) {
        for (uint32_t i = 0; i < times; i++) sections.insert(sections.end(), s.begin(), s.end());
        count += times;
    }
    void write(const fs::path& p) const {
        std::vector<uint8_t> out = header;
        std::memcpy(out.data() + 28, &count, 4);
        out.insert(out.end(), sections.begin(), sections.end());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), long(out.size()));
    }
};

struct LoadRun {
    int status;
    long max_rss_kb;
    std::string log;
};

// run-exe under a 4 GiB address-space cap, with its peak resident size. The
// address sanitizer reserves terabytes of shadow at start, so there only the
// resident size guards.
LoadRun run_capped(const std::string& args, const fs::path& dir) {
    const fs::path log = dir / "log", rss = dir / "rss";
#ifdef PSXV_ASAN
    const std::string cap;
#else
    const std::string cap = "ulimit -v 4000000; ";
#endif
    const std::string cmd = cap + "/usr/bin/time -f %M -o " + disc_test::q(rss) + " timeout 120 '" + PSXV_DEV_BIN +
        "' run-exe " + args + " > " + disc_test::q(log) + " 2>&1";
    const int st = std::system(cmd.c_str());
    const std::vector<uint8_t> l = slurp(log), r = slurp(rss);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::atol(std::string(r.begin(), r.end()).c_str()),
            std::string(l.begin(), l.end())};
}

TEST(StateBounds, ImagesThatInflateBeyondAnyMachineAreRefusedCheaply) {
    disc_test::ScratchDir tmp;
    const std::string exe = disc_test::q(fs::path(PSXV_GUEST_DIR) / "demo.exe");
    const fs::path st = tmp.p / "s.pst";
    ASSERT_EQ(run_exe_util::run_exe(exe + " --frames 10 --save-state " + disc_test::q(st), tmp.p / "log0"), 0);
    const std::vector<uint8_t> good = slurp(st);
    ASSERT_GT(good.size(), BOOT_STATE_HEADER_BYTES);
    const std::vector<uint8_t> header(good.begin(), good.begin() + BOOT_STATE_HEADER_BYTES);
    const std::vector<uint8_t> sections(good.begin() + BOOT_STATE_HEADER_BYTES, good.end());
    const uint32_t good_count = le32(good.data() + 28);
    const uint32_t ram = 2u << 20;

    struct Case {
        const char* name;
        Image img;
        const char* refusal;  // null: the load succeeds
    };
    std::vector<Case> cases;
    {
        Image i{header};
        i.add(zero_section(2, ram), 200);  // 400 MiB of RAM images from about 400 KB
        cases.push_back({"repeated RAM", i, "inflated sections exceed 67108864 bytes"});
    }
    {
        Image i{header};
        i.add(zero_section(1, 64u << 20));
        cases.push_back({"CPU section claiming 64 MiB", i, "raw length 67108864 above the 524 bytes it can hold"});
    }
    {
        // Ids without a rule are skipped when applied, so they are never inflated.
        Image i{header, sections, good_count};
        i.add(zero_section(40, 64u << 20), 20);
        cases.push_back({"unknown ids of 64 MiB each", i, nullptr});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = tmp.p / "hostile.pst";
        c.img.write(p);
        const LoadRun r = run_capped(exe + " --frames 12 --load-state " + disc_test::q(p), tmp.p);
        EXPECT_LT(r.max_rss_kb, 300 * 1024) << r.log;
        if (c.refusal) {
            EXPECT_NE(r.status, 0) << r.log;
            EXPECT_NE(r.log.find("state refused: section"), std::string::npos) << r.log;
            EXPECT_NE(r.log.find(c.refusal), std::string::npos) << r.log;
        } else {
            EXPECT_EQ(r.status, 0) << r.log;
            EXPECT_NE(r.log.find("savestate: load_timing"), std::string::npos) << r.log;
        }
    }
}

// A replay starts from its anchor, a state image: the same bounds hold there.
TEST(StateBounds, AReplayAnchorThatInflatesBeyondAnyMachineIsRefused) {
    disc_test::ScratchDir tmp;
    const std::string exe = disc_test::q(fs::path(PSXV_GUEST_DIR) / "replay_pad.exe");
    const fs::path rec = tmp.p / "anchored.psxrpl";
    ASSERT_EQ(
        run_exe_util::run_exe(exe + " --frames 60 --record-replay " + disc_test::q(rec) + " --record-replay-at 20",
                              tmp.p / "rec.log"),
        0);
    const std::vector<uint8_t> m = slurp(rec);
    ASSERT_GT(m.size(), 28u);
    const uint32_t ext = le32(m.data() + 24);
    // Extension entries: tag, length, the payload padded to four bytes.
    std::vector<uint8_t> entries;
    bool swapped = false;
    for (size_t at = 28; at + 8 <= 28 + ext;) {
        const uint32_t tag = le32(m.data() + at), len = le32(m.data() + at + 4);
        const size_t padded = (len + 3u) & ~3u;
        std::vector<uint8_t> payload(m.begin() + long(at + 8), m.begin() + long(at + 8 + len));
        if (tag == 0x301) {  // the anchor: its header kept, 200 RAM images behind it
            Image i{std::vector<uint8_t>(payload.begin(), payload.begin() + BOOT_STATE_HEADER_BYTES)};
            i.add(zero_section(2, 2u << 20), 200);
            const fs::path img = tmp.p / "img";
            i.write(img);
            payload = slurp(img);
            swapped = true;
        }
        append32(entries, tag);
        append32(entries, uint32_t(payload.size()));
        entries.insert(entries.end(), payload.begin(), payload.end());
        entries.resize(entries.size() + (((payload.size() + 3u) & ~size_t(3)) - payload.size()), 0);
        at += 8 + padded;
    }
    ASSERT_TRUE(swapped);
    std::vector<uint8_t> out(m.begin(), m.begin() + 28);
    const uint32_t new_ext = uint32_t(entries.size());
    std::memcpy(out.data() + 24, &new_ext, 4);
    out.insert(out.end(), entries.begin(), entries.end());
    out.insert(out.end(), m.begin() + long(28 + ext), m.end());
    const fs::path hostile = tmp.p / "hostile.psxrpl";
    std::ofstream(hostile, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), long(out.size()));

    const LoadRun r = run_capped(
        exe + " --frames 60 --replay " + disc_test::q(hostile) + " --replay-verdict " + disc_test::q(tmp.p / "v.json"),
        tmp.p);
    EXPECT_NE(r.status, 0) << r.log;
    EXPECT_LT(r.max_rss_kb, 300 * 1024) << r.log;
    EXPECT_NE(r.log.find("inflated sections exceed 67108864 bytes"), std::string::npos) << r.log;
}

}  // namespace
