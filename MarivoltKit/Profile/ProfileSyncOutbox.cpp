/*
 * Turns each profile change into a read, edit and write of one stored JSON map. The enqueue and
 * complete methods pass a small edit to `change`, which loads the map, applies the edit to one
 * identity's value and saves the result; `rollback` follows the same path by hand because it
 * starts from a token. Loading goes through `decode`, and what could not be read travels along in
 * `Loaded`, so that saving can set the old value aside. A completion has to name what was
 * delivered, since a newer change may have replaced it.
 */
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"

#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <iostream>

namespace marivolt {

namespace foundation = platform::foundation;
using foundation::Data;
using foundation::Json;
using foundation::JsonError;

namespace {

using PendingChanges = ProfileSyncOutbox::PendingChanges;
using LibraryIntent = ProfileSyncOutbox::LibraryIntent;

// Treats a null member like a missing one. The pointer refers into `object`, so it is valid only
// while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Keeps order and duplicates, which matters for interests because they are later compared as a
// list. For ["a", 3] under libraryAdditions the message is: "libraryAdditions"[1] is not a string.
std::vector<std::string> strings(const Json& value, const char* key) {
    if (!value.is_array())
        throw JsonError(std::string("\"") + key + "\" is not an array");
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (!value[index].is_string())
            throw JsonError(std::string("\"") + key + "\"[" + std::to_string(index) + "] is not a string");
        texts.push_back(value[index].get<std::string>());
    }
    return texts;
}

std::set<std::string> stringSet(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return {};
    auto texts = strings(*value, key);
    // The set drops duplicates and sorts, so ["b", "a", "b"] becomes a, b.
    return {std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end())};
}

// Additions are looked at first, so a stored value that names the same ID in both sets counts as
// an addition. `enqueueLibrary` keeps the sets apart, but reading does not check it.
std::optional<LibraryIntent> intentOf(const PendingChanges& value, const std::string& marivoltID) {
    if (value.libraryAdditions.contains(marivoltID))
        return LibraryIntent::addition;
    if (value.libraryRemovals.contains(marivoltID))
        return LibraryIntent::removal;
    return std::nullopt;
}

void report(const std::string& description) {
    std::cout << ProfileSyncOutbox::kDiscardedLine << description << '\n' << std::flush;
}

} // namespace

Json PendingChanges::toJSON() const {
    Json json = Json::object();
    // Created before the loop so that an empty set is still written as an empty array.
    json["libraryAdditions"] = Json::array();
    for (const auto& name : libraryAdditions)
        json["libraryAdditions"].push_back(name);
    json["libraryRemovals"] = Json::array();
    for (const auto& name : libraryRemovals)
        json["libraryRemovals"].push_back(name);
    json["favoriteStates"] = Json::object();
    for (const auto& [name, state] : favoriteStates)
        json["favoriteStates"][name] = state;
    // An empty list is written as [], which differs from leaving the member out: the first is a
    // pending choice of no interests, the second means nothing is pending.
    if (interests)
        json["interests"] = *interests;
    return json;
}

// `loadAll` reads through `decode`, which follows the same rules without calling this. A change to
// a member name, a message or the order of the checks has to be made in both, because the first
// failing member decides which description is reported.
PendingChanges PendingChanges::fromJSON(const Json& json) {
    if (!json.is_object())
        throw JsonError("the pending changes are not an object");
    PendingChanges value;
    value.libraryAdditions = stringSet(json, "libraryAdditions");
    value.libraryRemovals = stringSet(json, "libraryRemovals");
    if (const Json* states = member(json, "favoriteStates")) {
        if (!states->is_object())
            throw JsonError("\"favoriteStates\" is not an object");
        for (const auto& [name, state] : states->items()) {
            if (!state.is_boolean())
                throw JsonError("\"favoriteStates\".\"" + name + "\" is not a Boolean");
            value.favoriteStates[name] = state.get<bool>();
        }
    }
    if (const Json* chosen = member(json, "interests"))
        value.interests = strings(*chosen, "interests");
    return value;
}

// The pointer goes stale once `put` adds, replaces or erases an entry, so callers that edit take a
// copy first.
const PendingChanges* ProfileSyncOutbox::Contents::find(const std::string& scope) const {
    for (const auto& [key, value] : entries) {
        if (key == scope)
            return &value;
    }
    return nullptr;
}

void ProfileSyncOutbox::Contents::put(const std::string& scope, PendingChanges value) {
    auto found =
        std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == scope; });
    // Completing an identity's last pending change thus removes its pair, and an empty value for
    // an unknown scope changes nothing.
    if (value.isEmpty()) {
        if (found != entries.end())
            entries.erase(found);
    } else if (found != entries.end()) {
        found->second = std::move(value);
    } else {
        entries.emplace_back(scope, std::move(value));
    }
}

