#pragma once

// The browse screen as the screen of the five browse routes (browse, newest, a category, a
// section query, a search), in the navigation's table of route screens.

namespace marivolt {

struct AppNavigationSlots;

// Fills the five entries of `table` that are still empty.
void installBrowseDestinations(AppNavigationSlots& table);
// The same for the process's table (AppNavigationSlots::shared()).
void installBrowseDestinations();

} // namespace marivolt
