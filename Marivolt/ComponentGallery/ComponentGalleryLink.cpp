/*
 * Checks scheme and host as optionals, so a URL lacking either is rejected like one with the wrong
 * text.
 */
#include "Marivolt/ComponentGallery/ComponentGalleryLink.hpp"

namespace marivolt {

using platform::foundation::URL;

std::optional<ComponentGalleryLink> ComponentGalleryLink::fromURL(const URL& url) {
    const auto& components = url.components();
    if (components.scheme() != std::optional<std::string>("marivolt-debug"))
        return std::nullopt;
    if (components.percentEncodedHost() != std::optional<std::string>("components"))
        return std::nullopt;
    ComponentGalleryLink link;
    // The path "/capabilities/x" gives "/", "capabilities", "x", so the page is at index 1; with
    // no path or just "/" it stays empty.
    const auto parts = url.pathComponents(); // "/" first, then each decoded component
    if (parts.size() > 1)
        link.page = parts[1];
    return link;
}

} // namespace marivolt