ProfileSyncOutbox::ProfileSyncOutbox(foundation::UserDefaults& defaults, std::string storageKey)
    : defaults_(defaults), storageKey_(std::move(storageKey)) {}

// The result is the key of the stored map, so changing its form would leave entries already stored
// under the old form unfound.
std::string ProfileSyncOutbox::identityScope(const UserProfileIdentity& identity) {
    return identity.containerIdentifier + "|" + identity.environmentIdentifier + "|" +
           identity.userRecordName;
}

Data ProfileSyncOutbox::encode(const Contents& contents) {
    Json document = Json::object();
    for (const auto& [scope, value] : contents.entries)
        document[scope] = value.toJSON();
    return foundation::writeJsonData(document,
                                     {.sortedKeys = false, .escapeSlashes = true, .prettyPrinted = false});
}

ProfileSyncOutbox::Loaded ProfileSyncOutbox::loadAll() const {
    Loaded loaded;
    std::optional<Data> bytes;
    try {
        bytes = defaults_.data(storageKey_);
    } catch (const std::exception& error) {
        report(error.what());
        return loaded;
    }
    if (!bytes) {
        // A value of another kind under the key is as unreadable as broken JSON.
        if (defaults_.object(storageKey_)) {
            // `bytes` stays unset here, which tells `saveAll` to fetch the stored object itself
            // when it makes the copy.
            loaded.contents.readWhole = false;
            report("the stored outbox is not data");
        }
        return loaded;
    }
    loaded.contents = decode(*bytes);
    for (const auto& description : loaded.contents.discarded)
        report(description);
    // Moved only after decoding, which still needs the bytes. They are kept raw so that `saveAll`
    // can copy exactly what was stored.
    loaded.bytes = std::move(bytes);
    return loaded;
}

void ProfileSyncOutbox::saveAll(const Loaded& loaded) const {
    Data bytes;
    try {
        // Encoding comes before any edit is prepared, so a failure leaves both keys as they were.
        bytes = encode(loaded.contents);
    } catch (const std::exception&) {
        return; // nothing written, as the callers expect of a value that cannot be stored
    }
    std::vector<foundation::UserDefaultsSuite::Edit> edits;
    // If entry A was readable and B was not, the main key receives A alone while the full old
    // bytes, B included, go to the unreadable key. The next load then reads the main key whole, so
    // later writes leave that copy alone.
    if (!loaded.contents.readWhole) {
        // Keep what could not be read before it is replaced.
        if (loaded.bytes)
            edits.push_back({unreadableKey(), foundation::PropertyList(*loaded.bytes)});
        else if (auto stored = defaults_.object(storageKey_))
            edits.push_back({unreadableKey(), std::move(*stored)});
    }
    edits.push_back({storageKey_, foundation::PropertyList(std::move(bytes))});
    try {
        defaults_.setValues(std::move(edits));
    } catch (const std::exception&) {
        // The callers cannot tell whether a write reached the store; the intent stays as it was.
    }
}

// `edit` runs before this returns, so the callers' lambdas may capture locals by reference. It
// receives an empty value when the identity has nothing stored.
bool ProfileSyncOutbox::change(const UserProfileIdentity& identity,
                               const std::function<bool(PendingChanges&)>& edit) const {
    // One read serves both the identity's value and the map it is stored back into: every
    // operation costs a decode of the whole map, so reading it twice would double that.
    Loaded loaded = loadAll();
    const std::string scope = identityScope(identity);
    PendingChanges value;
    if (const PendingChanges* stored = loaded.contents.find(scope))
        value = *stored;
    // A refused edit skips the write altogether, so the stored value stays untouched even if parts
    // of it were unreadable.
    if (!edit(value))
        return false;
    loaded.contents.put(scope, std::move(value));
    saveAll(loaded);
    return true;
}

ProfileSyncOutbox::PendingChanges
ProfileSyncOutbox::pendingChanges(const UserProfileIdentity& identity) const {
    // Reading does not repair anything: an unreadable part stays stored, and is reported again by
    // each operation, until a change is saved.
    Loaded loaded = loadAll();
    if (const PendingChanges* value = loaded.contents.find(identityScope(identity)))
        return *value;
    return {};
}

ProfileSyncOutbox::LibraryIntentRollbackToken
ProfileSyncOutbox::enqueueLibrary(LibraryIntent intent, const std::string& marivoltID,
                                  const UserProfileIdentity& identity) {
    std::optional<LibraryIntent> previous;
    change(identity, [&](PendingChanges& value) {
        // Must be read before the sets are edited, or the token would record the new intent as the
        // previous one. Enqueuing an addition and then a removal of the same ID gives the second
        // token previous = addition, enqueued = removal.
        previous = intentOf(value, marivoltID);
        if (intent == LibraryIntent::addition) {
            // Inserting into one set and erasing from the other keeps an ID in at most one of
            // them, so the latest intent wins.
            value.libraryAdditions.insert(marivoltID);
            value.libraryRemovals.erase(marivoltID);
        } else {
            value.libraryRemovals.insert(marivoltID);
            value.libraryAdditions.erase(marivoltID);
        }
        return true;
    });
    return {identityScope(identity), marivoltID, previous, intent};
}

