#pragma once

namespace marivolt {

struct AppNavigationSlots;

// The Discover route's screen: the Discover page (unless the table holds one already).
void installDiscoverDestination(AppNavigationSlots& table);
void installDiscoverDestination();

} // namespace marivolt
