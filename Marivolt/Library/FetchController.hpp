#pragma once

#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/store/FetchedResultsController.hpp"

#include "Marivolt/Library/TypeName.hpp"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The name of an entity class for messages: its entity's name ("Marivolt", "Catalog") for the
// classes of the data model, else the class's unqualified name.
template <class T> std::string entityClassName() {
    if constexpr (requires { T::entityName; }) {
        return T::entityName;
    } else {
        return unqualifiedTypeName<T>();
    }
}

// The observable adapter between one fetch request of the local store and the views that show its
// objects: `results` is the whole result, published again after every change of it.
//
// Made on the main thread with make(); the owner calls performFetch() (and again for a complete
// refetch). Each change the fetched-results controller reports posts one task to the main
// executor, which publishes the controller's objects as they are when it runs; the callback
// itself never writes `results`. Owners hand in the main-queue context (the controller's objects
// are read on the context's queue).
template <class T>
class FetchController : public platform::reactive::ObservableObject,
                        public platform::store::FetchedResultsControllerDelegate,
                        public std::enable_shared_from_this<FetchController<T>> {
public:
    using Results = std::vector<std::shared_ptr<T>>;

    // A request without sort descriptors is sorted by "objectID" ascending; one with its own keeps
    // them. Does not fetch.
    static std::shared_ptr<FetchController>
    make(platform::store::TypedFetchRequest<T> fetchRequest,
         std::shared_ptr<platform::store::ManagedObjectContext> context,
         std::optional<std::string> cacheName = std::nullopt) {
        std::shared_ptr<FetchController> controller(
            new FetchController(std::move(fetchRequest), std::move(context), std::move(cacheName)));
        controller->fetchedResultsController->delegate = controller;
        return controller;
    }

    Results results() const { return results_.get(); }
    platform::reactive::AnyPublisher<Results> resultsPublisher() const { return results_.publisher(); }

    // Owned for the controller's life, never replaced.
    std::unique_ptr<platform::store::FetchedResultsController<T>> fetchedResultsController;

    // Fetches and publishes the result. A failure prints "Failed to fetch <entity>: <error>" on
    // standard output and leaves `results` as it was.
    void performFetch() {
        try {
            fetchedResultsController->performFetch();
        } catch (const platform::store::Error& error) {
            std::cout << "Failed to fetch " << entityClassName<T>() << ": " << error.description()
                      << std::endl;
            return;
        }
        results_ = fetchedResultsController->fetchedObjects().value_or(Results{});
    }

    void controllerDidChangeContent(platform::store::FetchedResultsControllerBase&) override {
        std::weak_ptr<FetchController> weak = this->weak_from_this();
        platform::core::MainExecutor::shared().post([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            Results current;
            self->fetchedResultsController->managedObjectContext()->performAndWait(
                [&] { current = self->fetchedResultsController->fetchedObjects().value_or(Results{}); });
            self->results_ = current;
        });
    }

private:
    FetchController(platform::store::TypedFetchRequest<T> fetchRequest,
                    std::shared_ptr<platform::store::ManagedObjectContext> context,
                    std::optional<std::string> cacheName) {
        if (fetchRequest.sortDescriptors.empty())
            fetchRequest.sortDescriptors = {{"objectID", true}};
        fetchedResultsController = std::make_unique<platform::store::FetchedResultsController<T>>(
            std::move(fetchRequest), std::move(context), std::move(cacheName));
    }

    platform::reactive::Published<Results> results_{*this, {}};
};

} // namespace marivolt
