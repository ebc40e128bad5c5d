/*
 * Registers LibraryView under the library route's ordinal in the navigation table, building it
 * when the factory is called; a screen set earlier wins, so install any replacement before this
 * runs.
 */
#include "Marivolt/Shell/Launch/LibraryDestination.hpp"

#include "Marivolt/LibraryScreen/Screen/LibraryView.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

namespace marivolt {

void installLibraryDestination(AppNavigationSlots& table) {
    auto& entry = table.destinations[BrowserRoute::library().ordinal()];
    if (!entry)
        entry = [](const BrowserDestinationContent&) {
            return platform::declarative::AnyView(LibraryView());
        };
}

void installLibraryDestination() {
    installLibraryDestination(AppNavigationSlots::shared());
}

} // namespace marivolt
