#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marivolt {

// Pure functions over the system wallpaper store: the other system's index property list,
// decoded as a generic property-list dictionary. Every read is tolerant: a missing key and a value
// of an unexpected type both count as absent, so a malformed store is never an error, it just
// shows less. Keys this code does not know are carried through every rewrite.
//
// A value that may be absent or of any type is passed as `const PropertyList*` (null = absent).
class ExtensionWallpaperSelection {
public:
    ExtensionWallpaperSelection() = delete;

    using PropertyList = platform::foundation::PropertyList;
    using Dictionary = PropertyList::Dictionary;
    using Store = Dictionary;
    using Data = platform::foundation::Data;
    using Date = platform::foundation::Date;

    // The provider the wallpaper-path controller passes when the extension's bundle names none.
    static constexpr std::string_view defaultProvider = "com.pelwarn.Marivolt.WallpaperExtension";
    // The provider of the other system's aerial wallpapers.
    static constexpr std::string_view aerialsProvider = "com.apple.wallpaper.choice.aerials";

    // The store index in the other system's home of this user, under the simulated system root:
    // systemHome/"Library/Application Support/com.apple.wallpaper/Store/Index.plist".
    static std::filesystem::path defaultIndexPath();
    // The configuration the controller writes into its choice: the 8 bytes "marivolt".
    static Data defaultConfiguration();

    // ---- reading the store ----

    // The "Provider" strings of a choice's "Content" "Choices" items.
    static std::set<std::string> providers(const PropertyList* choice);
    // Every entry dictionary: the top-level ones, the per-display ones, then per space its
    // "Default" and its per-display entries.
    static std::vector<Dictionary> allEntries(const Store& store);
    // Any entry's "Desktop", "Idle" or "Linked" choice names the provider.
    static bool containsChoice(std::string_view provider, const Store& store);
    // The all-displays "Desktop" (or "Idle") choice names exactly this provider and no other.
    static bool isDesktopSelected(std::string_view provider, const Store& store);
    static bool isIdleSelected(std::string_view provider, const Store& store);
    static bool isSelected(std::string_view provider, const Store& store);
    // The providers of what the display's desktop shows (its own entry, then all displays, then
    // the system default).
    static std::set<std::string> desktopProviders(std::string_view displayID, const Store& store);

    // ---- selecting and restoring ----

    // The choice naming `provider`. Throws PropertyListError when its option values cannot be
    // encoded.
    static Dictionary choiceEntry(std::string_view provider, const Data& configuration, Date date);
    // The old entry made individual with `choice` as desktop and idle, "Linked" removed.
    static Dictionary individualEntry(const PropertyList* old, const Dictionary& choice);
    // The store with the provider's choice in every entry that is there (and both top-level
    // entries). Throws what choiceEntry throws; the input is never touched.
    static Store selecting(std::string_view provider, const Data& configuration, Store store, Date date);
    // One entry given back from the prior store; absent means: remove it.
    static std::optional<PropertyList> restoredEntry(const PropertyList* current, const PropertyList* prior,
                                                     std::string_view provider);
    // The store with the provider's entries given back from the prior selection.
    static Store restoring(Store current, const Store& prior, std::string_view provider);
    // The store without any choice that names the provider.
    static Store removingChoices(std::string_view provider, Store store);

    // ---- the file ----

    // Thrown when the index parses but its root is not a dictionary: the same kind of error a
    // damaged file gives (a PropertyListError).
    class IndexCorruptError : public platform::foundation::PropertyListError {
    public:
        IndexCorruptError();
    };
    // Reads and parses the index (binary or XML). Throws std::system_error when the file cannot
    // be read, PropertyListError when it does not parse, IndexCorruptError for a root of another
    // kind.
    static Store readIndex(const std::filesystem::path& location);
    // Writes the store as a binary property list, replacing the file in one step through
    // SystemFileWriter. Throws PropertyListError or std::system_error; on failure the destination
    // is as it was and no temporary file is left.
    static void writeIndex(const Store& store, const std::filesystem::path& location);

    // ---- handing single displays back ----

    struct AppliedDisplays {
        Store store;
        // Displays of handBack that had no foreign desktop choice in the prior selection.
        std::set<std::string> nothingToHandBack;
        bool operator==(const AppliedDisplays&) const = default;
    };
    // Adjusts a freshly selected store per display: handBack displays get their prior wallpaper,
    // keep displays (and handBack displays the user already changed) keep the current entries.
    static AppliedDisplays applyingDisplays(Store store, const Store& current, const Store* prior,
                                            std::string_view provider, const std::set<std::string>& handBack,
                                            const std::set<std::string>& keep);
    // Hands the displays back from the prior store; the second value lists those with nothing to
    // hand back.
    static std::pair<Store, std::set<std::string>> handingBack(const std::set<std::string>& displayIDs,
                                                               const Store* prior, std::string_view provider,
                                                               Store store);
    // Copies the per-display entries of those displays from source into target.
    static Store keepingDisplays(const std::set<std::string>& displayIDs, const Store& source, Store target);
    static std::optional<PropertyList> foreignDesktopChoice(std::string_view displayID, const Store& store,
                                                            std::string_view excluding);
    static std::optional<PropertyList> foreignIdleChoice(std::string_view displayID, const Store& store,
                                                         std::string_view excluding);
    static bool hasForeignDesktopChoice(std::string_view displayID, const Store* store,
                                        std::string_view excluding);
    static Dictionary handedBackEntry(const PropertyList* old, const PropertyList& desktop,
                                      const PropertyList* idle, const PropertyList* fallbackIdle);
};

} // namespace marivolt
