/*
 * Finds which wallpaper the store index holds for one display and surface. readStore() loads the
 * index, forDisplay() searches its entries from the most specific to the most general, and
 * choiceOf() takes the provider, and for aerials the asset, out of the slot found. Missing or
 * malformed data ends as an empty dictionary or no choice.
 */
#include "Platform/host/WallpaperStoreChoice.hpp"

#include "Platform/foundation/FileIO.hpp"

namespace platform::host {

using foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

// The pointer leads into the caller's dictionary and holds only while that dictionary lives and
// keeps the key.
const PropertyList* member(const Dictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

const Dictionary* dictionaryAt(const Dictionary& dictionary, const char* key) {
    const auto* value = member(dictionary, key);
    return value ? value->dictionary() : nullptr;
}

// The first item with a string "Provider" is the answer and later ones are not looked at; items
// without one are skipped.
std::optional<WallpaperStoreChoice> choiceOf(const PropertyList& value) {
    const auto* choice = value.dictionary();
    const auto* content = choice ? dictionaryAt(*choice, "Content") : nullptr;
    const auto* items = content ? member(*content, "Choices") : nullptr;
    if (!items || !items->array()) {
        return std::nullopt;
    }
    for (const auto& itemValue : *items->array()) {
        const auto* item = itemValue.dictionary();
        const auto* provider = item ? member(*item, "Provider") : nullptr;
        if (!provider || !provider->string()) {
            continue;
        }
        WallpaperStoreChoice result;
        result.provider = *provider->string();
        if (result.provider == WallpaperStoreChoice::aerialsProvider) {
            // The configuration is a binary property list {"assetID": <id>}.
            const auto* configuration = member(*item, "Configuration");
            if (configuration && configuration->data()) {
                try {
                    const auto decoded = foundation::readPropertyList(*configuration->data());
                    const auto* fields = decoded.dictionary();
                    const auto* asset = fields ? member(*fields, "assetID") : nullptr;
                    if (asset && asset->string()) {
                        // The identifier is copied because asset points into decoded, which ends
                        // with this block.
                        result.aerialID = *asset->string();
                    }
                } catch (const foundation::PropertyListError&) {
                }
            }
        }
        // A configuration that is absent or does not decode still gives a choice: the provider is
        // known and aerialID keeps its initial value.
        return result;
    }
    return std::nullopt;
}

} // namespace

std::optional<WallpaperStoreChoice> WallpaperStoreChoice::forDisplay(const Dictionary& store,
                                                                     const std::string& displayUUID,
                                                                     WallpaperSurface surface) {
    // The order is the precedence: the display's own entry, then the one for all spaces and
    // displays, then the system default. Absent entries are stored as null and skipped in the
    // loop. "Spaces" is not consulted.
    std::vector<const Dictionary*> candidates;
    if (const auto* displays = dictionaryAt(store, "Displays")) {
        candidates.push_back(dictionaryAt(*displays, displayUUID.c_str()));
    }
    candidates.push_back(dictionaryAt(store, "AllSpacesAndDisplays"));
    candidates.push_back(dictionaryAt(store, "SystemDefault"));
    for (const auto* entry : candidates) {
        if (!entry) {
            continue;
        }
        const auto* type = member(*entry, "Type");
        const bool linked = type && type->string() && *type->string() == "linked";
        // A linked entry has one slot for both surfaces: asking for idle reads "Linked" there, but
        // "Idle" in an entry of another type or of none.
        const char* key = linked ? "Linked" : surface == WallpaperSurface::desktop ? "Desktop" : "Idle";
        if (const auto* value = member(*entry, key)) {
            // A slot that is present ends the search even if no choice can be read from it; only
            // an entry lacking the slot lets the next candidate answer.
            return choiceOf(*value);
        }
    }
    return std::nullopt;
}

Dictionary WallpaperStoreChoice::readStore(const std::filesystem::path& index) {
    try {
        std::error_code missing;
        if (!std::filesystem::exists(index, missing)) {
            // No index and an unreadable one look the same to the caller: forDisplay() finds no
            // choice in either.
            return {};
        }
        auto store = foundation::readPropertyList(foundation::readFile(index));
        if (auto* root = store.dictionary()) {
            return std::move(*root);
        }
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace platform::host
