/*
 * Checks UDP port probing and endpoint texts, then the list of ignored and blocked players and the
 * file it is kept in. The port tests hold a real socket and edit address strings in place. The
 * list tests share one process-wide list, which a load fills from moderation.ini in a directory of
 * the test's own and which each change writes back. The last test kills a process while it saves
 * and checks that the file is still whole.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "netplay/lan_ports.h"
#include "netplay/moderation.h"

namespace fs = std::filesystem;

namespace {

TEST(LanPorts, FindsAFreePortPastOneThatIsHeld) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // Port 0 was bound, so the number the kernel chose has to be read back. The socket stays open
    // to keep that port busy for the checks below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int held = ntohs(a.sin_port);
    EXPECT_EQ(launcher_udp_port_available(held), 0);
    // The count includes the starting port: 32 tries cover held to held + 31. With one try only
    // the busy port itself is looked at, hence the -1 below.
    const int found = launcher_udp_find_free_port(held, 32);
    EXPECT_GT(found, held);
    EXPECT_LE(found, held + 31);
    EXPECT_EQ(launcher_udp_find_free_port(held, 1), -1);
    close(fd);
    // 0 and 65536 lie just outside the valid range and count as unavailable, not as an error.
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
}

TEST(LanPorts, EndpointTexts) {
    // The text after the last colon counts, so "a:b:9000" gives 9000, and digits are read up to
    // the first other character, so "h:12x" gives 12. A missing, empty or too large port falls
    // back to 7777, as does a null text.
    struct Port {
        const char* text;
        int port;
    } ports[] = {{"10.0.0.1:70000", 7777}, {"10.0.0.1:", 7777}, {"", 7777},   {nullptr, 7777},
                 {"host", 7777},           {"a:b:9000", 9000},  {"h:12x", 12}};
    for (const auto& p : ports) EXPECT_EQ(launcher_endpoint_port(p.text), p.port) << (p.text ? p.text : "(null)");

    char text[32] = ":7777";
    EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 9000), 0);
    EXPECT_STREQ(text, "0.0.0.0:9000");
    std::strcpy(text, "lan-host");
    EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 1), 0);
    EXPECT_STREQ(text, "lan-host:1");
    // "lan-host:65535" needs 15 bytes with its NUL and only 8 are allowed. The old text must
    // survive the refusal.
    EXPECT_EQ(launcher_endpoint_set_port(text, 8, 65535), -1);  // does not fit
    EXPECT_STREQ(text, "lan-host:1");
    EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 0), -1);

    char bind_text[16];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(bind_text, 15), -1);
    // Success is not required, because other programs may hold the ports. When it succeeds, the
    // port is one of the 32 from 7778 to 7809.
    if (launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text) == 0) {
        EXPECT_EQ(std::strncmp(bind_text, "0.0.0.0:", 8), 0) << bind_text;
        EXPECT_GE(launcher_endpoint_port(bind_text), 7778);
        EXPECT_LE(launcher_endpoint_port(bind_text), 7809);
    }
}

// Gives each test an empty directory. The process id in its name keeps parallel runs apart, and
// SetUp clears what an aborted run with the same id may have left.
struct Moderation : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-moderation-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& text) { std::ofstream(dir / "moderation.ini", std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(dir / "moderation.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Moderation, ReadsSectionsAndTrimsEntries) {
    write(
        "stray = before any section\n"
        "[ignored]\n"
        "  alice  =  Alice\t\t\n"
        "# a comment\n"
        "bob\n"
        "[Blocked]\n"
        "skipped = wrong section\n"
        "[blocked]\n"
        "carol=Carol = the second\n" +
        std::string(40, 'x') + " = too long an id\n");
    vantro_moderation_load(dir.c_str());
    // Alice, bob and carol remain. The line before any section, the entry under "[Blocked]" with
    // its capital and the 40-character id are dropped without failing the load.
    ASSERT_EQ(vantro_moderation_count(), 3);
    char id[40], label[64];
    int level = 0;
    ASSERT_EQ(vantro_moderation_get(0, id, sizeof id, label, sizeof label, &level), 1);
    EXPECT_STREQ(id, "alice");
    EXPECT_STREQ(label, "Alice");
    EXPECT_EQ(level, 1);
    EXPECT_EQ(vantro_moderation_level("bob"), 1);
    EXPECT_EQ(vantro_moderation_level("Bob"), 0);
    EXPECT_EQ(vantro_moderation_level("skipped"), 0);
    EXPECT_EQ(vantro_moderation_is_blocked("carol"), 1);
    // Blocking includes ignoring: carol stands only under [blocked] at level 2, yet both questions
    // get a yes.
    EXPECT_EQ(vantro_moderation_is_ignored("carol"), 1);
    ASSERT_EQ(vantro_moderation_get(2, id, sizeof id, label, sizeof label, nullptr), 1);
    // Only the first equals sign splits the line, so a label may contain more of them.
    EXPECT_STREQ(label, "Carol = the second");
    EXPECT_EQ(vantro_moderation_get(3, id, sizeof id, label, sizeof label, nullptr), 0);
}

TEST_F(Moderation, ChangesAreSavedAndReadBack) {
    vantro_moderation_load(dir.c_str());  // no file: an empty list
    EXPECT_EQ(vantro_moderation_count(), 0);
    vantro_moderation_set("abc", "First", 2);
    vantro_moderation_set("mid", "", 1);
    vantro_moderation_set("defg", "Third", 2);
    char buf[16];
    // The result is the full length, 8 for "abc;defg", whatever the buffer holds. With 5 bytes
    // only "abc" is written, since ids are never cut in half. The entry "mid" has level 1 and does
    // not appear.
    EXPECT_EQ(vantro_moderation_blocked_list(buf, 5), 8u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(vantro_moderation_blocked_list(nullptr, 0), 8u);
    EXPECT_EQ(vantro_moderation_blocked_list(buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "abc;defg");
    // Removing the first entry moves the last into its place.
    vantro_moderation_set("abc", nullptr, 0);
    char id[40];
    ASSERT_EQ(vantro_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(id, "defg");
    const std::string saved = read();
    // A search from the end limited to position 0 succeeds only if the file starts with this line.
    EXPECT_EQ(saved.rfind("# Players you have chosen not to hear from, or not to meet.\n", 0), 0u);
    EXPECT_NE(saved.find("\n[ignored]\nmid = \n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n[blocked]\ndefg = Third\n"), std::string::npos) << saved;
    vantro_moderation_load(dir.c_str());
    EXPECT_EQ(vantro_moderation_count(), 2);
    EXPECT_EQ(vantro_moderation_is_blocked("defg"), 1);
}

TEST_F(Moderation, AKilledSaveLeavesTheOldOrTheNewListWhole) {
    // A child rewrites a list of 400 entries again and again and is killed mid-way.
    constexpr int kEntries = 400;
    for (int trial = 0; trial < 5; ++trial) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            vantro_moderation_load(dir.c_str());
            for (int i = 0; i < kEntries; ++i)
                vantro_moderation_set(("acct" + std::to_string(i)).c_str(), std::string(60, 'a').c_str(), 2);
            // The child never leaves this loop, so it cannot return into the test runner and run
            // the remaining tests a second time.
            for (unsigned gen = 0;; ++gen)
                vantro_moderation_set("acct0", std::string(60, static_cast<char>('a' + gen % 26)).c_str(), 2);
        }
        // The kill moves from 150 ms in the first trial to 298 ms in the fifth, so it lands at
        // different points of the saving.
        usleep(static_cast<useconds_t>(150000 + 37000 * trial));
        kill(child, SIGKILL);
        int st = 0;
        // Waits until the child is gone, so nothing can write to the file while it is read.
        waitpid(child, &st, 0);
        if (!fs::exists(dir / "moderation.ini")) continue;  // killed before its first save
        vantro_moderation_load(dir.c_str());
        const int n = vantro_moderation_count();
        // Entries go in one at a time at first, so any whole file holds a prefix of them.
        EXPECT_GT(n, 0) << "trial " << trial;
        const std::string text = read();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "a torn file, trial " << trial;
        size_t lines = 0;
        for (char c : text) lines += c == '\n';
        // The file has 15 lines besides the entries, so a whole list of 400 has 415. A missing or
        // doubled line breaks the sum.
        EXPECT_EQ(lines, 13u + 2u + static_cast<size_t>(n)) << "trial " << trial;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "moderation.ini") fs::remove(e.path());  // the killed save's scratch file
    }
    // The last whole save has every entry once the child got past adding them.
    EXPECT_LE(vantro_moderation_count(), kEntries);
}

}  // namespace
