#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Locale.hpp"

#include <optional>
#include <string>

namespace platform::foundation {

// `date` in the locale's medium date style and no time ("Mar 4, 2025" in English), in the given
// time zone (the local one when none is given). Empty when ICU cannot format for the locale.
std::string mediumDateString(Date date, const Locale& locale = Locale::current(),
                             const std::optional<std::string>& timeZone = std::nullopt);

} // namespace platform::foundation
