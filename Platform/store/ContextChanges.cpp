// The change processing of a context: the bookkeeping of what changed since the last report, the
// objects-did-change notification, and the in-memory matching and ordering that fetched-results
// controllers share with fetch().

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/store/Context.hpp"
#include "Platform/store/PredicateSql.hpp"

namespace platform::store {

// Empty sets leave no entry, so a report of two updated objects and nothing else carries a single
// key. from() reads the same keys back and expects each value to hold exactly a ManagedObjectSet.
foundation::NotificationUserInfo ObjectsDidChange::userInfo() const {
    foundation::NotificationUserInfo info;
    auto add = [&](const char* key, const ManagedObjectSet& objects) {
        if (!objects.empty())
            info.emplace(key, objects);
    };
    add(kInsertedObjectsKey, inserted);
    add(kDeletedObjectsKey, deleted);
    add(kUpdatedObjectsKey, updated);
    add(kRefreshedObjectsKey, refreshed);
    return info;
}

std::optional<ObjectsDidChange> ObjectsDidChange::from(const foundation::Notification& notification) {
    if (notification.name != kObjectsDidChangeNotification || !notification.userInfo)
        return std::nullopt;
    ObjectsDidChange changes;
    bool any = false;
    auto read = [&](const char* key, ManagedObjectSet& into) {
        auto it = notification.userInfo->find(key);
        if (it == notification.userInfo->end())
            return;
        // The pointer form of any_cast gives null on another type instead of throwing, so a
        // foreign value under one of these keys counts as absent.
        if (const auto* objects = std::any_cast<ManagedObjectSet>(&it->second)) {
            into = *objects;
            any = true;
        }
    };
    read(kInsertedObjectsKey, changes.inserted);
    read(kDeletedObjectsKey, changes.deleted);
    read(kUpdatedObjectsKey, changes.updated);
    read(kRefreshedObjectsKey, changes.refreshed);
    if (!any)
        return std::nullopt;
    return changes;
}

void ManagedObjectContext::noteInserted(ManagedObject& object) {
    unprocessed_.inserted.insert(object.shared_from_this());
    scheduleProcessing();
}

// An object already noted as inserted or deleted stays in that set, because either report covers
// the update. An update outranks a refresh, so the object moves out of the refreshed set and is
// reported once.
void ManagedObjectContext::noteUpdated(ManagedObject& object) {
    auto held = object.shared_from_this();
    if (unprocessed_.inserted.count(held) || unprocessed_.deleted.count(held))
        return;
    unprocessed_.refreshed.erase(held);
    unprocessed_.updated.insert(std::move(held));
    scheduleProcessing();
}

void ManagedObjectContext::noteDeleted(ManagedObject& object) {
    auto held = object.shared_from_this();
    // Insert, update, delete in one turn traces as follows: noteUpdated() left the object in the
    // inserted set alone, the erase below returns 1, and the object drops out of the report
    // entirely.
    unprocessed_.updated.erase(held);
    unprocessed_.refreshed.erase(held);
    // Inserted and deleted again before anyone heard of it: nothing to tell.
    if (unprocessed_.inserted.erase(held))
        return;
    unprocessed_.deleted.insert(std::move(held));
    scheduleProcessing();
}

// The weakest of the four kinds of change: it is recorded only for an object that none of the
// other three sets holds.
void ManagedObjectContext::noteRefreshed(ManagedObject& object) {
    auto held = object.shared_from_this();
    if (unprocessed_.inserted.count(held) || unprocessed_.deleted.count(held) ||
        unprocessed_.updated.count(held))
        return;
    unprocessed_.refreshed.insert(std::move(held));
    scheduleProcessing();
}

// Many notes collapse into one pass: the first sets the flag and posts, later ones return at once
// until processPendingChanges() clears it.
void ManagedObjectContext::scheduleProcessing() {
    if (processingScheduled_)
        return;
    processingScheduled_ = true;
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    // A context made outside a shared_ptr (none in this code base) is processed by save() alone.
    if (weak.expired())
        return;
    // The task holds the context weakly, so a queued pass does not prolong its life; if the
    // context is gone by then, the pass does nothing.
    executor_->post([weak] {
        if (auto self = weak.lock())
            self->processPendingChanges();
    });
}

void ManagedObjectContext::processPendingChanges() {
    // Cleared before the notification goes out, so that a change made by an observer can schedule
    // a pass of its own. The set may well be empty here, for instance after an insertion that was
    // deleted again.
    processingScheduled_ = false;
    if (unprocessed_.empty())
        return;
    // Observers may change the context again: those changes are the next report's.
    ObjectsDidChange changes = std::move(unprocessed_);
    // A moved-from container has no guaranteed content, so the sets are replaced with fresh ones
    // before observers can add to them.
    unprocessed_ = ObjectsDidChange{};
    // The identifier goes along as the notification's object; fetched-results controllers register
    // with the same identifier and so hear this context alone.
    foundation::Notification notification{
        kObjectsDidChangeNotification, identifier_,
        std::make_shared<const foundation::NotificationUserInfo>(changes.userInfo())};
    foundation::NotificationCenter::defaultCenter().post(notification);
}

// "objectID" passes although it need not be an attribute: its index is then negative, which
// compareForSort() takes as the sign to compare object IDs.
void ManagedObjectContext::checkSortKeys(const FetchRequest& request, const EntityDescription& entity) const {
    for (const auto& sort : request.sortDescriptors)
        if (entity.indexOfAttribute(sort.key) < 0 && sort.key != "objectID")
            throw Error::cocoa(errors::persistentStoreOperation, "Unsupported sort key: keypath " + sort.key +
                                                                     " not found in entity " + entity.name);
}

namespace {
// Rows in order; objects without a row (not saved yet) after them, in the order of insertion.
int compareObjectIDs(const ObjectID& a, std::uint64_t aTemporary, const ObjectID& b,
                     std::uint64_t bTemporary) {
    auto key = [](const ObjectID& id, std::uint64_t temporary) {
        // false sorts before true, so saved rows come first whatever their key: row 900 precedes
        // an unsaved object. The temporary number decides last, between IDs equal in the first two
        // parts.
        return std::make_tuple(id.isTemporaryID(), id.primaryKey(), temporary);
    };
    auto ka = key(a, aTemporary);
    auto kb = key(b, bTemporary);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}
} // namespace

// `indexes` runs parallel to the request's sort descriptors, one entry each. The first descriptor
// that tells the objects apart decides, its sign flipped when descending; 0 means that all of them
// tie.
int ManagedObjectContext::compareForSort(const FetchRequest& request, const std::vector<int>& indexes,
                                         ManagedObject& a, ManagedObject& b) {
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        int r = indexes[i] < 0 ? compareObjectIDs(a.id_, a.id_.temporary_, b.id_, b.id_.temporary_)
                               : compareAttributeValues(a.values_[static_cast<std::size_t>(indexes[i])],
                                                        b.values_[static_cast<std::size_t>(indexes[i])]);
        if (r != 0)
            return request.sortDescriptors[i].ascending ? r : -r;
    }
    return 0;
}

