// The transactional byte-patch engine over a fake memory whose writes can be
// made to fail or throw at a chosen call.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "mods/vmod/vmod_context.h"
#include "vantro_mod.h"

namespace {

// Drives vmod_apply against an in-memory device and checks its result, its error text and the
// state it leaves behind. Patches holds the bytes of a plan and lends them out as vmod_patch
// records, Memory supplies the transaction callbacks and logs their use, and Engine owns a context
// bound to the identity below. The transaction reports the same game and digest as the bound plan.
// A result of 1 means applied, 0 refused or rolled back, and -1 that a restore failed.
const std::string game = "SLUS-1";
const std::string rom(64, 'a');
const std::string plan_identity(64, '0');

struct Memory {
    std::map<std::string, std::vector<uint8_t>> regions;
    int writes = 0;
    int fail_write_at = 0;   // 1-based call number that returns 0
    int throw_write_at = 0;  // 1-based call number that throws
    // Call numbers on the same 1-based counter as the forward writes, so a restore is named by its
    // place in the whole sequence.
    std::vector<int> failing_restores;
    int ends = 0;
    int last_end = -1;
    int begins = 0;
    std::vector<uint64_t> write_log;

    Memory() { regions["ram"] = std::vector<uint8_t>(0x10000, 0); }
    static Memory& of(void* u) { return *static_cast<Memory*>(u); }
    // The transaction points at this object and at the global strings, so it must not outlive the
    // Memory it came from.
    vmod_transaction tx() {
        vmod_transaction t{};
        t.user = this;
        t.game_id = game.c_str();
        t.rom_sha256 = rom.c_str();
        t.begin = [](void* u) { return ++of(u).begins, 1; };
        t.read = [](void* u, const char* region, uint64_t a, uint8_t* out, uint64_t n) {
            // An unknown region name creates an empty region here, so a read of one byte or more
            // from it fails.
            auto& r = of(u).regions[region];
            if (a + n > r.size()) return 0;
            std::memcpy(out, r.data() + a, n);
            return 1;
        };
        t.write = [](void* u, const char* region, uint64_t a, const uint8_t* b, uint64_t n) {
            Memory& m = of(u);
            int call = ++m.writes;
            // Logged before any failure is acted out, so refused and throwing calls appear in the
            // log too.
            m.write_log.push_back(a);
            if (call == m.throw_write_at) {
                std::memcpy(m.regions[region].data() + a, b, 1);  // half a write, then the throw
                throw std::runtime_error("device gone");
            }
            if (call == m.fail_write_at) return 0;
            for (int f : m.failing_restores)
                if (call == f) return 0;
            auto& r = m.regions[region];
            if (a + n > r.size()) return 0;
            std::memcpy(r.data() + a, b, n);
            return 1;
        };
        t.claim_hook = [](void*, const char* name) { return int(std::strcmp(name, "refused") != 0); };
        t.end = [](void* u, int committed) {
            ++of(u).ends;
            of(u).last_end = committed;
        };
        return t;
    }
};

struct Patches {
    std::vector<uint64_t> addresses;
    std::vector<std::vector<uint8_t>> expected, replacement;
    std::vector<std::string> regions;
    std::vector<vmod_patch> list;
    // Both byte lists must have the same length, because view() takes the one size of a record
    // from want.
    void add(uint64_t address, std::vector<uint8_t> want, std::vector<uint8_t> put, const char* region = "ram") {
        addresses.push_back(address);
        expected.push_back(std::move(want));
        replacement.push_back(std::move(put));
        regions.push_back(region);
    }
    // Built at the call, so the pointers follow the record wherever it was moved.
    const vmod_patch* view() {
        list.clear();
        for (size_t i = 0; i < addresses.size(); ++i)
            list.push_back(
                {regions[i].c_str(), addresses[i], expected[i].data(), replacement[i].data(), expected[i].size()});
        return list.data();
    }
};

struct Engine : ::testing::Test {
    vmod_context* c = vmod_create();
    Memory mem;
    void SetUp() override { ASSERT_EQ(vmod_bind_plan(c, game.c_str(), rom.c_str(), plan_identity.c_str()), 1); }
    void TearDown() override { vmod_destroy(c); }
    int apply(Patches& p, std::vector<const char*> hooks = {}, uint8_t* id = nullptr) {
        vmod_transaction t = mem.tx();
        return vmod_apply(c, p.view(), p.addresses.size(), hooks.data(), hooks.size(), &t, id);
    }
    // The guards match fresh zeroed memory, and both bytes of each replacement are nonzero, so
    // anything left by an incomplete rollback shows in memory_clean().
    Patches five() {
        Patches p;
        for (int i = 0; i < 5; ++i) p.add(0x100 + 0x10 * uint64_t(i), {0, 0}, {uint8_t(i + 1), 0xEE});
        return p;
    }
    bool memory_clean() {
        for (uint8_t b : mem.regions["ram"])
            if (b) return false;
        return true;
    }
};

TEST_F(Engine, FailureInTheThirdOfFiveWritesRestoresAllThree) {
    Patches p = five();
    mem.fail_write_at = 3;
    EXPECT_EQ(apply(p), 0);
    EXPECT_STREQ(vmod_error(c), "Activation rolled back");
    EXPECT_TRUE(memory_clean());
    // Three writes, then the restores of the third, second and first patch.
    EXPECT_EQ(mem.write_log, (std::vector<uint64_t>{0x100, 0x110, 0x120, 0x120, 0x110, 0x100}));
    EXPECT_EQ(mem.ends, 1);
    EXPECT_EQ(mem.last_end, 0);
}

TEST_F(Engine, FailedRestoreStillRunsTheOthersAndStopsTheGuest) {
    Patches p = five();
    mem.fail_write_at = 3;
    // Calls 1 to 3 are the forward writes, 4 restores the third patch, 5 the second and 6 the
    // first; the total of 6 shows that the rollback went on past the failure.
    mem.failing_restores = {5};  // the second patch's restore
    EXPECT_EQ(apply(p), -1);
    EXPECT_STREQ(vmod_error(c), "Byte restoration failed; stop guest execution");
    EXPECT_EQ(mem.writes, 6);
}

TEST_F(Engine, ThrowingWriteCallbackRollsBackInsteadOfClaimingNothingChanged) {
    Patches p = five();
    // The fake has already stored the first byte, 3, at 0x120 when it throws, so the memory is
    // clean only if the interrupted patch is restored as well.
    mem.throw_write_at = 3;
    EXPECT_EQ(apply(p), 0);
    EXPECT_EQ(std::string(vmod_error(c)), "Activation rolled back: device gone");
    EXPECT_TRUE(memory_clean());
    EXPECT_EQ(mem.last_end, 0);
}

TEST_F(Engine, PatchCountsAndExtents) {
    Patches many;
    // One-byte patches on even addresses up to 0x1FFE never overlap. The extra one at 0x3000 is
    // clear of them too, so the number 4097 is what gets refused.
    for (uint64_t i = 0; i < 4096; ++i) many.add(i * 2, {0}, {1});
    EXPECT_EQ(apply(many), 1) << vmod_error(c);
    many.add(0x3000, {0}, {1});
    EXPECT_EQ(apply(many), 0);
    EXPECT_STREQ(vmod_error(c), "Invalid or uncommitted activation plan");

    // At the top of the address range the end decides: ~0 + 1 wraps to 0 and is refused, while ~0
    // - 1 + 1 still fits and gets as far as the guard.
    struct {
        uint64_t address;
        size_t size;
        const char* region;
        const char* error;
    } extents[] = {
        {0x10, 0, "ram", "Invalid patch extent"},
        {~uint64_t(0), 1, "ram", "Invalid patch extent"},
        {~uint64_t(0) - 1, 1, "rom", "Expected-byte guard failed"},  // extent fine; the fake region is small
        {0x10, 1, "Ram", "Invalid patch extent"},
    };
    for (const auto& e : extents) {
        SCOPED_TRACE(e.error);
        std::vector<uint8_t> bytes(e.size);
        vmod_patch patch{e.region, e.address, bytes.data(), bytes.data(), e.size};
        vmod_transaction t = mem.tx();
        vmod_apply(c, &patch, 1, nullptr, 0, &t, nullptr);
        EXPECT_STREQ(vmod_error(c), e.error);
    }
    Patches overlap;
    // Five bytes from 0x100 reach 0x104, where the next patch begins, so one shared byte is enough
    // for a clash. Below, four bytes end at 0x103 and only touch.
    overlap.add(0x100, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
    overlap.add(0x104, {0, 0, 0, 0}, {2, 2, 2, 2});
    EXPECT_EQ(apply(overlap), 0);
    EXPECT_STREQ(vmod_error(c), "Overlapping patch claims");
    Patches adjacent;
    adjacent.add(0x100, {0, 0, 0, 0}, {1, 1, 1, 1});
    adjacent.add(0x104, {0, 0, 0, 0}, {2, 2, 2, 2});
    adjacent.add(0x100, {0}, {3}, "vram");
    mem.regions["vram"] = std::vector<uint8_t>(0x200, 0);
    // The 4096 patches left ones at even addresses, 0x100 among them, which would fail the zero
    // guards here.
    mem.regions["ram"].assign(0x10000, 0);
    EXPECT_EQ(apply(adjacent), 1) << vmod_error(c);
}

TEST_F(Engine, PlanChecksHooksAndIdentity) {
    vmod_context* unbound = vmod_create();
    vmod_transaction t = mem.tx();
    EXPECT_EQ(vmod_apply(unbound, nullptr, 0, nullptr, 0, &t, nullptr), 0);
    EXPECT_STREQ(vmod_error(unbound), "Invalid or uncommitted activation plan");
    EXPECT_EQ(vmod_bind_plan(unbound, "G", std::string(64, 'A').c_str(), plan_identity.c_str()), 0);
    EXPECT_STREQ(vmod_error(unbound), "Invalid resolved-plan identity");
    vmod_destroy(unbound);
    EXPECT_STREQ(vmod_error(nullptr), "Null mod context");

    std::string other_rom = rom;
    other_rom[63] = 'b';
    // The transaction keeps only the pointer, so other_rom has to live through the call. Just its
    // last character differs from the bound digest.
    t.rom_sha256 = other_rom.c_str();
    EXPECT_EQ(vmod_apply(c, nullptr, 0, nullptr, 0, &t, nullptr), 0);
    t = mem.tx();
    t.end = nullptr;
    EXPECT_EQ(vmod_apply(c, nullptr, 0, nullptr, 0, &t, nullptr), 0);

    Patches none;
    std::vector<const char*> twice = {"hook-a", "hook-a"};
    EXPECT_EQ(apply(none, twice), 0);
    EXPECT_STREQ(vmod_error(c), "Invalid or duplicate hook claim");
    // No begin so far: the refusals above, like the duplicate hook, come before the device is
    // touched.
    EXPECT_EQ(mem.begins, 0);
    EXPECT_EQ(apply(none, {"refused"}), 0);
    EXPECT_STREQ(vmod_error(c), "Activation rolled back");

    uint8_t id_empty[32], id_ab[32], id_ba[32];
    EXPECT_EQ(apply(none, {}, id_empty), 1);
    EXPECT_STREQ(vmod_error(c), "");
    EXPECT_EQ(mem.last_end, 1);
    Patches ab, ba;
    ab.add(0x10, {0}, {1});
    ab.add(0x20, {0}, {2});
    ba.add(0x20, {0}, {2});
    ba.add(0x10, {0}, {1});
    ASSERT_EQ(apply(ab, {}, id_ab), 1);
    // The first plan left 1 and 2 behind, and the second expects zeros at the same addresses.
    mem.regions["ram"].assign(0x10000, 0);
    ASSERT_EQ(apply(ba, {}, id_ba), 1);
    // The same two patches in another order give another identity, so order is part of it.
    EXPECT_NE(std::memcmp(id_ab, id_ba, 32), 0);
    EXPECT_NE(std::memcmp(id_ab, id_empty, 32), 0);

    Patches guard;
    guard.add(0x10, {0}, {1});
    // Memory holds 0 where this guard wants 9. The first patch would pass by itself, yet its byte
    // must stay stock, and the transaction is still ended once.
    guard.add(0x20, {9}, {1});
    mem.regions["ram"].assign(0x10000, 0);
    mem.ends = 0;
    EXPECT_EQ(apply(guard), 0);
    EXPECT_STREQ(vmod_error(c), "Expected-byte guard failed");
    EXPECT_EQ(mem.ends, 1);
    EXPECT_TRUE(memory_clean());
}

TEST(VmodContext, IdsAndIdentityText) {
    // Windows device names are refused, also in front of a dot; auxiliary, com10 and com0 only
    // resemble them and pass.
    for (const char* bad : {"aux", "aux.pack", "com1", "lpt9.x", "", "A"})
        EXPECT_FALSE(VantroMod::valid_id(bad)) << bad;
    for (const char* good : {"auxiliary", "com10", "com0", "ram"}) EXPECT_TRUE(VantroMod::valid_id(good)) << good;
    std::vector<uint8_t> buf;
    VantroMod::identity_text(buf, "abc");
    // The text follows its length as eight bytes, lowest first, so joined fields stay distinct:
    // "ab" then "c" differs from "a" then "bc".
    EXPECT_EQ(buf, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
    VantroMod::Runtime r;
    r.catalog["p"]["1.9.0"].version = "1.9.0";
    r.catalog["p"]["1.10.0"].version = "1.10.0";
    // Semantic-version order picks the newer release, not the greater text.
    EXPECT_EQ(VantroMod::selected_package(r, "p")->version, "1.10.0");
}

}  // namespace
