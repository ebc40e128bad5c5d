/*
 * Puts a factory for DiscoverView in the Discover route's slot of the navigation table, found by
 * route ordinal; a filled slot is kept, so repeating the call changes nothing.
 */
#include "Marivolt/Shell/Launch/DiscoverDestination.hpp"

#include "Marivolt/Discover/DiscoverView.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

namespace marivolt {

void installDiscoverDestination(AppNavigationSlots& table) {
    auto& entry = table.destinations[BrowserRoute::discover().ordinal()];
    if (!entry)
        entry = [](const BrowserDestinationContent&) { return platform::declarative::AnyView(DiscoverView()); };
}

void installDiscoverDestination() {
    installDiscoverDestination(AppNavigationSlots::shared());
}

} // namespace marivolt
