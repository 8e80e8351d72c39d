// Cover art with an injected download: this build makes no network requests,
// so the fetch is the test's own and writes what a service might send back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/look/launcher_cover.h"

namespace fs = std::filesystem;

namespace {

// A PNG header claiming w x h, padded to a plausible size.
std::string png(int w, int h) {
    // The explicit length 16 keeps the zero bytes in the literal: 8 of signature, 4 of chunk
    // length, 4 of chunk name.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, each four bytes with the highest first: 300 becomes 00 00 01 2C.
    for (int v : {w, h})
        for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xFF);
    return s + std::string(2000, '\0');
}

// The frame argument is the second byte of the marker that opens the frame header, so one builder
// yields both the accepted 0xC0 picture and the refused 0xC9 one. Height goes before width, two
// bytes each, as the format orders them.
std::string jpeg(uint8_t frame, int w, int h) {
    std::string s("\xFF\xD8\xFF\xE0\x00\x04zz", 8);
    s += std::string("\xFF") + char(frame) + std::string("\x00\x11\x08", 3) + char(h >> 8) + char(h) + char(w >> 8) +
        char(w) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return s + std::string(2000, '\0');
}

// Script and record of the injected fetch, reached through its user pointer: body and result go
// in, the addresses asked for come out.
struct Served {
    std::vector<std::string> urls;
    std::string body;
    int result = 0;
};

// Writes a file only when result is 0; a failing fetch still records its address, so attempts can
// be counted.
int serve(void* user, const char* url, const char* path) {
    Served* s = static_cast<Served*>(user);
    s->urls.push_back(url);
    if (s->result == 0) std::ofstream(path, std::ios::binary) << s->body;
    return s->result;
}

TEST(Cover, SerialsTemplatesAndUrls) {
    char out[16];
    // Case, underscore, dot and a missing hyphen all normalise to one form, whose 10 characters
    // and terminator fit the 16 bytes.
    for (const char* ok : {"abcd_123.45", "ABCD-12345", "ABCD12345"}) {
        EXPECT_TRUE(launcher_cover_serial(ok, out)) << ok;
        EXPECT_STREQ(out, "ABCD-12345");
    }
    for (const char* bad : {"ABCD-1234", "ABCD-123456", "AB1D-12345", "ABCD-12.345", ""})
        EXPECT_FALSE(launcher_cover_serial(bad, out)) << bad;
    EXPECT_TRUE(launcher_cover_template_ok("https://covers.example/{serial}.jpg"));
    for (const char* bad : {"https://covers.example/?id={serial}", "https://covers.example/x=1/{serial}",
                            "https://covers.example/x.jpg", "http://covers.example/{serial}", "https://-/{serial}"})
        EXPECT_FALSE(launcher_cover_template_ok(bad)) << bad;
    char url[64];
    // Both placeholders are filled, giving 43 characters plus the terminator; with a size of 20
    // the call fails and leaves an empty string.
    EXPECT_TRUE(launcher_cover_url("https://c.example/{serial}/{serial}.png", "slus_123.45", url, sizeof url));
    EXPECT_STREQ(url, "https://c.example/SLUS-12345/SLUS-12345.png");
    EXPECT_FALSE(launcher_cover_url("https://c.example/{serial}/{serial}.png", "slus_123.45", url, 20));
    EXPECT_EQ(url[0], '\0');
    EXPECT_FALSE(launcher_cover_fetch_offered("https://c.example/{serial}", 1));
    EXPECT_FALSE(launcher_cover_fetch_offered(nullptr, 0)) << "the console host names no service";
}

TEST(Cover, FetchChecksThePictureAndKeepsNoTemporaryFiles) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-cover-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string dest = (dir / "launcher-cover.jpg").string();
    // The first two texts normalise to the same serial, so a fetch that keeps failing asks for two
    // addresses, not three.
    const char* texts[] = {"SLUS_123.45", "slus-12345", "SLES_543.21"};
    const char* tmpl = "https://c.example/{serial}.jpg";
    struct Case {
        // A good picture ends the search after one download, and so does fetch result 3; the other
        // failures go on to the second serial.
        const char* name;
        std::string body;
        int fetch_result, want, want_downloads;
    } cases[] = {
        {"png", png(300, 400), 0, 2, 1},
        {"jpeg", jpeg(0xC0, 256, 256), 0, 2, 1},
        {"html page", "<html>" + std::string(2000, ' ') + "</html>", 0, 5, 2},
        {"arithmetic jpeg", jpeg(0xC9, 256, 256), 0, 5, 2},
        {"tiny picture", png(16, 16), 0, 5, 2},
        {"not found", "", 1, 3, 2},
        {"no network", "", 2, 4, 2},
        {"no tool", "", 3, 7, 1},
    };
    for (const Case& c : cases) {
        // A cover left by an earlier case would otherwise satisfy or spoil the existence check
        // below.
        fs::remove(dest);
        Served s{{}, c.body, c.fetch_result};
        char serial[16];
        EXPECT_EQ(launcher_cover_fetch_sync(tmpl, texts, 3, dest.c_str(), serve, &s, serial), c.want) << c.name;
        EXPECT_EQ(int(s.urls.size()), c.want_downloads) << c.name << ": the same serial twice is fetched once";
        EXPECT_EQ(fs::exists(dest), c.want == 2) << c.name;
        EXPECT_FALSE(fs::exists(dest + ".part")) << c.name;
        if (c.want == 2) EXPECT_STREQ(serial, "SLUS-12345");
    }
    // Both calls must return before fetching, since serve would dereference the null user pointer.
    EXPECT_EQ(launcher_cover_fetch_sync("https://c.example/x", texts, 3, dest.c_str(), serve, nullptr, nullptr), 9);
    EXPECT_EQ(launcher_cover_fetch_sync(tmpl, nullptr, 0, dest.c_str(), serve, nullptr, nullptr), 6);
    EXPECT_STREQ(launcher_cover_state_text(4), "The cover could not be fetched (no network?).");

    // The job runs on its worker; a second start while it runs is refused. The fetch holds
    // until the test lets it go, so the job is still running however slow the machine.
    Served slow{{}, png(300, 300), 0};
    // Static, so the lambda can use it without a capture and still convert to a plain function
    // pointer; atomic, because the worker reads it while the test writes.
    static std::atomic<bool> released;
    released = false;
    auto held_fetch = [](void* user, const char* url, const char* path) {
        // The cap of 60000 sleeps lets the worker end even if nothing releases it.
        for (int i = 0; i < 60000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return serve(user, url, path);
    };
    fs::remove(dest);
    ASSERT_TRUE(launcher_cover_job_start(tmpl, texts, 3, dest.c_str(), held_fetch, &slow));
    EXPECT_FALSE(launcher_cover_job_start(tmpl, texts, 3, dest.c_str(), held_fetch, &slow));
    EXPECT_EQ(launcher_cover_job_poll(nullptr), 1);
    // Release comes before the join, which would otherwise wait for the cap; the join in turn must
    // come before slow goes out of scope, as the worker uses it.
    released = true;
    launcher_cover_job_join();
    char serial[16];
    EXPECT_EQ(launcher_cover_job_poll(serial), 2);
    EXPECT_STREQ(serial, "SLUS-12345");
    // The finished flag is handed out once per job, so the second call reports nothing new.
    EXPECT_TRUE(launcher_cover_job_take_finished());
    EXPECT_FALSE(launcher_cover_job_take_finished());
    fs::remove_all(dir);
}

}  // namespace
