// The writers of aerial selections into the store, their entry builders and the store summary.
#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/FileIO.hpp"

#include <algorithm>

namespace marivolt {

namespace sa = store_access;
using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using platform::foundation::PropertyListFormat;
using Dictionary = PropertyList::Dictionary;

namespace {

// Kit errors give their localised text; other exceptions have only what().
std::string describe(const std::exception& error) {
    if (auto localized = dynamic_cast<const pelwarn::LocalizedError*>(&error)) {
        return localized->localizedDescription();
    }
    return error.what();
}

// Used for log lines only, so a section that yields no dictionary counts as 0 and is not an error.
std::size_t countOf(const Dictionary& root, std::string_view key) {
    auto dictionary = sa::dictionaryAt(root, key);
    return dictionary ? dictionary->size() : 0;
}

// Wraps a content dictionary as the store expects it. Both time stamps take the same date, so a
// fresh entry counts as set and last used at one moment.
Dictionary configuration(Dictionary content, Date date) {
    Dictionary result;
    sa::set(result, sa::kContent, std::move(content));
    sa::set(result, sa::kLastSet, date);
    sa::set(result, sa::kLastUse, date);
    return result;
}

} // namespace

// The asset identifier is serialised into a binary property list of its own. The choice then holds
// these bytes as data, not as a nested dictionary.
Data WallpaperManager::aerialConfigurationData(const std::string& assetID) {
    Dictionary configuration;
    sa::set(configuration, sa::kAssetID, assetID);
    return platform::foundation::writePropertyList(PropertyList(std::move(configuration)),
                                                   PropertyListFormat::Binary);
}

WallpaperManager::Dictionary WallpaperManager::aerialChoice(const std::string& assetID) {
    Dictionary choice;
    sa::set(choice, sa::kProvider, std::string(sa::kAerialsProvider));
    sa::set(choice, sa::kFiles, PropertyList::Array{});
    sa::set(choice, sa::kConfiguration, aerialConfigurationData(assetID));
    return choice;
}

// The option values go in unchanged because callers pass two different kinds: aerial entries give
// the null string, the default desktop gives serialised data. Shuffle is written as the null
// string, not left out.
WallpaperManager::Dictionary WallpaperManager::content(const Dictionary& choice,
                                                       const PropertyList& encodedOptionValues) {
    Dictionary result;
    sa::set(result, sa::kChoices, PropertyList::Array{PropertyList(choice)});
    sa::set(result, sa::kEncodedOptionValues, encodedOptionValues);
    sa::set(result, sa::kShuffle, std::string(sa::kNull));
    return result;
}

// Builds one entry in the layout of the running system. The modern one repeats the same choice
// under the desktop and idle keys; the earlier one has a single linked section for both.
WallpaperManager::Dictionary WallpaperManager::aerialEntry(const std::string& aerialID, Date date) {
    const Dictionary choice = aerialChoice(aerialID);
    Dictionary entry;
    if (isModernLayout()) {
        sa::set(entry, sa::kType, std::string(sa::kIndividual));
        const PropertyList null{std::string(sa::kNull)};
        sa::set(entry, sa::kDesktop, configuration(content(choice, null), date));
        sa::set(entry, sa::kIdle, configuration(content(choice, null), date));
    } else {
        sa::set(entry, sa::kType, std::string(sa::kLinkedType));
        // The linked content is built by hand because it carries no encoded option values, which
        // content() would add.
        Dictionary linkedContent;
        sa::set(linkedContent, sa::kChoices, PropertyList::Array{PropertyList(choice)});
        sa::set(linkedContent, sa::kShuffle, std::string(sa::kNull));
        sa::set(entry, sa::kLinked, configuration(std::move(linkedContent), date));
    }
    return entry;
}

// Has the same three keys as an aerial choice, but its configuration is empty data, as there is no
// asset to name.
WallpaperManager::Dictionary WallpaperManager::defaultChoice() {
    Dictionary choice;
    sa::set(choice, sa::kProvider, std::string(sa::kDefaultProvider));
    sa::set(choice, sa::kFiles, PropertyList::Array{});
    sa::set(choice, sa::kConfiguration, Data());
    return choice;
}

// These are the bytes of a property list that holds an empty values dictionary, which differs from
// the null string used in aerial entries.
Data WallpaperManager::defaultEncodedOptionValues() {
    Dictionary values;
    sa::set(values, sa::kValues, Dictionary{});
    return platform::foundation::writePropertyList(PropertyList(std::move(values)),
                                                   PropertyListFormat::Binary);
}

WallpaperManager::Dictionary WallpaperManager::defaultDesktopConfiguration(Date date) {
    return configuration(content(defaultChoice(), defaultEncodedOptionValues()), date);
}

WallpaperManager::Dictionary WallpaperManager::defaultDesktopEntry(Date date) {
    Dictionary entry;
    sa::set(entry, sa::kDesktop, defaultDesktopConfiguration(date));
    sa::set(entry, sa::kType, std::string(sa::kDesktopType));
    return entry;
}

// True only when at least one choice names a provider and none names the aerials provider. Missing
// or malformed parts give false, so that retainedAllSpacesEntry() replaces an entry it cannot
// judge.
bool WallpaperManager::choosesOnlyForeignProviders(const PropertyList* configuration) {
    auto dictionary = sa::asDictionary(configuration);
    if (!dictionary || dictionary->empty()) {
        return false;
    }
    auto contentDictionary = sa::dictionaryAt(*dictionary, sa::kContent);
    auto choices = contentDictionary ? sa::arrayAt(*contentDictionary, sa::kChoices) : nullptr;
    if (!choices) {
        return false;
    }
    std::vector<std::string> providers;
    // A choice that is not a dictionary fails the whole test, while one without a provider is just
    // passed over. So one foreign provider beside an unnamed one gives true, and unnamed ones
    // alone give false.
    for (const auto& choice : *choices) {
        if (!choice.dictionary()) {
            return false;
        }
        if (auto provider = sa::stringAt(*choice.dictionary(), sa::kProvider)) {
            providers.push_back(*provider);
        }
    }
    if (providers.empty()) {
        return false;
    }
    return std::find(providers.begin(), providers.end(), sa::kAerialsProvider) == providers.end();
}

// Decides what stays under the all-spaces key when the displays do not share one aerial. No entry,
// or an empty one, gives the null string; a desktop entry with only foreign providers is kept as
// it is, old dates included; anything else, such as an earlier aerial entry, becomes the default
// desktop with the new date.
PropertyList WallpaperManager::retainedAllSpacesEntry(const PropertyList* found, Date date) {
    auto dictionary = sa::asDictionary(found);
    if (!dictionary || dictionary->empty()) {
        return PropertyList(std::string(sa::kNull));
    }
    auto type = sa::stringAt(*dictionary, sa::kType);
    const PropertyList* desktop = sa::value(*dictionary, sa::kDesktop);
    if (type && *type == sa::kDesktopType && desktop && desktop->dictionary() &&
        choosesOnlyForeignProviders(desktop)) {
        return *found;
    }
    return PropertyList(defaultDesktopEntry(date));
}

platform::core::Task<void> WallpaperManager::setWallpaperForAllSpacesAndDisplays(std::string aerialID) {
    try {
        pelwarn::AppLogger::info("Setting aerial wallpaper: " + aerialID);
        const Date date = now();
        pelwarn::AppLogger::info("Creating fresh plist with timestamp: " +
                                 WallpaperStoreIndex::dateDescription(date));
        // One entry with one date serves both keys, so the two cannot differ.
        const Dictionary entry = aerialEntry(aerialID, date);
        Dictionary root;
        sa::set(root, sa::kAllSpacesAndDisplays, entry);
        sa::set(root, sa::kSystemDefault, entry);
        // Empty sections drop every earlier choice for single spaces and displays.
        sa::set(root, sa::kSpaces, Dictionary{});
        sa::set(root, sa::kDisplays, Dictionary{});
        pelwarn::AppLogger::info("Created fresh plist with AllSpacesAndDisplays and SystemDefault");
        WallpaperStoreIndex::replace(root, storeFile(),
                                     "Writing plist to temp file: " +
                                         WallpaperStoreIndex::temporaryPathPattern(storeFile()));
        pelwarn::AppLogger::info("Successfully set wallpaper with aerial ID: " + aerialID);
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error("Failed to set wallpaper: " + describe(error));
        // The error is logged here and still reaches whoever awaits the task.
        throw;
    }
    co_return;
}

// Updates the store in steps: load it, settle the all-spaces entry, write the displays and the
// spaces that list them, prune the other spaces, then replace the file. Nothing reaches the disk
// before the replacement, so an error in an earlier step leaves the store as it was.
platform::core::Task<void> WallpaperManager::setWallpapersForDisplays(ScreenWallpapers screenWallpapers) {
    const std::string count = std::to_string(screenWallpapers.size());
    // The path is taken once so that the read and the replacement use the same file.
    const std::filesystem::path store = storeFile();
    try {
        pelwarn::AppLogger::info("Setting aerial wallpapers for " + count + " displays");
        Dictionary root;
        std::error_code existsError;
        if (std::filesystem::exists(store, existsError)) {
            const Data bytes = platform::foundation::readFile(store, WallpaperStoreIndex::maximumBytes);
            PropertyList parsed = platform::foundation::readPropertyList(bytes);
            // If the root is not a dictionary, root stays empty and the update builds on that.
            if (auto dictionary = parsed.dictionary()) {
                root = std::move(*dictionary);
            }
            pelwarn::AppLogger::info("Loaded existing wallpaper plist before display update: bytes=" +
                                     std::to_string(bytes.size()) +
                                     ", displayCount=" + std::to_string(countOf(root, sa::kDisplays)) +
                                     ", spaceCount=" + std::to_string(countOf(root, sa::kSpaces)));
        } else {
            root = WallpaperStoreIndex::defaultRoot();
            pelwarn::AppLogger::info(
                "Wallpaper plist did not exist before display update; creating new plist");
        }
        const Date date = now();

        // What counts is the number of different aerials, not of displays: {D1=a, D2=a} gives 1
        // and sets a for all spaces, while {D1=a, D2=b} gives 2 and goes to the retained entry, as
        // does an empty map with 0.
        std::set<std::string> distinct;
        for (const auto& [display, aerial] : screenWallpapers) {
            distinct.insert(aerial);
        }
        if (isModernLayout()) {
            if (distinct.size() == 1) {
                sa::set(root, sa::kAllSpacesAndDisplays, aerialEntry(*distinct.begin(), date));
                sa::set(root, sa::kSystemDefault, aerialEntry(*distinct.begin(), date));
            } else {
                // The argument points into root, so the result is built as a separate value before
                // the same key is overwritten. The system default entry is left alone in this
                // branch.
                PropertyList retained =
                    retainedAllSpacesEntry(sa::value(root, sa::kAllSpacesAndDisplays), date);
                sa::set(root, sa::kAllSpacesAndDisplays, std::move(retained));
            }
        } else {
            sa::set(root, sa::kAllSpacesAndDisplays, std::string(sa::kNull));
        }

        // Both sections are edited as local values and take effect only when they are set back
        // into root below.
        Dictionary displays = sa::dictionaryOrEmpty(root, sa::kDisplays);
        Dictionary spaces = sa::dictionaryOrEmpty(root, sa::kSpaces);
        for (const auto& [display, aerial] : screenWallpapers) {
            pelwarn::AppLogger::info("Setting aerial " + aerial + " for display " + display);
            // Only requested displays are overwritten; entries of other displays, such as one now
            // unplugged, stay.
            sa::set(displays, display, aerialEntry(aerial, date));
            for (auto& [space, value] : spaces) {
                auto entry = value.dictionary();
                auto spaceDisplays = entry ? entry->find(sa::kDisplays) : Dictionary::iterator();
                // The test for a missing entry must come first, because the iterator is only a
                // placeholder in that case and must not be compared.
                if (!entry || spaceDisplays == entry->end() || !spaceDisplays->second.dictionary() ||
                    spaceDisplays->second.dictionary()->count(display) == 0) {
                    continue;
                }
                sa::set(*spaceDisplays->second.dictionary(), display, aerialEntry(aerial, date));
                // A space has one default but may list several displays, so the last one in
                // identifier order decides it: with {D1=a, D2=b} and a space listing both, the
                // default ends as b.
                sa::set(*entry, sa::kDefault, aerialEntry(aerial, date));
                pelwarn::AppLogger::info("Updated space " + space + " Default and Displays[" + display +
                                         "] for aerial " + aerial);
            }
        }

        // Keeps only spaces that list a requested display. With D1 requested, a space listing D1
        // stays, while one listing only D9 and one without a displays section are removed.
        Dictionary kept;
        for (auto& [space, value] : spaces) {
            auto entry = value.dictionary();
            auto spaceDisplays = entry ? sa::dictionaryAt(*entry, sa::kDisplays) : nullptr;
            if (!spaceDisplays) {
                pelwarn::AppLogger::info("Removing space " + space + " - no displays section");
                continue;
            }
            bool managed = false;
            for (const auto& [display, displayValue] : *spaceDisplays) {
                // One requested display is enough; the space then keeps its entries for other
                // displays too.
                managed = managed || screenWallpapers.count(display) != 0;
            }
            if (managed) {
                // The value is moved out last, since spaceDisplays points into it and is not used
                // after this.
                kept.insert_or_assign(space, std::move(value));
                pelwarn::AppLogger::info("Keeping space " + space + " - belongs to managed displays");
            } else {
                pelwarn::AppLogger::info("Removing space " + space +
                                         " - doesn't belong to any managed display");
            }
        }
        sa::set(root, sa::kDisplays, std::move(displays));
        sa::set(root, sa::kSpaces, std::move(kept));
        pelwarn::AppLogger::info("Updated plist with display-specific wallpapers for " + count + " displays");

        WallpaperStoreIndex::replace(
            root, store, "Writing plist to temp file: " + WallpaperStoreIndex::temporaryPathPattern(store));
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error("Failed to set wallpapers for displays: " + describe(error));
        throw;
    }
    // From here on the new store is in place, so these steps stand outside the try block and are
    // not reported as a failed write. The summary reads the file again and so shows what is really
    // on disk.
    pelwarn::AppLogger::info("Wallpaper plist summary after display write: " +
                             storeSummary(screenWallpapers));
    // The result is only logged; a mismatch does not make the task fail.
    const bool matches = isConfiguredForAerials(screenWallpapers);
    pelwarn::AppLogger::info(std::string("Immediate wallpaper plist match after display write: ") +
                             (matches ? "true" : "false"));
    pelwarn::AppLogger::info("Successfully set wallpapers for " + count + " displays");
    co_return;
}

// Gives a line in every case: a missing store and an unreadable one have their own texts, the
// latter with the read error. The size reported is that of the bytes read, not of the decoded
// content.
std::string WallpaperManager::storeSummary(const ScreenWallpapers& screenWallpapers) {
    const std::string path = storePath();
    auto read = WallpaperStoreIndex::read(path);
    if (read.status == WallpaperStoreIndex::ReadResult::Status::missing) {
        return "Index.plist missing at " + path;
    }
    if (!read.isReadable()) {
        return "Index.plist unreadable at " + path + ": " + read.error;
    }
    return configurationSummary(read.rootDictionary(), static_cast<std::int64_t>(read.bytes.size()),
                                screenWallpapers);
}

} // namespace marivolt
