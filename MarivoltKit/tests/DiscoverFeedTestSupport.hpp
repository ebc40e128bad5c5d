#pragma once

// Readable failures of the Discover feed tests.

#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include <ostream>

namespace marivolt::DiscoverCatalogV3 {
inline void PrintTo(const ValidationError& error, std::ostream* out) {
    *out << error.description();
}
} // namespace marivolt::DiscoverCatalogV3
