// Choice identifiers: a stable text for each wallpaper choice, the map of them by store location,
// and the comparisons the aerial staging makes with them.
#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"

#include <charconv>
#include <cmath>

namespace marivolt {

namespace sa = store_access;
using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

// Gives each wallpaper choice in the system store a comparable text, then uses those texts to tell
// whether the store holds a selection of the user's and whether a choice has appeared that is not
// the caller's own. A text is either "aerial:" plus an asset identifier, or a provider, "#" and a
// fingerprint of the configuration. Single choices are turned into texts first, nested values are
// searched for them, and the results are grouped by store path. Comparing two points in time needs
// a map taken earlier as the baseline. Store reads happen anew on each call and nothing is kept
// between them.
constexpr std::string_view kAerialPrefix = "aerial:";
// The "#" belongs to the prefix, so a provider whose name merely begins with "default" still
// counts as foreign.
constexpr std::string_view kDefaultPrefix = "default#";

// Inside a quoted string only the backslash and the double quote are escaped, so a string ends at
// the first bare double quote and no two strings share a text.
void appendEscaped(std::string& text, std::string_view value, char alsoEscaped) {
    for (char c : value) {
        if (c == '\\' || c == alsoEscaped) {
            text += '\\';
        }
        text += c;
    }
}

std::string realText(double value) {
    // Both special cases must leave before the ".0" step, which would otherwise turn "inf" into
    // "inf.0". Each NaN gets the same text whatever its sign or payload.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, so the buffer cannot run out and the error code is not looked at.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Keeps a real apart from the integer of the same value.
    if (text.find_first_of(".e") == std::string::npos) {
        // 2.0 comes out of to_chars as "2" and becomes "2.0", while 0.5 and 1e+100 already hold a
        // "." or an "e" and stay as they are.
        text += ".0";
    }
    return text;
}

// Writes the value recursively, with a mark for each type so that equal-looking values of
// different types stay apart: 1 is an integer, 1.0 a real, "1" in quotes a string, @1.0 a date,
// and data stands in angle brackets. A dictionary with a=b set to 1 and c set to the array of true
// and 2.0 becomes {a\=b=1,c=[true,2.0]}.
void appendCanonical(std::string& text, const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        text += '{';
        bool first = true;
        for (const auto& [key, member] : *value.dictionary()) {
            if (!first) {
                text += ',';
            }
            first = false;
            // Keys stand bare; a "=" in one is escaped so that the key ends at the first bare "=".
            appendEscaped(text, key, '=');
            text += '=';
            appendCanonical(text, member);
        }
        text += '}';
        break;
    }
    case PropertyList::Type::Array: {
        text += '[';
        bool first = true;
        for (const auto& element : *value.array()) {
            if (!first) {
                text += ',';
            }
            first = false;
            appendCanonical(text, element);
        }
        text += ']';
        break;
    }
    case PropertyList::Type::Data:
        text += '<' + value.data()->base64EncodedString() + '>';
        break;
    case PropertyList::Type::Date:
        text += '@' + realText(value.date()->timeIntervalSinceReferenceDate());
        break;
    case PropertyList::Type::String:
        text += '"';
        appendEscaped(text, *value.string(), '"');
        text += '"';
        break;
    case PropertyList::Type::Integer:
        text += std::to_string(*value.integer());
        break;
    case PropertyList::Type::Real:
        text += realText(*value.real());
        break;
    case PropertyList::Type::Boolean:
        text += *value.boolean() ? "true" : "false";
        break;
    }
}

// Descends through dictionaries and arrays and adds the identifiers of each "Choices" array it
// meets. The set folds duplicates, so the same choice made in two places appears once.
void collect(const PropertyList& value, std::set<std::string>& identifiers) {
    if (auto dictionary = value.dictionary()) {
        if (auto choices = sa::arrayAt(*dictionary, sa::kChoices)) {
            // One element that is not a dictionary disqualifies the whole array. The check runs
            // before the insertions because the loop below dereferences each element's dictionary,
            // and so that no partial result gets in.
            bool allDictionaries = true;
            for (const auto& choice : *choices) {
                allDictionaries = allDictionaries && choice.dictionary() != nullptr;
            }
            if (allDictionaries) {
                for (const auto& choice : *choices) {
                    identifiers.insert(WallpaperManager::choiceIdentifier(*choice.dictionary()));
                }
            }
        }
        for (const auto& [key, member] : *dictionary) {
            // The choices were handled above as units; their inner values are not searched, even
            // when the array was disqualified.
            if (key != sa::kChoices) {
                collect(member, identifiers);
            }
        }
    } else if (auto array = value.array()) {
        for (const auto& element : *array) {
            collect(element, identifiers);
        }
    }
}

// A choice without a provider has an identifier that starts with "#", so it is foreign too.
bool isForeign(std::string_view identifier) {
    return !identifier.starts_with(kAerialPrefix) && !identifier.starts_with(kDefaultPrefix);
}

// The store's root, when it reads as a property list with a dictionary root.
std::optional<Dictionary> readRoot(const std::filesystem::path& store) {
    auto read = WallpaperStoreIndex::read(store);
    if (!read.isReadable() || !read.root.dictionary()) {
        return std::nullopt;
    }
    // Returns a copy, since the read result that owns the root ends with this function.
    return *read.root.dictionary();
}

} // namespace

std::string WallpaperManager::canonicalForm(const PropertyList& value) {
    std::string text;
    appendCanonical(text, value);
    return text;
}

