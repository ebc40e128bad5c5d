/*
 * Puts a CatalogManager behind the DiscoverCatalogSource interface by forwarding each call to it.
 * Nothing is stored here but the manager pointer, so current values and publishers come from the
 * same place. That pointer must not be null, as the forwarding calls use it unchecked.
 */
#include "Marivolt/Discover/DiscoverCatalogSource.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"

namespace marivolt {

namespace {

class CatalogManagerSource final : public DiscoverCatalogSource {
public:
    explicit CatalogManagerSource(std::shared_ptr<CatalogManager> manager) : manager_(std::move(manager)) {}

    bool isSyncingCatalog() const override { return manager_->isSyncingCatalog(); }
    platform::reactive::AnyPublisher<bool> isSyncingCatalogPublisher() const override {
        return manager_->isSyncingCatalogPublisher();
    }
    std::exception_ptr catalogSyncError() const override { return manager_->catalogSyncError(); }
    platform::reactive::AnyPublisher<std::exception_ptr> catalogSyncErrorPublisher() const override {
        return manager_->catalogSyncErrorPublisher();
    }
    bool hasCheckedDiscoverV3Cache() const override { return manager_->hasCheckedDiscoverV3Cache(); }
    platform::reactive::AnyPublisher<bool> hasCheckedDiscoverV3CachePublisher() const override {
        return manager_->hasCheckedDiscoverV3CachePublisher();
    }
    std::optional<DiscoverCatalogV3::Catalog> discoverCatalogV3() const override {
        return manager_->discoverCatalogV3();
    }
    platform::reactive::AnyPublisher<std::optional<DiscoverCatalogV3::Catalog>>
    discoverCatalogV3Publisher() const override {
        return manager_->discoverCatalogV3Publisher();
    }
    platform::core::Task<void> synchronizeCatalog(bool force) override {
        // Once the body has started, this copy lives in the coroutine frame and keeps the manager
        // alive across the wait, even if the source is destroyed meanwhile. Nothing after the
        // suspension reads manager_, which would need the source itself.
        auto manager = manager_;
        auto sync = manager->synchronizeCatalog(force);
        co_await sync;
    }

private:
    std::shared_ptr<CatalogManager> manager_;
};

} // namespace

std::shared_ptr<DiscoverCatalogSource> DiscoverCatalogSource::of(std::shared_ptr<CatalogManager> manager) {
    return std::make_shared<CatalogManagerSource>(std::move(manager));
}

} // namespace marivolt
