#pragma once

// The plural category a count takes in a language ("one", "few", "many", "other", ...), by the
// language's plural rules, for choosing a localised string's form.

#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::foundation {

/// The category of `count` in `locale`'s language, or nothing when its rules cannot be read.
/// Counts beyond the 32-bit range are taken at the range's end. Safe from any thread.
std::optional<std::string> pluralCategory(std::int64_t count, const Locale& locale);

} // namespace platform::foundation