ProfileSyncOutbox::LibraryIntentRollbackToken
ProfileSyncOutbox::enqueueLibraryAddition(const std::string& marivoltID,
                                          const UserProfileIdentity& identity) {
    return enqueueLibrary(LibraryIntent::addition, marivoltID, identity);
}

ProfileSyncOutbox::LibraryIntentRollbackToken
ProfileSyncOutbox::enqueueLibraryRemoval(const std::string& marivoltID, const UserProfileIdentity& identity) {
    return enqueueLibrary(LibraryIntent::removal, marivoltID, identity);
}

void ProfileSyncOutbox::completeLibraryAddition(const std::string& marivoltID,
                                                const UserProfileIdentity& identity) {
    // Written even when the name was not pending.
    change(identity, [&](PendingChanges& value) {
        // Touches the additions alone, so a removal enqueued in the meantime stays pending.
        value.libraryAdditions.erase(marivoltID);
        return true;
    });
}

void ProfileSyncOutbox::completeLibraryRemoval(const std::string& marivoltID,
                                               const UserProfileIdentity& identity) {
    change(identity, [&](PendingChanges& value) {
        value.libraryRemovals.erase(marivoltID);
        return true;
    });
}

void ProfileSyncOutbox::rollback(const LibraryIntentRollbackToken& token) {
    // The token carries the scope text rather than an identity, so the load and save steps of
    // `change` are repeated here.
    Loaded loaded = loadAll();
    PendingChanges value;
    if (const PendingChanges* stored = loaded.contents.find(token.identityScope))
        value = *stored;
    auto current = intentOf(value, token.marivoltID);
    if (!current || *current != token.enqueuedIntent)
        return; // completed, or replaced by a later intent
    // Clears both sets, then puts back the earlier intent. With no previous intent neither branch
    // below applies and the ID ends up in neither set.
    value.libraryAdditions.erase(token.marivoltID);
    value.libraryRemovals.erase(token.marivoltID);
    if (token.previousIntent == LibraryIntent::addition)
        value.libraryAdditions.insert(token.marivoltID);
    else if (token.previousIntent == LibraryIntent::removal)
        value.libraryRemovals.insert(token.marivoltID);
    loaded.contents.put(token.identityScope, std::move(value));
    saveAll(loaded);
}

void ProfileSyncOutbox::enqueueFavoriteState(bool isFavorite, const std::string& marivoltID,
                                             const UserProfileIdentity& identity) {
    change(identity, [&](PendingChanges& value) {
        // One state is held per ID, so enqueuing true and then false leaves just false. A false is
        // a pending change in its own right, not the absence of one.
        value.favoriteStates[marivoltID] = isFavorite;
        return true;
    });
}

void ProfileSyncOutbox::completeFavoriteState(bool isFavorite, const std::string& marivoltID,
                                              const UserProfileIdentity& identity) {
    change(identity, [&](PendingChanges& value) {
        auto found = value.favoriteStates.find(marivoltID);
        // If true was enqueued, then false, a completion for true finds false and leaves it
        // pending.
        if (found == value.favoriteStates.end() || found->second != isFavorite)
            return false; // a newer state stays pending
        value.favoriteStates.erase(found);
        return true;
    });
}

void ProfileSyncOutbox::enqueueInterests(const std::unordered_set<MarivoltInterest>& interests,
                                         const UserProfileIdentity& identity) {
    std::vector<std::string> raw;
    raw.reserve(interests.size());
    for (const auto& interest : interests)
        raw.push_back(interest.rawValue());
    // An unordered set has no fixed iteration order, so sorting gives equal selections the same
    // list, which `completeInterests` relies on.
    std::sort(raw.begin(), raw.end()); // byte order
    change(identity, [&](PendingChanges& value) {
        value.interests = raw;
        return true;
    });
}

void ProfileSyncOutbox::completeInterests(const std::vector<std::string>& interests,
                                          const UserProfileIdentity& identity) {
    change(identity, [&](PendingChanges& value) {
        // The comparison depends on order: pending ["a", "b"] is not completed by ["b", "a"], so
        // callers should pass the list as `pendingChanges` returned it.
        if (!value.interests || *value.interests != interests)
            return false;
        // Resets to absent rather than to an empty list, which would still count as pending and
        // keep the scope stored.
        value.interests.reset();
        return true;
    });
}

// Returns string literals, so the caller has nothing to free.
const char* toString(ProfileSyncOutbox::LibraryIntent intent) {
    return intent == ProfileSyncOutbox::LibraryIntent::addition ? "addition" : "removal";
}

} // namespace marivolt
