/*
 * Ties a model to a store on disk and makes the contexts that work on it. The constructors settle
 * the model and a default description, loadPersistentStores() opens the stores, and only then do
 * the context methods return anything but null. Failures while loading reach the caller through
 * the completion, not as exceptions.
 */
#include "Platform/store/Container.hpp"

#include "Platform/foundation/Paths.hpp"

namespace platform::store {

PersistentContainer::PersistentContainer(std::string name) : name_(std::move(name)) {
    model_ = ManagedObjectModel::named(name_);
    persistentStoreDescriptions.emplace_back(defaultDirectoryURL() / (name_ + ".sqlite"));
}

PersistentContainer::PersistentContainer(std::string name, std::shared_ptr<ManagedObjectModel> model)
    : name_(std::move(name)) {
    // Finalized here, while the pointer still allows changes; the container keeps the model as
    // const. A null model is accepted and reported when loading.
    if (model)
        model->finalize();
    model_ = std::move(model);
    persistentStoreDescriptions.emplace_back(defaultDirectoryURL() / (name_ + ".sqlite"));
}

std::filesystem::path PersistentContainer::defaultDirectoryURL() {
    return foundation::Paths::applicationSupport();
}

void PersistentContainer::loadPersistentStores(
    const std::function<void(const PersistentStoreDescription&, const std::optional<Error>&)>& completion) {
    // A failure does not end the loop: each description gets its own attempt and its own
    // completion call.
    for (const auto& description : persistentStoreDescriptions) {
        std::optional<Error> failure;
        if (!model_) {
            failure = Error::cocoa(
                errors::persistentStoreOperation,
                "Cannot create a persistent store without a managed object model named \"" + name_ + "\".",
                {{errors::kLocalizedFailureReasonKey, "No model named \"" + name_ + "\" was found."}});
        } else {
            try {
                auto store = PersistentStore::open(model_, description);
                // The first store that opens is the one that contexts use. If the first of two
                // descriptions fails and the second opens, the second is kept.
                if (!store_)
                    store_ = std::move(store);
            } catch (const Error& error) {
                failure = error;
            } catch (const std::exception& error) {
                failure = Error::cocoa(errors::persistentStoreOpen, error.what());
            }
        }
        if (completion)
            completion(description, failure);
    }
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::viewContext() {
    // A call before loading returns null but stores nothing, so a later call can still make the
    // context.
    if (!viewContext_ && store_) {
        viewContext_ =
            std::make_shared<ManagedObjectContext>(store_, ManagedObjectContext::ConcurrencyType::mainQueue);
        store_->addContext(viewContext_);
    }
    return viewContext_;
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() {
    if (!store_)
        return nullptr;
    auto context =
        std::make_shared<ManagedObjectContext>(store_, ManagedObjectContext::ConcurrencyType::privateQueue);
    store_->addContext(context);
    return context;
}

void PersistentContainer::performBackgroundTask(std::function<void(ManagedObjectContext&)> work) {
    auto context = newBackgroundContext();
    // Without a loaded store the work is dropped and the caller is not told.
    if (!context)
        return;
    // The closure holds the context, which keeps it alive until the work has run although the
    // caller has no pointer to it.
    context->perform([context, work = std::move(work)] { work(*context); });
}

} // namespace platform::store
