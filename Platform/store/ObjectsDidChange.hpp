#pragma once

#include "Platform/foundation/Notification.hpp"
#include "Platform/store/ManagedObject.hpp"

#include <memory>
#include <set>

namespace platform::store {

using ManagedObjectSet = std::set<ManagedObjectPtr>;

// The objects-did-change notification of a context: posted on the default centre by each
// processing of the context's changes (see ManagedObjectContext::processPendingChanges), with the
// context's identifier as its object and, in its user information, a ManagedObjectSet under each
// key whose set is not empty.
inline constexpr const char* kObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";
inline constexpr const char* kInsertedObjectsKey = "inserted";
inline constexpr const char* kDeletedObjectsKey = "deleted";
inline constexpr const char* kUpdatedObjectsKey = "updated";
inline constexpr const char* kRefreshedObjectsKey = "refreshed";

// What one processing of a context's changes found, by kind. An object is in one set at most.
struct ObjectsDidChange {
    ManagedObjectSet inserted;
    ManagedObjectSet deleted;
    ManagedObjectSet updated;
    ManagedObjectSet refreshed;

    bool empty() const { return inserted.empty() && deleted.empty() && updated.empty() && refreshed.empty(); }

    // The user information of the notification: the sets that are not empty under their keys.
    foundation::NotificationUserInfo userInfo() const;
    // The sets a notification carries (those of the other keys empty); nothing when it is not an
    // objects-did-change notification carrying sets of objects.
    static std::optional<ObjectsDidChange> from(const foundation::Notification& notification);
};

} // namespace platform::store
