#pragma once

// The main window's screens of the two collection routes: the collection page for
// `discoverCollection` (no open action, a data source made for the route's collection) and the
// page of all collections for `discoverCollections`. Filled into the navigation table at start-up,
// before the window is made; an entry another module filled first is kept.

namespace marivolt {

struct AppNavigationSlots;

void installDiscoverCollectionDestinations(AppNavigationSlots& table);
// The same on the process's table.
void installDiscoverCollectionDestinations();

} // namespace marivolt
