// Publishing a selection file: the bytes go to a temporary file of its own
// beside it (a new name for every save, so two programs saving at once never
// remove each other's), reach the disk, and one rename replaces the old file,
// so a reader meets the old selection whole or the new one whole.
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

// The crash-safe writer's temporary is made exclusive and never through a
// link; on every failure the target is untouched and the temporary is gone.
StatePublishResult publish_state_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace PSXVantroV4
