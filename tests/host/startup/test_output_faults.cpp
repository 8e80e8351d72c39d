// Every output the developer tool writes under a name the user gives, against
// the names and folders that trip writers up: a climb through "..", an absolute
// name, a link as the last part or in the middle, a folder or a file where a
// folder or a file should be, a read-only folder and a file-size limit standing
// in for a full disk. Each either writes where the name leads or fails with
// the name (and why) on its output; none leaves a temporary behind, loses the
// file it was to replace or writes into what a link at its name points at.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

using shell_run::has;
using shell_run::run;
using shell_run::slurp;

struct Writer {
    const char* name;
    std::string args;  // the command line, NAME where the output's name goes
    bool big;          // writes more than the 1 KiB the size limit leaves
    bool says_errno;   // a failure names the file system's reason
    bool replaces;     // an existing file is replaced, not refused
};

std::vector<Writer> writers() {
    const std::string exe = "run-exe '" + (fs::path(PSXV_GUEST_DIR) / "demo.exe").string() + "' --frames 5 ";
    return {
        {"vram_png", exe + "--vram-png NAME", true, true, true},
        {"display_png", exe + "--display-png NAME", true, true, true},
        {"wav", exe + "--wav NAME", true, true, true},
        {"tty", exe + "--tty NAME", false, true, true},
        {"ram_dump", exe + "--ram-dump 0x80010000:4096:NAME", true, true, true},
        {"save_state", exe + "--save-state NAME", true, true, true},
        {"record_replay", exe + "--record-replay NAME", true, false, false},
        {"memcard", "memcard format NAME --overwrite", true, true, true},
    };
}

std::vector<std::string> temporaries(const fs::path& root) {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (has(e.path().filename().string(), ".tmp-")) left.push_back(e.path().string());
    return left;
}

class OutputFaults : public ::testing::Test {
  protected:
    fs::path root, work, victim;
    void SetUp() override {
        root = fs::temp_directory_path() / ("psxv-outfaults-" + std::to_string(getpid()));
        fs::remove_all(root);
    }
    void TearDown() override {
        std::error_code ec;
        if (fs::exists(root / "work" / "ro")) fs::permissions(root / "work" / "ro", fs::perms::owner_all, ec);
        if (!HasFailure()) fs::remove_all(root, ec);
    }
    // A fresh work/ (the folder the tool runs in) and victim/ (what links point at).
    void fresh(const std::string& tag) {
        work = root / tag / "work";
        victim = root / tag / "victim";
        fs::create_directories(work);
        fs::create_directories(victim);
        std::ofstream(victim / "users.file") << "the user's own file\n";
    }
    int dev(const Writer& w, const std::string& name, std::string* out, const std::string& prefix = "") {
        std::string args = w.args;
        args.replace(args.find("NAME"), 4, "'" + name + "'");
        return run("cd '" + work.string() + "' && " + prefix + "timeout -k 5 120 '" PSXV_DEV_BIN "' " + args, out);
    }
};

TEST_F(OutputFaults, EveryWriterMeetsHostileNamesWithItsOutputOrAClearError) {
    const bool root_user = ::geteuid() == 0;  // a read-only folder does not stop root
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        std::string out;
        const auto fails_naming = [&](int rc, const std::string& name, const char* why) {
            EXPECT_NE(rc, 0) << out;
            EXPECT_TRUE(has(out, name)) << "the failure names " << name << ": " << out;
            if (w.says_errno && why) EXPECT_TRUE(has(out, why)) << out;
        };

        // A climb through ".." and an absolute name lead where they say.
        fresh(std::string(w.name) + "_names");
        fs::create_directories(work / "sub");
        EXPECT_EQ(dev(w, "sub/../climbed.out", &out), 0) << out;
        EXPECT_TRUE(fs::is_regular_file(work / "climbed.out")) << out;
        fs::create_directories(work / "abs");
        EXPECT_EQ(dev(w, (work / "abs" / "absolute.out").string(), &out), 0) << out;
        EXPECT_TRUE(fs::is_regular_file(work / "abs" / "absolute.out")) << out;

        // A link in the middle is the user's own way to a folder: written there.
        fs::create_symlink(victim, work / "via");
        EXPECT_EQ(dev(w, "via/through.out", &out), 0) << out;
        EXPECT_TRUE(fs::is_regular_file(victim / "through.out")) << out;

        // A link as the last part is replaced or refused, never written through.
        fs::create_symlink(victim / "users.file", work / "linked.out");
        const int rc = dev(w, "linked.out", &out);
        EXPECT_EQ(slurp(victim / "users.file"), "the user's own file\n") << out;
        if (rc == 0) EXPECT_FALSE(fs::is_symlink(work / "linked.out")) << out;
        else EXPECT_FALSE(w.replaces) << "a writer that replaces files refused the link: " << out;

        // A folder where the file goes, and a file where a folder goes.
        fs::create_directories(work / "folder.out");
        fails_naming(dev(w, "folder.out", &out), "folder.out", nullptr);
        EXPECT_TRUE(fs::is_directory(work / "folder.out") && fs::is_empty(work / "folder.out")) << out;
        std::ofstream(work / "plain") << "a file\n";
        fails_naming(dev(w, "plain/under.out", &out), "plain/under.out", "Not a directory");
        EXPECT_EQ(slurp(work / "plain"), "a file\n");

        // A read-only folder.
        if (!root_user) {
            fs::create_directories(work / "ro");
            fs::permissions(work / "ro", fs::perms::owner_read | fs::perms::owner_exec);
            fails_naming(dev(w, "ro/denied.out", &out), "ro/denied.out", "Permission denied");
            fs::permissions(work / "ro", fs::perms::owner_all);
            EXPECT_TRUE(fs::is_empty(work / "ro")) << out;
        }

        // A file-size limit, as a full disk: the old file stays whole.
        if (w.big) {
            if (w.replaces) std::ofstream(work / "full.out") << "the file before\n";
            fails_naming(dev(w, "full.out", &out, "ulimit -f 1 && "), "full.out", "File too large");
            if (w.replaces) EXPECT_EQ(slurp(work / "full.out"), "the file before\n") << out;
            else EXPECT_FALSE(fs::exists(work / "full.out")) << out;
        }

        EXPECT_EQ(temporaries(root), std::vector<std::string>{}) << w.name << " left temporaries";
        std::vector<std::string> in_victim;
        for (const auto& e : fs::recursive_directory_iterator(victim))
            if (!e.is_directory()) in_victim.push_back(e.path().lexically_relative(victim).string());
        std::sort(in_victim.begin(), in_victim.end());
        EXPECT_EQ(in_victim, (std::vector<std::string>{"through.out", "users.file"}));
    }
}

}  // namespace
