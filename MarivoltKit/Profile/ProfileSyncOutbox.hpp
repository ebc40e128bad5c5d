#pragma once

#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace marivolt {

// The profile changes made on this device that the cloud profile does not hold yet, per identity
// (container, environment, user): library additions and removals, favourite states and chosen
// interests. Kept in a defaults suite under one key as UTF-8 JSON, an object from identity scope
// to that identity's pending changes. Nothing is cached: every operation reads the stored value,
// and every change writes all of it back, so two instances over one key see each other's writes.
// No operation throws.
//
// Reading is per identity: an entry that cannot be read is dropped (and reported on standard
// output) while the other identities keep theirs; before a write replaces a stored value that
// could not be read whole, that value is kept under `unreadableKey` (each later copy replaces it).
class ProfileSyncOutbox {
public:
    static constexpr const char* kStorageKey = "com.pelwarn.marivolt.profileSyncOutbox.v1";
    static constexpr const char* kUnreadableSuffix = ".unreadable";
    static constexpr const char* kDiscardedLine = "⚠️ ProfileSyncOutbox: discarded unreadable state: ";

    // One identity's pending changes. The JSON members are the field names; the sets are arrays,
    // `interests` is left out when absent.
    struct PendingChanges {
        std::set<std::string> libraryAdditions;
        std::set<std::string> libraryRemovals;
        std::map<std::string, bool> favoriteStates;
        std::optional<std::vector<std::string>> interests; // raw values, ascending byte order

        // Both sets and the map empty and no interests (an empty interests list is not empty).
        bool isEmpty() const {
            return libraryAdditions.empty() && libraryRemovals.empty() && favoriteStates.empty() &&
                   !interests;
        }
        platform::foundation::Json toJSON() const;
        // Missing or null members give empty collections and absent interests; a member of another
        // type throws JsonError naming it.
        static PendingChanges fromJSON(const platform::foundation::Json& json);

        bool operator==(const PendingChanges&) const = default;
    };

    enum class LibraryIntent { addition, removal };

    // What a library enqueue hands back so the caller can undo it while it is still the pending one.
    struct LibraryIntentRollbackToken {
        std::string identityScope;
        std::string marivoltID;
        std::optional<LibraryIntent> previousIntent;
        LibraryIntent enqueuedIntent = LibraryIntent::addition;

        bool operator==(const LibraryIntentRollbackToken&) const = default;
    };

    // The stored map in document order, with what reading it found.
    struct Contents {
        std::vector<std::pair<std::string, PendingChanges>> entries;
        // False when the stored value, or one identity's entry in it, could not be read.
        bool readWhole = true;
        // The descriptions of what was dropped, in order.
        std::vector<std::string> discarded;

        const PendingChanges* find(const std::string& scope) const;
        // Sets a non-empty value (in place, or at the end), removes the scope for an empty one.
        void put(const std::string& scope, PendingChanges value);
    };

    explicit ProfileSyncOutbox(
        platform::foundation::UserDefaults& defaults = platform::foundation::UserDefaults::standard(),
        std::string storageKey = kStorageKey);

    platform::foundation::UserDefaults& defaults() const { return defaults_; }
    const std::string& storageKey() const { return storageKey_; }
    // The key that keeps the last stored value that could not be read whole.
    std::string unreadableKey() const { return storageKey_ + kUnreadableSuffix; }

    // "<container>|<environment>|<user record name>", nothing escaped.
    static std::string identityScope(const UserProfileIdentity& identity);

    PendingChanges pendingChanges(const UserProfileIdentity& identity) const;

    LibraryIntentRollbackToken enqueueLibraryAddition(const std::string& marivoltID,
                                                      const UserProfileIdentity& identity);
    LibraryIntentRollbackToken enqueueLibraryRemoval(const std::string& marivoltID,
                                                     const UserProfileIdentity& identity);
    void completeLibraryAddition(const std::string& marivoltID, const UserProfileIdentity& identity);
    void completeLibraryRemoval(const std::string& marivoltID, const UserProfileIdentity& identity);
    // Undoes the token's intent when it is still the pending one for its wallpaper; else nothing.
    void rollback(const LibraryIntentRollbackToken& token);

    void enqueueFavoriteState(bool isFavorite, const std::string& marivoltID,
                              const UserProfileIdentity& identity);
    // Drops the pending state only when it still equals `isFavorite`.
    void completeFavoriteState(bool isFavorite, const std::string& marivoltID,
                               const UserProfileIdentity& identity);

    void enqueueInterests(const std::unordered_set<MarivoltInterest>& interests,
                          const UserProfileIdentity& identity);
    // Drops the pending interests only when they equal `interests` (same strings, same order).
    void completeInterests(const std::vector<std::string>& interests, const UserProfileIdentity& identity);

    // The reading of stored bytes, identity by identity; never throws. Writes nothing.
    static Contents decode(const platform::foundation::Data& bytes);
    // The compact JSON of the map (members in the map's order); throws JsonError when a text is
    // not UTF-8.
    static platform::foundation::Data encode(const Contents& contents);

private:
    struct Loaded {
        Contents contents;
        std::optional<platform::foundation::Data> bytes; // as stored
    };
    // Reads the stored map, reporting each dropped part on standard output.
    Loaded loadAll() const;
    // Writes the map; keeps the stored bytes under unreadableKey() first when they were not read
    // whole. An encoding failure writes nothing.
    void saveAll(const Loaded& loaded) const;
    // Reads the map once, lets `edit` change the identity's value and, when it returns true, stores
    // the value back (an empty one removes the scope) and writes the map.
    bool change(const UserProfileIdentity& identity, const std::function<bool(PendingChanges&)>& edit) const;
    LibraryIntentRollbackToken enqueueLibrary(LibraryIntent intent, const std::string& marivoltID,
                                              const UserProfileIdentity& identity);

    platform::foundation::UserDefaults& defaults_;
    std::string storageKey_;
};

const char* toString(ProfileSyncOutbox::LibraryIntent intent);

} // namespace marivolt
