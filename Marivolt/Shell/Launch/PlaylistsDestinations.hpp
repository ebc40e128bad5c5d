#pragma once

namespace marivolt {

struct AppNavigationSlots;

// The screens of the playlists route (the grid of playlists) and of one playlist's detail route
// (unless the table holds them already).
void installPlaylistsDestinations(AppNavigationSlots& table);
void installPlaylistsDestinations();

} // namespace marivolt
