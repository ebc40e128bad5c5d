#pragma once

// The link to one wallpaper of the local library: "marivolt://library-show/<identifier>" shows it,
// "marivolt://library-remove/<identifier>" asks the user and removes it. The agent's menu-bar panel
// builds them; the main application parses them.

#include "Platform/foundation/URL.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

struct LibraryItemLink {
    enum class Action { show, remove };

    Action action = Action::show;
    std::string marivoltID;

    bool operator==(const LibraryItemLink&) const = default;

    // Longest identifier a link carries.
    static constexpr std::size_t maximumIdentifierLength = 128;

    // The scheme exactly "marivolt", the host one of the actions' raw values, no query and no
    // fragment, and a path of "/" and 1 to 128 letters, digits, "-", "_" or "." (escapes decoded).
    static std::optional<LibraryItemLink> fromURL(const platform::foundation::URL& url);
    // "marivolt://", the action's raw value, "/" and the identifier; none when that is no URL.
    std::optional<platform::foundation::URL> url() const;
};

std::string_view rawValue(LibraryItemLink::Action action);
std::optional<LibraryItemLink::Action> libraryItemLinkActionFromRawValue(std::string_view raw);

} // namespace marivolt

template <> struct std::hash<marivolt::LibraryItemLink::Action> {
    std::size_t operator()(marivolt::LibraryItemLink::Action action) const noexcept {
        return std::hash<std::string_view>()(marivolt::rawValue(action));
    }
};
