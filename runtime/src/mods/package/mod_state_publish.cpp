#include "mods/package/mod_state_publish.h"

#include <cerrno>

#include "host/platform/plat_file.h"

namespace PSXVantroV4 {

StatePublishResult publish_state_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                      std::string_view bytes) {
    StatePublishResult r;
    int rc = plat_file_remove(temp.c_str());
    int fd = -1;
    if ((rc != 0 && rc != ENOENT) || (rc = plat_file_create_new(temp.c_str(), &fd)) != 0)
        return {StatePublishStage::open, rc ? rc : EEXIST};
    rc = plat_file_write_all(fd, bytes.data(), bytes.size());
    if (rc == 0) rc = plat_file_sync(fd);
    int closed = plat_file_close(fd);
    if (rc == 0) rc = closed;
    if (rc != 0) return {StatePublishStage::write, rc};
    rc = plat_file_rename_replace(temp.c_str(), target.c_str());
    if (rc == 0) rc = plat_file_sync_parent_dir(target.c_str());
    if (rc != 0) return {StatePublishStage::publish, rc};
    return r;
}

}  // namespace PSXVantroV4
