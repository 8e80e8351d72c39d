// One debug request line run as the server runs it on the emulation thread.
// Every command is reachable; outputs land in a scratch diagnostics folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::debug_requests();
    // A request is one line of at most 8191 bytes, without its newline.
    if (size > 8191) return 0;
    std::string line(reinterpret_cast<const char*>(data), size);
    const size_t nl = line.find_first_of("\r\n");
    if (nl != std::string::npos) line.resize(nl);
    if (line.find('\0') != std::string::npos) return 0;
    // Commands that end the process or stop the machine are not fuzzed.
    if (line.find("quit") != std::string::npos || line.find("shutdown") != std::string::npos) return 0;
    bool overflow = false;
    (void)debug_server_run_line(line.c_str(), &overflow);
    return 0;
}
