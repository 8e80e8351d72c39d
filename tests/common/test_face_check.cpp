// Every slot of every face is filled in each program, by the filler its
// layer's registration point names, and the check says which one is not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "common/face_check.h"

namespace {

struct Probe {
    int (*a)(void);
    int (*b)(void);
    void (*c)(int);
};
int one() { return 1; }
int two() { return 2; }

// The rows see the record as it stands when they are made: the "loaded" form.
Probe s_probe = {nullptr, one, nullptr};
PSX_FACE_FILL const FaceFill s_probe_a("probe.h", "probe_a.cpp", nullptr, &s_probe, sizeof s_probe,
                                       {PSX_FACE_SLOT(Probe, a), PSX_FACE_SLOT(Probe, b)});
PSX_FACE_FILL const FaceFill s_probe_c("probe.h", "probe_c.cpp", nullptr, &s_probe, sizeof s_probe,
                                       {PSX_FACE_SLOT(Probe, c)});

size_t lines_with(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string run(const std::string& program, int& status) {
    std::string out;
    FILE* p = popen(("PSX_FACE_CHECK=1 '" + program + "' 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int w = pclose(p);
    status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return out;
}

}  // namespace

TEST(FaceCheck, AnEmptySlotIsNamedWithItsFiller) {
    struct Case {
        Probe face;
        size_t empty;
        const char* names;  // the filler named on the first empty line
    } cases[] = {
        {{nullptr, one, nullptr}, 3, "probe_a.cpp"},
        {{one, two, nullptr}, 1, "probe_c.cpp"},
        {{one, one, nullptr}, 2, "probe_a.cpp"},  // a slot set back to what it was loaded with is empty
        {{two, two, [](int) {}}, 0, ""},
    };
    for (const Case& c : cases) {
        s_probe = c.face;
        std::string out;
        face_check_report(out);
        const std::string empty_line = "face probe.h: slot at byte ";
        EXPECT_EQ(lines_with(out, empty_line), c.empty) << out;
        EXPECT_NE(out.find("face probe.h: " + std::to_string(3 - c.empty) + " of 3 slots filled"), std::string::npos)
            << out;
        if (c.empty) { EXPECT_NE(out.find(std::string("(its filler: ") + c.names + ")"), std::string::npos) << out; }
    }
}

// Both programs: the report lists every face and no slot is left empty.
TEST(FaceCheck, EverySlotIsFilledInBothPrograms) {
    for (const char* program : {PSXV_MAIN_BIN, PSXV_DEV_BIN}) {
        int status = -1;
        const std::string out = run(program, status);
        EXPECT_EQ(status, 0) << program << "\n" << out;
        EXPECT_NE(out.find("faces: 0 slots empty\n"), std::string::npos) << program << "\n" << out;
        for (const char* face : {"disc/disc_faces.h", "debug/debug_host_face.h", "psx_host_notices.h",
                                 "gpu/gpu_ws_face.h: 52 of 52", "psx_machine_links.h: 19 of 19"})
            EXPECT_NE(out.find(std::string("face ") + face), std::string::npos) << program << ": " << face << "\n"
                                                                                << out;
        EXPECT_EQ(lines_with(out, " slots filled\n"), 21u) << program << "\n" << out;
    }
}
