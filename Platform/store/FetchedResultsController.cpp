/*
 * Keeps the result of a fetch in step with its context by applying each change notification to a
 * sorted list in memory. performFetch() fills the list, and until it has succeeded once,
 * notifications are ignored. After that each notification is decoded and applied, with a new fetch
 * where memory is not enough, and the delegate is told last. The list and the set of raw pointers
 * used for membership tests must change together, as the list's shared pointers keep those objects
 * alive.
 */
#include "Platform/store/FetchedResultsController.hpp"

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <algorithm>

namespace platform::store {

// The context must not be null, as its identifier is read here. The handler captures a weak
// pointer to the slot holding `this`, so the registration neither owns the controller nor relies
// on a bare pointer to it.
FetchedResultsControllerBase::FetchedResultsControllerBase(FetchRequest fetchRequest,
                                                           std::shared_ptr<ManagedObjectContext> context,
                                                           std::optional<std::string> cacheName)
    : request_(std::move(fetchRequest)), context_(std::move(context)), cacheName_(std::move(cacheName)),
      self_(std::make_shared<FetchedResultsControllerBase*>(this)) {
    std::weak_ptr<FetchedResultsControllerBase*> weak = self_;
    observer_ = foundation::NotificationCenter::defaultCenter().addObserver(
        kObjectsDidChangeNotification, context_->identifier(), nullptr,
        [weak](const foundation::Notification& notification) {
            if (auto self = weak.lock())
                (*self)->contextDidChange(notification);
        });
}

FetchedResultsControllerBase::~FetchedResultsControllerBase() {
    foundation::NotificationCenter::defaultCenter().removeObserver(observer_);
    // With the slot released, a handler that starts later fails to lock it and returns.
    self_.reset();
}

void FetchedResultsControllerBase::performFetch() {
    if (!context_->model().entity(request_.entityName))
        throw Error::cocoa(errors::persistentStoreOperation,
                           "could not locate an entity named \"" + request_.entityName + "\" in this model.");
    std::vector<ManagedObjectPtr> fetched;
    try {
        fetched = context_->fetch(request_);
    } catch (const Error&) {
        // Error is itself a std::exception, so it needs this earlier clause to pass through with
        // its code and user information intact; other exceptions are wrapped below.
        throw;
    } catch (const std::exception& error) {
        throw Error::cocoa(errors::persistentStoreOperation, error.what());
    }
    // Reached only once the fetch has succeeded, so a failure above leaves both the list and the
    // set as they were.
    members_.clear();
    for (const auto& object : fetched)
        members_.insert(object.get());
    objects_ = std::move(fetched);
}

bool FetchedResultsControllerBase::safelyMatches(ManagedObject& object) {
    return context_->matches(request_, object);
}

// Needs a list already in the request's order and an object not yet in it. With sort values 1, 3
// and 5, a new 4 goes in before the 5.
void FetchedResultsControllerBase::insertSorted(const ManagedObjectPtr& object) {
    auto& objects = *objects_;
    auto at = std::upper_bound(objects.begin(), objects.end(), object,
                               [&](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
                                   return context_->sortsBefore(request_, *a, *b);
                               });
    objects.insert(at, object);
    members_.insert(object.get());
}

void FetchedResultsControllerBase::removeObject(const ManagedObjectPtr& object) {
    auto& objects = *objects_;
    // A linear search by identity: the object's sort values may have changed already, so a binary
    // search could look in the wrong place.
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    members_.erase(object.get());
}

bool FetchedResultsControllerBase::apply(const ObjectsDidChange& changes) {
    bool changed = false;
    for (const auto& object : changes.deleted)
        if (members_.count(object.get())) {
            removeObject(object);
            changed = true;
        }
    // The membership test keeps an object that the result already holds from being listed twice.
    for (const auto& object : changes.inserted)
        if (!members_.count(object.get()) && safelyMatches(*object)) {
            insertSorted(object);
            changed = true;
        }
    for (const auto* set : {&changes.updated, &changes.refreshed})
        for (const auto& object : *set) {
            bool member = members_.count(object.get()) > 0;
            bool matching = safelyMatches(*object);
            if (!member && !matching)
                continue;
            // Leaves, enters, or changes within the result (its place may move).
            if (member)
                removeObject(object);
            if (matching)
                insertSorted(object);
            changed = true;
        }
    return changed;
}

void FetchedResultsControllerBase::contextDidChange(const foundation::Notification& notification) {
    if (!objects_)
        return;
    auto changes = ObjectsDidChange::from(notification);
    if (!changes)
        return;
    bool changed = false;
    try {
        changed = apply(*changes);
        // With a limit of 10, deleting one member makes room for an eleventh row, which has to
        // come from the store.
        if (changed && (request_.fetchLimit > 0 || request_.fetchOffset > 0)) {
            // What a limit or an offset lets in depends on rows this controller does not hold.
            performFetch();
        }
    } catch (const std::exception&) {
        // An object whose row went away meanwhile, say: the store's own answer replaces the
        // result. When that fails too, the result keeps what was applied of the changes.
        changed = true;
        // The caller here is the notification's sender, not someone who asked for a fetch, so a
        // second failure is logged instead of thrown. The delegate is still told, since part of
        // the changes may have been applied.
        try {
            performFetch();
        } catch (const std::exception& again) {
            foundation::SystemLog("platform.store", "fetched-results")
                .log(foundation::LogType::error,
                     std::string("Could not follow the changes of the context: ") + again.what());
        }
    }
    if (!changed)
        return;
    if (auto listener = delegate.lock())
        listener->controllerDidChangeContent(*this);
}

} // namespace platform::store
