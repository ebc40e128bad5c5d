/*
 * Reads the system's wallpaper store, a nested property list, and tells which providers are chosen
 * in it. providers takes the names out of a single choice; the other queries pick the entries that
 * matter and pass their choices to it. containsChoice searches the entries of the whole store,
 * isSelected looks only at the one for all spaces and displays, and desktopProviders takes the
 * first that has a choice for a given display. Missing keys and unexpected types count as no
 * choice, not as an error.
 */
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "Platform/foundation/Paths.hpp"

namespace marivolt {

using namespace store_access;

std::filesystem::path ExtensionWallpaperSelection::defaultIndexPath() {
    return platform::foundation::Paths::systemHome() / "Library" / "Application Support" /
           "com.apple.wallpaper" / "Store" / "Index.plist";
}

ExtensionWallpaperSelection::Data ExtensionWallpaperSelection::defaultConfiguration() {
    return Data::fromString("marivolt");
}

// Follows Content, then Choices, then the Provider of each item. The result is a set, so a
// provider named twice appears once.
std::set<std::string> ExtensionWallpaperSelection::providers(const PropertyList* choice) {
    std::set<std::string> result;
    auto choiceDictionary = asDictionary(choice);
    if (!choiceDictionary) {
        return result;
    }
    auto content = dictionaryAt(*choiceDictionary, "Content");
    if (!content) {
        return result;
    }
    auto items = value(*content, "Choices");
    if (!items || !items->array()) {
        return result;
    }
    // An array holding anything but dictionaries counts as of another type altogether.
    for (const auto& item : *items->array()) {
        // Tested in a pass of its own, before any name is collected, so a mixed array gives an
        // empty set and not a partial one. It also makes the dereference in the next loop valid.
        if (!item.dictionary()) {
            return {};
        }
    }
    for (const auto& item : *items->array()) {
        auto provider = value(*item.dictionary(), "Provider");
        // An item without a provider string is skipped, and the others still count.
        if (provider && provider->string()) {
            result.insert(*provider->string());
        }
    }
    return result;
}

std::vector<ExtensionWallpaperSelection::Dictionary>
ExtensionWallpaperSelection::allEntries(const Store& store) {
    std::vector<Dictionary> entries;
    for (auto key : kTopLevelEntryKeys) {
        if (auto entry = dictionaryAt(store, key)) {
            entries.push_back(*entry);
        }
    }
    // Takes a pointer because a store or a space may have no displays dictionary. Values that are
    // not dictionaries are passed over.
    auto appendValues = [&entries](const Dictionary* dictionary) {
        if (!dictionary) {
            return;
        }
        for (const auto& [id, entry] : *dictionary) {
            if (entry.dictionary()) {
                entries.push_back(*entry.dictionary());
            }
        }
    };
    appendValues(dictionaryAt(store, kDisplays));
    if (auto spaces = dictionaryAt(store, kSpaces)) {
        for (const auto& [id, space] : *spaces) {
            if (!space.dictionary()) {
                continue;
            }
            // A space can hold a default entry, per-display entries or both, and all of them are
            // gathered.
            if (auto spaceDefault = dictionaryAt(*space.dictionary(), kDefault)) {
                entries.push_back(*spaceDefault);
            }
            appendValues(dictionaryAt(*space.dictionary(), kDisplays));
        }
    }
    return entries;
}

bool ExtensionWallpaperSelection::containsChoice(std::string_view provider, const Store& store) {
    for (const auto& entry : allEntries(store)) {
        for (auto key : kChoiceKeys) {
            // One match is enough here, even when the choice names other providers as well.
            if (providers(value(entry, key)).count(std::string(provider))) {
                return true;
            }
        }
    }
    return false;
}

namespace {

bool allDisplaysChoiceIsExactly(std::string_view provider, const Dictionary& store, std::string_view key) {
    auto entry = dictionaryAt(store, kAllSpacesAndDisplays);
    if (!entry) {
        return false;
    }
    // The whole sets are compared, so a choice naming this provider and a second one fails, as
    // does a missing choice, whose set is empty.
    return ExtensionWallpaperSelection::providers(value(*entry, key)) ==
           std::set<std::string>{std::string(provider)};
}

} // namespace

bool ExtensionWallpaperSelection::isDesktopSelected(std::string_view provider, const Store& store) {
    return allDisplaysChoiceIsExactly(provider, store, kDesktop);
}

bool ExtensionWallpaperSelection::isIdleSelected(std::string_view provider, const Store& store) {
    return allDisplaysChoiceIsExactly(provider, store, kIdle);
}

bool ExtensionWallpaperSelection::isSelected(std::string_view provider, const Store& store) {
    return isDesktopSelected(provider, store) && isIdleSelected(provider, store);
}

std::set<std::string> ExtensionWallpaperSelection::desktopProviders(std::string_view displayID,
                                                                    const Store& store) {
    // The order is the precedence: the display's own entry, then the one for all spaces and
    // displays, then the system default. The first slot stays null when the store has no displays.
    const PropertyList* candidates[3] = {nullptr, value(store, kAllSpacesAndDisplays),
                                         value(store, kSystemDefault)};
    if (auto displays = dictionaryAt(store, kDisplays)) {
        candidates[0] = value(*displays, displayID);
    }
    for (auto candidate : candidates) {
        auto entry = asDictionary(candidate);
        if (!entry) {
            continue;
        }
        // A linked entry keeps its choice under the linked key, so the desktop key is read only
        // for entries that are not linked.
        auto choice = value(*entry, isLinked(*entry) ? kLinked : kDesktop);
        if (!choice) {
            continue;
        }
        // The first entry with a choice decides, even if no provider can be read from it; later
        // candidates are then not consulted.
        return providers(choice);
    }
    return {};
}

} // namespace marivolt
