// Host simulation profiles: capability records, the common-profile match and
// two gates agreeing over a real UDP socket pair on the loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "netplay/host_caps.h"

namespace {

// Builds a minimal rule with one target: backend B on x86-64. The qualification digest is the
// first letter of the name repeated 32 times, so rules whose names start alike, such as avx2 and
// avx512, share a digest and differ by name and features only. The name must not be empty if the
// digest is to be non-zero.
PsxHostProfileRule rule(const char* name, uint32_t priority, uint64_t features = 0) {
    PsxHostProfileRule r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.revision = 3;
    r.priority = priority;
    // The flag states openly that no features are needed, so it is set exactly when the feature
    // mask is zero: rule("x", 1) carries it, rule("avx2", 1, PSX_CPU_AVX2) does not.
    r.flags = features ? 0u : static_cast<uint32_t>(PSX_HOST_RULE_NO_FEATURES);
    r.target_count = 1;
    std::memset(r.qualification_digest, name[0], 32);
    r.targets[0] = PsxHostProfileTarget{PSX_HOST_BACKEND_B, 1u << PSX_HOST_ARCH_X86_64, features};
    return r;
}

// Makes the record of an x86-64 host that runs backend B. The executable digest is exe_byte
// repeated, so two hosts run the same program exactly when they are given the same byte. A failed
// init is reported but does not stop the caller, since this helper has to return a value.
PsxHostCaps host_caps(uint8_t exe_byte, uint64_t features = PSX_CPU_SSE2 | PSX_CPU_AVX2) {
    const PsxHostCpu cpu{PSX_HOST_ARCH_X86_64, 1, features};
    uint8_t exe[32];
    std::memset(exe, exe_byte, sizeof exe);
    PsxHostCaps c;
    EXPECT_EQ(psx_host_caps_init(&c, &cpu, PSX_HOST_BACKEND_B, PSX_HOST_BACKEND_B, exe), 1);
    return c;
}

// Each name is written into an otherwise valid rule, so the name alone decides the result.
// Lower-case letters, digits, dots, underscores and hyphens pass; capitals, spaces and the empty
// name do not.
TEST(HostCaps, RuleNamesAndTargets) {
    struct Case {
        std::string name;
        bool valid;
    } names[] = {{std::string(31, 'a'), true},
                 {std::string(32, 'a'), false},
                 {"Alpha", false},
                 {"", false},
                 {"x86.v2_b-1", true},
                 {"a b", false}};
    for (const auto& c : names) {
        PsxHostProfileRule r = rule("x", 1);
        // The whole field is cleared first because bytes left over from "x" would count against a
        // shorter name. A 31-character name keeps a terminating NUL, while 32 characters fill all
        // the copied bytes and leave none.
        std::memset(r.name, 0, sizeof r.name);
        std::memcpy(r.name, c.name.data(), std::min<size_t>(c.name.size(), 32));
        EXPECT_EQ(psx_host_rule_valid(&r), c.valid ? 1 : 0) << c.name;
    }
    PsxHostProfileRule r = rule("ok", 1);
    // "ok" ends at index 2, so index 5 lies in the tail, which has to stay zero.
    r.name[5] = 'z';  // a byte after the NUL
    EXPECT_EQ(psx_host_rule_valid(&r), 0);
    // Only two backend bits exist, so three or four counted targets never validate.
    r = rule("ok", 1);
    r.target_count = 3;
    r.targets[1] = PsxHostProfileTarget{PSX_HOST_BACKEND_A, 4, 0};
    r.targets[2] = PsxHostProfileTarget{PSX_HOST_BACKEND_A, 4, 0};
    EXPECT_EQ(psx_host_rule_valid(&r), 0);
    // Lowering the count to 2 makes the rule valid although targets[2] is still filled in: entries
    // past the count are not held against it.
    r.target_count = 2;
    EXPECT_EQ(psx_host_rule_valid(&r), 1);
}

// Takes one record through its life: offers are filtered by feature, backend, duplicates and room,
// then the result is encoded, decoded and compared.
TEST(HostCaps, OfferEncodeDecode) {
    PsxHostCaps c = host_caps(0x11);
    const PsxHostProfileRule avx = rule("avx2", 1, PSX_CPU_AVX2);
    const PsxHostProfileRule avx512 = rule("avx512", 1, PSX_CPU_AVX512F);
    EXPECT_EQ(psx_host_caps_offer(&c, &avx, PSX_HOST_BACKEND_B), 1);
    EXPECT_EQ(psx_host_caps_offer(&c, &avx, PSX_HOST_BACKEND_B), 0);     // already offered
    EXPECT_EQ(psx_host_caps_offer(&c, &avx512, PSX_HOST_BACKEND_B), 0);  // feature missing
    EXPECT_EQ(psx_host_caps_offer(&c, &avx, PSX_HOST_BACKEND_A), 0);     // backend not available
    EXPECT_EQ(c.entry_count, 1);
    // Seven more offers join the AVX2 one and bring the record to eight entries, its limit, so the
    // ninth rule below is refused although the host meets its needs.
    for (int i = 1; i < 8; ++i) {
        const PsxHostProfileRule r = rule(("p" + std::to_string(i)).c_str(), 1);
        EXPECT_EQ(psx_host_caps_offer(&c, &r, PSX_HOST_BACKEND_B), 1);
    }
    const PsxHostProfileRule ninth = rule("p9", 1);
    EXPECT_EQ(psx_host_caps_offer(&c, &ninth, PSX_HOST_BACKEND_B), 0);

    // A null buffer of size 0 asks for the length only. The record takes 56 bytes plus 72 for each
    // entry, here 56 + 576 = 632.
    const size_t size = psx_host_caps_encode(&c, nullptr, 0);
    ASSERT_EQ(size, 56u + 72u * 8);
    std::vector<uint8_t> buf(size);
    // A buffer one byte short gives 0 and not a partial length.
    EXPECT_EQ(psx_host_caps_encode(&c, buf.data(), size - 1), 0u);
    ASSERT_EQ(psx_host_caps_encode(&c, buf.data(), size), size);
    EXPECT_EQ(std::memcmp(buf.data(), "PCAP", 4), 0);
    PsxHostCaps back;
    ASSERT_EQ(psx_host_caps_decode(&back, buf.data(), size), 1);
    // Compares every byte of the struct, padding included, so init and decode must both leave no
    // byte undefined.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
    EXPECT_EQ(psx_host_caps_decode(&back, buf.data(), size - 1), 0);
    buf[24] ^= 0xFF;  // still a digest; the record stays well-formed
    EXPECT_EQ(psx_host_caps_decode(&back, buf.data(), size), 1);
    // Unlike the digest byte changed above, this header byte is checked, so a 9 here makes a
    // record of the right length invalid.
    buf[7] = 9;
    EXPECT_EQ(psx_host_caps_decode(&back, buf.data(), size), 0);
}

TEST(HostMatch, SelectsByPriorityThenNameAndBindsTheNonce) {
    // Beta and alpha tie at priority 5 and the name breaks the tie, so alpha wins; gamma at 4 is
    // out before names count.
    const PsxHostProfileRule rules[] = {rule("beta", 5), rule("alpha", 5), rule("gamma", 4)};
    PsxHostProfileCatalog cat{rules, 3};
    PsxHostCaps caps[2] = {host_caps(0x22), host_caps(0x22)};
    for (auto& c : caps)
        for (const auto& r : rules) psx_host_caps_offer(&c, &r, PSX_HOST_BACKEND_B);
    uint8_t nonce[32];
    std::memset(nonce, 0x5A, sizeof nonce);
    PsxHostMatch m;
    psx_host_match_init(&m);
    ASSERT_EQ(psx_host_match_select(&m, caps, 2, &cat, nonce), 1);
    EXPECT_STREQ(m.name, "alpha");
    // A match selects once. Selecting again without a fresh init returns -3, even with the same
    // arguments.
    EXPECT_EQ(psx_host_match_select(&m, caps, 2, &cat, nonce), -3);
    EXPECT_EQ(psx_host_match_ready(&m), 0);
    // Both hosts must confirm with the digest that select computed. The match is not ready before
    // the first confirmation and is ready after the second.
    EXPECT_EQ(psx_host_match_confirm(&m, 0, m.match_digest), 1);
    EXPECT_EQ(psx_host_match_confirm(&m, 1, m.match_digest), 1);
    EXPECT_EQ(psx_host_match_ready(&m), 1);

    // A higher priority wins over names; another nonce gives another digest.
    const PsxHostProfileRule more[] = {rules[0], rules[1], rule("gamma", 6)};
    // The hosts still carry the offers made from the first rule set, where gamma had priority 4.
    // Gamma wins now because the catalog says 6, so the catalog's priority decides.
    PsxHostProfileCatalog cat6{more, 3};
    PsxHostMatch m6;
    psx_host_match_init(&m6);
    nonce[0] ^= 1;
    ASSERT_EQ(psx_host_match_select(&m6, caps, 2, &cat6, nonce), 1);
    EXPECT_STREQ(m6.name, "gamma");
    EXPECT_NE(std::memcmp(m6.match_digest, m.match_digest, 32), 0);
    // A digest that differs from the selected one does more than get refused: it marks the whole
    // match as failed.
    uint8_t wrong[32] = {1};
    EXPECT_EQ(psx_host_match_confirm(&m6, 0, wrong), 0);
    EXPECT_EQ(m6.failed, 1);

    // One flipped bit means different programs, which gives -2 even though the two hosts still
    // offer the same profiles.
    caps[1].exe_digest[0] ^= 1;
    PsxHostMatch m2;
    psx_host_match_init(&m2);
    EXPECT_EQ(psx_host_match_select(&m2, caps, 2, &cat, nonce), -2);
    PsxHostCaps bare[2] = {host_caps(0x22), host_caps(0x22)};
    // The same m2 is used again without an init and answers -1, not -3: a failed select does not
    // use the match up. These hosts run the same program but offered nothing, so no common profile
    // exists.
    EXPECT_EQ(psx_host_match_select(&m2, bare, 2, &cat, nonce), -1);
}

// One gate's end of a UDP socket pair on 127.0.0.1.
struct Peer {
    int fd = -1;
    sockaddr_in addr{};
    NpHostGate gate{};
    // Binds to port 0, left by the zeroed address, so the kernel picks a free port and parallel
    // test runs do not collide. getsockname then writes the real port into addr, which the other
    // peer needs as its destination.
    Peer() {
        // The socket must not block, because receive reads until nothing is left.
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    }
    ~Peer() { close(fd); }
    // Sends at most one datagram, and none when the gate has nothing to say. A failed send is
    // ignored, as UDP may lose packets anyway and run_pair calls this again every round.
    void send_to(const Peer& other) {
        NpHostGatePacket p;
        if (np_host_gate_packet(&gate, &p))
            sendto(fd, &p, sizeof p, 0, reinterpret_cast<const sockaddr*>(&other.addr), sizeof other.addr);
    }
    // Drains the socket and hands each packet to the gate. The loop ends on an empty queue and
    // also on a datagram of another size; the seat written in the packet is passed on as its
    // sender.
    void receive() {
        NpHostGatePacket p;
        while (recv(fd, &p, sizeof p, 0) == static_cast<ssize_t>(sizeof p)) np_host_gate_note(&gate, &p, p.seat);
    }
};

// Runs two gates until both are settled or one has failed; the number of rounds used.
int run_pair(Peer& a, Peer& b) {
    for (int round = 0; round < 400; ++round) {
        // Both sides send before either reads, so one packet can cross each way per round. The
        // pause gives the loopback time to deliver; 400 rounds make at least 80 ms of waiting.
        a.send_to(b);
        b.send_to(a);
        usleep(200);
        a.receive();
        b.receive();
        // An error on either side ends the run with a round number too, so a result of 0 or more
        // does not prove agreement. Callers look at the gate state afterwards.
        if ((np_host_gate_ready(&a.gate) && np_host_gate_ready(&b.gate)) || a.gate.error || b.gate.error) return round;
    }
    return -1;
}

// Shared setup for the gate tests: two rules, the catalog made from them, one session value and a
// separate nonce for each side. The catalog is built from rules, so rules has to be declared
// before it.
struct GatePair : ::testing::Test {
    PsxHostProfileRule rules[2] = {rule("base", 1), rule("spectator", 2)};
    PsxHostProfileCatalog cat{rules, 2};
    uint8_t session[32];
    uint8_t nonce_a[16], nonce_b[16];
    void SetUp() override {
        // The flag is added before offered runs, so the records and the catalog describe the same
        // rule.
        rules[1].flags |= PSX_HOST_RULE_SPECTATOR;
        std::memset(session, 0x33, sizeof session);
        std::memset(nonce_a, 0xA1, sizeof nonce_a);
        std::memset(nonce_b, 0xB2, sizeof nonce_b);
    }
    PsxHostCaps offered(uint8_t exe) {
        PsxHostCaps c = host_caps(exe);
        // Offered in reverse name order: the gate sorts its own entries.
        psx_host_caps_offer(&c, &rules[1], PSX_HOST_BACKEND_B);
        psx_host_caps_offer(&c, &rules[0], PSX_HOST_BACKEND_B);
        return c;
    }
};

TEST_F(GatePair, TwoSeatsAgreeOverLoopbackUdp) {
    Peer a, b;
    const PsxHostCaps ca = offered(0x44), cb = offered(0x44);
    // Mask 0b101 seats players 0 and 2 and leaves 1 empty, so seats need not be consecutive. Both
    // sides share mask and session but bring their own nonce.
    ASSERT_EQ(np_host_gate_init(&a.gate, &ca, &cat, 0b101, 0, session, nonce_a), 1);
    ASSERT_EQ(np_host_gate_init(&b.gate, &cb, &cat, 0b101, 2, session, nonce_b), 1);
    ASSERT_GE(run_pair(a, b), 0) << np_host_gate_error(&a.gate) << " / " << np_host_gate_error(&b.gate);
    EXPECT_STREQ(np_host_gate_error(&a.gate), "host_profile_agreement");
    // Both rules were offered by both sides; spectator wins with priority 2 over 1.
    EXPECT_STREQ(a.gate.match.name, "spectator");
    EXPECT_EQ(std::memcmp(a.gate.match.match_digest, b.gate.match.match_digest, 32), 0);

    // Packets parked before readiness come back in arrival order once ready.
    uint8_t pkt[24] = {};
    pkt[17] = 1;
    pkt[20] = 2;
    ASSERT_EQ(np_host_gate_defer(&a.gate, pkt), 1);
    // Byte 0 only tells the two parked packets apart: 0 for the first, 9 for the second.
    pkt[0] = 9;
    ASSERT_EQ(np_host_gate_defer(&a.gate, pkt), 1);
    uint8_t out[24];
    ASSERT_EQ(np_host_gate_take_deferred(&a.gate, out), 1);
    EXPECT_EQ(out[0], 0);
    ASSERT_EQ(np_host_gate_take_deferred(&a.gate, out), 1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(np_host_gate_take_deferred(&a.gate, out), 0);
}

TEST_F(GatePair, DifferentProgramsAreRefusedOnBothSides) {
    Peer a, b;
    const PsxHostCaps ca = offered(0x44), cb = offered(0x45);
    ASSERT_EQ(np_host_gate_init(&a.gate, &ca, &cat, 0b11, 0, session, nonce_a), 1);
    ASSERT_EQ(np_host_gate_init(&b.gate, &cb, &cat, 0b11, 1, session, nonce_b), 1);
    // Stops as soon as one side fails, when the other may not have heard of it yet. The extra
    // rounds below carry the news across.
    ASSERT_GE(run_pair(a, b), 0);
    // The side that saw it first reports the artifacts; the other hears the error packet.
    for (int i = 0; i < 20; ++i) a.send_to(b), b.send_to(a), usleep(200), a.receive(), b.receive();
    const std::string ea = np_host_gate_error(&a.gate), eb = np_host_gate_error(&b.gate);
    EXPECT_TRUE(ea == "host_profile_artifact_mismatch" || eb == "host_profile_artifact_mismatch") << ea << " " << eb;
    EXPECT_EQ(np_host_gate_ready(&a.gate), 0);
    EXPECT_EQ(np_host_gate_ready(&b.gate), 0);
}

// Drives a single gate by hand, without sockets, through its failure paths. Each init on the same
// object also has to clear the error left by the step before.
TEST_F(GatePair, MalformedPacketsDeadlinesAndTheDeferredRing) {
    const PsxHostCaps ca = offered(0x44);
    NpHostGate g;
    ASSERT_EQ(np_host_gate_init(&g, &ca, &cat, 0b11, 0, session, nonce_a), 1);
    NpHostGatePacket p{};
    p.kind = NP_HOST_GATE_CHUNK;
    p.seat = 1;
    // 54 is the highest chunk index taken; 55 is refused further down.
    p.index = 54;
    EXPECT_EQ(np_host_gate_note(&g, &p, 1), 1);
    EXPECT_EQ(np_host_gate_note(&g, &p, 1), 1);  // the same bytes again: harmless
    EXPECT_EQ(g.error, 0);
    // A repeat with other content for the same seat and index cannot be told from the truth, so
    // the gate fails instead of choosing one.
    p.payload[0] = 1;
    np_host_gate_note(&g, &p, 1);
    EXPECT_STREQ(np_host_gate_error(&g), "host_profile_conflict");

    ASSERT_EQ(np_host_gate_init(&g, &ca, &cat, 0b11, 0, session, nonce_a), 1);
    p = NpHostGatePacket{};
    p.kind = NP_HOST_GATE_CHUNK;
    p.seat = 1;
    p.index = 55;
    np_host_gate_note(&g, &p, 1);
    EXPECT_STREQ(np_host_gate_error(&g), "host_profile_invalid");
    p.kind = 0x12345678;
    EXPECT_EQ(np_host_gate_note(&g, &p, 1), 0);

    struct Deadline {
        bool observer;
        uint32_t keep, fail;
    } deadlines[] = {{false, 15999, 16000}, {true, 30999, 31000}};
    for (const auto& d : deadlines) {
        if (d.observer) ASSERT_EQ(np_host_gate_observer_init(&g, &ca, &cat, 0b11, session), 1);
        else ASSERT_EQ(np_host_gate_init(&g, &ca, &cat, 0b11, 0, session, nonce_a), 1);
        // The first call only starts the clock. A seated gate allows 15000 from there, so 15999
        // passes and 16000 fails; an observer gets 30000, which puts its limit at 31000.
        np_host_gate_deadline(&g, 1000);
        np_host_gate_deadline(&g, d.keep);
        EXPECT_EQ(g.error, 0);
        np_host_gate_deadline(&g, d.fail);
        EXPECT_STREQ(np_host_gate_error(&g), "host_profile_missing_peer_timeout");
    }

    ASSERT_EQ(np_host_gate_init(&g, &ca, &cat, 0b11, 0, session, nonce_a), 1);
    uint8_t pkt[24] = {};
    pkt[20] = 1;
    // The ring holds 64 packets. The 65th is not dropped quietly but puts the gate into error,
    // since a lost packet would leave a gap in the input.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(np_host_gate_defer(&g, pkt), 1);
    EXPECT_EQ(np_host_gate_defer(&g, pkt), 0);
    EXPECT_STREQ(np_host_gate_error(&g), "host_profile_deferred_overflow");

    // A seat outside the mask and a zero seat nonce are refused at initialisation.
    EXPECT_EQ(np_host_gate_init(&g, &ca, &cat, 0b110, 0, session, nonce_a), 0);
    EXPECT_EQ(g.error, 1);
    const uint8_t zero[16] = {};
    EXPECT_EQ(np_host_gate_init(&g, &ca, &cat, 0b11, 0, session, zero), 0);
}

}  // namespace
