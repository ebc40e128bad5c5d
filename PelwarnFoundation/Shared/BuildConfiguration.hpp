#pragma once

#include <string_view>

namespace pelwarn {

enum class BuildConfiguration { _debug, _release };

// "-debug" for debug builds, the empty text for release builds.
constexpr std::string_view suffix(BuildConfiguration configuration) {
    return configuration == BuildConfiguration::_debug ? "-debug" : "";
}

} // namespace pelwarn
