/*
 * Compares the aerial assets listed in a JSON manifest with those chosen in a wallpaper index
 * property list, and reports the result as JSON. One summary looks at the manifest alone; the
 * other reads both files, walks the index for aerial choices and joins them to the manifest by
 * asset ID. The small readers at the top treat a missing or wrongly typed member as absent, so odd
 * input thins out a report instead of stopping it. A file that cannot be read or decoded gives a
 * short "failed" summary with the error text.
 */
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <set>

namespace marivolt {

namespace {

using platform::foundation::Json;
using platform::foundation::PropertyList;

// This order is also the order of the references found within one configuration.
constexpr std::array<const char*, 3> kSurfaceKeys{"Linked", "Desktop", "Idle"};

// Returns a pointer into the object, valid only while that object lives unchanged. A value that is
// not an object gives nullptr too, so a lookup needs no type check beforehand.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An absent member, a non-string and a present empty string all come back as "". Use
// optionalString where absence has to be told apart.
std::string stringMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Keeps absence distinct from an empty string: an "id" of "" is still an identifier, while an "id"
// of 5 is none.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value != nullptr && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

// An array whose every element is an object; anything else holds nothing.
std::vector<const Json*> objectList(const Json& root, const char* key) {
    const Json* value = member(root, key);
    if (value == nullptr || !value->is_array())
        return {};
    std::vector<const Json*> list;
    list.reserve(value->size());
    for (const Json& element : *value) {
        // One stray element discards everything collected so far: an object followed by the number
        // 7 gives an empty list, so the asset count is 0 and not 1.
        if (!element.is_object())
            return {};
        // The elements are borrowed from the root, which must outlive the list.
        list.push_back(&element);
    }
    return list;
}

bool isMarivoltAsset(const Json& asset) {
    const Json* categories = member(asset, "categories");
    if (categories == nullptr || !categories->is_array())
        return false;
    // The loop does not stop at a match, because a later element that is not a string still turns
    // the answer to false.
    bool found = false;
    for (const Json& category : *categories) {
        if (!category.is_string())
            return false; // not an array of strings: no categories
        if (category.get_ref<const std::string&>() == WallpaperDiagnosticsCollector::marivoltAerialCategory)
            found = true;
    }
    return found;
}

// Sorts its own copy by byte order; repeated values are kept.
Json sortedList(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return Json(values);
}

// The key differs by caller: the manifest summary reports under "decodeStatus", the consistency
// summary under "status".
Json failedSummary(const char* statusKey, const std::string& error) {
    Json summary = Json::object();
    summary[statusKey] = "failed";
    summary["error"] = error;
    return summary;
}

const PropertyList* plistMember(const PropertyList::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Passes nullptr through and gives nullptr for other value types, so nested lookups can be chained
// and tested once at the end.
const PropertyList::Dictionary* plistDictionary(const PropertyList* value) {
    return value == nullptr ? nullptr : value->dictionary();
}

} // namespace

// Missing strings are recorded as "", and a missing URL reaches urlRecord as an empty string.
Json WallpaperDiagnosticsCollector::assetSummary(const Json& asset) {
    Json summary = Json::object();
    summary["id"] = stringMember(asset, "id");
    summary["localizedNameKey"] = stringMember(asset, "localizedNameKey");
    summary["shotID"] = stringMember(asset, "shotID");
    summary["previewImage"] = urlRecord(stringMember(asset, "previewImage"));
    summary["videoURL"] = urlRecord(stringMember(asset, "url-4K-SDR-240FPS"));
    return summary;
}

// Whether the asset is selected is known only from the index, so the caller passes it in.
// hasMissingMedia later looks up "previewImage" and "videoURL" in this result, so those keys must
// stay in step with it.
Json WallpaperDiagnosticsCollector::manifestAssetSummary(const Json& asset, bool selected) {
    Json summary = Json::object();
    summary["id"] = stringMember(asset, "id");
    summary["localizedNameKey"] = stringMember(asset, "localizedNameKey");
    summary["selected"] = selected;
    summary["isMarivoltAsset"] = isMarivoltAsset(asset);
    summary["previewImage"] = urlRecord(stringMember(asset, "previewImage"));
    summary["videoURL"] = urlRecord(stringMember(asset, "url-4K-SDR-240FPS"));
    return summary;
}

// Each repeated identifier is listed once, however often it occurs: b, a, b, b gives just b.
std::vector<std::string>
WallpaperDiagnosticsCollector::duplicateIDs(const std::vector<std::string>& identifiers) {
    std::map<std::string, int> counts;
    for (const auto& identifier : identifiers)
        ++counts[identifier];
    std::vector<std::string> duplicates;
    for (const auto& [identifier, count] : counts) {
        if (count >= 2)
            duplicates.push_back(identifier);
    }
    return duplicates; // the map's order is plain byte order
}

// Media counts as missing only when a record says outright that its file does not exist. An absent
// record, "file" or "exists" member means not missing, so an entry for an ID unknown to the
// manifest is not reported here. Either of the two media is enough.
bool WallpaperDiagnosticsCollector::hasMissingMedia(const Json& summary) {
    auto missing = [&](const char* key) {
        const Json* record = member(summary, key);
        if (record == nullptr)
            return false;
        const Json* file = member(*record, "file");
        if (file == nullptr)
            return false;
        const Json* exists = member(*file, "exists");
        return exists != nullptr && exists->is_boolean() && !exists->get<bool>();
    };
    return missing("videoURL") || missing("previewImage");
}

Json WallpaperDiagnosticsCollector::manifestSummary(const URL& manifestURL) {
    Json root;
    try {
        // The read is bounded by maximumManifestBytes; read and parse errors end in the same
        // handler.
        root = platform::foundation::parseJson(
            platform::foundation::readFile(manifestURL.path(), maximumManifestBytes));
    } catch (const std::exception& error) {
        return failedSummary("decodeStatus", error.what());
    }
    if (!root.is_object())
        return failedSummary("decodeStatus", "Root JSON object is not a dictionary");
    const auto assets = objectList(root, "assets");
    const auto categories = objectList(root, "categories");
    std::vector<const Json*> marivoltAssets;
    std::vector<std::string> identifiers;
    for (const Json* asset : assets) {
        // Membership does not depend on the identifier: a Marivolt asset without a string "id" is
        // counted and summarised, but can be neither a duplicate nor the representative.
        if (isMarivoltAsset(*asset))
            marivoltAssets.push_back(asset);
        if (auto identifier = optionalString(*asset, "id"))
            identifiers.push_back(std::move(*identifier));
    }
    bool categoryPresent = false;
    std::optional<std::string> representative;
    for (const Json* category : categories) {
        // A category without a string "id" gives nullopt, which never equals the wanted value. The
        // first match wins, even if it names no representative.
        if (optionalString(*category, "id") == std::optional<std::string>(marivoltAerialCategory)) {
            categoryPresent = true;
            representative = optionalString(*category, "representativeAssetID");
            break;
        }
    }
    // Looks among the identifiers of all the assets, not just the Marivolt ones. With no
    // representative named this is false and the reported ID is "".
    const bool representativeExists = representative && std::find(identifiers.begin(), identifiers.end(),
                                                                  *representative) != identifiers.end();
    Json summaries = Json::array();
    for (const Json* asset : marivoltAssets)
        summaries.push_back(assetSummary(*asset));
    Json summary = Json::object();
    summary["decodeStatus"] = "success";
    summary["assetCount"] = static_cast<std::int64_t>(assets.size());
    summary["categoryCount"] = static_cast<std::int64_t>(categories.size());
    summary["marivoltAssetCount"] = static_cast<std::int64_t>(marivoltAssets.size());
    summary["marivoltCategoryPresent"] = categoryPresent;
    summary["marivoltRepresentativeAssetID"] = representative.value_or("");
    summary["marivoltRepresentativeAssetExists"] = representativeExists;
    summary["duplicateAssetIDs"] = Json(duplicateIDs(identifiers));
    summary["marivoltAssets"] = std::move(summaries);
    return summary;
}

// Collects one reference per choice that yields an asset ID, surface by surface. Anything but a
// dictionary gives an empty list.
std::vector<Json> WallpaperDiagnosticsCollector::aerialReferences(const PropertyList* configuration,
                                                                  const std::string& location) {
    std::vector<Json> references;
    const auto* dictionary = plistDictionary(configuration);
    if (dictionary == nullptr)
        return references;
    for (const char* key : kSurfaceKeys) {
        const auto surfaceChoices = choices(plistMember(*dictionary, key));
        for (std::size_t position = 0; position < surfaceChoices.size(); ++position) {
            auto assetID = aerialAssetID(*surfaceChoices[position]);
            if (!assetID)
                continue;
            Json reference = Json::object();
            reference["location"] = location + "." + key;
            reference["surface"] = key;
            // The index counts all the choices of the surface, including those skipped above: if
            // only the third of three has an asset ID, it is 2.
            reference["choiceIndex"] = static_cast<std::int64_t>(position);
            reference["assetID"] = std::move(*assetID);
            references.push_back(std::move(reference));
        }
    }
    return references;
}

// Flattens the index into one list: the shared configuration, the system default, each display,
// then each space with its own default and displays. An asset chosen in several places appears
// once for each. The location spells the path, as in "Spaces.S1.Displays.D1.Idle" for space S1 and
// display D1.
std::vector<Json>
WallpaperDiagnosticsCollector::selectedAerialReferences(const PropertyList::Dictionary& indexRoot) {
    std::vector<Json> references;
    auto append = [&](const PropertyList* configuration, const std::string& location) {
        auto found = aerialReferences(configuration, location);
        references.insert(references.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
    };
    append(plistMember(indexRoot, "AllSpacesAndDisplays"), "AllSpacesAndDisplays");
    append(plistMember(indexRoot, "SystemDefault"), "SystemDefault");
    // Dictionary keys come sorted by plain byte order, which is code-point order for UTF-8.
    if (const auto* displays = plistDictionary(plistMember(indexRoot, "Displays"))) {
        for (const auto& [identifier, configuration] : *displays)
            append(&configuration, "Displays." + identifier);
    }
    if (const auto* spaces = plistDictionary(plistMember(indexRoot, "Spaces"))) {
        for (const auto& [spaceID, value] : *spaces) {
            const auto* space = value.dictionary();
            // A space that is not a dictionary is passed over; the remaining ones are still read.
            if (space == nullptr)
                continue;
            append(plistMember(*space, "Default"), "Spaces." + spaceID + ".Default");
            if (const auto* displays = plistDictionary(plistMember(*space, "Displays"))) {
                for (const auto& [displayID, configuration] : *displays)
                    append(&configuration, "Spaces." + spaceID + ".Displays." + displayID);
            }
        }
    }
    return references;
}

// Both files must decode to a dictionary at the root, otherwise the summary holds just the failure
// and no partial findings.
Json WallpaperDiagnosticsCollector::consistencySummary(const URL& manifestURL, const URL& indexURL) {
    Json manifest;
    try {
        manifest = platform::foundation::parseJson(
            platform::foundation::readFile(manifestURL.path(), maximumManifestBytes));
    } catch (const std::exception& error) {
        return failedSummary("status", error.what());
    }
    if (!manifest.is_object())
        return failedSummary("status", "Manifest root JSON object is not a dictionary");
    PropertyList index;
    try {
        index = platform::foundation::readPropertyList(
            platform::foundation::readFile(indexURL.path(), maximumIndexBytes));
    } catch (const std::exception& error) {
        return failedSummary("status", error.what());
    }
    const auto* indexRoot = index.dictionary();
    if (indexRoot == nullptr)
        return failedSummary("status", "Index plist root object is not a dictionary");

    const auto assets = objectList(manifest, "assets");
    // The pointers lead into the manifest, which stays alive and unchanged until the function
    // returns.
    std::map<std::string, const Json*> byID; // the last asset of an identifier wins
    std::set<std::string> marivoltIDs;
    for (const Json* asset : assets) {
        auto identifier = optionalString(*asset, "id");
        if (!identifier)
            continue;
        // An identifier enters the set if any of its assets is a Marivolt one, while the map below
        // describes a single asset for it.
        if (isMarivoltAsset(*asset))
            marivoltIDs.insert(*identifier);
        byID[*identifier] = asset;
    }
    const std::vector<Json> references = selectedAerialReferences(*indexRoot);
    // Collapses repeats, so an asset chosen on two displays is checked once; the list of
    // references keeps both places.
    std::set<std::string> selectedIDs;
    for (const Json& reference : references)
        selectedIDs.insert(reference["assetID"].get<std::string>());

    std::vector<std::string> missing;
    std::vector<std::string> selectedMarivolt;
    for (const auto& identifier : selectedIDs) {
        if (!byID.contains(identifier))
            missing.push_back(identifier);
        if (marivoltIDs.contains(identifier))
            selectedMarivolt.push_back(identifier);
    }
    // Stays false when the manifest has no Marivolt assets. With m1 and m2 in the manifest and
    // only z selected it is true; selecting m1 as well makes it false.
    const bool notSelected = !marivoltIDs.empty() && selectedMarivolt.empty();

    // The fallback entry serves selected IDs the manifest lacks. It alone carries
    // "existsInManifest", so a reader must not expect that key on ordinary entries. Marivolt IDs
    // are always found, since the same loop filled both the set and the map.
    auto entryFor = [&](const std::string& identifier, bool selected) {
        auto it = byID.find(identifier);
        if (it != byID.end())
            return manifestAssetSummary(*it->second, selected);
        Json entry = Json::object();
        entry["id"] = identifier;
        entry["existsInManifest"] = false;
        return entry;
    };
    Json selectedAssets = Json::array();
    for (const auto& identifier : selectedIDs)
        selectedAssets.push_back(entryFor(identifier, true));
    Json marivoltAssets = Json::array();
    for (const auto& identifier : marivoltIDs)
        marivoltAssets.push_back(entryFor(identifier, selectedIDs.contains(identifier)));
    // Works on the finished entries and not on the raw assets, so it judges the very file records
    // that the report shows.
    auto withMissingMedia = [&](const Json& entries) {
        std::vector<std::string> identifiers;
        for (const Json& entry : entries) {
            const Json* identifier = member(entry, "id");
            if (identifier != nullptr && identifier->is_string() && hasMissingMedia(entry))
                identifiers.push_back(identifier->get<std::string>());
        }
        return identifiers;
    };
    // Both lists must be drawn up before the entry arrays are moved into the summary below.
    const auto selectedMissingMedia = withMissingMedia(selectedAssets);
    const auto marivoltMissingMedia = withMissingMedia(marivoltAssets);

    Json summary = Json::object();
    summary["status"] = "success";
    summary["selectedReferences"] = Json(references);
    summary["selectedAssetIDs"] = Json(std::vector<std::string>(selectedIDs.begin(), selectedIDs.end()));
    summary["manifestMarivoltAssetIDs"] =
        Json(std::vector<std::string>(marivoltIDs.begin(), marivoltIDs.end()));
    // Already in order, as it was gathered by walking a sorted set; sorting again changes nothing.
    summary["selectedMarivoltAssetIDs"] = sortedList(selectedMarivolt);
    summary["selectedAssetIDsMissingFromManifest"] = sortedList(missing);
    summary["selectedAssetMissingFromManifest"] = !missing.empty();
    summary["manifestMarivoltAssetNotSelected"] = notSelected;
    summary["selectedAssetIDsWithMissingMedia"] = sortedList(selectedMissingMedia);
    summary["selectedAssetMediaMissing"] = !selectedMissingMedia.empty();
    summary["manifestMarivoltAssetIDsWithMissingMedia"] = sortedList(marivoltMissingMedia);
    summary["manifestMarivoltMediaMissing"] = !marivoltMissingMedia.empty();
    summary["selectedAssets"] = std::move(selectedAssets);
    summary["manifestMarivoltAssets"] = std::move(marivoltAssets);
    return summary;
}

} // namespace marivolt
