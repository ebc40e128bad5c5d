#pragma once

// The texts that name a surface for people: a title, a short title and a sentence saying which
// desktops and Lock Screens it reaches. Built from the slots the surface drives among the
// connected displays.

#include "Marivolt/Model/SlotKey.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

struct SurfaceName {
    using Display = std::pair<platform::foundation::UUID, std::string>; // (display, name)

    std::string title;
    std::string shortTitle;
    std::string coverage;

    SurfaceName() = default;
    SurfaceName(std::string title, std::string shortTitle, std::string coverage)
        : title(std::move(title)), shortTitle(std::move(shortTitle)), coverage(std::move(coverage)) {}
    // `displays` are the connected displays in screen order.
    SurfaceName(const std::vector<SlotKey>& slots, const std::vector<Display>& displays);

    bool operator==(const SurfaceName&) const = default;

    // "A", "A + B", or "N displays"; none for no name.
    static std::optional<std::string> displayList(const std::vector<std::string>& names);
    // The coverage sentence of one role, or none when the surface drives no slot of it.
    static std::optional<std::string> coveragePart(SlotRole role, const std::vector<SlotKey>& slots,
                                                   const std::vector<Display>& displays);
};

} // namespace marivolt
