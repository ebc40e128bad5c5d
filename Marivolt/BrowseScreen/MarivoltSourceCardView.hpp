#pragma once

// The light wallpaper card: only the source card visual (title, thumbnail, loading state and
// scene capability marks) over the loading surface. Never a promoted copy.

#include "MarivoltKit/Records/SceneCapabilities.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

struct MarivoltSourceCardView : platform::declarative::View<MarivoltSourceCardView> {
    std::string title;
    std::string thumbnailId;
    SceneCapabilities capabilities;

    platform::declarative::AnyView body() const;
    bool operator==(const MarivoltSourceCardView&) const = default;
};

} // namespace marivolt
