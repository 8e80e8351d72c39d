// psxv-dev memcard: creates blank memory-card files and summarises them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "psx_sio.h"
#include "psxv_dev.h"

namespace {

// Handles two actions on memory card files, picked by the first argument: one writes a blank card,
// the other reads a card and prints what it holds as one JSON line. The file work is done by the
// card functions; the code here checks the arguments, words the errors and turns the result into
// an exit status. Errors go to standard error, so standard output carries only results.
int cmd_memcard(const std::vector<std::string>& args) {
    if (args.empty()) return psxv_dev_usage_error("memcard: needs 'format' or 'summary'");
    const std::string& verb = args[0];
    if (verb == "format") {
        std::string path;
        bool overwrite = false;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--overwrite") overwrite = true;
            else if (!args[i].empty() && args[i][0] == '-')
                return psxv_dev_usage_error("memcard: unknown option '" + args[i] + "'");
            else if (path.empty()) path = args[i];
            else return psxv_dev_usage_error("memcard: more than one file given");
        }
        // An empty argument lands in path and leaves it empty, so it is reported here as a missing
        // file.
        if (path.empty()) return psxv_dev_usage_error("memcard format: no file given");
        if (path.size() > MEMCARD_PATH_MAX) return psxv_dev_usage_error("memcard format: the path is too long");
        // Without --overwrite an existing card is never touched.
        errno = 0;
        const int rc = overwrite ? memcard_format_file(path.c_str()) : vantroui_memcard_format_file(path.c_str());
        if (rc != 0) {
            // errno is copied first because the calls that build the message may change it.
            const int why = errno;
            // The hint appears only without --overwrite, and only when errno is EEXIST or gave no
            // reason; a full disk, for example, prints its own reason and no hint.
            std::fprintf(stderr, "psxv-dev: memcard format: cannot create %s%s%s%s\n", path.c_str(), why ? ": " : "",
                         why ? std::strerror(why) : "",
                         overwrite || (why && why != EEXIST) ? "" : " (--overwrite replaces it)");
            return 1;
        }
        std::printf("psxv-dev: memcard format: wrote a blank card (%d bytes, 15 free blocks) to %s\n", MEMCARD_BYTES,
                    path.c_str());
        return 0;
    }
    if (verb == "summary") {
        if (args.size() != 2) return psxv_dev_usage_error("memcard summary: needs one file");
        MemcardSummary s;
        memcard_summary_path(args[1].c_str(), &s);
        std::string used;
        for (int i = 0; i < 15; ++i) used += std::string(i ? "," : "") + (s.in_use[i] ? "1" : "0");
        // The line is printed for a missing or invalid card too, so a script can read exists and
        // valid even when the exit status is 1.
        std::printf(
            "{\"exists\":%d,\"valid\":%d,\"used_blocks\":%d,\"total_blocks\":%d,\"in_use\":[%s],\"size\":%lld}\n",
            s.exists, s.valid, s.used_blocks, s.total_blocks, used.c_str(), static_cast<long long>(s.size));
        // A file that is not a card is a failure of the summary, not a summary of nothing.
        if (s.exists && !s.valid)
            std::fprintf(stderr, "psxv-dev: memcard summary: %s is not a valid memory card\n", args[1].c_str());
        if (!s.exists) std::fprintf(stderr, "psxv-dev: memcard summary: %s does not exist\n", args[1].c_str());
        return s.exists && s.valid ? 0 : 1;
    }
    return psxv_dev_usage_error("memcard: unknown action '" + verb + "'");
}

PsxvDevCommand reg("memcard", "memcard format FILE [--overwrite] | memcard summary FILE", cmd_memcard);

}  // namespace
