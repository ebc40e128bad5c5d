/*
 * Reports no identifier, so the logger falls back to its default subsystem.
 */
#include "PelwarnFoundation/Logging/MainBundleIdentifier.hpp"

namespace pelwarn {

std::optional<std::string> mainBundleIdentifier() {
    return std::nullopt;
}

} // namespace pelwarn
