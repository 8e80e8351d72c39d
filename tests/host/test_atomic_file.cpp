/*
 * Checks that a file is replaced, or created, whole or not at all: by handle (begin, write, flush,
 * then commit or abort), by one-call store and create functions, and by a C++ wrapper. Tests work
 * in a scratch directory and look at two things afterwards: the target's contents, and whether
 * others() lists any name besides the expected ones, which would be a leftover temporary. The
 * tests near the end start a helper program as child processes, to kill a writer at random moments
 * and to race two creators for one name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_test_util.h"
#include "vantro_atomic_file.h"

using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

TEST(AtomicFile, StoreReplacesAndLeavesNoTemporary) {
    ScratchDir dir;
    std::string target = dir.file("slot1.state");
    ASSERT_EQ(vantro_atomic_file_store(target.c_str(), "first", 5), 1);
    EXPECT_EQ(read_file(target), "first");
    ASSERT_EQ(vantro_atomic_file_store(target.c_str(), "second!", 7), 1);
    EXPECT_EQ(read_file(target), "second!");
    // An empty buffer with null data gives an empty file.
    ASSERT_EQ(vantro_atomic_file_store(target.c_str(), nullptr, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    EXPECT_TRUE(dir.others({"slot1.state"}).empty());
    // Null data is accepted only with length 0; with a length of 3 the store must refuse before it
    // reads anything.
    EXPECT_EQ(vantro_atomic_file_store(target.c_str(), nullptr, 3), 0);
}

TEST(AtomicFile, BeginRefusesBadPaths) {
    EXPECT_EQ(vantro_atomic_file_begin(nullptr, 10), nullptr);
    EXPECT_EQ(vantro_atomic_file_begin("", 10), nullptr);
    ScratchDir dir;
    // None of these names is well-formed UTF-8. The accented name further down is, and must be
    // accepted, so the refusal is about malformed sequences and not about non-ASCII bytes.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82"}) {
        std::string p = dir.file(std::string("x") + bad);
        EXPECT_EQ(vantro_atomic_file_begin(p.c_str(), 10), nullptr) << p;
    }
    std::string ok = dir.file("caf\xC3\xA9");
    EXPECT_EQ(vantro_atomic_file_store(ok.c_str(), "x", 1), 1);
    EXPECT_TRUE(dir.others({"caf\xC3\xA9"}).empty());
}

TEST(AtomicFile, RelativePathResolvesAtBegin) {
    ScratchDir dir;
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    vantro_atomic_file* f = vantro_atomic_file_begin("rel.bin", 16);
    // The old directory is restored before the first assertion, because a fatal assertion returns
    // at once and would leave later tests running in the scratch directory. It also makes the test
    // meaningful: write and commit run elsewhere, so the file can land in the scratch directory
    // only if begin fixed the full path.
    std::filesystem::current_path(old);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vantro_atomic_file_write(f, "abc", 3), 1);
    ASSERT_EQ(vantro_atomic_file_commit(f), 1);
    EXPECT_EQ(read_file(dir.file("rel.bin")), "abc");
}

TEST(AtomicFile, ByteLimitIsStickyAndCommitLeavesTargetAndNoTemporary) {
    ScratchDir dir;
    std::string target = dir.file("card.mcd");
    write_file(target, "old contents");
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), 100);
    ASSERT_NE(f, nullptr);
    std::string sixty(60, 'z');
    EXPECT_EQ(vantro_atomic_file_write(f, sixty.data(), 60), 1);
    // The limit counts the total, not one call: 60 + 60 = 120 exceeds 100. The single byte after
    // it would fit (61), yet is refused because the failure stays with the handle.
    EXPECT_EQ(vantro_atomic_file_write(f, sixty.data(), 60), 0);
    EXPECT_EQ(vantro_atomic_file_write(f, "a", 1), 0);  // sticky
    EXPECT_EQ(vantro_atomic_file_flush(f), 0);
    // No abort follows the failed commit: commit ends the handle whatever its result and removes
    // the temporary itself.
    EXPECT_EQ(vantro_atomic_file_commit(f), 0);
    EXPECT_EQ(read_file(target), "old contents");
    EXPECT_TRUE(dir.others({"card.mcd"}).empty());
}

TEST(AtomicFile, AbortKeepsTargetAndRemovesTemporary) {
    ScratchDir dir;
    std::string target = dir.file("t.bin");
    write_file(target, "keep");
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), 1 << 20);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(vantro_atomic_file_write(f, "data", 4), 1);
    ASSERT_EQ(vantro_atomic_file_flush(f), 1);
    EXPECT_EQ(dir.others({"t.bin"}).size(), 1u);  // the temporary exists while writing
    vantro_atomic_file_abort(f);
    // Aborting null must be harmless, so callers can clean up without testing the handle.
    vantro_atomic_file_abort(nullptr);
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_TRUE(dir.others({"t.bin"}).empty());
}

TEST(AtomicFile, TemporaryNameLiesBesideTargetWithPidHandleAndCounter) {
    ScratchDir dir;
    std::string target = dir.file("n.bin");
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), 4);
    ASSERT_NE(f, nullptr);
    // An empty exclusion list returns all names in the directory. The target does not exist yet,
    // so the single entry must be the temporary.
    auto names = dir.others({});
    ASSERT_EQ(names.size(), 1u);
    char expect[256];
    // The text that %p produces differs between platforms, so the expected name is formatted here
    // and not written out. The last field is the attempt counter, which starts at 0 when no name
    // is taken.
    std::snprintf(expect, sizeof expect, "n.bin.tmp-%lu-%p-0", static_cast<unsigned long>(getpid()),
                  static_cast<void*>(f));
    EXPECT_EQ(names[0], expect);
    vantro_atomic_file_abort(f);
}

TEST(AtomicFile, SixteenTakenNamesFailBegin) {
    ScratchDir dir;
    std::string target = dir.file("busy.bin");
    // Find the address the next handle gets by opening and aborting one; the
    // allocator hands the same block back to an allocation of the same size.
    vantro_atomic_file* probe = vantro_atomic_file_begin(target.c_str(), 4);
    ASSERT_NE(probe, nullptr);
    void* addr = probe;
    vantro_atomic_file_abort(probe);
    // Occupies the names for counters 0 to 15, so each attempt the next begin makes finds its name
    // in use, provided the handle gets the same address.
    for (unsigned i = 0; i < 16; ++i) {
        char name[512];
        std::snprintf(name, sizeof name, "%s.tmp-%lu-%p-%u", target.c_str(), static_cast<unsigned long>(getpid()), addr,
                      i);
        write_file(name, "stale");
    }
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), 4);
    // Null is the expected result. A handle at the probed address means begin succeeded although
    // all its names were taken, and the check inside fails. A handle at another address used other
    // names and proves nothing, so it is aborted and the test skipped.
    if (f == addr || f == nullptr) {
        EXPECT_EQ(f, nullptr);
    } else {
        vantro_atomic_file_abort(f);
        GTEST_SKIP() << "allocator did not reuse the block";
    }
    EXPECT_EQ(dir.others({}).size(), 16u);  // the stale names are not ours to remove
}

TEST(AtomicFile, CreateModeRefusesExistingTargetAndCreatesAbsentOne) {
    ScratchDir dir;
    std::string target = dir.file("new.bin");
    write_file(target, "existing");
    EXPECT_EQ(vantro_atomic_file_create(target.c_str(), "fresh", 5), 0);
    EXPECT_EQ(read_file(target), "existing");
    EXPECT_TRUE(dir.others({"new.bin"}).empty());

    // The target may appear between begin and commit: still refused.
    std::string late = dir.file("late.bin");
    vantro_atomic_file* f = vantro_atomic_file_begin_create(late.c_str(), 8);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vantro_atomic_file_write(f, "mine", 4), 1);
    write_file(late, "theirs");
    EXPECT_EQ(vantro_atomic_file_commit(f), 0);
    EXPECT_EQ(read_file(late), "theirs");
    EXPECT_TRUE(dir.others({"new.bin", "late.bin"}).empty());

    std::string absent = dir.file("absent.bin");
    EXPECT_EQ(vantro_atomic_file_create(absent.c_str(), "fresh", 5), 1);
    EXPECT_EQ(read_file(absent), "fresh");
}

TEST(AtomicFile, ExclusiveCreatesInPlaceOnlyWhenAbsent) {
    ScratchDir dir;
    std::string target = dir.file("ex.bin");
    ASSERT_EQ(vantro_file_create_exclusive(target.c_str(), "one", 3), 1);
    EXPECT_EQ(read_file(target), "one");
    EXPECT_EQ(vantro_file_create_exclusive(target.c_str(), "two", 3), 0);
    EXPECT_EQ(read_file(target), "one");
    EXPECT_TRUE(dir.others({"ex.bin"}).empty());
}

TEST(AtomicFile, FailedPublicationLeavesTargetAndNoTemporary) {
    ScratchDir dir;
    // A folder in the target's place: the rename fails after all data was written.
    std::string target = dir.file("adir");
    std::filesystem::create_directory(target);
    // Gives the folder contents, so the test can show that the failed store did not empty or
    // replace it.
    write_file(target + "/inside", "x");
    EXPECT_EQ(vantro_atomic_file_store(target.c_str(), "data", 4), 0);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(read_file(target + "/inside"), "x");
    EXPECT_TRUE(dir.others({"adir"}).empty());
}

// A disk that fills up mid-write (the file-size limit stands in for a full
// disk: writes past it fail with EFBIG as they would with ENOSPC).
TEST(AtomicFile, FullDiskMidWriteLeavesTargetAndNoTemporary) {
    ScratchDir dir;
    std::string target = dir.file("card.mcd");
    write_file(target, "old card");
    std::string big(1u << 20, 'N');
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The default action of SIGXFSZ ends the process. Ignoring it makes the write return an error,
    // so it has to be in place before the limit is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit drops, to 64 KiB against 1 MiB of data. The hard limit stays as it was,
    // which lets an unprivileged process raise the soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are only stored while the limit is active and are checked after it is lifted, since
    // a fatal assertion here would leave the limit on the whole test process.
    int stored = vantro_atomic_file_store(target.c_str(), big.data(), big.size());
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), big.size());
    int wrote = 1, committed = 1;
    if (f) {
        // Small writes stay in the stream's buffer: the failure shows only at commit.
        for (size_t off = 0; off < big.size() && wrote; off += 1000)
            wrote = vantro_atomic_file_write(f, big.data() + off, std::min<size_t>(1000, big.size() - off));
        // The loop stops at the first refused write. Commit is called either way: it ends the
        // handle, and it must return 0 no matter which call met the error first.
        committed = vantro_atomic_file_commit(f);
    }
    int exclusive = vantro_file_create_exclusive(dir.file("new.mcd").c_str(), big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(stored, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(read_file(target), "old card");
    // The exclusive form fails too and keeps what it wrote in place.
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(dir.others({"card.mcd", "new.mcd"}).empty());
}

TEST(AtomicFile, ReplaceKeepsPermissionBits) {
    ScratchDir dir;
    std::string target = dir.file("private.cfg");
    write_file(target, "a");
    // A replacement is a new file, whose mode would otherwise come from the creation defaults;
    // 0600 shows whether the target's own bits were carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(vantro_atomic_file_store(target.c_str(), "b", 1), 1);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWriteFile, ReportsItsTwoErrors) {
    ScratchDir dir;
    // A marker text: success must leave the caller's error string alone.
    std::string err = "untouched";
    EXPECT_TRUE(psx::atomic_write_file(dir.file("ok.txt"), "hello", &err));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(read_file(dir.file("ok.txt")), "hello");

    EXPECT_FALSE(psx::atomic_write_file(dir.path() + "/", "x", &err));
    EXPECT_EQ(err, "destination has no filename");
    // The error pointer is optional, so a failure with null must still just return false.
    EXPECT_FALSE(psx::atomic_write_file("", "x", nullptr));

    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/sub.txt"), "x", &err));
    EXPECT_EQ(err, "atomic file publication failed");
    EXPECT_EQ(dir.others({"ok.txt"}).size(), 0u);
}

// stdout_fd, when not -1, becomes the child's standard output.
pid_t spawn_helper(std::vector<std::string> args, int stdout_fd = -1) {
    args.insert(args.begin(), HOST_HELPER_BIN);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so they are taken only after the insert, which
    // can move those strings. args must then stay unchanged until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicate made by dup2 does not inherit close-on-exec, so a pipe opened with O_CLOEXEC
    // reaches the child as its standard output only.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits until the child wrote a byte to the pipe (its first publication);
// false when it closed the pipe or the time ran out.
bool wait_for_report(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    // poll also returns 1 when the other end was closed. The read below then returns 0 bytes,
    // which separates a closed pipe from a real report.
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return ::read(fd, &c, 1) == 1;
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST(AtomicFile, KilledWriterLeavesTargetWhollyOldOrNew) {
    ScratchDir dir;
    const std::string target = dir.file("slot.state");
    const size_t size = 64 * 1024;
    // One store with its two fsyncs, timed on this disk: the kills spread over
    // a few of them, whatever the disk's speed.
    auto t0 = std::chrono::steady_clock::now();
    // Seeds the target with a complete file, so the first round already has valid old contents,
    // and provides the timing for the delays.
    ASSERT_EQ(vantro_atomic_file_store(target.c_str(), std::string(size, 'A').data(), size), 1);
    auto store_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(1234);
    // With a store of 4,000 us the delays range from 500 to 17,000 us, so kills fall within the
    // first few stores after the report.
    std::uniform_int_distribution<long> delay_us(500, 3 * long(store_us.count()) + 5000);
    // The loop goes on until 2.5 s have passed, 20 rounds are done and at least one change was
    // seen; all three are needed unless the 150 s cap ends it.
    int rounds = 0, changes = 0;
    char last = 'A';
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // Under a loaded machine one round (spawn, first publication, fsyncs) can
    // take seconds; the cap only guards against a writer that never publishes.
    while ((elapsed() < std::chrono::milliseconds(2500) || rounds < 20 || changes == 0) &&
           elapsed() < std::chrono::seconds(150)) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // The parent's write end is closed right after the spawn. If it stayed open, a child that
        // died early would not show as end-of-file, and the wait would last its full 30 s.
        pid_t pid = spawn_helper({"atomic-loop", target, std::to_string(size)}, fds[1]);
        ::close(fds[1]);
        ASSERT_GT(pid, 0);
        // The kills begin only once the writer has published: under load its
        // start-up alone can outlast every delay below.
        const bool reported = wait_for_report(fds[0], 30000);
        ::close(fds[0]);
        // The child is killed before the assertion, which would return from the test and leave it
        // looping.
        if (!reported) kill(pid, SIGKILL);
        ASSERT_TRUE(reported) << "the writer never published in round " << rounds;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped it can no longer change the target, so the read below sees a
        // settled file.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: status " << status;
        // Leftover temporaries are not checked here: SIGKILL cannot be caught, so a killed writer
        // has no chance to remove its own.
        std::string got = read_file(target);
        ASSERT_EQ(got.size(), size) << "round " << rounds;
        ASSERT_TRUE(got.find_first_not_of(got[0]) == std::string::npos) << "mixed contents in round " << rounds;
        ASSERT_TRUE(got[0] == 'A' || got[0] == 'B');
        // Adds 1 when the contents differ from the previous round's. Without at least one change,
        // the test could pass with a writer that never replaced anything.
        changes += got[0] != last;
        last = got[0];
        ++rounds;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("changes", changes);
    RecordProperty("store_us", int(store_us.count()));
    EXPECT_GE(rounds, 20);
    EXPECT_GE(changes, 1) << "the writer never published within " << rounds << " rounds";
}

TEST(AtomicFile, TwoProcessesCreatingOneTargetExactlyOneWins) {
    ScratchDir dir;
    for (int round = 0; round < 5; ++round) {
        std::string target = dir.file("claim" + std::to_string(round));
        pid_t a = spawn_helper({"create", target, "a"});
        // Both children are started before either is waited for, so that their attempts can
        // overlap.
        pid_t b = spawn_helper({"create", target, "b"});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        int sa = 0, sb = 0;
        waitpid(a, &sa, 0);
        waitpid(b, &sb, 0);
        ASSERT_TRUE(WIFEXITED(sa) && WIFEXITED(sb));
        // Exit status 0 means the helper created the file. The sum is 2 if both claim success and
        // 0 if neither does, and both cases fail.
        EXPECT_EQ((WEXITSTATUS(sa) == 0) + (WEXITSTATUS(sb) == 0), 1);
        std::string got = read_file(target);
        // The contents must come from the process that reported success, so the loser may not have
        // overwritten them.
        EXPECT_EQ(got, WEXITSTATUS(sa) == 0 ? "a" : "b");
    }
    EXPECT_EQ(dir.others({"claim0", "claim1", "claim2", "claim3", "claim4"}).size(), 0u);
}

}  // namespace
