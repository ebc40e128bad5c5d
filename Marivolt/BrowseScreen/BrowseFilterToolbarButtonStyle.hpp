#pragma once

// The look of the browse screen's filter button in the toolbar, by the system version: from 27 on
// a plain button whose label is padded 8 points across, at least 36 points tall, the whole padded
// rectangle taking clicks, with no background of its own; before 27 the bordered button.
//
// Platform/declarative's button styles see only the label and the pressed flag, so this style is
// handed the trigger too and makes the button itself.

#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace marivolt {

struct BrowseFilterToolbarButtonStyle {
    // The button over `label` that runs `trigger`, on the running system's version.
    platform::declarative::AnyView makeBody(platform::declarative::AnyView label,
                                            std::function<void()> trigger) const;
    // The same on a given major version.
    static platform::declarative::AnyView makeBody(platform::declarative::AnyView label,
                                                   std::function<void()> trigger, std::int64_t majorVersion);
};

} // namespace marivolt
