/*
 * Runs one save through the atomic writer in the order begin, write, flush, commit, and reports
 * the step that failed with its errno, or EIO when none was set.
 */
#include "mods/package/mod_state_publish.h"

#include <cerrno>

#include "vantro_atomic_file.h"

namespace PSXVantroV4 {

StatePublishResult publish_state_file(const std::filesystem::path& target, std::string_view bytes) {
    errno = 0;
    vantro_atomic_file* f = vantro_atomic_file_begin(target.c_str(), bytes.size());
    if (!f) return {StatePublishStage::open, errno ? errno : EIO};
    if (!vantro_atomic_file_write(f, bytes.data(), bytes.size()) || !vantro_atomic_file_flush(f)) {
        // Read before the abort, whose own calls could change errno.
        const int err = errno ? errno : EIO;
        vantro_atomic_file_abort(f);
        return {StatePublishStage::write, err};
    }
    errno = 0;
    if (!vantro_atomic_file_commit(f)) return {StatePublishStage::publish, errno ? errno : EIO};
    return {};
}

}  // namespace PSXVantroV4
