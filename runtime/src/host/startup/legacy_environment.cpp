/*
 * Checks three names in list order and throws at the first hit, so a player with several set
 * learns of them one start at a time.
 */
#include "host/startup/legacy_environment.h"

#include <cstdlib>
#include <string>

#include "common/env_registry.h"

namespace PSXVantroV4::precision {

void validate_legacy_environment() {
    for (const char* name : {"PSX_NATIVE_PRECISION_SLICES", "PSX_PGXP_DATAFLOW", "PSX_PGXP_OPERATIONS"})
        if (psx_env_get(name))
            throw std::runtime_error(std::string(name) + " is no longer supported by this build; unset it to start");
}

}  // namespace PSXVantroV4::precision
