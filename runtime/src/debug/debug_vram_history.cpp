// GPU VRAM transfer histories: the GPU of this system keeps no record of its
// image uploads and reads, so both lists answer empty in their usual shape.
#include <cstdio>

#include "debug/debug_internal.h"

void handle_a0_history(uint32_t id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":0,\"uploads\":[]}", int32_t(id)); }

void handle_c0_history(uint32_t id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":0,\"total\":0,\"reads\":[]}", int32_t(id));
}
