#pragma once

// What the Discover page reads of the catalog manager: its four published values (whether a
// synchronisation runs, the last synchronisation's error, whether the stored v3 feed has been
// looked at, the current v3 feed) and the forced synchronisation of pull-to-refresh. The page
// depends on this small interface rather than on the manager itself, so its tests can publish
// any state they need; `of(manager)` is the application's, over the built catalog manager.
//
// Main executor only. Every publisher gives its current value at once on subscription, then every
// later value.

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <exception>
#include <memory>
#include <optional>

namespace marivolt {

class CatalogManager;

class DiscoverCatalogSource {
public:
    virtual ~DiscoverCatalogSource() = default;

    virtual bool isSyncingCatalog() const = 0;
    virtual platform::reactive::AnyPublisher<bool> isSyncingCatalogPublisher() const = 0;
    virtual std::exception_ptr catalogSyncError() const = 0;
    virtual platform::reactive::AnyPublisher<std::exception_ptr> catalogSyncErrorPublisher() const = 0;
    virtual bool hasCheckedDiscoverV3Cache() const = 0;
    virtual platform::reactive::AnyPublisher<bool> hasCheckedDiscoverV3CachePublisher() const = 0;
    virtual std::optional<DiscoverCatalogV3::Catalog> discoverCatalogV3() const = 0;
    virtual platform::reactive::AnyPublisher<std::optional<DiscoverCatalogV3::Catalog>>
    discoverCatalogV3Publisher() const = 0;

    // One synchronisation of the catalog (forced: even when the stored one is current); throws
    // what the synchronisation throws.
    virtual platform::core::Task<void> synchronizeCatalog(bool force) = 0;

    // The catalog manager's state, read through the manager (kept alive by the source).
    static std::shared_ptr<DiscoverCatalogSource> of(std::shared_ptr<CatalogManager> manager);
};

} // namespace marivolt