// The cheap tests come first, so an object that is deleted, belongs to another context or has the
// wrong entity is turned down without loading its values.
bool ManagedObjectContext::matches(const FetchRequest& request, ManagedObject& object) {
    const auto& entity = entityOrThrow(request.entityName);
    if (object.deleted_ || object.context_ != this)
        return false;
    bool kind = request.includesSubentities ? object.entity_->isKindOf(entity) : object.entity_ == &entity;
    if (!kind)
        return false;
    if (!request.predicate)
        return true;
    // The predicate reads values_ directly, so a fault has to be filled before the evaluation.
    if (object.fault_)
        object.fire();
    return evaluateStorePredicate(*request.predicate, entity,
                                  [&](int index) { return object.values_[static_cast<std::size_t>(index)]; });
}

// A strict ordering, as binary search needs: an object does not sort before itself. Throws for an
// unknown entity or sort key.
bool ManagedObjectContext::sortsBefore(const FetchRequest& request, ManagedObject& a, ManagedObject& b) {
    const auto& entity = entityOrThrow(request.entityName);
    checkSortKeys(request, entity);
    // Sort values are read directly as well, so faults are filled first. An inserted object has no
    // saved row to load from and is left as it is.
    for (auto* object : {&a, &b})
        if (object->fault_ && object->context_ == this && !object->inserted_)
            object->fire();
    std::vector<int> indexes;
    for (const auto& sort : request.sortDescriptors)
        indexes.push_back(entity.indexOfAttribute(sort.key));
    if (int r = compareForSort(request, indexes, a, b))
        return r < 0;
    // Ties fall back to the object ID, ascending even when the descriptors are descending, so that
    // equal sort values still give a stable order.
    return compareObjectIDs(a.id_, a.id_.temporary_, b.id_, b.id_.temporary_) < 0;
}

} // namespace platform::store
