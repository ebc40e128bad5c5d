#pragma once

#include "Platform/foundation/Notification.hpp"
#include "Platform/store/Context.hpp"
#include "Platform/store/FetchRequest.hpp"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::store {

class FetchedResultsControllerBase;

// Hears when a controller's fetched objects changed. Held weakly by the controller.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    // Once after each processing of the context's changes that changed the result: a matching
    // object inserted, one of its objects deleted, or an object changed or refreshed so that it
    // enters, leaves or changes within the result. Runs on the context's queue, after
    // fetchedObjects() holds the new result.
    virtual void controllerDidChangeContent(FetchedResultsControllerBase& controller) = 0;
};

// The objects of one fetch request over one context, kept current as the context's changes are
// processed (saves of this context, merges of other contexts' saves, the context's own pending
// changes at the end of a turn of its queue, rollbacks). All objects form one section. Used on
// the context's queue only.
//
// The controller follows the context's objects-did-change notification, so it and every other
// observer of that notification see the same changes. It updates its result in memory from the
// changed objects (no query), except for a request with a limit or an offset, which is fetched
// again.
class FetchedResultsControllerBase {
public:
    // `cacheName` is kept and not used: the result is always fetched from the store.
    FetchedResultsControllerBase(FetchRequest fetchRequest, std::shared_ptr<ManagedObjectContext> context,
                                 std::optional<std::string> cacheName = std::nullopt);
    ~FetchedResultsControllerBase();
    FetchedResultsControllerBase(const FetchedResultsControllerBase&) = delete;
    FetchedResultsControllerBase& operator=(const FetchedResultsControllerBase&) = delete;

    const FetchRequest& fetchRequest() const { return request_; }
    // A changed request takes effect at the next performFetch().
    FetchRequest& fetchRequest() { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::optional<std::string>& cacheName() const { return cacheName_; }

    std::weak_ptr<FetchedResultsControllerDelegate> delegate;

    // Fetches the result and follows the context's changes from then on. A request naming an
    // entity the model lacks, a bad key or a failing query throws Error; the previous result
    // stays.
    void performFetch();
    // The result in the request's order; none before the first successful fetch.
    const std::optional<std::vector<ManagedObjectPtr>>& fetchedManagedObjects() const { return objects_; }

private:
    void contextDidChange(const foundation::Notification& notification);
    // Applies the changes to the result; true when it changed.
    bool apply(const ObjectsDidChange& changes);
    void insertSorted(const ManagedObjectPtr& object);
    void removeObject(const ManagedObjectPtr& object);
    bool safelyMatches(ManagedObject& object);

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::optional<std::string> cacheName_;
    std::optional<std::vector<ManagedObjectPtr>> objects_;
    std::unordered_set<const ManagedObject*> members_;
    foundation::NotificationObserverToken observer_;
    // The observer's handler runs on the context's queue, as this controller does; the flag lets
    // it find out that the controller is gone.
    std::shared_ptr<FetchedResultsControllerBase*> self_;
};

// The controller over objects of the entity class T.
template <class T> class FetchedResultsController : public FetchedResultsControllerBase {
public:
    FetchedResultsController(TypedFetchRequest<T> fetchRequest, std::shared_ptr<ManagedObjectContext> context,
                             std::optional<std::string> cacheName = std::nullopt)
        : FetchedResultsControllerBase(std::move(fetchRequest), std::move(context), std::move(cacheName)) {}

    // The result as objects of T; none before the first successful fetch.
    std::optional<std::vector<std::shared_ptr<T>>> fetchedObjects() const {
        const auto& objects = fetchedManagedObjects();
        if (!objects)
            return std::nullopt;
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects->size());
        for (const auto& object : *objects)
            if (auto cast = std::dynamic_pointer_cast<T>(object))
                typed.push_back(std::move(cast));
        return typed;
    }
};

} // namespace platform::store
