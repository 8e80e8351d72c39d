// Mod snapshot providers: registration rules, the layout cookie, and records
// that travel in image section 22 and are checked before any is applied.
#include <string>

#include "state_fixture.h"

namespace {

// The callbacks are plain function pointers with no context argument, so what they see and count
// is static. It outlives a test, which is why reset() runs in SetUp.
struct Prov {
    static inline uint32_t value = 0, size = 4, loaded = 0, resets = 0, legacy_reads = 0, size_calls = 0;
    static inline bool grow = false;
    // With grow set, the first call answers 4 and the later ones 5, as if the provider's data grew
    // between being measured and being written.
    static uint32_t sz() { return ++size_calls, grow && size_calls > 1 ? size + 1 : size; }
    static int wr(uint8_t* d, uint32_t n) { return std::memcpy(d, &value, n < 4 ? n : 4), 1; }
    // Judges the length alone, so a record of 4 bytes passes whatever it holds.
    static int ok(const uint8_t*, uint32_t n) { return n == 4; }
    // Null data is the call to go back to defaults, made for a provider without a record. It is
    // counted apart from real loads.
    static void rd(const uint8_t* d, uint32_t n) {
        if (!d) {
            ++resets;
            return;
        }
        if (n == 4) std::memcpy(&loaded, d, 4);
    }
    static void legacy_rd(const uint8_t*, uint32_t) { ++legacy_reads; }
    static void reset() { value = loaded = resets = legacy_reads = size_calls = 0, size = 4, grow = false; }
};

// Version 7 is what the hand-built records below have to carry.
const DEREviSnapshotProvider kProv{7, Prov::sz, Prov::wr, Prov::ok, Prov::rd, nullptr};

// The registry is process-wide. It is emptied before each test so that limits and cookies start
// from nothing, and again afterwards so that no required provider is left to make another test's
// load fail.
class ModSnapshot : public StateMachineTest {
  protected:
    void SetUp() override {
        StateMachineTest::SetUp();
        psx_mod_snapshot_registry_reset();
        Prov::reset();
    }
    void TearDown() override {
        psx_mod_snapshot_registry_reset();
        StateMachineTest::TearDown();
    }
};

TEST_F(ModSnapshot, RegistrationRules) {
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    EXPECT_TRUE(psx_mod_snapshot_layout_cookie_matches(0));
    struct Case {
        std::string id;
        int ok;
    };
    // The accepted id has a dot, an underscore, a hyphen and a digit inside it. Each of the others
    // breaks one rule: length, case, a dot at an end, or being empty.
    const Case ids[] = {{"good.id_1-x", 1}, {std::string(97, 'a'), 0}, {"Upper", 0}, {".dot", 0}, {"dot.", 0}, {"", 0}};
    for (const Case& c : ids) EXPECT_EQ(psx_mod_register_snapshot_provider(c.id.c_str(), &kProv), c.ok) << c.id;
    EXPECT_FALSE(psx_mod_register_snapshot_provider("good.id_1-x", &kProv)) << "twice";
    DEREviSnapshotProvider bad = kProv;
    bad.version = 0;
    EXPECT_FALSE(psx_mod_register_snapshot_provider("v0", &bad));
    // The refused registrations took no place, so one entry is held here. These 63 guards bring it
    // to 64, which makes g64 the 65th.
    for (int i = 1; i < 64; ++i)
        ASSERT_TRUE(psx_mod_register_snapshot_guard(("g" + std::to_string(i)).c_str(), nullptr, 0, nullptr));
    EXPECT_FALSE(psx_mod_register_snapshot_guard("g64", nullptr, 0, nullptr)) << "the 65th";
    psx_mod_snapshot_registry_reset();
    // Guards with a version have a lower limit of their own, 8. The unversioned one after them
    // still fits, so it is not the whole registry that is full.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(psx_mod_register_snapshot_guard(("v" + std::to_string(i)).c_str(), nullptr, 3, Prov::ok));
    EXPECT_FALSE(psx_mod_register_snapshot_guard("v8", nullptr, 3, Prov::ok)) << "a 9th versioned guard";
    EXPECT_TRUE(psx_mod_register_snapshot_guard("plain", nullptr, 0, nullptr));
}

// The id alone is not enough: a different read callback or version makes it someone else's
// registration. A guard does not count as a provider, and null arguments give false instead of
// crashing.
TEST_F(ModSnapshot, AProviderTellsItsOwnRegistrationFromAClash) {
    ASSERT_TRUE(psx_mod_register_optional_snapshot_provider("mod.own", &kProv));
    EXPECT_TRUE(psx_mod_snapshot_provider_registered("mod.own", &kProv));
    DEREviSnapshotProvider other = kProv;
    other.read = Prov::legacy_rd;
    EXPECT_FALSE(psx_mod_snapshot_provider_registered("mod.own", &other)) << "same id, another module";
    other = kProv;
    other.version = 8;
    EXPECT_FALSE(psx_mod_snapshot_provider_registered("mod.own", &other)) << "another version";
    EXPECT_FALSE(psx_mod_snapshot_provider_registered("mod.none", &kProv));
    ASSERT_TRUE(psx_mod_register_snapshot_guard("mod.guard", nullptr, 0, nullptr));
    EXPECT_FALSE(psx_mod_snapshot_provider_registered("mod.guard", &kProv));
    EXPECT_FALSE(psx_mod_snapshot_provider_registered(nullptr, &kProv));
    EXPECT_FALSE(psx_mod_snapshot_provider_registered("mod.own", nullptr));
}

TEST_F(ModSnapshot, RecordsTravelInTheImageAndAreCheckedFirst) {
    ASSERT_TRUE(psx_mod_register_snapshot_provider("mod.a", &kProv));
    ASSERT_TRUE(psx_mod_register_optional_snapshot_provider_legacy("mod.b", &kProv, 6, Prov::ok, Prov::legacy_rd));
    DEREviSnapshotProvider empty = kProv;
    empty.size = [] { return 0u; };  // an optional provider with nothing to save
    ASSERT_TRUE(psx_mod_register_optional_snapshot_provider("mod.c", &empty));
    EXPECT_NE(psx_mod_snapshot_layout_cookie(), 0u);
    Prov::value = 0xC0FFEE;
    const std::vector<uint8_t> img = save_raw();
    uint32_t version;
    std::memcpy(&version, img.data() + 4, 4);
    EXPECT_EQ(version, BOOT_STATE_VERSION_MODS);
    ASSERT_TRUE(load(img));
    EXPECT_EQ(Prov::loaded, 0xC0FFEEu);
    EXPECT_EQ(Prov::resets, 1u) << "only mod.c, which wrote no record, is reset";

    // The record of a provider whose size changes mid-capture fails the save.
    Prov::grow = true;
    // save_raw() has already advanced the counter. Without this line every answer would be 5, the
    // size would look steady, and the capture would have no reason to fail.
    Prov::size_calls = 0;
    uint8_t* blob = nullptr;
    uint32_t len = 0;
    EXPECT_FALSE(psx_mod_snapshot_capture(&blob, &len));
    Prov::grow = false;
}

TEST_F(ModSnapshot, ParseRejectsOrderRepeatsAndStrangers) {
    ASSERT_TRUE(psx_mod_register_snapshot_provider("a", &kProv));
    ASSERT_TRUE(psx_mod_register_snapshot_provider("b", &kProv));
    // Builds the records by hand: a 16-byte head with the count in its third word, then for each
    // id the version, id length, data length, id and 4 data bytes, unpadded. Ids "a" and "b" give
    // 16 + 2 * 17 = 50 bytes.
    auto blob = [](std::initializer_list<std::string> ids, uint32_t ver = 7) {
        std::vector<uint8_t> v(16, 0);
        auto put = [&](uint32_t x) {
            v.insert(v.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 4);
        };
        const uint32_t head[4] = {0x504E534Du, 1, uint32_t(ids.size()), 0};
        std::memcpy(v.data(), head, 16);
        for (const std::string& id : ids) {
            put(ver), put(uint32_t(id.size())), put(4);
            v.insert(v.end(), id.begin(), id.end());
            put(0);
        }
        return v;
    };
    struct Case {
        std::vector<uint8_t> b;
        int ok;
        const char* what;
    };
    // Both registered providers are required, so only a blob with exactly a then b, at version 7,
    // passes. Each other case departs from that in one way.
    const Case cases[] = {
        {blob({"a", "b"}), 1, "in order"},
        {blob({"b", "a"}), 0, "out of order"},
        {blob({"a", "a", "b"}), 0, "twice"},
        {blob({"a"}), 0, "a required one missing"},
        {blob({"a", "b", "c"}), 0, "registered to nobody"},
        {blob({"a", "b"}, 8), 0, "another version"},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_mod_snapshot_validate(c.b.data(), uint32_t(c.b.size())), c.ok) << c.what;
    // Without the required records the image is refused whole.
    psx_mod_snapshot_registry_reset();
    // Saved while the registry is empty, so the image has no mod records. Registering "a"
    // afterwards makes one required.
    const std::vector<uint8_t> plain = save_raw();
    ASSERT_TRUE(psx_mod_register_snapshot_provider("a", &kProv));
    EXPECT_FALSE(load(plain));
}

}  // namespace
