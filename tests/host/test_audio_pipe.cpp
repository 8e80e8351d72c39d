// The rate-controlled audio pipe: set-up, the start threshold, overflow and
// underrun, and the controller's limit and slew against a drifting producer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "psx_audio.h"

namespace {

VapConfig startup_config() {
    VapConfig c;
    vap_config_defaults(&c);
    c.in_rate = c.out_rate = 44100.0;
    return c;
}

struct Pipe {
    VapPipe p{};
    explicit Pipe(const VapConfig& c) { EXPECT_EQ(vap_init(&p, &c), VAP_OK); }
    ~Pipe() { vap_free(&p); }
    void push_value(uint32_t n, int16_t v) {
        std::vector<int16_t> f(size_t(n) * 2, v);
        vap_push(&p, f.data(), n);
    }
    std::vector<int16_t> pull(uint32_t n) {
        std::vector<int16_t> out(size_t(n) * 2);
        vap_pull(&p, out.data(), n, nullptr);
        return out;
    }
};

TEST(AudioPipe, InitRefusesBadConfigurations) {
    struct Case {
        const char* what;
        void (*edit)(VapConfig&);
        int32_t expect;
    } cases[] = {
        {"channels", [](VapConfig& c) { c.channels = 3; }, VAP_ERR_CHANNELS},
        {"odd taps", [](VapConfig& c) { c.taps = 7; }, VAP_ERR_TAPS},
        {"too few taps", [](VapConfig& c) { c.taps = 2; }, VAP_ERR_TAPS},
        {"phases", [](VapConfig& c) { c.phases = 15; }, VAP_ERR_PHASES},
        {"rate", [](VapConfig& c) { c.out_rate = 0; }, VAP_ERR_RATE},
        {"nan rate", [](VapConfig& c) { c.in_rate = std::nan(""); }, VAP_ERR_RATE},
        {"mono is fine", [](VapConfig& c) { c.channels = 1; }, VAP_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VapConfig cfg = startup_config();
        c.edit(cfg);
        VapPipe p{};
        EXPECT_EQ(vap_init(&p, &cfg), c.expect);
        vap_free(&p);
        vap_free(&p);  // safe twice
    }
    VapConfig cfg = startup_config();
    EXPECT_EQ(vap_init(nullptr, &cfg), VAP_ERR_ARGS);
}

TEST(AudioPipe, RingSizeAndFirstDropFollowTheTargetAndCapacity) {
    Pipe pipe(startup_config());
    EXPECT_EQ(pipe.p.capacity, 12382);
    pipe.push_value(12396, 1000);
    EXPECT_EQ(pipe.p.drops, 0u);
    pipe.push_value(1, 1000);
    EXPECT_EQ(pipe.p.drops, 1u) << "the 12,397th frame drops the oldest";
}

TEST(AudioPipe, PlaybackStartsAtTheTargetFillAndTheControllerRunsBefore) {
    Pipe early(startup_config());
    early.push_value(4000, 8000);
    for (int16_t s : early.pull(1024)) ASSERT_EQ(s, 0) << "silence until the start fill";
    EXPECT_LT(early.p.adjust_out, 0.0) << "the controller already runs below target";

    Pipe pipe(startup_config());
    pipe.push_value(uint32_t(pipe.p.read_pos) + 7937, 8000);  // 7,937 frames beyond the read position
    pipe.pull(1);
    EXPECT_EQ(pipe.p.playing, 0);
    pipe.push_value(2, 8000);
    const std::vector<int16_t> out = pipe.pull(1024);
    EXPECT_EQ(pipe.p.playing, 1) << "7,938 frames: 180 ms";
    EXPECT_LT(out[0], 100) << "the gain rises over 3 ms";
    EXPECT_NEAR(out[2 * 1023], 8000, 2) << "then the frames pass at unit gain";
}

TEST(AudioPipe, FillWithinTheDeadbandIsNoError) {
    VapConfig c = startup_config();
    Pipe pipe(c);
    // 180.5 ms beyond the read position; a pull of 1 frame leaves it there.
    pipe.push_value(uint32_t(pipe.p.read_pos) + uint32_t(std::lround(180.5 * 44.1)), 0);
    pipe.pull(1);
    EXPECT_NEAR(pipe.p.fill_ms, 180.5, 0.03);
    EXPECT_EQ(pipe.p.err, 0.0);
    EXPECT_EQ(pipe.p.adjust_out, 0.0);
}

TEST(AudioPipe, CorrectionIsLimitedAndSlewed) {
    Pipe pipe(startup_config());
    pipe.push_value(12000, 0);  // far above target: the raw error is large and positive
    double prev = 0;
    for (int i = 0; i < 400; i++) {
        pipe.pull(441);  // 10 ms
        const double a = pipe.p.adjust_out;
        ASSERT_LE(std::fabs(a), 0.005 + 1e-12);
        ASSERT_LE(a - prev, 0.0075 * 0.010 + 1e-12) << "0.75 % per second at most";
        prev = a;
        pipe.push_value(441, 0);
    }
    EXPECT_NEAR(prev, 0.005, 1e-9) << "kp x err clamped at the limit";
}

TEST(AudioPipe, UnderrunHoldsAndFadesTheLastFrameThenRebuffers) {
    VapConfig c = startup_config();
    c.resume_start_ms = 30;
    Pipe pipe(c);
    pipe.push_value(8000, 10000);
    pipe.pull(1024);
    std::vector<int16_t> out = pipe.pull(8000);  // more than is left
    EXPECT_EQ(pipe.p.underruns, 1u);
    EXPECT_EQ(pipe.p.playing, 0);
    EXPECT_EQ(pipe.p.restarted, 1);
    // Find the underrun: from there the held frame fades to 0 within 3 ms (133 frames).
    size_t at = 0;
    for (size_t i = 1; i < out.size() / 2; i++)
        if (out[2 * i] < out[2 * (i - 1)]) {
            at = i;
            break;
        }
    ASSERT_GT(at, 0u);
    EXPECT_EQ(out[2 * (at + 140)], 0);
    EXPECT_GT(out[2 * (at + 60)], 0);
    // The fast-resume threshold restarts it at 30 ms instead of 180.
    pipe.push_value(uint32_t(30 * 44.1) + 2, 10000);
    pipe.pull(16);
    EXPECT_EQ(pipe.p.playing, 1);
}

TEST(AudioPipe, ResumeAfterSinkCrossFadesFromTheLastWrittenFrame) {
    Pipe pipe(startup_config());
    pipe.push_value(8000, 4000);
    pipe.pull(1024);
    ASSERT_EQ(pipe.p.playing, 1);
    pipe.p.adjust = 0.004;
    EXPECT_DOUBLE_EQ(vap_resume_after_sink(&pipe.p), 1.0);
    EXPECT_EQ(pipe.p.adjust, 0.0);
    EXPECT_EQ(pipe.p.fade_len, 132);
    pipe.push_value(133, -4000);
    const float* ring = pipe.p.ring;
    const uint64_t w = pipe.p.write_pos;
    const auto at = [&](uint64_t back) { return ring[((w - back) % uint64_t(pipe.p.capacity)) * 2]; };
    EXPECT_NEAR(at(133), 4000.0f / 32768, 1e-3) << "starts at the held frame";
    EXPECT_NEAR(at(67), 0.0f, 1e-2);
    EXPECT_EQ(at(1), -4000.0f / 32768) << "and ends on the new frames";
}

// The producer runs at 44,100 Hz x (1 + drift) in 60 Hz chunks; the device pulls
// 1024 frames at 44,100 Hz. The correction stays within its limit, settles
// where it cancels the drift, and the ring neither runs dry nor overflows.
TEST(AudioPipe, ControllerHoldsTheFillAgainstAProducerThreeTenthsOfAPercentOff) {
    for (double drift : {0.003, -0.003}) {
        SCOPED_TRACE(drift);
        Pipe pipe(startup_config());
        std::vector<int16_t> chunk(2 * 800, 3000), out(2 * 1024);
        double produced = 0, t_pull = 0, t_push = 0;
        uint64_t pushed = 0;
        double max_adjust = 0;
        const double seconds = 60;  // the fill settles with a time constant of 9 s
        while (t_pull < seconds) {
            // Everything the producer made up to this pull's time.
            while (t_push <= t_pull) {
                produced += 44100.0 * (1 + drift) / 60.0;
                const uint32_t n = uint32_t(produced - double(pushed));
                vap_push(&pipe.p, chunk.data(), n);
                pushed += n;
                t_push += 1.0 / 60;
            }
            vap_pull(&pipe.p, out.data(), 1024, nullptr);
            t_pull += 1024.0 / 44100;
            if (t_pull > 1) max_adjust = std::max(max_adjust, std::fabs(pipe.p.adjust_out));
        }
        EXPECT_LE(max_adjust, 0.005);
        EXPECT_NEAR(pipe.p.adjust_out, drift, 0.0005) << "the correction cancels the drift";
        EXPECT_EQ(pipe.p.underruns, 0u);
        EXPECT_EQ(pipe.p.drops, 0u);
        EXPECT_NEAR(pipe.p.fill_ms, 180.0 * (1 + drift / 0.02), 12.0) << "proportional control settles off target";
    }
}

}  // namespace
