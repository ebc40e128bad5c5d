/*
 * Turns the wallpaper index, a property list on disk, into a JSON report of its configurations.
 * indexSummary reads and parses the file, then hands each display to configurationSummary and each
 * space to spaceSummary, which comes back to configurationSummary for its own displays. Below the
 * root, missing or wrongly typed parts shrink to empty lists, zero counts or "present": false, so
 * one odd entry does not cost the rest of the report. The helpers pass pointers into the parsed
 * tree, so that tree has to outlive every summary call made on it.
 */
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

namespace marivolt {

namespace {

using platform::foundation::Json;
using platform::foundation::PropertyList;

// configurationSummary writes an entry for each of these keys, even for a surface the
// configuration lacks.
constexpr std::array<const char*, 3> kSurfaceKeys{"Linked", "Desktop", "Idle"};

// std::unique drops only neighbouring equals, so the sort must come first: b, a, b becomes a, b.
Json sortedUnique(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return Json(values);
}

Json sortedKeys(const PropertyList::Dictionary& dictionary) {
    // The dictionary's map already orders its keys by plain byte comparison, which for UTF-8 is
    // code-point order.
    Json keys = Json::array();
    for (const auto& [key, value] : dictionary)
        keys.push_back(key);
    return keys;
}

// Lets callers loop over a missing or wrongly typed value as if it had no entries. The fallback is
// static because a reference is returned; a local one would be gone by the time the caller used
// it.
const PropertyList::Dictionary& dictionaryOrEmpty(const PropertyList* value) {
    static const PropertyList::Dictionary empty;
    if (value != nullptr) {
        if (const auto* dictionary = value->dictionary())
            return *dictionary;
    }
    return empty;
}

const PropertyList* member(const PropertyList::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Null means either that the key is absent or that its value is not a string; callers treat both
// as "no provider".
const std::string* providerOf(const PropertyList::Dictionary& choice) {
    const PropertyList* provider = member(choice, "Provider");
    return provider == nullptr ? nullptr : provider->string();
}

std::string realText(double value) {
    // Whole numbers keep one decimal, so the real 3 reads "3.0" while the integer 3 reads "3". The
    // bound keeps the text short enough for the buffer: at most 15 digits, a sign and ".0". From
    // 1e15 on, and for infinities and NaN, the general form below is used.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // The shortest text that reads back as the same value ("0.1", "1e+16").
    char buffer[40];
    // to_chars writes no terminating zero, so the string is built from the range up to result.ptr.
    // The shortest form of a double needs at most 24 characters, which fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string WallpaperDiagnosticsCollector::kindName(const PropertyList& value) {
    return PropertyList::typeName(value.type());
}

// Gives a one-line text for any value. Arrays are written out recursively, but a dictionary inside
// one becomes "{...}", so an array of 1, "a" and a dictionary reads "(1, a, {...})". A dictionary
// passed in directly gives its entry count, and data gives only its size, never its bytes.
std::string WallpaperDiagnosticsCollector::textualForm(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::String:
        return *value.string();
    case PropertyList::Type::Integer:
        return std::to_string(*value.integer());
    case PropertyList::Type::Real:
        return realText(*value.real());
    case PropertyList::Type::Boolean:
        return *value.boolean() ? "true" : "false";
    case PropertyList::Type::Data:
        return std::to_string(value.data()->size()) + " bytes";
    case PropertyList::Type::Date:
        return value.date()->iso8601String();
    case PropertyList::Type::Array: {
        std::string text = "(";
        bool first = true;
        for (const PropertyList& element : *value.array()) {
            if (!first)
                text += ", ";
            first = false;
            text += element.type() == PropertyList::Type::Dictionary ? "{...}" : textualForm(element);
        }
        return text + ")";
    }
    case PropertyList::Type::Dictionary:
        return "{" + std::to_string(value.dictionary()->size()) + " entries}";
    }
    return {};
}

// Follows Content, then Choices, and gives up with an empty list as soon as a step is missing or
// of another kind. The result points into the surface's own tree and owns nothing.
std::vector<const PropertyList::Dictionary*>
WallpaperDiagnosticsCollector::choices(const PropertyList* surfaceEntry) {
    if (surfaceEntry == nullptr || surfaceEntry->dictionary() == nullptr)
        return {};
    const PropertyList* content = surfaceEntry->find("Content");
    if (content == nullptr || content->dictionary() == nullptr)
        return {};
    const PropertyList* list = content->find("Choices");
    if (list == nullptr || list->array() == nullptr)
        return {};
    std::vector<const PropertyList::Dictionary*> result;
    result.reserve(list->array()->size());
    for (const PropertyList& element : *list->array()) {
        const auto* choice = element.dictionary();
        if (choice == nullptr)
            return {}; // one element of another kind: no choices at all
        result.push_back(choice);
    }
    return result;
}

std::optional<std::string>
WallpaperDiagnosticsCollector::aerialAssetID(const PropertyList::Dictionary& choice) {
    // The provider is checked first, so the configuration data of other providers is never parsed.
    const std::string* provider = providerOf(choice);
    if (provider == nullptr || *provider != aerialProvider)
        return std::nullopt;
    const PropertyList* configuration = member(choice, "Configuration");
    if (configuration == nullptr || configuration->data() == nullptr)
        return std::nullopt;
    try {
        // The configuration is a property list stored as data inside the outer one, so it needs a
        // parse of its own. That tree is local to this block, which is why the asset ID is
        // returned as a string and not as a pointer.
        const PropertyList parsed = platform::foundation::readPropertyList(*configuration->data());
        const PropertyList* assetID = parsed.find("assetID");
        if (assetID != nullptr && assetID->string() != nullptr)
            return *assetID->string();
    } catch (const std::exception&) {
        // Unreadable configuration data names no asset.
    }
    return std::nullopt;
}

// The result has one of three shapes: only "present": false for null, the kind and text of a value
// that is not a dictionary, or the full summary of a dictionary.
Json WallpaperDiagnosticsCollector::configurationSummary(const PropertyList* value) {
    Json summary = Json::object();
    if (value == nullptr) {
        summary["present"] = false;
        return summary;
    }
    const auto* configuration = value->dictionary();
    if (configuration == nullptr) {
        summary["present"] = true;
        summary["type"] = kindName(*value);
        summary["value"] = textualForm(*value);
        return summary;
    }
    // The configuration's lists are those of its three surfaces together (sorted unique below).
    std::int64_t choiceCount = 0;
    std::vector<std::string> allProviders;
    std::vector<std::string> allAssetIDs;
    Json surfaces = Json::object();
    for (const char* key : kSurfaceKeys) {
        const PropertyList* entry = member(*configuration, key);
        const auto surfaceChoices = choices(entry);
        // Totals count every choice, while the combined lists drop duplicates. With provider A
        // twice under "Linked" and once under "Desktop", choiceCount is 3 and the combined
        // providers are just A; the list for "Linked" still holds A twice, in stored order.
        choiceCount += static_cast<std::int64_t>(surfaceChoices.size());
        Json providers = Json::array();
        std::vector<std::string> assetIDs;
        // Counts choices that name the aerial provider but yield no asset ID, whether the
        // configuration is absent, not data, unreadable or without a string "assetID".
        std::int64_t invalidAerials = 0;
        for (const auto* choice : surfaceChoices) {
            const std::string* provider = providerOf(*choice);
            if (provider != nullptr) {
                providers.push_back(*provider);
                allProviders.push_back(*provider);
            }
            auto assetID = aerialAssetID(*choice);
            if (assetID) {
                // The copy for the combined list has to be taken before the next line moves the
                // string away.
                allAssetIDs.push_back(*assetID);
                assetIDs.push_back(std::move(*assetID));
            } else if (provider != nullptr && *provider == aerialProvider)
                ++invalidAerials;
        }
        Json surface = Json::object();
        // Stricter than "present" on the whole configuration, which is true for any value at all:
        // a surface counts only if it is a dictionary.
        surface["present"] = entry != nullptr && entry->dictionary() != nullptr;
        surface["choiceCount"] = static_cast<std::int64_t>(surfaceChoices.size());
        surface["providers"] = std::move(providers);
        surface["aerialAssetIDs"] = sortedUnique(std::move(assetIDs));
        surface["invalidAerialConfigurationCount"] = invalidAerials;
        surfaces[key] = std::move(surface);
    }
    const PropertyList* type = member(*configuration, "Type");
    summary["present"] = true;
    // Here "type" is the configuration's own "Type" string, empty if missing or not a string; for
    // a value that is not a dictionary it was the property list kind instead.
    summary["type"] = type != nullptr && type->string() != nullptr ? *type->string() : std::string();
    summary["choiceCount"] = choiceCount;
    summary["providers"] = sortedUnique(std::move(allProviders));
    summary["aerialAssetIDs"] = sortedUnique(std::move(allAssetIDs));
    summary["surfaces"] = std::move(surfaces);
    return summary;
}

Json WallpaperDiagnosticsCollector::spaceSummary(const PropertyList& value) {
    Json summary = Json::object();
    const auto* space = value.dictionary();
    // A space of another kind reports only its kind, so a summary without "keys" marks this case.
    if (space == nullptr) {
        summary["type"] = kindName(value);
        return summary;
    }
    // Absent displays and displays of the wrong kind both count as 0; "keys" still tells them
    // apart, since it lists "Displays" only when the entry exists.
    const auto& displays = dictionaryOrEmpty(member(*space, "Displays"));
    Json displaySummaries = Json::object();
    for (const auto& [identifier, configuration] : displays)
        displaySummaries[identifier] = configurationSummary(&configuration);
    summary["keys"] = sortedKeys(*space);
    summary["default"] = configurationSummary(member(*space, "Default"));
    summary["displayCount"] = static_cast<std::int64_t>(displays.size());
    summary["displayIDs"] = sortedKeys(displays);
    summary["displays"] = std::move(displaySummaries);
    return summary;
}

Json WallpaperDiagnosticsCollector::indexSummary(const URL& indexURL) {
    // A failed summary carries just the status and the error text, with no counts or lists, so
    // readers must look at decodeStatus before anything else.
    auto failed = [](const std::string& error) {
        Json summary = Json::object();
        summary["decodeStatus"] = "failed";
        summary["error"] = error;
        return summary;
    };
    // Declared outside the try block because the dictionaries used below are references into it.
    PropertyList root;
    try {
        const auto bytes = platform::foundation::readFile(indexURL.path(), maximumIndexBytes);
        root = platform::foundation::readPropertyList(bytes);
    } catch (const std::exception& error) {
        // Failed reads and failed parses both end here and differ only in the error text.
        return failed(error.what());
    }
    const auto* dictionary = root.dictionary();
    // A property list can parse well and still have an array or a plain value at its root.
    if (dictionary == nullptr)
        return failed("Root plist object is not a dictionary");
    const auto& displays = dictionaryOrEmpty(member(*dictionary, "Displays"));
    const auto& spaces = dictionaryOrEmpty(member(*dictionary, "Spaces"));
    Json displaySummaries = Json::object();
    for (const auto& [identifier, configuration] : displays)
        displaySummaries[identifier] = configurationSummary(&configuration);
    Json spaceSummaries = Json::object();
    for (const auto& [identifier, space] : spaces)
        spaceSummaries[identifier] = spaceSummary(space);
    Json summary = Json::object();
    summary["decodeStatus"] = "success";
    summary["topLevelKeys"] = sortedKeys(*dictionary);
    summary["allSpacesAndDisplays"] = configurationSummary(member(*dictionary, "AllSpacesAndDisplays"));
    summary["systemDefault"] = configurationSummary(member(*dictionary, "SystemDefault"));
    summary["displayCount"] = static_cast<std::int64_t>(displays.size());
    summary["displays"] = std::move(displaySummaries);
    summary["spaceCount"] = static_cast<std::int64_t>(spaces.size());
    summary["spaces"] = std::move(spaceSummaries);
    return summary;
}

} // namespace marivolt
