/*
 * Checks the host layer inside a running Linux x86-64 process: waits are timed with a second
 * clock, CPU facts are compared with SDL, and stack mappings are read from /proc/self/maps. Pure
 * decisions, such as the sleep rule and game mode, run through tables of inputs and expected
 * results. In the fiber tests that switch, the thread first becomes a fiber, then a created fiber
 * writes into a struct passed by pointer and switches back so the test can inspect it. The
 * floating-point mode and the signal handler are process or thread state, so the tests that change
 * them put them back.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include <pthread.h>

#include <SDL.h>

#include "psx_digest.h"
#include "psx_host_clock.h"
#include "psx_host_wait.h"
#include "psx_host_facts.h"
#include "psx_host.h"
#include "psx_thread_fibers.h"

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The time left is capped by max_wait and by one second, then turned into microseconds; above 300
// the last 200 are left for spinning. With 10 ms left and a 5 ms max_wait that gives 5000 - 200 =
// 4800. A passed deadline, a zero frequency or a zero max_wait gives 0.
TEST(HostTime, DeadlineSleepRule) {
    const uint64_t f = 10000000;  // 10 MHz: 10 ticks per microsecond
    struct {
        uint64_t now, deadline, freq, max_wait;
        uint32_t want;
    } cases[] = {
        {1000, 1000 + 300 * 10, f, f, 0},      // 300 us: spin
        {1000, 1000 + 301 * 10, f, f, 101},    // 301 us: sleep all but 200
        {0, 2 * f, f, 2 * f, 1000000 - 200},   // capped at one second of ticks
        {0, f / 100, f, f / 200, 5000 - 200},  // capped at max_wait
        {5000, 4000, f, f, 0},                 // passed
        {0, 1000, 0, f, 0},
        {0, 1000, f, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.max_wait), c.want)
            << c.now << " " << c.deadline << " " << c.max_wait;
}

TEST(HostTime, WaitUntilHonoursDeadlineAndMaxWait) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t now = SDL_GetPerformanceCounter();
    // A deadline already behind the counter costs no wait, so the returned tick count is 0.
    EXPECT_EQ(psx_host_wait_until(now - 1, freq, freq), 0u);
    EXPECT_EQ(psx_host_wait_until(0, freq, freq), 0u);

    // Deadline 200 ms ahead, max_wait 5 ms: returns after about 5 ms (the
    // bound leaves room for a loaded machine).
    auto t0 = std::chrono::steady_clock::now();
    uint64_t waited = psx_host_wait_until(SDL_GetPerformanceCounter() + freq / 5, freq, freq / 200);
    double ms = elapsed_ms(t0);
    EXPECT_GE(waited, freq / 200);
    // The bound sits a little under 5 ms because waited is counted in SDL ticks while ms comes
    // from steady_clock, and the two need not agree to the last fraction.
    EXPECT_GE(ms, 4.9);
    EXPECT_LT(ms, 100.0);

    // A full wait ends at the deadline, not before it.
    uint64_t deadline = SDL_GetPerformanceCounter() + freq * 3 / 1000;
    // max_wait is a full second here, so the 3 ms deadline is what ends the wait.
    psx_host_wait_until(deadline, freq, freq);
    EXPECT_GE(SDL_GetPerformanceCounter(), deadline);
}

TEST(HostTime, SleepsAndClock) {
    auto t0 = std::chrono::steady_clock::now();
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(0);
    EXPECT_LT(elapsed_ms(t0), 50.0);
    t0 = std::chrono::steady_clock::now();
    psx_host_sleep_micros(500);
    double ms = elapsed_ms(t0);
    EXPECT_GE(ms, 0.5);
    EXPECT_LT(ms, 100.0);
    uint64_t a = psx_host_mono_ms();
    psx_host_sleep_ms(3);
    uint64_t b = psx_host_mono_ms();
    EXPECT_GE(b - a, 2u);
    // The difference is unsigned: a clock that stepped back would wrap to a huge value and fail
    // here.
    EXPECT_LT(b - a, 200u);
}

TEST(HostIdentity, BuildConstantsAndCpu) {
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
    EXPECT_EQ(psx_host_compiled_backend(), 2);
    PsxHostCpu cpu;
    // The fill pattern makes a field that psx_host_cpu_unknown leaves unwritten show up as a wrong
    // value instead of a lucky zero.
    std::memset(&cpu, 0xAB, sizeof cpu);
    psx_host_cpu_unknown(&cpu);
    EXPECT_EQ(cpu.cpu_arch, 2u);
    EXPECT_EQ(cpu.features_known, 0u);
    EXPECT_EQ(cpu.features, 0u);
    psx_host_cpu_detect_sdl3(&cpu);
    EXPECT_EQ(cpu.features_known, 1u);
    EXPECT_TRUE(cpu.features & PSX_CPU_SSE2);  // every x86-64 has it
    EXPECT_EQ((cpu.features & PSX_CPU_AVX2) != 0, SDL_HasAVX2() == SDL_TRUE);
    EXPECT_EQ(cpu.features & (PSX_CPU_NEON | PSX_CPU_ALTIVEC | PSX_CPU_LSX | PSX_CPU_LASX), 0u);
    psx_host_cpu_unknown(nullptr);
    psx_host_cpu_detect_sdl3(nullptr);
}

TEST(HostIdentity, FloatingPointEnvironment) {
    ASSERT_TRUE(psx_host_fp_environment_set_default());
    EXPECT_TRUE(psx_host_fp_environment_is_default());
    EXPECT_EQ(psx_host_fp_environment_contract(), 2);
    // Exception flags alone do not make it non-canonical.
    _mm_setcsr(_mm_getcsr() | 0x3F);
    // The low six MXCSR bits are sticky flags that ordinary arithmetic raises, so counting them
    // would make the check fail after almost any inexact result.
    EXPECT_TRUE(psx_host_fp_environment_is_default());
    _mm_setcsr(_mm_getcsr() | 0x8000);  // flush to zero
    EXPECT_FALSE(psx_host_fp_environment_is_default());
    EXPECT_EQ(psx_host_fp_environment_contract(), 0);
    EXPECT_TRUE(psx_host_fp_environment_set_default());
    std::fesetround(FE_UPWARD);
    EXPECT_FALSE(psx_host_fp_environment_is_default());
    // Rounding mode belongs to the thread, so leaving it at upward would change the arithmetic of
    // tests that run later.
    EXPECT_TRUE(psx_host_fp_environment_set_default());
    EXPECT_TRUE(psx_host_fp_environment_is_default());
}

TEST(HostIdentity, SessionNonce) {
    uint8_t a[16] = {}, b[16] = {};
    EXPECT_EQ(psx_host_session_nonce(nullptr), 0);
    ASSERT_EQ(psx_host_session_nonce(a), 1);
    ASSERT_EQ(psx_host_session_nonce(b), 1);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
}

TEST(HostIdentity, GameModeDecision) {
    struct {
        PsxGameModeEnv env;
        bool want;
        const char* reason;
    } cases[] = {
        {{nullptr, nullptr, nullptr, nullptr, -1}, false, "desktop"},
        {{"0", nullptr, nullptr, nullptr, -1}, false, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, true, "PSX_GAME_MODE"},
        {{"", "KDE", nullptr, nullptr, -1}, false, "desktop"},
        {{nullptr, nullptr, nullptr, "1", 0}, false, "--no-game-mode"},
        {{"0", nullptr, nullptr, nullptr, 1}, true, "--game-mode"},
        {{nullptr, "KDE:gamescope:x", nullptr, nullptr, -1}, true, "gamescope session"},
        {{nullptr, nullptr, "gamescope-0", nullptr, -1}, true, "gamescope session"},
        {{nullptr, nullptr, "", "1", -1}, true, "Steam gamepad session"},
        {{nullptr, nullptr, nullptr, "true", -1}, false, "desktop"},
    };
    // The last field stands for the command line: 0 or 1 overrides the variables and -1 leaves the
    // decision to them. An empty PSX_GAME_MODE counts as unset, while "00" turns the mode on, so
    // the test for off is the exact text "0" and not its numeric value. The reason must name the
    // input that decided.
    for (const auto& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.env, &reason), c.want) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_FALSE(psx_game_mode_detect(nullptr, &reason));
    EXPECT_STREQ(reason, "no environment");
    PsxGameModeEnv on{"1", nullptr, nullptr, nullptr, -1};
    EXPECT_TRUE(psx_game_mode_detect(&on, nullptr));
}

TEST(HostIdentity, RunningExecutableDigestIsThisFileAndCached) {
    uint8_t a[32], b[32], want[32];
    EXPECT_EQ(psx_running_executable_sha256(nullptr), 0);
    ASSERT_EQ(psx_running_executable_sha256(a), 1);
    ASSERT_EQ(psx_running_executable_sha256(b), 1);
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    // The two digest calls report success differently: this one returns 0, the running-executable
    // one returns 1.
    ASSERT_EQ(psx_sha256_file("/proc/self/exe", want), 0);
    EXPECT_EQ(std::memcmp(a, want, 32), 0);
}

// Fibers: a ping-pong between the thread's own fiber and a created one.
struct PingPong {
    void* main = nullptr;
    void* other = nullptr;
    std::vector<int> trace;
};

// Runs one step per switch: it records 100 + i, hands control back and stays suspended inside
// psx_fiber_switch until the next round. The loop has no exit, so the function never returns; the
// test destroys the fiber while it is suspended.
void ping_pong_fiber(void* p) {
    auto* pp = static_cast<PingPong*>(p);
    for (int i = 0;; ++i) {
        pp->trace.push_back(100 + i);
        EXPECT_EQ(psx_fiber_current(), pp->other);
        psx_fiber_switch(pp->main);
    }
}

TEST(Fibers, PingPong) {
    PingPong pp;
    pp.main = psx_fiber_convert_thread();
    ASSERT_NE(pp.main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), pp.main);  // already a fiber
    EXPECT_EQ(psx_fiber_current(), pp.main);
    pp.other = psx_fiber_create(0, ping_pong_fiber, &pp);
    ASSERT_NE(pp.other, nullptr);
    for (int i = 0; i < 1000; ++i) {
        pp.trace.push_back(i);
        psx_fiber_switch(pp.other);
        EXPECT_EQ(psx_fiber_current(), pp.main);
    }
    ASSERT_EQ(pp.trace.size(), 2000u);
    // Strict alternation puts the thread's entry at the even index and the fiber's right after it:
    // round 3 must leave 3 at index 6 and 103 at index 7.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(pp.trace[2 * i], i);
        EXPECT_EQ(pp.trace[2 * i + 1], 100 + i);
    }
    psx_fiber_destroy(pp.main);  // running: ignored
    psx_fiber_destroy(pp.other);
    psx_fiber_destroy(nullptr);
    EXPECT_EQ(psx_fiber_create(0, nullptr, nullptr), nullptr);
}

struct Deep {
    void* main;
    int depth_reached = 0;
    double fp_seen = 0;
};

// The volatile pad keeps at least 256 bytes in use per frame, and adding pad[0] after the inner
// call stops it from becoming a tail call. Depth 1000 therefore really occupies the stack.
int deep_recurse(Deep* d, int n) {
    volatile char pad[256];
    pad[0] = char(n);
    if (n == 0) {
        d->depth_reached = 1;
        psx_fiber_switch(d->main);  // switch away from deep inside the stack
        return pad[0];
    }
    return deep_recurse(d, n - 1) + pad[0];
}

void deep_fiber(void* p) {
    auto* d = static_cast<Deep*>(p);
    deep_recurse(d, 1000);  // about 300 KiB of a 1 MiB stack
    // Reached only after 1001 frames have returned following the second switch, so seeing 1.5
    // shows that the suspended stack survived intact.
    d->fp_seen = 1.5;
    for (;;) psx_fiber_switch(d->main);
}

TEST(Fibers, SwitchFromDeepRecursionAndBack) {
    Deep d;
    d.main = psx_fiber_convert_thread();
    void* f = psx_fiber_create(0, deep_fiber, &d);
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    EXPECT_EQ(d.depth_reached, 1);
    EXPECT_EQ(d.fp_seen, 0.0);
    psx_fiber_switch(f);
    EXPECT_EQ(d.fp_seen, 1.5);
    psx_fiber_destroy(f);
}

// The kernel prints one line per mapping, so the line count is the number of mappings.
size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    std::string line;
    while (std::getline(maps, line)) ++n;
    return n;
}

// Its body is not entered: the test creates and destroys these fibers without switching to them.
void idle_fiber(void*) {
    for (;;) psx_fiber_switch(nullptr);
}

TEST(Fibers, CreateAndDestroyManyLeaksNoStacks) {
    psx_fiber_convert_thread();
    // Counted after the thread's conversion, so whatever that maps is already in the baseline.
    size_t before = mapping_count();
    for (int round = 0; round < 4; ++round) {
        std::vector<void*> fibers;
        for (int i = 0; i < 256; ++i) fibers.push_back(psx_fiber_create(64 * 1024, idle_fiber, nullptr));
        // The 256 stacks of a round exist together before the first is destroyed; four rounds make
        // 1024 in total.
        for (void* f : fibers) {
            ASSERT_NE(f, nullptr);
            psx_fiber_destroy(f);
        }
    }
#ifdef PSXV_ASAN
    const size_t slack = 32;  // the sanitizer's own allocator maps as it grows
#else
    const size_t slack = 4;
#endif
    // A leak of one stack per fiber would add a thousand mappings.
    EXPECT_LE(mapping_count(), before + slack);
}

struct GuardProbe {
    void* main;
    uintptr_t local = 0;
};

void guard_probe_fiber(void* p) {
    auto* g = static_cast<GuardProbe*>(p);
    volatile char here = 0;
    // The address of a local lies inside the fiber's stack, which lets the test find that stack in
    // the process map.
    g->local = reinterpret_cast<uintptr_t>(&here);
    for (;;) psx_fiber_switch(g->main);
}

// An overflow must fault on a no-access page right below the fiber's stack,
// not run into whatever mapping lies beneath it.
TEST(Fibers, StackHasNoAccessGuardPageBelowIt) {
    GuardProbe g;
    g.main = psx_fiber_convert_thread();
    void* f = psx_fiber_create(64 * 1024, guard_probe_fiber, &g);
    ASSERT_NE(f, nullptr);
    psx_fiber_switch(f);
    ASSERT_NE(g.local, 0u);
    std::ifstream maps("/proc/self/maps");
    std::string line, below_perms, stack_perms;
    uintptr_t prev_end = 0;
    std::string prev_perms;
    // The map is sorted by address, so the previous line is the nearest mapping below. It counts
    // as the guard only if it ends exactly where the stack begins; with a gap, below_perms stays
    // empty and the check at the end fails.
    while (std::getline(maps, line)) {
        uintptr_t lo = 0, hi = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
        if (g.local >= lo && g.local < hi) {
            stack_perms = perms;
            if (prev_end == lo) below_perms = prev_perms;
            break;
        }
        prev_end = hi;
        prev_perms = perms;
    }
    psx_fiber_destroy(f);
    // The fourth permission character, private or shared, is ignored. If no mapping matched,
    // substr on the empty string gives an empty string and the comparison fails without throwing.
    EXPECT_EQ(stack_perms.substr(0, 3), "rw-");
    EXPECT_EQ(below_perms.substr(0, 3), "---");
}

}  // namespace

namespace {

// Does nothing, but must be installed: the default action of SIGUSR1 ends the process.
void sleep_test_handler(int) {}

// A signal that interrupts the sleep (no SA_RESTART) must not shorten it.
TEST(HostTime, SignalDoesNotShortenSleep) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = sleep_test_handler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    pthread_t self = pthread_self();
    std::thread poker([self] {
        // Five signals about 5 ms apart land within roughly the first 25 ms of the 40 ms sleep,
        // aimed at the sleeping thread itself.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pthread_kill(self, SIGUSR1);
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    psx_host_sleep_micros(40000);
    double ms = elapsed_ms(t0);
    // Join before restoring the old handler, or a late signal could meet the default action.
    poker.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(ms, 40.0);
}

}  // namespace