// Tries the aerial form first and falls back to the fingerprint. With provider "p" and a
// configuration that decodes to a dictionary with a set to 1, the result is p#{a=1}; with no
// configuration data it is "p#".
std::string WallpaperManager::choiceIdentifier(const Dictionary& choice) {
    const std::string* provider = sa::stringAt(choice, sa::kProvider);
    const PropertyList* configuration = sa::value(choice, sa::kConfiguration);
    const platform::foundation::Data* data = configuration ? configuration->data() : nullptr;
    std::optional<PropertyList> decoded;
    if (data) {
        try {
            decoded = platform::foundation::readPropertyList(*data);
        } catch (const std::exception&) {
            // Fingerprinted by its raw bytes below.
        }
    }
    // The short form needs the aerial provider, data that decodes to a dictionary, and an
    // "assetID" string in it. An aerial choice lacking one of these is fingerprinted like other
    // providers. Other settings beside the asset identifier do not enter the short form.
    if (provider && *provider == sa::kAerialsProvider && decoded && decoded->dictionary()) {
        if (auto assetID = sa::stringAt(*decoded->dictionary(), sa::kAssetID)) {
            return std::string(kAerialPrefix) + *assetID;
        }
    }
    // The decoded value is preferred to the bytes, so the way the property list was encoded does
    // not enter the text. Base64 of the raw data serves only when decoding threw.
    std::string fingerprint =
        decoded ? canonicalForm(*decoded) : (data ? data->base64EncodedString() : std::string());
    return (provider ? *provider : std::string()) + "#" + fingerprint;
}

std::set<std::string> WallpaperManager::choiceIdentifiers(const PropertyList& value) {
    std::set<std::string> identifiers;
    collect(value, identifiers);
    return identifiers;
}

std::optional<WallpaperManager::LocationMap>
WallpaperManager::choiceIdentifiersByLocation(const std::set<std::string>& displays) {
    auto root = readRoot(storeFile());
    if (!root) {
        // An empty optional means that the store could not be read, which differs from an empty
        // map for a readable store without matching entries.
        return std::nullopt;
    }
    LocationMap map;
    for (auto key : sa::kTopLevelEntryKeys) {
        if (auto entry = sa::value(*root, key); entry && entry->dictionary()) {
            map[std::string(key)] = choiceIdentifiers(*entry);
        }
    }
    if (auto rootDisplays = sa::dictionaryAt(*root, sa::kDisplays)) {
        for (const auto& [display, value] : *rootDisplays) {
            if (displays.count(display) != 0) {
                map["Displays/" + display] = choiceIdentifiers(value);
            }
        }
    }
    if (auto spaces = sa::dictionaryAt(*root, sa::kSpaces)) {
        for (const auto& [space, value] : *spaces) {
            auto entry = value.dictionary();
            if (!entry) {
                continue;
            }
            const Dictionary spaceDisplays = sa::dictionaryOrEmpty(*entry, sa::kDisplays);
            // A space counts when it lists no displays at all or at least one of the given ones.
            // With displays holding only A, a space listing only B is left out entirely, its other
            // members included, while a space listing A and B is kept.
            bool managed = spaceDisplays.empty();
            for (const auto& [display, displayValue] : spaceDisplays) {
                managed = managed || displays.count(display) != 0;
            }
            if (!managed) {
                continue;
            }
            for (const auto& [display, displayValue] : spaceDisplays) {
                // Within a kept space, the displays that were not asked for are still left out.
                if (displays.count(display) != 0) {
                    map["Spaces/" + space + "/Displays/" + display] = choiceIdentifiers(displayValue);
                }
            }
            for (const auto& [key, member] : *entry) {
                if (key != sa::kDisplays) {
                    map["Spaces/" + space + "/" + key] = choiceIdentifiers(member);
                }
            }
        }
    }
    return map;
}

// True when the store names at least one aerial or foreign choice and no aerial outside the
// allowed set. A store with nothing but default choices gives false, as does one that cannot be
// read. The whole root is searched, without a filter by display.
bool WallpaperManager::holdsUserSelection(const std::set<std::string>& allowedAerialIDs) {
    auto root = readRoot(storeFile());
    if (!root) {
        return false;
    }
    bool anyAerial = false;
    bool anyForeign = false;
    for (const auto& identifier : choiceIdentifiers(PropertyList(*root))) {
        if (identifier.starts_with(kAerialPrefix)) {
            if (allowedAerialIDs.count(identifier.substr(kAerialPrefix.size())) == 0) {
                return false;
            }
            anyAerial = true;
        } else if (isForeign(identifier)) {
            anyForeign = true;
        }
    }
    return anyAerial || anyForeign;
}

// Looks for identifiers in current that the same label lacked in baseline. Removed choices do not
// count, but a choice that moves to another label is new there.
bool WallpaperManager::gainedForeignChoice(const LocationMap& baseline, const LocationMap& current,
                                           const std::set<std::string>& ownAerialIDs,
                                           const std::set<std::string>& validAerialIDs) {
    static const std::set<std::string> none;
    for (const auto& [label, identifiers] : current) {
        auto found = baseline.find(label);
        // A label absent from baseline is compared with an empty set, so all of its identifiers
        // are new. The static set gives the reference something that outlives the statement.
        const std::set<std::string>& before = found == baseline.end() ? none : found->second;
        for (const auto& identifier : identifiers) {
            if (before.count(identifier) != 0) {
                continue;
            }
            if (isForeign(identifier)) {
                return true;
            }
            if (identifier.starts_with(kAerialPrefix)) {
                const std::string asset = identifier.substr(kAerialPrefix.size());
                // With valid A and B and own A, a new "aerial:B" gives true, while "aerial:A" is
                // the caller's own and "aerial:C" is unknown, so both are passed over. New default
                // choices match neither test.
                if (validAerialIDs.count(asset) != 0 && ownAerialIDs.count(asset) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace marivolt
