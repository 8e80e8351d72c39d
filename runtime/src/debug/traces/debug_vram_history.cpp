// GPU VRAM transfer histories: the uploads (GP0 A0) the run began with and
// the last VRAM reads (GP0 C0), each with the guest context that started it.
#include <cstdio>
#include <string>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_xfer_history.h"

namespace {

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "\"0x%08X\"", v);
    return b;
}

}  // namespace

void handle_a0_history(uint32_t id, const char*) {
    std::string out;
    try {
        out.reserve(65536);
    } catch (...) { return dbg_error(id, "OOM"); }
    const int32_t n = gpu_get_a0_count();
    char buf[512];
    std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", int32_t(id), n);
    out += buf;
    GpuA0Record r{};
    for (int32_t i = 0; i < n && out.size() < 65036 && gpu_get_a0_record(i, &r); ++i) {
        std::snprintf(buf, sizeof buf,
                      "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":%s,\"fw1\":%s,\"words\":%d,\"func\":%s,"
                      "\"sp\":%s,\"ra\":%s,\"s1\":%s,\"s2\":%s,\"a0\":%s,\"a1\":%s,\"frame\":%u,\"stk\":[",
                      i ? "," : "", i, r.x, r.y, r.w, r.h, hex8(r.first[0]).c_str(), hex8(r.first[1]).c_str(),
                      int32_t(r.words), hex8(r.func).c_str(), hex8(r.sp).c_str(), hex8(r.ra).c_str(),
                      hex8(r.s1).c_str(), hex8(r.s2).c_str(), hex8(r.a0).c_str(), hex8(r.a1).c_str(), r.frame);
        out += buf;
        for (int k = 0; k < 10; ++k) out += (k ? "," : "") + hex8(r.stack[k]);
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_c0_history(uint32_t id, const char*) {
    const uint64_t total = gpu_get_c0_total();
    const int32_t n = int32_t(total < 256 ? total : 256);
    std::string out;
    char buf[512];
    std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", int32_t(id), n,
                  static_cast<unsigned long long>(total));
    out += buf;
    GpuC0Record r{};
    for (int32_t i = 0; i < n && out.size() < 65236 && gpu_get_c0_record(i, &r); ++i) {
        std::snprintf(buf, sizeof buf,
                      "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":%s,\"sp\":%s,\"s1\":%s,"
                      "\"fw0\":%s,\"fw1\":%s,\"reads\":%d}",
                      i ? "," : "", i, r.frame, r.x, r.y, r.w, r.h, hex8(r.func).c_str(), hex8(r.sp).c_str(),
                      hex8(r.s1).c_str(), hex8(r.first[0]).c_str(), hex8(r.first[1]).c_str(), int32_t(r.words));
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}
