#pragma once

// The developer's link that opens the component gallery: "marivolt-debug://components", with an
// optional page name as its path ("marivolt-debug://components/capabilities").

#include "Platform/foundation/URL.hpp"

#include <optional>
#include <string>

namespace marivolt {

struct ComponentGalleryLink {
    // The page asked for; empty for the first page.
    std::string page;

    bool operator==(const ComponentGalleryLink&) const = default;

    // No link unless the scheme is exactly "marivolt-debug" and the host "components"; the page
    // is the path's first component (decoded), nothing after it counts, query and fragment are
    // ignored.
    static std::optional<ComponentGalleryLink> fromURL(const platform::foundation::URL& url);
};

} // namespace marivolt
