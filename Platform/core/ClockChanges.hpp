#pragma once

// How often the process's default clock was replaced, for code that keeps work scheduled on it.

#include <cstdint>

namespace platform::core {

/// Counts the replacements of the default clock (`setDefaultClock`, `ScopedDefaultClock`). A
/// timer scheduled on the clock in force is only sure to fire while this count is unchanged:
/// comparing the clock's address instead is not enough, since a clock made after another one was
/// destroyed can take its address.
std::uint64_t defaultClockChanges();

} // namespace platform::core
