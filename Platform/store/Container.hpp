#pragma once

#include "Platform/store/Context.hpp"
#include "Platform/store/Store.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {

// A container of one model and its stores: it finds the model by name among the registered
// models (or takes one), opens the stores of its descriptions, and hands out the main-queue view
// context and background contexts, each with a connection of its own.
class PersistentContainer {
public:
    explicit PersistentContainer(std::string name);
    PersistentContainer(std::string name, std::shared_ptr<ManagedObjectModel> model);

    const std::string& name() const { return name_; }
    // Null when no model of the name is registered (loading then fails).
    std::shared_ptr<const ManagedObjectModel> managedObjectModel() const { return model_; }

    // One description by default: "<name>.sqlite" in the application's folder for stores.
    std::vector<PersistentStoreDescription> persistentStoreDescriptions;
    static std::filesystem::path defaultDirectoryURL();

    // Opens every description's store, synchronously, calling `completion` once per description
    // with the error when it failed.
    void loadPersistentStores(const std::function<void(const PersistentStoreDescription&,
                                                       const std::optional<Error>&)>& completion);

    // The main-queue context (made on first use, after a store loaded); null before.
    std::shared_ptr<ManagedObjectContext> viewContext();
    std::shared_ptr<ManagedObjectContext> newBackgroundContext();
    // Runs `work` on a new background context's queue.
    void performBackgroundTask(std::function<void(ManagedObjectContext&)> work);

    std::shared_ptr<PersistentStore> persistentStore() const { return store_; }

private:
    std::string name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<PersistentStore> store_;
    std::shared_ptr<ManagedObjectContext> viewContext_;
};

} // namespace platform::store
