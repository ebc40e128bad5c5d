// Building the extension's choice into the store, giving the prior choice back, and removing the
// extension's choices.
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"

namespace marivolt {

using namespace store_access;
using platform::foundation::PropertyListFormat;

// Puts the provider's name at Content, Choices, Provider, where `providers` reads it. The later
// restoring and removing steps recognise the choice by that name, so its place in this structure
// must not move.
ExtensionWallpaperSelection::Dictionary
ExtensionWallpaperSelection::choiceEntry(std::string_view provider, const Data& configuration, Date date) {
    // The provider's options: a binary property list {"values": {}}.
    Dictionary options{{"values", PropertyList(Dictionary{})}};
    // The options are a complete property list of their own, stored below as data and not as a
    // nested dictionary. This encoding is the step that can throw.
    Data encodedOptions =
        platform::foundation::writePropertyList(PropertyList(options), PropertyListFormat::Binary);

    Dictionary item{
        {"Provider", PropertyList(std::string(provider))},
        {"Configuration", PropertyList(configuration)},
        {"Files", PropertyList(PropertyList::Array{})},
    };
    Dictionary content{
        {"Choices", PropertyList(PropertyList::Array{PropertyList(item)})},
        {"EncodedOptionValues", PropertyList(encodedOptions)},
        {"Shuffle", PropertyList("$null")},
    };
    return Dictionary{
        {"Content", PropertyList(content)},
        {"LastSet", PropertyList(date)},
        {"LastUse", PropertyList(date)},
    };
}

// Desktop and Idle get the same choice, which lets restoredEntry recognise both later. Other keys
// of the old entry survive; a null entry or one of another type starts from an empty dictionary.
ExtensionWallpaperSelection::Dictionary
ExtensionWallpaperSelection::individualEntry(const PropertyList* old, const Dictionary& choice) {
    Dictionary entry;
    if (auto oldEntry = asDictionary(old)) {
        entry = *oldEntry;
    }
    erase(entry, kLinked);
    set(entry, kType, "individual");
    set(entry, kDesktop, choice);
    set(entry, kIdle, choice);
    return entry;
}

// Works on its own copy of the store. The top-level entries are created when missing, while
// displays, spaces and a space's Default are rewritten only where they exist.
ExtensionWallpaperSelection::Store ExtensionWallpaperSelection::selecting(std::string_view provider,
                                                                          const Data& configuration,
                                                                          Store store, Date date) {
    // Built once before any entry changes, so all the entries share the same dates and an encoding
    // error comes before the first edit.
    const Dictionary choice = choiceEntry(provider, configuration, date);
    for (auto key : kTopLevelEntryKeys) {
        set(store, key, individualEntry(value(store, key), choice));
    }
    auto selectAll = [&choice](Dictionary& entries) {
        for (auto& [id, entry] : entries) {
            // The new entry is complete before it is assigned, so reading the old value through
            // its address is sound. The map gains no keys here, which keeps the iteration valid.
            entry = PropertyList(individualEntry(&entry, choice));
        }
    };
    auto displays = store.find(kDisplays);
    if (displays != store.end() && displays->second.dictionary()) {
        selectAll(*displays->second.dictionary());
    }
    auto spaces = store.find(kSpaces);
    if (spaces != store.end() && spaces->second.dictionary()) {
        for (auto& [id, spaceValue] : *spaces->second.dictionary()) {
            auto space = spaceValue.dictionary();
            if (!space) {
                continue;
            }
            auto spaceDefault = space->find(kDefault);
            if (spaceDefault != space->end()) {
                spaceDefault->second = PropertyList(individualEntry(&spaceDefault->second, choice));
            }
            auto spaceDisplays = space->find(kDisplays);
            if (spaceDisplays != space->end() && spaceDisplays->second.dictionary()) {
                selectAll(*spaceDisplays->second.dictionary());
            }
        }
    }
    return store;
}

// Gives back only the choices that still belong to the provider, so a desktop or idle picked after
// the selection survives. Desktop and Idle are judged separately.
std::optional<ExtensionWallpaperSelection::PropertyList>
ExtensionWallpaperSelection::restoredEntry(const PropertyList* current, const PropertyList* prior,
                                           std::string_view provider) {
    // An entry that is gone from the current store stays gone, even when the prior store had one.
    if (!current) {
        return std::nullopt;
    }
    auto currentEntry = current->dictionary();
    if (!currentEntry) {
        return *current;
    }
    const std::set<std::string> own{std::string(provider)};
    // The set must equal the provider exactly. For provider P, a choice naming {P, Q} is not ours
    // and is kept, whereas removingChoices would drop it. Absent choices give no match either.
    const bool desktopIsOurs = providers(value(*currentEntry, kDesktop)) == own;
    const bool idleIsOurs = providers(value(*currentEntry, kIdle)) == own;
    if (!desktopIsOurs && !idleIsOurs) {
        return *current;
    }
    Dictionary result = *currentEntry;
    auto priorEntry = asDictionary(prior);
    // A linked prior has one choice for both roles. When both are ours the whole prior entry
    // returns, with its other keys. When one is ours, only that role gets the linked choice: prior
    // Linked L with current Desktop X and our Idle gives Desktop X and Idle L, still individual.
    if (priorEntry && isLinked(*priorEntry)) {
        if (auto linked = value(*priorEntry, kLinked)) {
            if (desktopIsOurs && idleIsOurs) {
                return *prior;
            }
            set(result, desktopIsOurs ? kDesktop : kIdle, *linked);
            return PropertyList(result);
        }
    }
    if (priorEntry) {
        for (auto [key, ours] : {std::pair{kDesktop, desktopIsOurs}, std::pair{kIdle, idleIsOurs}}) {
            if (!ours) {
                continue;
            }
            if (auto priorChoice = value(*priorEntry, key)) {
                set(result, key, *priorChoice);
            } else {
                // The prior entry had no such choice, so ours is removed and not left behind. The
                // entry itself stays, even if both choices go.
                erase(result, key);
            }
        }
        return PropertyList(result);
    }
    // From here on there is no prior entry to draw from. If both choices are ours, the entry has
    // nothing of the user's in Desktop or Idle and is removed.
    if (desktopIsOurs && idleIsOurs) {
        return std::nullopt;
    }
    erase(result, desktopIsOurs ? kDesktop : kIdle);
    // Exactly one choice was ours and has been erased. {Type, Desktop: ours, Idle: X} leaves
    // {Type, Idle: X}, which is kept; {Type, Desktop: ours} leaves a bare Type, which is dropped.
    bool onlyType = result.empty() || (result.size() == 1 && result.count(kType));
    if (onlyType) {
        return std::nullopt;
    }
    return PropertyList(result);
}

namespace {

// Restores every entry of `entries` against the same identifier in `prior`, dropping those that
// come back absent.
Dictionary restoreEach(const Dictionary& entries, const Dictionary& prior, std::string_view provider) {
    Dictionary result;
    // Walks the current entries, so an identifier found in `prior` alone is not brought back.
    for (const auto& [id, entry] : entries) {
        auto restored = ExtensionWallpaperSelection::restoredEntry(&entry, value(prior, id), provider);
        if (restored) {
            result.emplace(id, std::move(*restored));
        }
    }
    return result;
}

// Replaces or removes key with an optional result.
void store(Dictionary& dictionary, std::string_view key, std::optional<PropertyList> result) {
    if (result) {
        set(dictionary, key, std::move(*result));
    } else {
        erase(dictionary, key);
    }
}

} // namespace

// Applies restoredEntry to the top-level entries, the displays and the spaces, pairing each with
// the prior entry under the same key. A missing prior space counts as empty, so our choices in it
// are removed.
ExtensionWallpaperSelection::Store ExtensionWallpaperSelection::restoring(Store current, const Store& prior,
                                                                          std::string_view provider) {
    for (auto key : kTopLevelEntryKeys) {
        store(current, key, restoredEntry(value(current, key), value(prior, key), provider));
    }
    if (auto displays = dictionaryAt(current, kDisplays)) {
        Dictionary restored = restoreEach(*displays, dictionaryOrEmpty(prior, kDisplays), provider);
        set(current, kDisplays, std::move(restored));
    }
    if (auto spaces = dictionaryAt(current, kSpaces)) {
        const Dictionary priorSpaces = dictionaryOrEmpty(prior, kSpaces);
        Dictionary newSpaces;
        for (const auto& [id, spaceValue] : *spaces) {
            auto currentSpace = spaceValue.dictionary();
            if (!currentSpace) {
                // A space of another type is carried over unchanged.
                newSpaces.emplace(id, spaceValue);
                continue;
            }
            Dictionary space = *currentSpace;
            const Dictionary priorSpace = dictionaryOrEmpty(priorSpaces, id);
            store(space, kDefault,
                  restoredEntry(value(space, kDefault), value(priorSpace, kDefault), provider));
            if (auto spaceDisplays = dictionaryAt(space, kDisplays)) {
                Dictionary restored =
                    restoreEach(*spaceDisplays, dictionaryOrEmpty(priorSpace, kDisplays), provider);
                // Inside a space an empty display list is erased, so that the emptiness test below
                // can drop a space with nothing left. The top-level Displays key stays even when
                // empty.
                if (restored.empty()) {
                    erase(space, kDisplays);
                } else {
                    set(space, kDisplays, std::move(restored));
                }
            }
            if (!space.empty()) {
                newSpaces.emplace(id, std::move(space));
            }
        }
        set(current, kSpaces, std::move(newSpaces));
    }
    return current;
}

namespace {

// Asks whether any choice of the entry lists the provider, alone or among others. An entry of
// another type gives false, so the callers leave it unchanged.
bool namesProvider(const PropertyList& entry, std::string_view provider) {
    auto dictionary = entry.dictionary();
    if (!dictionary) {
        return false;
    }
    for (auto key : kChoiceKeys) {
        if (ExtensionWallpaperSelection::providers(value(*dictionary, key)).count(std::string(provider))) {
            return true;
        }
    }
    return false;
}

// The entry without the provider's choices; false when nothing worth keeping remains.
bool stripped(const PropertyList& entry, std::string_view provider, Dictionary& result) {
    auto dictionary = entry.dictionary();
    auto names = [provider](const PropertyList* choice) {
        return ExtensionWallpaperSelection::providers(choice).count(std::string(provider)) > 0;
    };
    // A linked choice covers both desktop and idle, so when it names the provider the whole entry
    // goes.
    if (!dictionary || names(value(*dictionary, kLinked))) {
        return false;
    }
    result = *dictionary;
    for (auto key : {kDesktop, kIdle}) {
        if (names(value(result, key))) {
            erase(result, key);
        }
    }
    // An entry left with neither Desktop nor Idle, for example just its Type, is not kept.
    // `result` is already filled by then, so callers may use it only when this returns true.
    return value(result, kDesktop) || value(result, kIdle);
}

// Entries that do not name the provider are copied without going through `stripped`, which would
// drop those that have neither Desktop nor Idle.
Dictionary strippedEach(const Dictionary& entries, std::string_view provider) {
    Dictionary result;
    for (const auto& [id, entry] : entries) {
        if (!namesProvider(entry, provider)) {
            result.emplace(id, entry);
        } else if (Dictionary kept; stripped(entry, provider, kept)) {
            result.emplace(id, std::move(kept));
        }
    }
    return result;
}

} // namespace

// Needs no prior store: choices are taken out and nothing is put in their place from an earlier
// selection. A choice that lists the provider among others is removed whole.
ExtensionWallpaperSelection::Store ExtensionWallpaperSelection::removingChoices(std::string_view provider,
                                                                                Store store) {
    if (auto all = value(store, kAllSpacesAndDisplays); all && namesProvider(*all, provider)) {
        Dictionary kept;
        if (stripped(*all, provider, kept)) {
            set(store, kAllSpacesAndDisplays, std::move(kept));
        } else {
            set(store, kAllSpacesAndDisplays, "$null");
        }
    }
    // When nothing remains, the system default becomes an empty dictionary, while the all-displays
    // entry above becomes a string. Both keys stay in the store.
    if (auto systemDefault = value(store, kSystemDefault);
        systemDefault && namesProvider(*systemDefault, provider)) {
        Dictionary kept;
        if (stripped(*systemDefault, provider, kept)) {
            set(store, kSystemDefault, std::move(kept));
        } else {
            set(store, kSystemDefault, Dictionary{});
        }
    }
    if (auto displays = dictionaryAt(store, kDisplays)) {
        Dictionary kept = strippedEach(*displays, provider);
        set(store, kDisplays, std::move(kept));
    }
    if (auto spaces = dictionaryAt(store, kSpaces)) {
        Dictionary newSpaces;
        for (const auto& [id, spaceValue] : *spaces) {
            if (!spaceValue.dictionary()) {
                newSpaces.emplace(id, spaceValue);
                continue;
            }
            Dictionary space = *spaceValue.dictionary();
            if (auto spaceDefault = value(space, kDefault);
                spaceDefault && namesProvider(*spaceDefault, provider)) {
                if (Dictionary kept; stripped(*spaceDefault, provider, kept)) {
                    set(space, kDefault, std::move(kept));
                } else {
                    // Unlike the top-level entries, a space's Default is erased outright, which
                    // lets an otherwise empty space be dropped below.
                    erase(space, kDefault);
                }
            }
            if (auto spaceDisplays = dictionaryAt(space, kDisplays)) {
                Dictionary kept = strippedEach(*spaceDisplays, provider);
                if (kept.empty()) {
                    erase(space, kDisplays);
                } else {
                    set(space, kDisplays, std::move(kept));
                }
            }
            // A space goes once its last key is gone; any other key it holds keeps it in the
            // store.
            if (!space.empty()) {
                newSpaces.emplace(id, std::move(space));
            }
        }
        set(store, kSpaces, std::move(newSpaces));
    }
    return store;
}

} // namespace marivolt
