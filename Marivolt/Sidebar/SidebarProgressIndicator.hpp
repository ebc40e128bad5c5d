#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// A small indeterminate progress indicator: eight spokes in a 12-point circle, the bright one
// turning once a second.
struct SidebarProgressIndicator : platform::declarative::View<SidebarProgressIndicator> {
    platform::declarative::AnyView body() const;
    bool operator==(const SidebarProgressIndicator&) const = default;
};

} // namespace marivolt
