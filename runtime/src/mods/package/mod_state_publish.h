// Publishing a selection file: the bytes go to a temporary name beside it as
// a new file, reach the disk, and one rename replaces the old file, so a
// reader meets the old selection whole or the new one whole.
#pragma once
#include <filesystem>
#include <string_view>

namespace PSXVantroV4 {

enum class StatePublishStage { done, open, write, publish };

struct StatePublishResult {
    StatePublishStage stage = StatePublishStage::done;
    int error = 0;  // errno of the failing step
    bool ok() const { return stage == StatePublishStage::done; }
};

// An old temporary file is removed first and the new one made with O_EXCL, so
// a link left at the temporary name is never followed. A failed write leaves
// the temporary file behind; the target is untouched on every failure.
StatePublishResult publish_state_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                      std::string_view bytes);

}  // namespace PSXVantroV4
