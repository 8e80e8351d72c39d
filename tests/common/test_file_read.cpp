// The whole-file reader: bytes come back whole and unchanged, the size cap is
// checked before anything is read, and a FIFO, folder or refused link gives
// its own outcome at once instead of blocking or reading through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_file_read.h"

namespace fs = std::filesystem;

namespace {

// Reads files of known bytes back through plat_file_read_all and compares status, size, error and
// output. Each test gets a folder of its own: SetUp empties and makes it, put writes a file there
// and returns its path for the read, and TearDown removes the whole tree. The process id in the
// folder's name keeps test processes running at the same time apart, and the removal in SetUp
// clears what an earlier process with the same id may have left.
struct FileRead : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv_file_read_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string put(const char* name, const std::string& bytes) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the path returned below already leads to all the bytes.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(FileRead, BytesComeBackWholeUpToTheCap) {
    // The length is given because the text holds a NUL: without it the string would stop after "a"
    // and be 1 byte long, not 6.
    std::string binary("a\0b\r\n\xFF", 6);
    std::string big(200000, 'x');
    big[150000] = '\0';
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t cap;
        PlatFileRead::Status want;
    } cases[] = {
        {"binary", binary, UINT64_MAX, PlatFileRead::ok}, {"empty", "", UINT64_MAX, PlatFileRead::ok},
        {"at_cap", binary, 6, PlatFileRead::ok},          {"over_cap", binary, 5, PlatFileRead::too_large},
        {"big", big, UINT64_MAX, PlatFileRead::ok},       {"big_over", big, 199999, PlatFileRead::too_large},
    };
    for (const Case& c : cases) {
        const std::string path = put(c.name, c.bytes);
        // Both outputs start with old content, so a refused read must empty them and a good one
        // must replace them, not append.
        std::string text = "stale";
        std::vector<uint8_t> bytes{1, 2};
        const PlatFileRead a = plat_file_read_all(path.c_str(), &text, {.max_bytes = c.cap});
        const PlatFileRead b = plat_file_read_all(path.c_str(), &bytes, {.max_bytes = c.cap});
        EXPECT_EQ(a.status, c.want) << c.name;
        EXPECT_EQ(b.status, c.want) << c.name;
        // The size is the file's own even when the cap refuses it: over_cap reports 6 with a cap
        // of 5 and gives no bytes.
        EXPECT_EQ(a.size, c.bytes.size()) << c.name;
        const std::string want = c.want == PlatFileRead::ok ? c.bytes : "";
        EXPECT_EQ(text, want) << c.name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want) << c.name;
    }
}

TEST_F(FileRead, OtherKindsAreRefusedWithoutBlocking) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = put("file", "data");
    fs::create_symlink(file, dir / "link");
    std::string out;
    // No writer holds the FIFO open: a blocking open would never return.
    PlatFileRead r = plat_file_read_all(fifo.c_str(), &out);
    EXPECT_EQ(r.status, PlatFileRead::not_regular);
    // The mode is filled in on a refusal too, so a caller can tell a FIFO from a folder under the
    // same not_regular status.
    EXPECT_TRUE(S_ISFIFO(r.mode));
    r = plat_file_read_all(dir.c_str(), &out);
    EXPECT_EQ(r.status, PlatFileRead::not_regular);
    EXPECT_TRUE(S_ISDIR(r.mode));
    r = plat_file_read_all((dir / "absent").c_str(), &out);
    EXPECT_EQ(r.status, PlatFileRead::cannot_open);
    EXPECT_EQ(r.err, ENOENT);
    EXPECT_FALSE(plat_file_read_all("", &out));
    // A link is read through unless the caller refuses links.
    const std::string link = (dir / "link").string();
    EXPECT_TRUE(plat_file_read_all(link.c_str(), &out));
    EXPECT_EQ(out, "data");
    r = plat_file_read_all(link.c_str(), &out, {.follow_links = false});
    EXPECT_EQ(r.status, PlatFileRead::cannot_open);
    // ELOOP is what open gives for a link under O_NOFOLLOW; it sets a refused link apart from the
    // absent file's ENOENT.
    EXPECT_EQ(r.err, ELOOP);
}

TEST_F(FileRead, NamesAreTakenInTheFolderGiven) {
    put("leaf", "in dir");
    // The bare name "leaf" is found through this descriptor, not the working directory. The test
    // opened it and closes it after the read.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dfd, 0);
    std::string out;
    EXPECT_TRUE(plat_file_read_all("leaf", &out, {.dir = dfd}));
    EXPECT_EQ(out, "in dir");
    ::close(dfd);
}

}  // namespace
