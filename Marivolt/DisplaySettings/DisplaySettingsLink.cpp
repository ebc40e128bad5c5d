/*
 * Turns a URL into a settings link by checking scheme, host and path in turn, then looking through
 * the query for a display.
 */
#include "Marivolt/DisplaySettings/DisplaySettingsLink.hpp"

namespace marivolt {

using platform::foundation::URL;
using platform::foundation::UUID;

std::optional<DisplaySettingsLink> DisplaySettingsLink::fromURL(const URL& url) {
    const auto& components = url.components();
    if (components.scheme() != std::optional<std::string>("marivolt"))
        return std::nullopt;
    if (components.percentEncodedHost() != std::optional<std::string>("settings"))
        return std::nullopt;
    if (components.percentEncodedPath() != "/displays")
        return std::nullopt;
    DisplaySettingsLink link;
    const auto items = components.queryItems();
    // No query is still a valid link, just without a display.
    if (!items)
        return link;
    for (const auto& item : *items) {
        if (item.name != "display")
            continue;
        if (item.value)
            link.display = UUID::fromString(*item.value);
        // The first "display" item decides even when it is unusable: in
        // "?display=x&display=<UUID>" the second is ignored.
        break;
    }
    return link;
}

} // namespace marivolt
