// Environment names older builds took and this one no longer does: a start
// that sets one is refused, so the player learns the switch has no effect.
#pragma once
#include <stdexcept>

namespace PSXVantroV4::precision {

// Throws std::runtime_error naming the first deprecated name that is set.
void validate_legacy_environment();

}  // namespace PSXVantroV4::precision
