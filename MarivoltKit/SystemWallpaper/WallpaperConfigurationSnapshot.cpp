// The configuration snapshot: the tolerant reader of the store index.
#include "MarivoltKit/SystemWallpaper/WallpaperConfigurationSnapshot.hpp"

#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <optional>
#include <unordered_map>

namespace marivolt {

namespace sa = store_access;
using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;
using IDs = WallpaperConfigurationSnapshot::IDs;

// Condenses the store's property list into a plain value that can be compared and queried without
// going back to the file. configurationSnapshot reads the store and hands the root to snapshot,
// which applies the lettered rules below: first the aerials of the top-level entries, displays and
// spaces, then the deep references in the current layout, and last the other providers. The rules
// tolerate malformed parts by treating them as naming nothing. They share a per-thread cache of
// decoded configurations that lives only while one snapshot is being built.
WallpaperConfigurationSnapshot::WallpaperConfigurationSnapshot(
    std::int64_t dataSize, std::int64_t displayCount, std::int64_t spaceCount, IDs allSpacesAerialIDs,
    IDs systemDefaultAerialIDs, IDsByKey displayAerialIDs, IDsByKey spaceAerialIDs,
    std::map<std::string, IDsByKey> spaceDisplayAerialIDs, IDs nonMarivoltProviders, bool unreadable,
    IDs referencedAerialIDs)
    : dataSize(dataSize), displayCount(displayCount), spaceCount(spaceCount),
      allSpacesAerialIDs(std::move(allSpacesAerialIDs)),
      systemDefaultAerialIDs(std::move(systemDefaultAerialIDs)),
      displayAerialIDs(std::move(displayAerialIDs)), spaceAerialIDs(std::move(spaceAerialIDs)),
      spaceDisplayAerialIDs(std::move(spaceDisplayAerialIDs)),
      nonMarivoltProviders(std::move(nonMarivoltProviders)),
      referencedAerialIDs(std::move(referencedAerialIDs)), unreadable(unreadable) {}

// Only the flag is set; counts and sets keep their empty defaults, so a caller must test
// unreadable before taking the emptiness for a store without aerials.
WallpaperConfigurationSnapshot WallpaperConfigurationSnapshot::unreadableSnapshot() {
    WallpaperConfigurationSnapshot snapshot;
    snapshot.unreadable = true;
    return snapshot;
}

// The sets for displays within spaces are not merged by themselves. In the current layout their
// aerials arrive through referencedAerialIDs, which is gathered at any depth below the spaces.
IDs WallpaperConfigurationSnapshot::allAerialIDs() const {
    IDs all = allSpacesAerialIDs;
    all.insert(systemDefaultAerialIDs.begin(), systemDefaultAerialIDs.end());
    for (const auto& [display, ids] : displayAerialIDs) {
        all.insert(ids.begin(), ids.end());
    }
    for (const auto& [space, ids] : spaceAerialIDs) {
        all.insert(ids.begin(), ids.end());
    }
    all.insert(referencedAerialIDs.begin(), referencedAerialIDs.end());
    return all;
}

bool WallpaperConfigurationSnapshot::isEmptyDefaultShape() const {
    // The unreadable test matters because an unreadable snapshot has zero counts and empty sets as
    // well and would otherwise pass for the default shape.
    if (unreadable || displayCount != 0 || spaceCount != 0 || !allSpacesAerialIDs.empty() ||
        !systemDefaultAerialIDs.empty() || !nonMarivoltProviders.empty()) {
        return false;
    }
    // Snapshots can also be made through the constructor, where the space count and the map are
    // separate arguments, so the map is checked on its own.
    for (const auto& [space, ids] : spaceAerialIDs) {
        if (!ids.empty()) {
            return false;
        }
    }
    return true;
}

namespace {

void unite(IDs& into, const IDs& from) {
    into.insert(from.begin(), from.end());
}

// The choices of a content dictionary, when "Choices" is an array of dictionaries only.
const PropertyList::Array* choicesOf(const Dictionary& content) {
    auto choices = sa::arrayAt(content, sa::kChoices);
    if (!choices) {
        return nullptr;
    }
    for (const auto& choice : *choices) {
        // A single stray element rejects the whole array, which lets callers dereference each
        // choice's dictionary without a further test.
        if (!choice.dictionary()) {
            return nullptr;
        }
    }
    return choices;
}

// One snapshot reads each configuration several times (as an entry, within its space, in the deep
// scan); while a snapshot is built on this thread its decoded identifiers are kept here, keyed by
// the configuration's address in the root being read.
thread_local std::unordered_map<const platform::foundation::Data*, std::optional<std::string>>*
    decodedAssetIDs = nullptr;

// Puts its own map in place for the current thread and restores the earlier pointer at the end of
// its scope, also when an exception leaves it. Scopes may nest, the inner one using a fresh map.
// The keys are addresses, so the root being read must stay alive and unmodified while the object
// exists.
class DecodeCache {
public:
    DecodeCache() : previous_(decodedAssetIDs) { decodedAssetIDs = &cache_; }
    ~DecodeCache() { decodedAssetIDs = previous_; }
    // A copy would leave the thread's pointer aimed at the map of another object, and its
    // destructor would restore the pointer a second time.
    DecodeCache(const DecodeCache&) = delete;
    DecodeCache& operator=(const DecodeCache&) = delete;

private:
    std::unordered_map<const platform::foundation::Data*, std::optional<std::string>> cache_;
    std::unordered_map<const platform::foundation::Data*, std::optional<std::string>>* previous_;
};

// The "assetID" string of an aerial choice's configuration data.
std::optional<std::string> decodeAssetID(const platform::foundation::Data& data) {
    try {
        PropertyList decoded = platform::foundation::readPropertyList(data);
        if (auto dictionary = decoded.dictionary()) {
            if (auto assetID = sa::stringAt(*dictionary, sa::kAssetID)) {
                return *assetID;
            }
        }
    } catch (const std::exception&) {
        // A configuration that is not a property list names nothing.
    }
    return std::nullopt;
}

// Answers from the cache when a snapshot is being built and decodes directly otherwise.
std::optional<std::string> assetIDOf(const platform::foundation::Data& data) {
    if (!decodedAssetIDs) {
        return decodeAssetID(data);
    }
    // The entry is created empty and then filled, so a configuration that names no asset is
    // remembered too and is not decoded again.
    auto [it, inserted] = decodedAssetIDs->try_emplace(&data);
    if (inserted) {
        it->second = decodeAssetID(data);
    }
    return it->second;
}

// Rule K: the aerials named by a content dictionary's choices.
IDs contentIDs(const Dictionary& content) {
    IDs ids;
    auto choices = choicesOf(content);
    if (!choices) {
        return ids;
    }
    for (const auto& item : *choices) {
        const Dictionary& choice = *item.dictionary();
        auto provider = sa::stringAt(choice, sa::kProvider);
        // Choices of other providers are passed over here; scanProviders reports them.
        if (!provider || *provider != sa::kAerialsProvider) {
            continue;
        }
        auto configuration = sa::value(choice, sa::kConfiguration);
        // A choice whose configuration is absent or is not data names no aerial, but does not stop
        // the others from counting.
        if (!configuration || !configuration->data()) {
            continue;
        }
        if (auto assetID = assetIDOf(*configuration->data())) {
            ids.insert(*assetID);
        }
    }
    return ids;
}

// Rule C: the aerials of a configuration and of its nested "Linked", "Desktop" and "Idle".
IDs configurationIDs(const Dictionary& configuration) {
    IDs ids;
    if (auto content = sa::dictionaryAt(configuration, sa::kContent)) {
        unite(ids, contentIDs(*content));
    }
    // The recursion goes only through these three keys, and a missing or non-dictionary member is
    // skipped. Aerials under other keys are left to the deep scan.
    for (auto key : {sa::kLinked, sa::kDesktop, sa::kIdle}) {
        if (auto nested = sa::dictionaryAt(configuration, key)) {
            unite(ids, configurationIDs(*nested));
        }
    }
    return ids;
}

// Rule E: the aerials of an entry. An "individual" entry counts an aerial only when both its
// desktop and its idle configuration select it.
IDs entryIDs(const Dictionary& entry) {
    auto type = sa::stringAt(entry, sa::kType);
    if (type && *type == sa::kIndividual) {
        auto desktop = sa::dictionaryAt(entry, sa::kDesktop);
        auto idle = sa::dictionaryAt(entry, sa::kIdle);
        // With one side missing there is no selection common to both, so the entry counts for
        // nothing.
        if (!desktop || !idle) {
            return {};
        }
        IDs desktopIDs = configurationIDs(*desktop);
        IDs both;
        // Keeps the intersection: desktop A and B with idle B and C gives only B.
        for (const auto& id : configurationIDs(*idle)) {
            if (desktopIDs.count(id) != 0) {
                both.insert(id);
            }
        }
        return both;
    }
    // Without the individual type the first match decides: "Linked", then "Desktop", then the
    // entry itself. When "Linked" is present, "Desktop" and "Idle" beside it are not read.
    if (auto linked = sa::dictionaryAt(entry, sa::kLinked)) {
        return configurationIDs(*linked);
    }
    if (auto desktop = sa::dictionaryAt(entry, sa::kDesktop)) {
        return configurationIDs(*desktop);
    }
    // Reached without a "Linked" or "Desktop" dictionary, so this takes the entry's own content
    // and what lies under "Idle".
    return configurationIDs(entry);
}

// Accepts the result of a lookup directly; an absent value or one that is not a dictionary yields
// an empty set.
IDs entryIDsOf(const PropertyList* value) {
    auto dictionary = sa::asDictionary(value);
    return dictionary ? entryIDs(*dictionary) : IDs{};
}

// Rule S (earlier layout): a dictionary with a "Type" is an entry; others are searched through.
IDs scanIDs(const PropertyList& value) {
    IDs ids;
    if (auto dictionary = value.dictionary()) {
        // The mere presence of "Type" ends the descent, whatever its value. Going further would
        // also pick up aerials that the entry rule leaves out, such as one selected only by the
        // desktop of an individual entry.
        if (sa::value(*dictionary, sa::kType)) {
            return entryIDs(*dictionary);
        }
        for (const auto& [key, member] : *dictionary) {
            unite(ids, scanIDs(member));
        }
    } else if (auto array = value.array()) {
        for (const auto& element : *array) {
            unite(ids, scanIDs(element));
        }
    }
    return ids;
}

// Rule R (current layout): every aerial choice at any depth.
IDs deepReferenceIDs(const PropertyList& value) {
    IDs ids;
    if (auto dictionary = value.dictionary()) {
        // Applied at each level, so the same choice can be met several times on the way down. The
        // set absorbs the repeats and the cache spares the repeated decoding. The rule for
        // individual entries is not applied: desktop A with idle B gives both.
        unite(ids, configurationIDs(*dictionary));
        for (const auto& [key, member] : *dictionary) {
            unite(ids, deepReferenceIDs(member));
        }
    } else if (auto array = value.array()) {
        for (const auto& element : *array) {
            unite(ids, deepReferenceIDs(element));
        }
    }
    return ids;
}

// Rule P: every provider other than the aerial provider and "default", at any depth.
void scanProviders(const PropertyList& value, IDs& providers) {
    // Adds to the caller's set instead of returning one, so several sections of the store can be
    // gathered into the same result.
    if (auto dictionary = value.dictionary()) {
        if (auto content = sa::dictionaryAt(*dictionary, sa::kContent)) {
            if (auto choices = choicesOf(*content)) {
                for (const auto& choice : *choices) {
                    auto provider = sa::stringAt(*choice.dictionary(), sa::kProvider);
                    if (provider && *provider != sa::kAerialsProvider && *provider != sa::kDefaultProvider) {
                        providers.insert(*provider);
                    }
                }
            }
        }
        // "Linked", "Desktop" and "Idle" are members too, so the scan of every member covers them.
        for (const auto& [key, member] : *dictionary) {
            scanProviders(member, providers);
        }
    } else if (auto array = value.array()) {
        for (const auto& element : *array) {
            scanProviders(element, providers);
        }
    }
}

} // namespace

// Builds the summary from a root that is already parsed. Missing or mistyped sections count as
// empty, and modernLayout decides how spaces are read and whether deep references are collected.
WallpaperConfigurationSnapshot WallpaperManager::snapshot(const Dictionary& root, std::int64_t dataSize,
                                                          bool modernLayout) {
    // Must stand before the first rule runs and last to the end, since all of them reach the
    // decoder through it.
    DecodeCache cache;
    WallpaperConfigurationSnapshot result;
    result.dataSize = dataSize;
    const Dictionary* displays = sa::dictionaryAt(root, sa::kDisplays);
    const Dictionary* spaces = sa::dictionaryAt(root, sa::kSpaces);
    // Static so that the pointers set below stay valid; it lets the loops run without null tests.
    static const Dictionary empty;
    if (!displays) {
        displays = &empty;
    }
    if (!spaces) {
        spaces = &empty;
    }
    const PropertyList* allSpaces = sa::value(root, sa::kAllSpacesAndDisplays);
    const PropertyList* systemDefault = sa::value(root, sa::kSystemDefault);

    result.allSpacesAerialIDs = entryIDsOf(allSpaces);
    result.systemDefaultAerialIDs = entryIDsOf(systemDefault);
    for (const auto& [display, value] : *displays) {
        // A display whose value is not a dictionary gets no key here, though displayCount still
        // includes it.
        if (auto entry = value.dictionary()) {
            result.displayAerialIDs[display] = entryIDs(*entry);
        }
    }
    for (const auto& [space, value] : *spaces) {
        // The current layout takes only the space's default entry, while the earlier one searches
        // the whole space. Either way each space gets a key, with an empty set when nothing was
        // found.
        if (modernLayout) {
            auto entry = value.dictionary();
            auto defaultEntry = entry ? sa::dictionaryAt(*entry, sa::kDefault) : nullptr;
            result.spaceAerialIDs[space] = defaultEntry ? entryIDs(*defaultEntry) : IDs{};
        } else {
            result.spaceAerialIDs[space] = scanIDs(value);
        }
        auto entry = value.dictionary();
        auto spaceDisplays = entry ? sa::dictionaryAt(*entry, sa::kDisplays) : nullptr;
        if (spaceDisplays) {
            // Creates the space's key even if no display below it turns out to be a dictionary.
            auto& byDisplay = result.spaceDisplayAerialIDs[space];
            for (const auto& [display, displayValue] : *spaceDisplays) {
                if (auto displayEntry = displayValue.dictionary()) {
                    byDisplay[display] = entryIDs(*displayEntry);
                }
            }
        }
    }
    // These sets are wider than the entry sets above. An individual entry for all spaces with
    // desktop A and idle B leaves allSpacesAerialIDs empty, yet both identifiers land in
    // referencedAerialIDs.
    if (modernLayout) {
        for (const PropertyList* top : {allSpaces, systemDefault}) {
            if (auto dictionary = sa::asDictionary(top)) {
                unite(result.referencedAerialIDs, configurationIDs(*dictionary));
            }
        }
        for (const auto* section : {displays, spaces}) {
            for (const auto& [key, value] : *section) {
                unite(result.referencedAerialIDs, deepReferenceIDs(value));
            }
        }
    }
    // Only these two entries and the two sections are scanned, so a provider under another
    // top-level key is not reported.
    for (const PropertyList* top : {allSpaces, systemDefault}) {
        if (top) {
            scanProviders(*top, result.nonMarivoltProviders);
        }
    }
    for (const auto* section : {displays, spaces}) {
        for (const auto& [key, value] : *section) {
            scanProviders(value, result.nonMarivoltProviders);
        }
    }
    // Counts the members of the sections as stored, whatever their type.
    result.displayCount = static_cast<std::int64_t>(displays->size());
    result.spaceCount = static_cast<std::int64_t>(spaces->size());
    result.unreadable = false;
    return result;
}

WallpaperConfigurationSnapshot WallpaperManager::configurationSnapshot() {
    const std::filesystem::path store = storeFile();
    auto read = WallpaperStoreIndex::read(store);
    switch (read.status) {
    // A missing store gives the same snapshot as an unreadable one, but without a warning in the
    // log.
    case WallpaperStoreIndex::ReadResult::Status::missing:
        return WallpaperConfigurationSnapshot::unreadableSnapshot();
    case WallpaperStoreIndex::ReadResult::Status::unreadable:
        pelwarn::AppLogger::warning("Wallpaper configuration snapshot failed at " + store.string() + ": " +
                                    read.error);
        return WallpaperConfigurationSnapshot::unreadableSnapshot();
    case WallpaperStoreIndex::ReadResult::Status::readable:
        break;
    }
    // The size is that of the bytes just read, so it belongs to the same content as the root.
    return snapshot(read.rootDictionary(), static_cast<std::int64_t>(read.bytes.size()), isModernLayout());
}

} // namespace marivolt
