#pragma once

// The link that opens the display settings of the main application, for one display or none:
// "marivolt://settings/displays", optionally followed by "?display=<display UUID>".

#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UUID.hpp"

#include <optional>

namespace marivolt {

struct DisplaySettingsLink {
    // The display to select; none when the link names none or names it in another form.
    std::optional<platform::foundation::UUID> display;

    bool operator==(const DisplaySettingsLink&) const = default;

    // No link unless the scheme is exactly "marivolt", the percent-encoded host "settings" and the
    // percent-encoded path "/displays". The display is the UUID of the first "display" query
    // item's value; none when there is no such item, it has no value or the value is no UUID.
    static std::optional<DisplaySettingsLink> fromURL(const platform::foundation::URL& url);
};

} // namespace marivolt
