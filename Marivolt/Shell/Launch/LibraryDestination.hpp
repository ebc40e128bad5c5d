#pragma once

namespace marivolt {

struct AppNavigationSlots;

// The library route's screen: the Library (unless the table holds one already).
void installLibraryDestination(AppNavigationSlots& table);
void installLibraryDestination();

} // namespace marivolt
