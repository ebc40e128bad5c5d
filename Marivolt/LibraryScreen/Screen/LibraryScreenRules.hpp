#pragma once

// The library screen's plain rules, apart from any view: the section titles, whether a search or
// a chip narrows the grid, which empty state shows, which capability chips the row offers, where
// the section picker goes, the name of a new playlist and the playlist entry of a wallpaper.

#include "Marivolt/LibraryScreen/LibrarySection.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

class Library;

// The localized text of the application's strings table.
std::string libraryLocalized(std::string_view english);
// The localized text with "%lld" replaced by the number.
std::string libraryLocalizedCount(std::string_view english, long long count);

// "Library" or "Favorites", localized.
std::string librarySectionTitle(LibrarySection section);
// "All" or "Favorites": the section's name in log lines.
std::string librarySectionLogName(LibrarySection section);

// The search text with white space and line breaks trimmed at both ends.
std::string trimmedLibrarySearch(const std::string& text);
// A search that is not only blanks, or any chip turned on.
bool libraryHasActiveFilters(const std::string& searchText, SceneCapabilities filter);

struct LibraryEmptyState {
    std::string icon;
    std::string title;
    std::string message;
    std::string actionTitle;
    // The action empties the search and the chips (else it opens Browse).
    bool clearsFilters = false;
    bool operator==(const LibraryEmptyState&) const = default;
};
LibraryEmptyState libraryEmptyState(const std::string& searchText, SceneCapabilities filter,
                                    LibrarySection section);

// One chip of the row above the grid.
struct LibraryCapabilityChip {
    SceneCapabilities capability;
    std::string title;   // "Interactive", "Sound"
    std::string tooltip; // "Interactive", "Reacts to sound"
    std::string symbol;  // "cursorarrow", "waveform"
    bool isSelected = false;
    bool operator==(const LibraryCapabilityChip&) const = default;
};
// The chips for what the section's items can do and what is turned on; empty: no row.
std::vector<LibraryCapabilityChip>
libraryCapabilityChips(const std::map<std::string, SceneCapabilities>& capabilities,
                       SceneCapabilities filter);
// Items whose capabilities hold every capability of the filter (all of them when it is empty).
std::vector<LibraryItem>
libraryItemsWithCapabilities(const std::vector<LibraryItem>& items,
                             const std::map<std::string, SceneCapabilities>& capabilities,
                             SceneCapabilities filter);

// The width of the clear space in front of the section picker, from the content area's frame in
// window coordinates.
double libraryPickerLeadingSpace(const platform::graphics::Rect& contentFrame);

// "Playlist", else "Playlist 1", "Playlist 2", ...: the first name not among `names`.
std::string newLibraryPlaylistName(const std::set<std::string>& names);

// The playlist entry of a library wallpaper (an entity without identifier is given one);
// `applicationVersion` stands in for a missing app version ("1.0" when it is absent too).
PlaylistItem libraryPlaylistItem(Marivolt& marivolt, const Library& library,
                                 const std::optional<std::string>& applicationVersion);
// The main bundle's "CFBundleShortVersionString".
std::optional<std::string> libraryApplicationVersion();

} // namespace marivolt
