/*
 * Each entry point succeeds without looking at its paths or flag: the error text is cleared and
 * the effective disc path stays empty.
 */
#include "mods/mod_runtime.h"


namespace PSXVantroV4 {

bool mod_runtime_initialize(const std::string&, const std::string&, std::string* error) {
    if (error) error->clear();
    return true;
}

bool mod_runtime_commit(const std::string&, std::string* error, bool) {
    if (error) error->clear();
    return true;
}

std::string mod_runtime_effective_disc_path() { return {}; }

}  // namespace PSXVantroV4
