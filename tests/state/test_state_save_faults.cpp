// psxv-dev run-exe --save-state when the file system refuses or half-fails:
// a write refused (the file size limit stands in for a full disk) says why and
// leaves no file; a folder that cannot be synced after the rename leaves the
// new file in place and says so; a temporary a killed save left is removed.
#include <sys/wait.h>
#include <unistd.h>

#include "run_exe_util.h"

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    fs::path p = fs::temp_directory_path() / ("psxv-save-faults-" + std::to_string(getpid()));
    TempFolder() {
        fs::remove_all(p);
        fs::create_directories(p);
    }
    ~TempFolder() { fs::remove_all(p); }
};

std::string text(const fs::path& p) {
    const std::vector<uint8_t> b = run_exe_util::slurp(p);
    return std::string(b.begin(), b.end());
}

// One run of the demo to frame 20 that saves its state to out, with a shell prefix.
int save_run(const TempFolder& t, const std::string& prefix, const fs::path& out, const fs::path& log) {
    const std::string cmd = "cd " + disc_test::q(t.p) + " && " + prefix + " timeout 120 '" PSXV_DEV_BIN "' run-exe '" +
        PSXV_GUEST_DIR + "/demo.exe' --frames 20 --save-state " + disc_test::q(out) + " > " + disc_test::q(log) +
        " 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A pid no process has: one that has just ended.
unsigned long ended_pid() {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return (unsigned long)p;
}

}  // namespace

TEST(StateSaveFaults, ARefusedWriteSaysWhyAndLeavesNoFile) {
    TempFolder t;
    const fs::path out = t.p / "s.pst", log = t.p / "log";
    // The state is megabytes; the shell's limit is in blocks of 512 or 1024 bytes.
    EXPECT_EQ(save_run(t, "trap '' XFSZ; ulimit -f 64;", out, log), 1) << text(log);
    EXPECT_NE(text(log).find("cannot write state " + out.string() + ": File too large"), std::string::npos)
        << text(log);
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(t.p))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A shim that fails every fsync of a folder with EIO, as a failing disk can
// after the file's own data went down whole.
TEST(StateSaveFaults, AFolderThatCannotBeSyncedAfterTheRenameKeepsTheNewFileAndSaysSo) {
    TempFolder t;
    const fs::path shim = t.p / "dirsync_eio.so";
    std::ofstream(t.p / "dirsync_eio.c") << "#define _GNU_SOURCE\n#include <dlfcn.h>\n#include <errno.h>\n"
                                            "#include <sys/stat.h>\n"
                                            "int fsync(int fd) {\n"
                                            "    struct stat st;\n"
                                            "    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) { errno = EIO; "
                                            "return -1; }\n"
                                            "    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, \"fsync\");\n"
                                            "    return real(fd);\n}\n";
    ASSERT_EQ(
        std::system(("gcc -shared -fPIC -o " + disc_test::q(shim) + " " + disc_test::q(t.p / "dirsync_eio.c") + " -ldl")
                        .c_str()),
        0);
    const fs::path out = t.p / "s.pst", log = t.p / "log", plain = t.p / "plain.pst";
    EXPECT_EQ(save_run(t, "LD_PRELOAD=" + disc_test::q(shim), out, log), 0) << text(log);
    EXPECT_NE(text(log).find(out.string() + " is written, but its folder could not be synced (Input/output error)"),
              std::string::npos)
        << text(log);
    EXPECT_NE(text(log).find("run-exe: state " + out.string() + " at cycle"), std::string::npos) << text(log);
    // The file in place is the whole state: the same bytes as a save without the fault.
    ASSERT_EQ(save_run(t, "", plain, t.p / "log2"), 0) << text(t.p / "log2");
    EXPECT_EQ(run_exe_util::slurp(out), run_exe_util::slurp(plain));
}

TEST(StateSaveFaults, ATemporaryAKilledSaveLeftIsRemovedByTheNextSave) {
    TempFolder t;
    const fs::path out = t.p / "s.pst", log = t.p / "log";
    const std::string dead = std::to_string(ended_pid());
    const fs::path stale = t.p / ("s.pst.tmp-" + dead + "-0x55d1c0-0");
    const fs::path other = t.p / ("other.pst.tmp-" + dead + "-0x55d1c0-0");
    std::ofstream(stale) << std::string(100000, 'x');
    std::ofstream(other) << "another file's";
    ASSERT_EQ(save_run(t, "", out, log), 0) << text(log);
    EXPECT_FALSE(fs::exists(stale)) << text(log);
    EXPECT_NE(text(log).find("removed " + stale.string() + ", left by a save that was cut short"), std::string::npos)
        << text(log);
    EXPECT_TRUE(fs::exists(other)) << "only the temporaries of the file being saved";
    EXPECT_TRUE(fs::exists(out));
}
