// Handing single displays back their prior wallpaper, and keeping displays as they are.
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"

namespace marivolt {

using namespace store_access;

namespace {

// The entry's effective desktop choice when it names providers and not the excluded one.
std::optional<PropertyList> foreignDesktopOf(const PropertyList* entry, std::string_view excluding) {
    // A null entry and an entry of another type both end here as "no foreign choice", so callers
    // can pass the result of a lookup unchecked.
    auto dictionary = asDictionary(entry);
    if (!dictionary) {
        return std::nullopt;
    }
    auto choice = effectiveDesktop(*dictionary);
    if (!choice) {
        return std::nullopt;
    }
    auto names = ExtensionWallpaperSelection::providers(choice);
    // A choice without provider names counts as no choice. One that lists the excluded provider
    // beside others is rejected too: with P excluded, {P, Q} gives nothing and {Q} is returned.
    if (names.empty() || names.count(std::string(excluding))) {
        return std::nullopt;
    }
    return *choice;
}

// The entry's effective idle choice, when it names any provider at all.
const PropertyList* effectiveIdleOf(const PropertyList* entry) {
    auto dictionary = asDictionary(entry);
    if (!dictionary) {
        return nullptr;
    }
    auto choice = effectiveIdle(*dictionary);
    return ExtensionWallpaperSelection::providers(choice).empty() ? nullptr : choice;
}

// Present when the entry has an idle choice; its value is the choice when it is foreign.
std::optional<std::optional<PropertyList>> idleOf(const PropertyList* entry, std::string_view excluding) {
    // The two optional layers separate three cases: outer empty means no idle choice here, so the
    // caller may look further; inner empty means the idle choice is the excluded provider's; a
    // full value is a foreign choice.
    auto choice = effectiveIdleOf(entry);
    if (!choice) {
        return std::nullopt;
    }
    if (ExtensionWallpaperSelection::providers(choice).count(std::string(excluding))) {
        return std::optional<PropertyList>{};
    }
    return std::optional<PropertyList>{*choice};
}

// Lists where a display's choice may come from, most specific first: its own entry, all displays,
// system default. Absent scopes stay in the list as null, which the readers accept. The pointers
// refer into `store`, so it must outlive the result and stay unchanged meanwhile.
std::vector<const PropertyList*> displayScopes(std::string_view displayID, const Dictionary& store) {
    const PropertyList* own = nullptr;
    if (auto displays = dictionaryAt(store, kDisplays)) {
        own = value(*displays, displayID);
    }
    return {own, value(store, kAllSpacesAndDisplays), value(store, kSystemDefault)};
}

} // namespace

// Goes on past a scope that holds the excluded provider. If the display's own entry names P and
// the all-displays entry names Q, excluding P gives Q's choice.
std::optional<PropertyList> ExtensionWallpaperSelection::foreignDesktopChoice(std::string_view displayID,
                                                                              const Store& store,
                                                                              std::string_view excluding) {
    for (auto scope : displayScopes(displayID, store)) {
        if (auto choice = foreignDesktopOf(scope, excluding)) {
            return choice;
        }
    }
    return std::nullopt;
}

std::optional<PropertyList> ExtensionWallpaperSelection::foreignIdleChoice(std::string_view displayID,
                                                                           const Store& store,
                                                                           std::string_view excluding) {
    // The first scope with an idle choice decides, even when that choice is the excluded one.
    for (auto scope : displayScopes(displayID, store)) {
        // This tests the outer optional only. If the display's own idle is the excluded
        // provider's, the inner value is empty and absent is returned, even when a later scope has
        // a foreign idle.
        if (auto idle = idleOf(scope, excluding)) {
            return *idle;
        }
    }
    return std::nullopt;
}

bool ExtensionWallpaperSelection::hasForeignDesktopChoice(std::string_view displayID, const Store* store,
                                                          std::string_view excluding) {
    return store && foreignDesktopChoice(displayID, *store, excluding).has_value();
}

// Builds the individual entry for a display given back. `idle` wins when present; otherwise the
// old entry's Idle stays, then its linked choice, then `fallbackIdle`. Other keys of the old entry
// are carried over.
ExtensionWallpaperSelection::Dictionary
ExtensionWallpaperSelection::handedBackEntry(const PropertyList* old, const PropertyList& desktop,
                                             const PropertyList* idle, const PropertyList* fallbackIdle) {
    Dictionary entry;
    if (auto oldEntry = asDictionary(old)) {
        entry = *oldEntry;
    }
    // This must run before Linked is erased below. A linked entry with choice L would otherwise
    // lose L as its idle when it becomes individual with a new desktop.
    if (!value(entry, kIdle)) {
        if (isLinked(entry)) {
            if (auto linked = value(entry, kLinked)) {
                set(entry, kIdle, *linked);
            }
        } else if (fallbackIdle) {
            set(entry, kIdle, *fallbackIdle);
        }
    }
    if (idle) {
        set(entry, kIdle, *idle);
    }
    erase(entry, kLinked);
    set(entry, kType, "individual");
    set(entry, kDesktop, desktop);
    return entry;
}

// For each display, looks up the foreign desktop and idle in the prior store, then writes them
// into the display's own entry and into the spaces that apply to it. Without a prior store all the
// displays are reported as having nothing to hand back, and their entries stay as they are.
std::pair<ExtensionWallpaperSelection::Store, std::set<std::string>>
ExtensionWallpaperSelection::handingBack(const std::set<std::string>& displayIDs, const Store* priorStore,
                                         std::string_view provider, Store store) {
    const Store prior = priorStore ? *priorStore : Store{};
    // The fallback comes from the store being changed, not from the prior one. It fills the idle
    // of a display that has no entry yet and no foreign prior idle.
    std::optional<PropertyList> fallbackIdle;
    if (auto all = dictionaryAt(store, kAllSpacesAndDisplays)) {
        if (auto idle = value(*all, kIdle)) {
            fallbackIdle = *idle;
        }
    }
    const PropertyList* fallback = fallbackIdle ? &*fallbackIdle : nullptr;
    const bool hadDisplays = store.count(kDisplays) > 0;
    const bool hadSpaces = store.count(kSpaces) > 0;
    Dictionary displays = dictionaryOrEmpty(store, kDisplays);
    Dictionary spaces = dictionaryOrEmpty(store, kSpaces);
    // Snapshot taken before the loop adds displays to the spaces. With displays A and B and a
    // space that lists none, handling A adds it to the space; a test against the changed space
    // would then see only A and skip B.
    const Dictionary originalSpaces = spaces;
    const Dictionary priorSpaces = dictionaryOrEmpty(prior, kSpaces);
    std::set<std::string> nothing;

    // std::set iterates in ascending string order.
    for (const auto& id : displayIDs) {
        auto desktop = foreignDesktopChoice(id, prior, provider);
        // A missing desktop decides alone: a foreign idle in the prior store is not handed back
        // without one.
        if (!desktop) {
            nothing.insert(id);
            continue;
        }
        auto idle = foreignIdleChoice(id, prior, provider);
        const PropertyList* idlePointer = idle ? &*idle : nullptr;
        set(displays, id, handedBackEntry(value(displays, id), *desktop, idlePointer, fallback));

        for (auto& [spaceID, spaceValue] : spaces) {
            auto space = spaceValue.dictionary();
            if (!space) {
                continue;
            }
            // A space that lists only other displays keeps its per-display entries as they are.
            if (auto original = dictionaryAt(originalSpaces, spaceID)) {
                // A space with a missing or empty display list is not skipped, so the display gets
                // a new entry there.
                if (auto originalDisplays = dictionaryAt(*original, kDisplays);
                    originalDisplays && !originalDisplays->empty() && !originalDisplays->count(id)) {
                    continue;
                }
            }
            const Dictionary priorSpace = dictionaryOrEmpty(priorSpaces, spaceID);
            const PropertyList* priorDisplayEntry = nullptr;
            if (auto priorDisplays = dictionaryAt(priorSpace, kDisplays)) {
                priorDisplayEntry = value(*priorDisplays, id);
            }
            const PropertyList* priorDefault = value(priorSpace, kDefault);

            // The desktop for this space is sought in the prior space's entry for the display,
            // then in that space's Default, and last in the choice found for the display outside
            // the spaces.
            std::optional<PropertyList> spaceDesktop = foreignDesktopOf(priorDisplayEntry, provider);
            if (!spaceDesktop) {
                spaceDesktop = foreignDesktopOf(priorDefault, provider);
            }
            if (!spaceDesktop) {
                spaceDesktop = desktop;
            }
            std::optional<PropertyList> spaceIdle;
            // Unlike foreignIdleChoice, an excluded idle does not end the search here: it is
            // passed over in favour of the space's Default and then the display's own result. Both
            // optional layers must be full for a value to be taken.
            if (auto foreign = idleOf(priorDisplayEntry, provider); foreign && *foreign) {
                spaceIdle = **foreign;
            } else if (auto foreignDefault = idleOf(priorDefault, provider);
                       foreignDefault && *foreignDefault) {
                spaceIdle = **foreignDefault;
            } else {
                spaceIdle = idle;
            }

            Dictionary spaceDisplays = dictionaryOrEmpty(*space, kDisplays);
            set(spaceDisplays, id,
                handedBackEntry(value(spaceDisplays, id), *spaceDesktop, spaceIdle ? &*spaceIdle : nullptr,
                                fallback));
            set(*space, kDisplays, std::move(spaceDisplays));
        }
    }

    // Keeps an empty Displays key from appearing in a store that had none when nothing was handed
    // back.
    if (hadDisplays || !displays.empty()) {
        set(store, kDisplays, std::move(displays));
    }
    if (hadSpaces) {
        set(store, kSpaces, std::move(spaces));
    }
    return {std::move(store), std::move(nothing)};
}

// Overwrites the entries of the given displays with those of `source`. A display that `source`
// does not list keeps its entry in `target`; nothing is removed.
ExtensionWallpaperSelection::Store
ExtensionWallpaperSelection::keepingDisplays(const std::set<std::string>& displayIDs, const Store& source,
                                             Store target) {
    // Without this return, an empty set could still add an empty Displays dictionary to `target`.
    if (displayIDs.empty()) {
        return target;
    }
    auto copyInto = [&displayIDs](const Dictionary& from, Dictionary& into) {
        for (const auto& id : displayIDs) {
            if (auto found = value(from, id)) {
                set(into, id, *found);
            }
        }
    };
    if (auto sourceDisplays = dictionaryAt(source, kDisplays)) {
        Dictionary displays = dictionaryOrEmpty(target, kDisplays);
        copyInto(*sourceDisplays, displays);
        set(target, kDisplays, std::move(displays));
    }
    auto sourceSpaces = dictionaryAt(source, kSpaces);
    auto targetSpacesValue = dictionaryAt(target, kSpaces);
    // Only spaces present as dictionaries on both sides are changed. A space that exists in
    // `source` alone is not created in `target`.
    if (sourceSpaces && targetSpacesValue) {
        Dictionary targetSpaces = *targetSpacesValue;
        for (const auto& [spaceID, sourceSpace] : *sourceSpaces) {
            auto sourceSpaceDictionary = sourceSpace.dictionary();
            if (!sourceSpaceDictionary) {
                continue;
            }
            auto sourceSpaceDisplays = dictionaryAt(*sourceSpaceDictionary, kDisplays);
            auto targetSpace = targetSpaces.find(spaceID);
            if (!sourceSpaceDisplays || targetSpace == targetSpaces.end() ||
                !targetSpace->second.dictionary()) {
                continue;
            }
            // A reference into `targetSpaces`, so the edit lands in the copy that is written back
            // after the loop.
            Dictionary& space = *targetSpace->second.dictionary();
            Dictionary spaceDisplays = dictionaryOrEmpty(space, kDisplays);
            copyInto(*sourceSpaceDisplays, spaceDisplays);
            set(space, kDisplays, std::move(spaceDisplays));
        }
        set(target, kSpaces, std::move(targetSpaces));
    }
    return target;
}

// Splits handBack by what the user has changed since. With handBack {A, B}, keep {C} and a foreign
// desktop in A's current entry, B is handed back while A and C are copied from `current`.
ExtensionWallpaperSelection::AppliedDisplays ExtensionWallpaperSelection::applyingDisplays(
    Store store, const Store& current, const Store* prior, std::string_view provider,
    const std::set<std::string>& handBack, const std::set<std::string>& keep) {
    std::set<std::string> changed;
    auto currentDisplays = dictionaryAt(current, kDisplays);
    for (const auto& id : handBack) {
        // Looks at the display's own top-level entry alone. A foreign choice that applies through
        // the all-displays entry or a space does not count as changed.
        if (currentDisplays && foreignDesktopOf(value(*currentDisplays, id), provider)) {
            changed.insert(id);
        }
    }
    std::set<std::string> toHandBack;
    for (const auto& id : handBack) {
        if (!changed.count(id)) {
            toHandBack.insert(id);
        }
    }
    // Handing back comes first, so for a display in both sets the entries copied from `current`
    // win. Displays in `changed` are not passed on and so are not reported in `nothing`.
    auto [handed, nothing] = handingBack(toHandBack, prior, provider, std::move(store));
    std::set<std::string> kept = keep;
    kept.insert(changed.begin(), changed.end());
    return AppliedDisplays{keepingDisplays(kept, current, std::move(handed)), std::move(nothing)};
}

} // namespace marivolt
