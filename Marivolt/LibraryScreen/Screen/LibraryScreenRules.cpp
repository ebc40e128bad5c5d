/*
 * Works out the texts and decisions of the library screen from plain inputs: the search text, the
 * chosen chips, the section, a capability map and the content area's frame. No state is kept here
 * between calls. The displayed texts go through libraryLocalized, which looks them up in the main
 * bundle. Blanks around a search never count, because libraryHasActiveFilters and
 * libraryEmptyState both judge the text that trimmedLibrarySearch returns. libraryPlaylistItem is
 * the one function that can change its argument, as it gives an identifier to an entity that lacks
 * one.
 */
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"

#include "Marivolt/Library/Library.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>

namespace marivolt {

std::string libraryLocalized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

std::string libraryLocalizedCount(std::string_view english, long long count) {
    std::string text = libraryLocalized(english);
    // Only the first placeholder is filled; a text without one is returned as it is, without the
    // number.
    if (auto at = text.find("%lld"); at != std::string::npos)
        text.replace(at, 4, std::to_string(count));
    return text;
}

std::string librarySectionTitle(LibrarySection section) {
    return libraryLocalized(section == LibrarySection::all ? "Library" : "Favorites");
}

std::string librarySectionLogName(LibrarySection section) {
    return std::string(library_section::rawValue(section));
}

std::string trimmedLibrarySearch(const std::string& text) {
    // White space and line breaks: the ASCII ones, no-break space, the line and paragraph
    // separators and the ideographic space.
    static constexpr std::string_view blanks[] = {
        " ",        "\t",       "\n",           "\r",           "\v",          "\f",
        "\xC2\xA0", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80"};
    std::string_view rest = text;
    // Blanks of different kinds can be mixed, so passes repeat until one removes nothing. For
    // space, tab, space, "a" the first pass takes the space and the tab, the second takes the
    // other space, and the third ends the loop.
    for (bool changed = true; changed && !rest.empty();) {
        changed = false;
        for (auto blank : blanks) {
            // A blank is removed with all its bytes, so the multi-byte ones never leave half a
            // character behind.
            if (rest.starts_with(blank)) {
                rest.remove_prefix(blank.size());
                changed = true;
            }
            if (rest.ends_with(blank)) {
                rest.remove_suffix(blank.size());
                changed = true;
            }
        }
    }
    // The view points into the caller's text, so the result is copied out.
    return std::string(rest);
}

bool libraryHasActiveFilters(const std::string& searchText, SceneCapabilities filter) {
    return !trimmedLibrarySearch(searchText).empty() || !filter.isEmpty();
}

LibraryEmptyState libraryEmptyState(const std::string& searchText, SceneCapabilities filter,
                                    LibrarySection section) {
    // Nothing narrows the grid, so the section itself is empty and the button leads to Browse
    // instead of clearing anything.
    if (!libraryHasActiveFilters(searchText, filter)) {
        if (section == LibrarySection::all)
            return {
                "folder", libraryLocalized("Your Library is Empty"),
                libraryLocalized("Use the browser to download marivolts or create your own in the editor."),
                libraryLocalized("Browse Marivolts"), false};
        return {"heart", libraryLocalized("No Favorites Yet"),
                libraryLocalized("Browse marivolts and click the heart icon to add them to your favorites."),
                libraryLocalized("Browse Marivolts"), false};
    }
    const std::string title = librarySectionTitle(section);
    // Some filter is active at this point, so a blank search means that a chip is on and the
    // message speaks of the filters.
    if (trimmedLibrarySearch(searchText).empty())
        return {"magnifyingglass", libraryLocalized("No Results"),
                libraryLocalized("No marivolts in ") + title +
                    libraryLocalized(" have everything the chosen filters ask for."),
                libraryLocalized("Clear Filters"), true};
    // A search takes over the message even when chips are on too; only the button differs. "sea"
    // alone offers "Clear Search", "sea" with the sound chip offers "Clear Filters".
    return {"magnifyingglass", libraryLocalized("No Results"),
            libraryLocalized("No marivolts in ") + title +
                libraryLocalized(" match your search. Try another name or description."),
            libraryLocalized(filter.isEmpty() ? "Clear Search" : "Clear Filters"), true};
}

std::vector<LibraryCapabilityChip>
libraryCapabilityChips(const std::map<std::string, SceneCapabilities>& capabilities,
                       SceneCapabilities filter) {
    const SceneCapabilities offered{SceneCapabilities::interactive, SceneCapabilities::sound};
    SceneCapabilities available;
    for (const auto& [id, set] : capabilities) {
        // Capabilities without a chip are dropped here; otherwise the comparison with the offered
        // set below could fail although both were found, and the early stop would be missed.
        available = available.unionWith(set.intersection(offered));
        if (available == offered)
            break;
    }
    // A chip that is turned on stays in the row even if no item has its capability, so that it can
    // still be turned off.
    const SceneCapabilities shown = available.unionWith(filter.intersection(offered));
    std::vector<LibraryCapabilityChip> chips;
    if (shown.contains(SceneCapabilities::interactive))
        chips.push_back({SceneCapabilities::interactive, libraryLocalized("Interactive"),
                         libraryLocalized("Interactive"), "cursorarrow",
                         filter.contains(SceneCapabilities::interactive)});
    if (shown.contains(SceneCapabilities::sound))
        chips.push_back({SceneCapabilities::sound, libraryLocalized("Sound"),
                         libraryLocalized("Reacts to sound"), "waveform",
                         filter.contains(SceneCapabilities::sound)});
    return chips;
}

std::vector<LibraryItem>
libraryItemsWithCapabilities(const std::vector<LibraryItem>& items,
                             const std::map<std::string, SceneCapabilities>& capabilities,
                             SceneCapabilities filter) {
    if (filter.isEmpty())
        return items;
    std::vector<LibraryItem> kept;
    for (const auto& item : items) {
        // An item without an entry in the map passes only while the filter is empty. With both
        // chips on, an item that only has sound is dropped.
        auto found = capabilities.find(item.id());
        if (found != capabilities.end() && found->second.contains(filter))
            kept.push_back(item);
    }
    return kept;
}

// Takes the smaller of two widths, neither below 1. With x 200 and width 1000, leading is 216, a
// is 700 - 216 - 78 = 406 and b is 1200 - 260 - 216 - 156 - 54 - 16 = 498, so 406 is returned.
// With width 700, a is 256 and b is 198, so b wins; above the lower limit, that happens for widths
// under 816.
double libraryPickerLeadingSpace(const platform::graphics::Rect& frame) {
    const double minX = frame.origin.x;
    const double midX = frame.origin.x + frame.size.width / 2;
    const double maxX = frame.origin.x + frame.size.width;
    const double leading = minX > 1 ? minX + 16 : 146;
    const double a = std::max(1.0, midX - leading - 78);
    const double b = std::max(1.0, maxX - 260 - leading - 156 - 54 - 16);
    return b < a ? b : a;
}

std::string newLibraryPlaylistName(const std::set<std::string>& names) {
    std::string candidate = libraryLocalized("Playlist");
    // The comparison is exact and uses the localized text. With "Playlist" and "Playlist 1" taken,
    // the counter reaches 2 and "Playlist 2" is returned.
    for (long long counter = 1; names.contains(candidate); ++counter)
        candidate = libraryLocalizedCount("Playlist %lld", counter);
    return candidate;
}

PlaylistItem libraryPlaylistItem(Marivolt& marivolt, const Library& library,
                                 const std::optional<std::string>& applicationVersion) {
    auto identifier = marivolt.identifier();
    // The new identifier is written back to the entity before the entry is filled, so that both
    // carry the same one and the URLs below are built from it.
    if (!identifier || identifier->empty()) {
        identifier = platform::foundation::UUID().uuidString();
        marivolt.setIdentifier(identifier);
    }
    PlaylistItem item;
    item.marivoltId = *identifier;
    // Only a missing title falls back to the identifier; an empty one is kept.
    item.title = marivolt.title().value_or(*identifier);
    item.type = marivolt.marivoltType();
    // The type has to be set before this line, since the asset's URL depends on it.
    item.url = library.assetURL(*identifier, item.type).absoluteString();
    item.thumbnailUrl = library.thumbnailURL(*identifier).absoluteString();
    item.appVersion = marivolt.appVersion().value_or(applicationVersion.value_or("1.0"));
    item.checksum = marivolt.checksum();
    return item;
}

std::optional<std::string> libraryApplicationVersion() {
    return pelwarn::Bundle::Info(pelwarn::Bundle::main()).version;
}

} // namespace marivolt
